#pragma once

#include "signin/web_engine_loader.h"
#include "signin/web_engine_module.h"

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <optional>

class AppModel;
class QWidget;

// The embedded sign-in page. Each page runs in a process of its own that loads the web engine
// (WebEngineLoader); when that process cannot start or cannot load the engine, the sign-in goes to the
// browser. The page, its profile and its process are made for each sign-in page and ended at every reset,
// so no web-engine process runs before or after a sign-in, the program itself never holds the engine, and
// each sign-in starts from a fresh off-the-record profile (no cookies or storage carried over).
//
// It loads the service's sign-in address (decorated with theme, language and the return address),
// injects the messaging shim and the theme script, and hands the sign-in token to the model when the
// page posts it (the "zk4" channel, from the sign-in page's own origin only) or navigates the main frame
// to a hand-off address, whatever host the page is on (never a sub-frame). It shows only sign-in page
// addresses (sign_in_address.h), first and in the main frame, and refuses navigations that would replay a
// spent step (history, reload, the first link again). It reports to the model when the page is shown, its
// step, and an HTTP error status of the main frame. Every report is posted to the main thread and skipped
// once the model is gone. Main thread only.
class LoginWeb : public QObject, private WebPageClient {
    Q_OBJECT
public:
    static constexpr QSize kViewSize{368, 440};
    static constexpr std::chrono::milliseconds kShownDelay{150};
    static constexpr std::chrono::milliseconds kLoadTimeout{60000};

    // `enginePath` is the web engine module's file (tests name one that does not load), `processPath`
    // the page process's program.
    explicit LoginWeb(AppModel &model, const QString &enginePath = WebEngineLoader::defaultPath(),
                      const QString &processPath = WebEngineLoader::defaultProcessPath(),
                      QObject *parent = nullptr);
    ~LoginWeb() override;

    // Loads the service's sign-in address; the same address again does nothing.
    void loadLogin(const QString &url, bool dark);
    // Drops the page, its profile and everything it stored; the next load starts afresh.
    void resetWeb();

    // The view of the current sign-in page; null while none exists.
    [[nodiscard]] QWidget *web() const { return m_page ? m_page->view() : nullptr; }
    [[nodiscard]] QString url() const { return m_url; }
    [[nodiscard]] QString delivered() const { return m_delivered; }
    [[nodiscard]] QString firstTarget() const { return m_firstTarget; }
    [[nodiscard]] bool pastFirst() const { return m_pastFirst; }
    [[nodiscard]] bool loadTimerRunning() const { return m_loadTimer.isActive(); }

    // The page's hooks. acceptNavigation answers whether the navigation may go ahead.
    [[nodiscard]] bool acceptNavigation(const QUrl &url, Navigation type, bool isMainFrame) override;
    // A "zk4" message: `origin` is the sending window's origin as the page's message event gives it.
    void channelMessage(const QString &origin, const QJsonValue &body) override;
    // Moves the keyboard focus into the page's first input field (once per hosting view).
    void focusFirstField();
    // The load has run too long (the timer's work): stops it and shows what there is.
    void loadTimedOut();

Q_SIGNALS:
    // The view was made or destroyed: the pane hosts the new one.
    void webChanged();

private:
    void makeWebView(WebEngineModule &engine, bool dark);
    void loadingChanged(const Load &load) override;
    void pageUnavailable(const QString &why) override;
    void engineUnavailable(const QString &why);
    void loadFinished();
    void deliverToken(const QString &token, const std::optional<QString> &stepupTx, const QString &via);
    [[nodiscard]] bool isLoginOrigin(const QUrl &origin) const;
    // Posts `report` to the main thread; it runs only while the model exists.
    template<class F> void report(F report);

    QPointer<AppModel> m_model;
    WebEngineLoader m_engine;
    WebPage *m_page = nullptr;
    QString m_url;
    QUrl m_loginOrigin; // scheme, host and port of the sign-in address
    QString m_delivered;
    QString m_firstTarget;
    bool m_pastFirst = false;
    QTimer m_loadTimer;
};
