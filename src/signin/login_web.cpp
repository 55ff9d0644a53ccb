#include "signin/login_web.h"

#include "model/app_model.h"
#include "model/sign_in_links.h"
#include "signin/sign_in_address.h"
#include "support/app_version.h"
#include "support/localization.h"
#include "support/ui_log.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

#include <utility>

namespace {

const QString kWeb = QStringLiteral("web");

// The page's own scripts post through these; both put the message on the window's message events, where
// only the isolated world's bridge below picks it up (the page's scripts never reach the channel).
const QString kShim =
    QStringLiteral("(function(){ if (!window.chrome) window.chrome = {};\n"
                   "  var post = function(m){ window.postMessage({zk4: m}, '*'); };\n"
                   "  window.chrome.webview = { postMessage: post };\n"
                   "  if (!window.webkit) window.webkit = {};\n"
                   "  window.webkit.messageHandlers = { zk4: { postMessage: post } }; })();");

// Runs in the isolated world: hands each message and the origin of the window that sent it to "zk4".
const QString kBridge =
    QStringLiteral("(function(){var queue=[];var zk4=null;"
                   "window.addEventListener('message',function(e){"
                   "if(!e.data||typeof e.data!=='object'||!('zk4' in e.data))return;"
                   "if(zk4)zk4.post(e.origin,e.data.zk4);else queue.push([e.origin,e.data.zk4]);});"
                   "new QWebChannel(qt.webChannelTransport,function(c){zk4=c.objects.zk4;"
                   "queue.forEach(function(i){zk4.post(i[0],i[1]);});queue=[];});})();");

const QString kStepScript =
    QStringLiteral("(function(){try{var m=document.querySelector('meta[name=\"zk4-step\"]');"
                   "if(m)return m.getAttribute('content')||'step';"
                   "if(!/\\/v1\\/login\\/step\\/?$/.test(location.pathname))return '';"
                   "var metas=document.querySelectorAll('meta[http-equiv]');"
                   "for(var i=0;i<metas.length;i++)"
                   "if((metas[i].getAttribute('http-equiv')||'').toLowerCase()==='refresh')return 'approve';"
                   "return 'step';}catch(x){return '';}})()");

const QString kFocusScript =
    QStringLiteral("(function(){var e=document.querySelector('input:not([type=hidden]):not([disabled])');"
                   "if(e){e.focus();return true}return false})()");

// scheme, host (lower case) and port (the scheme's default when none is written).
QUrl originOf(const QUrl &url) {
    if (!url.isValid() || url.host().isEmpty()) return {};
    QUrl origin;
    origin.setScheme(url.scheme().toLower());
    origin.setHost(url.host().toLower());
    const int defaultPort = origin.scheme() == QLatin1String("https")  ? 443
                            : origin.scheme() == QLatin1String("http") ? 80
                                                                       : -1;
    origin.setPort(url.port(defaultPort));
    return origin;
}

} // namespace

LoginWeb::LoginWeb(AppModel &model, const QString &enginePath, const QString &processPath, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_engine(enginePath, processPath) {
    m_loadTimer.setSingleShot(true);
    m_loadTimer.setInterval(kLoadTimeout);
    QObject::connect(&m_loadTimer, &QTimer::timeout, this, &LoginWeb::loadTimedOut);
}

LoginWeb::~LoginWeb() {
    delete m_page;
}

template<class F> void LoginWeb::report(F report) {
    QMetaObject::invokeMethod(
        this,
        [model = m_model, report = std::move(report)] {
            if (model) report(model.data());
        },
        Qt::QueuedConnection);
}

void LoginWeb::makeWebView(WebEngineModule &engine, bool dark) {
    WebPageSetup setup;
    setup.userAgentSuffix = QStringLiteral(" ZK4Veyra/") + appVersion() + QStringLiteral(" (embedded)");
    setup.handOffScheme = QStringLiteral("zk4vpn");
    setup.channelObject = QStringLiteral("zk4");
    setup.scripts = {
        {QStringLiteral("zk4-shim"), kShim, WebPageScript::At::documentCreation, false},
        {QStringLiteral("zk4-bridge"), kBridge, WebPageScript::At::documentCreation, true},
        {QStringLiteral("zk4-theme"), themeScript(dark), WebPageScript::At::documentReady, false}};
    setup.viewSize = kViewSize;
    setup.background = pageBackground(dark);
    m_page = engine.createPage(setup, *this);
    Q_EMIT webChanged();
}

void LoginWeb::loadLogin(const QString &url, bool dark) {
    if (url == m_url) return;
    resetWeb();
    m_url = url;
    const QUrl parsed(url, QUrl::StrictMode);
    m_loginOrigin = originOf(parsed);
    const QString decorated = decorateLoginURL(url, dark, uiLanguage());
    const QUrl target(decorated, QUrl::StrictMode);
    if (!parsed.isValid() || !target.isValid() || m_loginOrigin.isEmpty()) {
        // Nothing to load; the pane still opens so the user can cancel or take the browser.
        uiLog(kWeb, QStringLiteral("embedded page not loaded: the sign-in address does not parse"));
        report([](AppModel *m) { m->loginPageShown(false); });
        return;
    }
    if (const QString refusal = signInAddressRefusal(target); !refusal.isEmpty()) {
        uiLog(kWeb, QStringLiteral("embedded page not loaded: the address is not a sign-in page (") +
                        refusal + QStringLiteral(") ") + logSafe(loginAddressForLog(decorated)));
        report([](AppModel *m) { m->loginPageShown(false); });
        return;
    }
    WebEngineModule *engine = m_engine.module();
    if (!engine) {
        engineUnavailable(m_engine.error());
        return;
    }
    makeWebView(*engine, dark);
    m_firstTarget = target.toString(QUrl::FullyEncoded);
    m_pastFirst = false;
    uiLog(kWeb, QStringLiteral("embedded page loading ") + logSafe(loginAddressForLog(decorated)));
    m_loadTimer.start();
    m_page->load(target);
}

void LoginWeb::resetWeb() {
    if (m_url.isEmpty() && !m_page) return;
    m_loadTimer.stop();
    WebPage *page = std::exchange(m_page, nullptr);
    m_url.clear();
    m_loginOrigin.clear();
    m_delivered.clear();
    m_firstTarget.clear();
    m_pastFirst = false;
    if (!page) return;
    // The pane gives the view back first; the page goes later, so a reset from inside one of its reports
    // is safe too.
    Q_EMIT webChanged();
    page->close();
}

bool LoginWeb::isLoginOrigin(const QUrl &origin) const {
    return !m_loginOrigin.isEmpty() && originOf(origin) == m_loginOrigin;
}

bool LoginWeb::acceptNavigation(const QUrl &url, Navigation type, bool isMainFrame) {
    const QString text = url.toString(QUrl::FullyEncoded);
    uiLog(kWeb, QStringLiteral("nav ") + logSafe(loginAddressForLog(text)));
    if (const std::optional<HandOff> handOff = parseHandOffURL(text)) {
        // The main frame's hand-off is taken whatever host the page is on: an organisation's identity
        // provider posts back to the sign-in server while its own page is still the committed one, and the
        // server's answer is the redirect to the hand-off. A frame inside a page could be anyone's.
        if (isMainFrame)
            deliverToken(handOff->token, handOff->stepupTx, handOff->via);
        else
            uiLog(kWeb, QStringLiteral("nav refused (hand-off from a sub-frame): the sign-in page stays "
                                       "where it is"));
        return false;
    }
    QString refused;
    if (isMainFrame && !isSignInPageAddress(url))
        refused = QStringLiteral("not a sign-in page: ") + signInAddressRefusal(url);
    else if (type == Navigation::backForward)
        refused = QStringLiteral("history navigation");
    else if (type == Navigation::reload)
        refused = QStringLiteral("reload");
    else if (m_pastFirst && !m_firstTarget.isEmpty() && text == m_firstTarget)
        refused = QStringLiteral("return to the spent first link");
    if (!refused.isEmpty()) {
        uiLog(kWeb, QStringLiteral("nav refused (") + refused +
                        QStringLiteral("): the sign-in page stays where it is"));
        return false;
    }
    if (isMainFrame && text != m_firstTarget) m_pastFirst = true;
    return true;
}

void LoginWeb::channelMessage(const QString &origin, const QJsonValue &body) {
    if (!isLoginOrigin(QUrl(origin, QUrl::StrictMode))) {
        uiLog(kWeb, QStringLiteral("message from unexpected origin ignored: ") + logSafe(origin.left(200)));
        return;
    }
    QJsonObject object;
    if (body.isObject()) {
        object = body.toObject();
    } else if (body.isString()) {
        const QJsonDocument parsed = QJsonDocument::fromJson(body.toString().toUtf8());
        if (parsed.isObject()) object = parsed.object();
    }
    const QJsonValue token = object.value(QStringLiteral("token"));
    const QJsonValue stepup = object.value(QStringLiteral("stepup_tx"));
    deliverToken(token.isString() ? token.toString() : QString(),
                 stepup.isString() ? std::optional(stepup.toString()) : std::nullopt,
                 QStringLiteral("web-message"));
}

void LoginWeb::deliverToken(const QString &token, const std::optional<QString> &stepupTx,
                            const QString &via) {
    if (token.isEmpty() || token == m_delivered) {
        uiLog(kWeb, QStringLiteral("hand-off via ") + via + QStringLiteral(" without a token"));
        return;
    }
    m_delivered = token;
    const std::optional<QString> grant = stepupTx && isStepUpGrant(*stepupTx) ? stepupTx : std::nullopt;
    uiLog(kWeb, QStringLiteral("token via ") + via + QStringLiteral(": present") +
                    (grant ? QStringLiteral(", step-up grant") : QString()));
    report([token, grant](AppModel *m) {
        m->sendLoginToken(token, grant);
        m->closeLoginPage();
    });
}

void LoginWeb::loadingChanged(const Load &load) {
    switch (load.status) {
    case Load::Status::started:
        if (!m_loadTimer.isActive()) m_loadTimer.start();
        return;
    case Load::Status::stopped:
        m_loadTimer.stop();
        return;
    case Load::Status::succeeded:
        m_loadTimer.stop();
        loadFinished();
        return;
    case Load::Status::failed:
        break;
    }
    m_loadTimer.stop();
    if (load.httpStatus && load.errorCode >= 400) {
        // The page answered with an error status; its own error page is shown. Qt 6.4 gives no response
        // headers of a navigation, so the end reason the server may send in a header is not known here.
        const QString path = load.url.path();
        const int status = load.errorCode;
        uiLog(kWeb, QStringLiteral("response ") + QString::number(status) + QLatin1Char(' ') +
                        logSafe(loginAddressForLog(load.url.toString(QUrl::FullyEncoded))));
        report([status, path](AppModel *m) { m->reportLoginEnd(status, path, QString()); });
        loadFinished();
        return;
    }
    // A navigation this object refused (a hand-off, a replay) ends as an aborted load: nothing failed.
    constexpr int kAborted = -3;
    if (load.errorCode == kAborted) return;
    uiLog(kWeb, QStringLiteral("nav failed: ") + logSafe(redactLoginSecrets(load.errorString)));
    report([](AppModel *m) { m->loginPageShown(false); });
}

void LoginWeb::engineUnavailable(const QString &why) {
    uiLog(kWeb, QStringLiteral("embedded page unavailable: ") + logSafe(why));
    report([](AppModel *m) { m->embeddedLoginUnavailable(); });
}

void LoginWeb::pageUnavailable(const QString &why) {
    // The address stays, as when the engine is missing from the start: the same sign-in is not tried
    // again, only a reset or another address makes a new page.
    m_loadTimer.stop();
    if (WebPage *page = std::exchange(m_page, nullptr)) {
        Q_EMIT webChanged();
        page->close();
    }
    engineUnavailable(why);
}

void LoginWeb::loadFinished() {
    uiLog(kWeb, QStringLiteral("nav finished"));
    const QPointer<AppModel> model = m_model;
    QTimer::singleShot(kShownDelay, this, [model] {
        if (model) model->loginPageShown(true);
    });
    const QString pageURL = m_page->url().toString(QUrl::FullyEncoded);
    const QPointer<LoginWeb> weak(this);
    m_page->runScript(kStepScript, [weak, pageURL](const QVariant &value) {
        if (!weak) return;
        const QString step = parsePageStep(value);
        weak->report([pageURL, step](AppModel *m) { m->loginPageStep(pageURL, step); });
    });
}

void LoginWeb::loadTimedOut() {
    if (!m_page) return;
    m_page->stop();
    uiLog(kWeb, QStringLiteral("nav failed: the sign-in page did not load within 60 s"));
    report([](AppModel *m) { m->loginPageShown(false); });
}

void LoginWeb::focusFirstField() {
    if (!m_page) return;
    m_page->view()->activateWindow();
    m_page->view()->setFocus(Qt::OtherFocusReason);
    m_page->runScript(kFocusScript, [](const QVariant &result) {
        const bool focused = result.typeId() == QMetaType::Bool && result.toBool();
        uiLog(kWeb, QStringLiteral("focus first field: ") +
                        (focused ? QStringLiteral("ok") : QStringLiteral("no field")));
    });
}
