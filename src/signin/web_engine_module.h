#pragma once

#include <QJsonValue>
#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtPlugin>

#include <functional>
#include <memory>

class QWidget;

// Loaded, the web engine's libraries cost memory and start-up time, and Qt cannot unload them again,
// while most runs never show a sign-in page. So nothing of the program links them: everything that touches
// the engine lives in a plugin module, which the sign-in page's own process loads (web_page_process/),
// behind these interfaces. They carry only Qt Core types and are pure, so the module needs nothing of the
// program but this header, and the program reaches a page in that process through the same interfaces.

// What a page tells its owner. Called on the main thread from inside the engine's signals; never after
// the page was closed.
class WebPageClient {
public:
    enum class Navigation { link, typed, form, backForward, reload, redirect, other };
    struct Load {
        enum class Status { started, stopped, succeeded, failed };
        Status status = Status::started;
        QUrl url;
        bool httpStatus = false; // errorCode is the HTTP status of the answer
        int errorCode = 0;
        QString errorString;
    };

    virtual ~WebPageClient() = default;
    // Whether the navigation to `url` may go ahead.
    [[nodiscard]] virtual bool acceptNavigation(const QUrl &url, Navigation type, bool isMainFrame) = 0;
    // A post to the channel's object: the sending window's origin as the page gives it, and the body.
    virtual void channelMessage(const QString &origin, const QJsonValue &body) = 0;
    virtual void loadingChanged(const Load &load) = 0;
    // The page cannot be shown after all (its process did not start, or could not load the engine);
    // nothing more is reported.
    virtual void pageUnavailable(const QString &why) = 0;
};

struct WebPageScript {
    enum class At { documentCreation, documentReady };
    QString name;
    QString source;
    At at = At::documentCreation;
    // Run in the isolated world, apart from the page's own scripts; there the channel's script
    // (`QWebChannel`, `qt.webChannelTransport`) is defined before `source` runs.
    bool isolated = false;
};

// A page in its own off-the-record profile (nothing reaches the disk, nothing carries over to the next).
struct WebPageSetup {
    QString userAgentSuffix;
    // Navigations to this scheme reach WebPageClient::acceptNavigation; nothing is served from it.
    QString handOffScheme;
    // The object of the isolated world's channel: its `post(origin, body)` reaches channelMessage.
    QString channelObject;
    QList<WebPageScript> scripts; // main frame only
    QSize viewSize;
    // What shows until the page paints (a colour name); see-through when empty. A page in a window of
    // its own has nothing of the panel behind it, so the panel's page colour is given here.
    QString background;
};

class WebPage {
public:
    virtual ~WebPage() = default; // the view, the page, then its profile
    // The page's view: the page's, to be hosted by a pane that gives it back (unparents it) in time.
    [[nodiscard]] virtual QWidget *view() const = 0;
    [[nodiscard]] virtual QUrl url() const = 0;
    virtual void load(const QUrl &url) = 0;
    virtual void stop() = 0;
    // Runs `script` in the isolated world; `done` gets its value, and is not called once the page is gone.
    virtual void runScript(const QString &script, std::function<void(const QVariant &)> done) = 0;
    // Stops the page and reports nothing more; it is destroyed once control is back in the event loop,
    // so closing it from inside one of its own reports is safe. The object must not be touched after.
    virtual void close() = 0;
};

// The module's root object implements this.
class WebEngineModule {
public:
    virtual ~WebEngineModule() = default;
    // A new page with its view, the caller's to close (or delete, when no report of it can be running).
    [[nodiscard]] virtual WebPage *createPage(const WebPageSetup &setup, WebPageClient &client) = 0;
};

#define WebEngineModule_iid "com.zk4.veyra.WebEngineModule/2"
Q_DECLARE_INTERFACE(WebEngineModule, WebEngineModule_iid)
