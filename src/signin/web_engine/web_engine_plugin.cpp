/*
 * Hands each request a fresh page that the caller owns.
 */
#include "signin/web_engine/web_engine_plugin.h"

#include "signin/web_engine/engine_page.h"

WebPage *WebEnginePlugin::createPage(const WebPageSetup &setup, WebPageClient &client) {
    return new EnginePage(setup, client);
}
