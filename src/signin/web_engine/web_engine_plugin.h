#pragma once

#include "signin/web_engine_module.h"

#include <QObject>

// The web engine module's root object: makes sign-in pages in the real engine.
class WebEnginePlugin final : public QObject, public WebEngineModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID WebEngineModule_iid)
    Q_INTERFACES(WebEngineModule)
public:
    [[nodiscard]] WebPage *createPage(const WebPageSetup &setup, WebPageClient &client) override;
};
