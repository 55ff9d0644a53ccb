#pragma once

#include "signin/web_engine_module.h"

#include <QObject>
#include <QPointer>

class QWebChannel;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;
class EngineWebPage;

// One sign-in page in the real engine: its off-the-record profile, the page with the setup's scripts and
// the channel's one object, and the view. Reports go to the client until the page is closed.
class EnginePage final : public QObject, public WebPage {
    Q_OBJECT
public:
    EnginePage(const WebPageSetup &setup, WebPageClient &client);
    ~EnginePage() override;

    [[nodiscard]] QWidget *view() const override;
    [[nodiscard]] QUrl url() const override;
    void load(const QUrl &url) override;
    void stop() override;
    void runScript(const QString &script, std::function<void(const QVariant &)> done) override;
    void close() override;

    // The engine's calls, passed on while the page is open.
    [[nodiscard]] bool acceptNavigation(const QUrl &url, WebPageClient::Navigation type, bool isMainFrame);
    void channelMessage(const QString &origin, const QJsonValue &body);

private:
    void loadingChanged(const QWebEngineLoadingInfo &info);

    WebPageClient *m_client;
    QWebEngineProfile *m_profile;
    EngineWebPage *m_page;
    QWebEngineView *m_view;
    QWebChannel *m_channel;
    QObject *m_bridge;
};
