#include "doubles/test_files.h"
#include "doubles/test_home.h"
#include "sign_in_rig.h"
#include "signin/icon_pill.h"
#include "signin/login_web_pane.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QOpenGLContext>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

namespace {

QJsonObject loginNotice(const QString &url, const QString &surface = QString()) {
    QJsonObject args{{QStringLiteral("url"), url}};
    if (!surface.isEmpty()) args.insert(QStringLiteral("login_surface"), surface);
    return {{QStringLiteral("code"), QStringLiteral("SVC-LOGIN-URL")}, {QStringLiteral("args"), args}};
}

QByteArray page(const QByteArray &body) {
    return "<!doctype html><html><head><meta name=\"zk4-theme\" content=\"auto\"></head><body>" + body +
           "</body></html>";
}

// The web lines of the log, to show what the page did when a check fails.
QByteArray webLines() {
    QStringList lines;
    for (const QString &line : uiLogText().split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("[web]"))) lines << line;
    return lines.mid(std::max<qsizetype>(0, lines.size() - 20)).join(QLatin1Char('\n')).toUtf8();
}

// How often the server was asked for the path.
qsizetype askedFor(const TestWebServer &server, const QString &path) {
    return std::count_if(server.requests().cbegin(), server.requests().cend(),
                         [&path](const QString &target) { return QUrl(target).path() == path; });
}

} // namespace

// The embedded sign-in in a real web engine, pages served from 127.0.0.2 (127.0.0.1 is a hand-off
// address), the model over the service double.
class tst_LoginWeb : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void engineThatDoesNotLoadSendsTheSignInToTheBrowser_data();
    void engineThatDoesNotLoadSendsTheSignInToTheBrowser();
    void pageProcessThatDoesNotStartSendsTheSignInToTheBrowser();
    void noticeOpensThePageAndItsMessageSignsIn();
    void snapshotAddressAndAHandOffRedirectSignIn();
    void handOffFromASubFrameIsRefused();
    void federatedSignInHandsOffFromTheProvidersPage_data();
    void federatedSignInHandsOffFromTheProvidersPage();
    void messageFromAnotherOriginIsRefused();
    void firstAddressThatIsNoSignInPageIsNotLoaded_data();
    void firstAddressThatIsNoSignInPageIsNotLoaded();
    void mainFrameMovesOnlyToSignInPages();
    void messageBodies_data();
    void messageBodies();
    void sameTokenTwiceIsSentOnce();
    void spentStepsAreNotReplayed_data();
    void spentStepsAreNotReplayed();
    void aReloadIsRefused();
    void sameAddressAgainKeepsThePage();
    void aPageThatNeverAnswersTimesOut();
    void pageStep_data();
    void pageStep();
    void errorStatusOfTheMainFrameEndsTheSignIn();
    void pillsCancelOrTakeTheSignInToTheBrowser();
    void noEngineProcessOutlivesTheSignIn();
};

void tst_LoginWeb::noticeOpensThePageAndItsMessageSignsIn() {
    TestWebServer server;
    QVERIFY(server.listening());
    server.setPage(QStringLiteral("/login"),
                   page("<input id=u><script>setTimeout(function(){"
                        "window.chrome.webview.postMessage({token:'tok-msg'});},300);</script>"));
    SignInRig rig;
    QVERIFY(rig.signingIn());
    QVERIFY(
        rig.pushEvent(QStringLiteral("notice"), loginNotice(server.url(QStringLiteral("/login?login=abc")))));
    QVERIFY(rig.web.web());
    // The page's own process loaded the engine, from the module beside the executable; this process has
    // neither the engine nor an OpenGL context for it.
    QTRY_VERIFY_WITH_TIMEOUT(uiLogText().contains(QStringLiteral("[web] web engine loaded from ") +
                                                  WebEngineLoader::defaultPath()),
                             20000);
    QTRY_VERIFY_WITH_TIMEOUT(webEngineMappedBelow(), 20000);
    QVERIFY(!webEngineMapped());
    QVERIFY(!QOpenGLContext::globalShareContext());
    QTRY_COMPARE_WITH_TIMEOUT(rig.model.pane(), AppModel::Pane::login, 20000);
    auto *pane = qobject_cast<LoginWebPane *>(rig.panes->current());
    QVERIFY(pane);
    QCOMPARE(rig.web.web()->parentWidget(), pane->webHost());
    // The page was asked for with the decorations, the secret query kept out of the log.
    QVERIFY(
        server.requests().first().startsWith(QStringLiteral("/login?login=abc&rt=zk4vpn://embedded&theme=")));
    QVERIFY(uiLogText().contains(QStringLiteral("[web] embedded page loading http://127.0.0.2/login\n")));
    const auto token =
        rig.service.waitForRequest(QStringLiteral("login.token"), 1, std::chrono::milliseconds(20000));
    QVERIFY(token);
    QCOMPARE(token->params, QJsonObject({{QStringLiteral("token"), QStringLiteral("tok-msg")}}));
    QVERIFY(uiLogText().contains(QStringLiteral("[web] token via web-message: present")));
    QTRY_VERIFY(!rig.web.web()); // the page closes after its token
    QCOMPARE(rig.model.pane(), AppModel::Pane::status);
    QVERIFY(!uiLogText().contains(QStringLiteral("tok-msg")));
}

void tst_LoginWeb::snapshotAddressAndAHandOffRedirectSignIn() {
    TestWebServer server;
    server.setPage(QStringLiteral("/login"), page("<form method=get action=/done><input name=p value=x>"
                                                  "</form><script>setTimeout(function(){"
                                                  "document.forms[0].submit();},300);</script>"));
    TestWebServer::Page redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", "http://127.0.0.1:9/cb?token=tok-redirect"}};
    server.setPage(QStringLiteral("/done"), redirect);
    SignInRig rig;
    QVERIFY(rig.signingIn({{QStringLiteral("login_url"), server.url(QStringLiteral("/login?login=1"))}}));
    const auto token =
        rig.service.waitForRequest(QStringLiteral("login.token"), 1, std::chrono::milliseconds(20000));
    QVERIFY(token);
    QCOMPARE(token->params.value(QStringLiteral("token")).toString(), QStringLiteral("tok-redirect"));
    QVERIFY(uiLogText().contains(QStringLiteral("[web] token via loopback: present")));
}

void tst_LoginWeb::handOffFromASubFrameIsRefused() {
    TestWebServer server;
    server.setPage(QStringLiteral("/login"), page("<iframe src=/frame></iframe>"));
    server.setPage(QStringLiteral("/frame"), page("<script>setTimeout(function(){"
                                                  "location.href='zk4vpn://embedded?token=tok-frame';},200);"
                                                  "</script>"));
    SignInRig rig;
    QVERIFY(rig.signingIn({{QStringLiteral("login_url"), server.url(QStringLiteral("/login?login=1"))}}));
    QTRY_VERIFY2_WITH_TIMEOUT(uiLogText().contains(QStringLiteral("nav refused (hand-off from a sub-frame)")),
                              webLines().constData(), 20000);
    QTest::qWait(300);
    QVERIFY(rig.service.requests(QStringLiteral("login.token")).isEmpty());
    QVERIFY(rig.web.web()); // the page stays
}

void tst_LoginWeb::federatedSignInHandsOffFromTheProvidersPage_data() {
    QTest::addColumn<QByteArray>("handOff");
    QTest::addColumn<QString>("via");
    QTest::newRow("app link") << QByteArray("zk4vpn://embedded?token=tok-federated") << "app-link";
    QTest::newRow("loopback") << QByteArray("http://127.0.0.1:9/cb?token=tok-federated") << "loopback";
}

void tst_LoginWeb::federatedSignInHandsOffFromTheProvidersPage() {
    QFETCH(QByteArray, handOff);
    QFETCH(QString, via);
    // The sign-in server sends the page to the organisation's identity provider on another host; the
    // provider's page posts back to the sign-in server, whose answer redirects to the hand-off while the
    // provider's page is still the one shown.
    TestWebServer server;
    TestWebServer provider(QHostAddress(QStringLiteral("127.0.0.3")));
    QVERIFY(provider.listening());
    provider.setPage(QStringLiteral("/authorize"),
                     page("<form method=post action='" +
                          server.url(QStringLiteral("/v1/login/callback")).toLatin1() +
                          "'><input name=assertion value=a1></form><script>setTimeout(function(){"
                          "document.forms[0].submit();},200);</script>"));
    server.setPage(QStringLiteral("/login"),
                   page("<script>setTimeout(function(){location.href='" +
                        provider.url(QStringLiteral("/authorize")).toLatin1() + "';},200);</script>"));
    TestWebServer::Page callback;
    callback.status = 303;
    callback.headers = {{"Location", handOff}};
    server.setPage(QStringLiteral("/v1/login/callback"), callback);
    SignInRig rig;
    QVERIFY(rig.signingIn({{QStringLiteral("login_url"), server.url(QStringLiteral("/login?login=1"))}}));
    const auto token =
        rig.service.waitForRequest(QStringLiteral("login.token"), 1, std::chrono::milliseconds(20000));
    QVERIFY2(token, webLines().constData());
    QCOMPARE(token->params, QJsonObject({{QStringLiteral("token"), QStringLiteral("tok-federated")}}));
    QVERIFY(uiLogText().contains(QStringLiteral("[web] token via ") + via + QStringLiteral(": present")));
    QVERIFY(provider.requests().contains(QStringLiteral("/authorize")));
    QTRY_VERIFY(!rig.web.web()); // the page closes after its token
}

void tst_LoginWeb::messageFromAnotherOriginIsRefused() {
    TestWebServer server;
    TestWebServer other(QHostAddress(QStringLiteral("127.0.0.3")));
    other.setPage(QStringLiteral("/frame"),
                  page("<script>parent.postMessage({zk4:{token:'tok-foreign'}},'*');</script>"));
    server.setPage(QStringLiteral("/login"),
                   page("<iframe src='" + other.url(QStringLiteral("/frame")).toLatin1() + "'></iframe>"));
    SignInRig rig;
    QVERIFY(rig.signingIn({{QStringLiteral("login_url"), server.url(QStringLiteral("/login?login=1"))}}));
    QTRY_VERIFY_WITH_TIMEOUT(uiLogText().contains(QStringLiteral(
                                 "[web] message from unexpected origin ignored: http://127.0.0.3:")),
                             20000);
    QVERIFY(rig.service.requests(QStringLiteral("login.token")).isEmpty());
}

void tst_LoginWeb::firstAddressThatIsNoSignInPageIsNotLoaded_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("file on localhost") << "file://localhost/etc/hostname?login=1"
                                       << "(scheme 'file') file://localhost/etc/hostname";
    // 0.0.0.0 is not a loopback address, yet nothing sent to it leaves the machine.
    QTest::newRow("plain http to another host") << "http://0.0.0.0:9/login?login=1"
                                                << "(plain http to 0.0.0.0) http://0.0.0.0/login";
}

void tst_LoginWeb::firstAddressThatIsNoSignInPageIsNotLoaded() {
    QFETCH(QString, url);
    QFETCH(QString, refusal);
    SignInRig rig;
    QVERIFY(rig.signingIn({{QStringLiteral("login_url"), url}}));
    // The pane still opens, empty, so that the user can cancel.
    QTRY_COMPARE_WITH_TIMEOUT(rig.model.pane(), AppModel::Pane::login, 10000);
    QVERIFY2(
        uiLogText().contains(
            QStringLiteral("[web] embedded page not loaded: the address is not a sign-in page ") + refusal),
        webLines().constData());
    QVERIFY(!rig.web.web());
}

void tst_LoginWeb::mainFrameMovesOnlyToSignInPages() {
    TestWebServer server;
    server.setPage(QStringLiteral("/login"), page("<script>setTimeout(function(){"
                                                  "location.href='http://0.0.0.0:9/elsewhere';},200);"
                                                  "</script>"));
    SignInRig rig;
    QVERIFY(rig.signingIn({{QStringLiteral("login_url"), server.url(QStringLiteral("/login?login=1"))}}));
    QTRY_VERIFY2_WITH_TIMEOUT(
        uiLogText().contains(QStringLiteral("[web] nav refused (not a sign-in page: plain http to 0.0.0.0): "
                                            "the sign-in page stays where it is")),
        webLines().constData(), 20000);
    QVERIFY(rig.web.web());
    QVERIFY(!uiLogText().contains(QStringLiteral("nav failed")));
}

void tst_LoginWeb::messageBodies_data() {
    QTest::addColumn<QByteArray>("post");  // the page's script
    QTest::addColumn<QJsonObject>("sent"); // the "login.token" params; none for a body without a token
    const QJsonObject token{{QStringLiteral("token"), QStringLiteral("tok-body")}};
    QJsonObject granted = token;
    granted.insert(QStringLiteral("stepup_tx"), QStringLiteral("0b3c1c52-54a6-4c55-9a1f-3f2a7e1f9d10"));
    QTest::newRow("an object") << QByteArray("p({token:'tok-body'});") << token;
    QTest::newRow("JSON text of an object with a step-up grant")
        << QByteArray("p(JSON.stringify({token:'tok-body',"
                      "stepup_tx:'0b3c1c52-54a6-4c55-9a1f-3f2a7e1f9d10'}));")
        << granted;
    QTest::newRow("a number") << QByteArray("p(42);") << QJsonObject();
    QTest::newRow("an array") << QByteArray("p(['tok-a']);") << QJsonObject();
    QTest::newRow("JSON text of an array") << QByteArray("p('[\"tok-a\"]');") << QJsonObject();
    QTest::newRow("JSON text that does not parse") << QByteArray("p('{token:');") << QJsonObject();
}

// A body with a token hands it over; any other is logged as a hand-off without one, and nothing is sent.
void tst_LoginWeb::messageBodies() {
    QFETCH(QByteArray, post);
    QFETCH(QJsonObject, sent);
    TestWebServer server;
    server.setPage(QStringLiteral("/login"),
                   page("<script>var p=function(m){window.chrome.webview.postMessage(m);};"
                        "setTimeout(function(){" +
                        post + "},300);</script>"));
    SignInRig rig;
    const qsizetype before = uiLogText().count(QStringLiteral("hand-off via web-message without a token"));
    QVERIFY(rig.signingIn({{QStringLiteral("login_url"), server.url(QStringLiteral("/login?login=1"))}}));
    if (!sent.isEmpty()) {
        const auto token =
            rig.service.waitForRequest(QStringLiteral("login.token"), 1, std::chrono::milliseconds(20000));
        QVERIFY2(token, webLines().constData());
        QCOMPARE(token->params, sent);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(uiLogText().count(QStringLiteral("hand-off via web-message without a token")) -
                                  before,
                              qsizetype(1), 20000);
    QVERIFY(rig.service.requests(QStringLiteral("login.token")).isEmpty());
    QVERIFY(rig.web.web()); // the page stays
}

// A page that posts its token twice (pages written for more than one convention do) signs in once: a
// second "login.token" would find the token spent. The program is busy while the page posts (here it
// sleeps), so it reads both posts together, the second before the first's hand-over has closed the page.
void tst_LoginWeb::sameTokenTwiceIsSentOnce() {
    TestWebServer server;
    server.setPage(QStringLiteral("/login"),
                   page("<script>var p=function(m){window.chrome.webview.postMessage(m);};"
                        "setTimeout(function(){p({token:'tok-twice'});p({token:'tok-twice'});},1500);"
                        "</script>"));
    SignInRig rig;
    const auto count = [before = uiLogText()](const QString &line) {
        return uiLogText().count(line) - before.count(line);
    };
    QVERIFY(rig.signingIn({{QStringLiteral("login_url"), server.url(QStringLiteral("/login?login=1"))}}));
    QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("[web] nav finished")), 1, 20000);
    QThread::msleep(4000);
    QVERIFY(rig.service.waitForRequest(QStringLiteral("login.token"), 1, std::chrono::milliseconds(20000)));
    QTRY_VERIFY(!rig.web.web());
    QTest::qWait(300);
    QCOMPARE(rig.service.requests(QStringLiteral("login.token")).size(), 1);
    QCOMPARE(count(QStringLiteral("[web] token via web-message: present")), 1);
    QCOMPARE(count(QStringLiteral("[web] hand-off via web-message without a token")), 1);
}

void tst_LoginWeb::spentStepsAreNotReplayed_data() {
    QTest::addColumn<QByteArray>("login"); // the script of the first page, /login
    QTest::addColumn<QByteArray>("next");  // the script of /next, which /login goes on to; /further goes back
    QTest::addColumn<QString>("replayed"); // the path that would be asked for again
    QTest::addColumn<QString>("reason");
    const QByteArray goOn = "setTimeout(function(){location.href='/next';},200);";
    // Back to a page that was not the first one, as the mouse's back button or a page's script goes.
    QTest::newRow("back") << goOn << QByteArray("setTimeout(function(){location.href='/further';},200);")
                          << "/next"
                          << "history navigation";
    // The first page's own address, once the sign-in has moved on from it.
    QTest::newRow("the first link again")
        << "sessionStorage.first=location.href;" + goOn
        << QByteArray("setTimeout(function(){location.href=sessionStorage.first;},200);") << "/login"
        << "return to the spent first link";
}

// Navigations that would replay a spent step are refused; the sign-in page stays where it is.
void tst_LoginWeb::spentStepsAreNotReplayed() {
    QFETCH(QByteArray, login);
    QFETCH(QByteArray, next);
    QFETCH(QString, replayed);
    QFETCH(QString, reason);
    TestWebServer server;
    server.setPage(QStringLiteral("/login"), page("<input><script>" + login + "</script>"));
    server.setPage(QStringLiteral("/next"), page("<input><script>" + next + "</script>"));
    server.setPage(QStringLiteral("/further"),
                   page("<input><script>setTimeout(function(){history.back();},200);</script>"));
    SignInRig rig;
    QVERIFY(rig.signingIn({{QStringLiteral("login_url"), server.url(QStringLiteral("/login?login=1"))}}));
    const QString refused = QStringLiteral("[web] nav refused (") + reason +
                            QStringLiteral("): the sign-in page stays where it is");
    QTRY_VERIFY2_WITH_TIMEOUT(uiLogText().contains(refused), webLines().constData(), 20000);
    QTest::qWait(500);
    QCOMPARE(askedFor(server, replayed), 1);
    QVERIFY(rig.web.web());
    QVERIFY(!uiLogText().contains(QStringLiteral("nav failed")));
}

// Only a reload made by the engine itself reaches the page's hook as one: a page's own location.reload()
// and its meta refresh both come as client redirects, and a waiting page's refresh has to go on.
void tst_LoginWeb::aReloadIsRefused() {
    TestWebServer server;
    server.setPage(QStringLiteral("/login"), page("<input>"));
    SignInRig rig;
    QVERIFY(rig.signingIn({{QStringLiteral("login_url"), server.url(QStringLiteral("/login?login=1"))}}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.model.pane(), AppModel::Pane::login, 20000);
    QVERIFY(!rig.web.acceptNavigation(QUrl(rig.web.firstTarget()), WebPageClient::Navigation::reload, true));
    QVERIFY(uiLogText().endsWith(
        QStringLiteral("[web] nav refused (reload): the sign-in page stays where it is\n")));
    QVERIFY(!rig.web.pastFirst());
}

// The model asks for the page again at each snapshot of the same sign-in: the page is not reloaded, so
// nothing the user typed is lost.
void tst_LoginWeb::sameAddressAgainKeepsThePage() {
    TestWebServer server;
    server.setPage(QStringLiteral("/login"), page("<input>"));
    SignInRig rig;
    const QJsonObject login{{QStringLiteral("login_url"), server.url(QStringLiteral("/login?login=1"))}};
    QVERIFY(rig.signingIn(login));
    QTRY_COMPARE_WITH_TIMEOUT(rig.model.pane(), AppModel::Pane::login, 20000);
    const QPointer<QWidget> view = rig.web.web();
    const qsizetype loads = uiLogText().count(QStringLiteral("[web] embedded page loading "));
    QJsonObject again = snapshot(QStringLiteral("authenticating"), 2);
    again.insert(QStringLiteral("login_url"), login.value(QStringLiteral("login_url")));
    QVERIFY(rig.pushState(again));
    QTest::qWait(500);
    QVERIFY(view && rig.web.web() == view.data());
    QCOMPARE(uiLogText().count(QStringLiteral("[web] embedded page loading ")), loads);
    QCOMPARE(askedFor(server, QStringLiteral("/login")), 1);
    QCOMPARE(rig.model.pane(), AppModel::Pane::login);
}

void tst_LoginWeb::aPageThatNeverAnswersTimesOut() {
    // A server that takes the connection and never answers.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    QList<QTcpSocket *> held;
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection())
            held << socket;
    });
    SignInRig rig;
    QVERIFY(rig.signingIn({{QStringLiteral("login_url"),
                            QStringLiteral("http://127.0.0.2:%1/login?login=1").arg(silent.serverPort())}}));
    QTRY_VERIFY_WITH_TIMEOUT(!held.isEmpty(), 20000);
    QVERIFY(rig.web.loadTimerRunning());
    QCOMPARE(LoginWeb::kLoadTimeout, std::chrono::milliseconds(60000));
    QVERIFY(rig.model.pane() != AppModel::Pane::login);
    rig.web.loadTimedOut(); // the timer's work, 60 s on
    QVERIFY(
        uiLogText().contains(QStringLiteral("[web] nav failed: the sign-in page did not load within 60 s")));
    QTRY_COMPARE(rig.model.pane(), AppModel::Pane::login); // shown with what there is, to cancel or go on
}

void tst_LoginWeb::pageStep_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("step");
    QTest::newRow("named step without content")
        << "/login" << QByteArray("<meta name=zk4-step content=''>") << "step";
    QTest::newRow("named approve") << "/login" << QByteArray("<meta name=zk4-step content=approve>")
                                   << "approve";
    QTest::newRow("step path that refreshes itself")
        << "/v1/login/step/" << QByteArray("<meta http-equiv=REFRESH content=600>") << "approve";
    QTest::newRow("step path") << "/v1/login/step" << QByteArray() << "step";
}

void tst_LoginWeb::pageStep() {
    QFETCH(QString, path);
    QFETCH(QByteArray, head);
    QFETCH(QString, step);
    TestWebServer server;
    server.setPage(path, "<!doctype html><html><head>" + head + "</head><body><input></body></html>");
    SignInRig rig;
    QVERIFY(rig.signingIn({{QStringLiteral("login_url"), server.url(path + QStringLiteral("?login=1"))}}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.model.pageStep(), step, 20000);
}

void tst_LoginWeb::errorStatusOfTheMainFrameEndsTheSignIn() {
    TestWebServer server;
    TestWebServer::Page denied;
    denied.status = 401;
    denied.body = page("<p>denied</p>");
    denied.headers = {{"X-ZK4-Login-End", "denied"}};
    server.setPage(QStringLiteral("/v1/login"), denied);
    SignInRig rig;
    QVERIFY(rig.signingIn({{QStringLiteral("login_url"), server.url(QStringLiteral("/v1/login?login=1"))}}));
    const auto end =
        rig.service.waitForRequest(QStringLiteral("login.end"), 1, std::chrono::milliseconds(20000));
    QVERIFY(end);
    // Qt 6.4 gives no response headers of a navigation: the end reason stays empty.
    QCOMPARE(end->params, QJsonObject({{QStringLiteral("status"), 401},
                                       {QStringLiteral("path"), QStringLiteral("/v1/login")},
                                       {QStringLiteral("end"), QString()}}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.model.pane(), AppModel::Pane::login, 10000); // the error page is shown
}

void tst_LoginWeb::pillsCancelOrTakeTheSignInToTheBrowser() {
    TestWebServer server;
    server.setPage(QStringLiteral("/login"), page("<input>"));
    SignInRig rig;
    QVERIFY(rig.signingIn({{QStringLiteral("login_url"), server.url(QStringLiteral("/login?login=1"))}}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.model.pane(), AppModel::Pane::login, 20000);
    auto *pane = qobject_cast<LoginWebPane *>(rig.panes->current());
    QVERIFY(pane && pane->externalPill()->isVisibleTo(pane));
    QTest::mouseClick(pane->externalPill(), Qt::LeftButton);
    QTRY_COMPARE(rig.opened.size(), 1);
    QVERIFY(rig.opened.first().toString().startsWith(server.url(QStringLiteral("/login?login=1&theme="))));
    QCOMPARE(rig.model.pane(), AppModel::Pane::status);
    QVERIFY(!rig.web.web());
    QVERIFY(uiLogText().contains(
        QStringLiteral("[web] sign-in opened in the default browser fake-browser.desktop as a link")));

    // Back from the browser (the user closed it): the embedded page again, and this time cancelled.
    rig.model.systemLoginClosed();
    QTRY_COMPARE_WITH_TIMEOUT(rig.model.pane(), AppModel::Pane::login, 20000);
    pane = qobject_cast<LoginWebPane *>(rig.panes->current());
    QVERIFY(pane);
    const qsizetype cancels = uiLogText().count(QStringLiteral("[ui] login cancel"));
    QTest::mouseClick(pane->cancelPill(), Qt::LeftButton);
    QCOMPARE(uiLogText().count(QStringLiteral("[ui] login cancel")), cancels + 1);
    QVERIFY(rig.waitForRequests(QStringLiteral("disconnect"), 1));
    QCOMPARE(rig.model.pane(), AppModel::Pane::status);
}

void tst_LoginWeb::initTestCase() {
    QCOMPARE(webEngineProcesses(), 0); // the program's start makes none
    // Nor does it load the engine (the sign-in panes and the pane switch are built without it), nor make
    // an OpenGL context for it, which on a desktop would load the graphics driver.
    SignInRig rig;
    QVERIFY(rig.signingIn());
    QVERIFY(!webEngineMapped());
    QVERIFY(!QOpenGLContext::globalShareContext());
    QVERIFY(!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
}

void tst_LoginWeb::init() {
    // The engine says so when it is loaded without the application's shared OpenGL context.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("initialized from a plugin")));
}

void tst_LoginWeb::engineThatDoesNotLoadSendsTheSignInToTheBrowser_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no module") << "missing.so"
                               << "the web engine module did not load: ";
    QTest::newRow("not a library") << "text.so"
                                   << "the web engine module did not load: ";
    QTest::newRow("another plugin") << QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                                           QStringLiteral("/imageformats/libqgif.so")
                                    << "is not the web engine module";
    QTest::newRow("relative path") << "web_engine.so"
                                   << "the web engine module's path is not absolute: web_engine.so";
}

void tst_LoginWeb::engineThatDoesNotLoadSendsTheSignInToTheBrowser() {
    QFETCH(QString, file);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("text.so")), "not a library\n");
    const QString path =
        file.contains(QLatin1Char('/')) || file == QLatin1String("web_engine.so") ? file : dir.filePath(file);
    SignInRig rig(path);
    const QString login = QStringLiteral("https://idp.example/login?login=1");
    QVERIFY(rig.signingIn({{QStringLiteral("login_url"), login}}));
    QTRY_COMPARE(rig.opened.size(), 1);
    QVERIFY(rig.opened.first().toString().startsWith(login + QStringLiteral("&theme=")));
    QVERIFY2(uiLogText().contains(QStringLiteral("[web] embedded page unavailable: ")),
             webLines().constData());
    QVERIFY2(uiLogText().contains(reason), webLines().constData());
    QVERIFY(uiLogText().contains(QStringLiteral("[web] sign-in moved to the system sign-in window")));
    // The status says why the sign-in went to the browser; no page, no engine.
    QCOMPARE(rig.model.pane(), AppModel::Pane::status);
    QCOMPARE(rig.model.stateDetail(), localized(QStringLiteral("label.signin_hint_no_embedded")));
    QVERIFY(!rig.web.web());
    QVERIFY(!webEngineMapped());
    QCOMPARE(webEngineProcesses(), 0);
}

void tst_LoginWeb::pageProcessThatDoesNotStartSendsTheSignInToTheBrowser() {
    QTemporaryDir dir;
    SignInRig rig(WebEngineLoader::defaultPath(), dir.filePath(QStringLiteral("missing-page-process")));
    const QString login = QStringLiteral("https://idp.example/login?login=1");
    QVERIFY(rig.signingIn({{QStringLiteral("login_url"), login}}));
    QTRY_COMPARE(rig.opened.size(), 1);
    QVERIFY(rig.opened.first().toString().startsWith(login + QStringLiteral("&theme=")));
    QVERIFY2(uiLogText().contains(QStringLiteral(
                 "[web] embedded page unavailable: the sign-in page's process did not start: ")),
             webLines().constData());
    QVERIFY(uiLogText().contains(QStringLiteral("[web] sign-in moved to the system sign-in window")));
    QCOMPARE(rig.model.pane(), AppModel::Pane::status);
    QCOMPARE(rig.model.stateDetail(), localized(QStringLiteral("label.signin_hint_no_embedded")));
    QVERIFY(!rig.web.web());
    QCOMPARE(webEngineProcesses(), 0);
}

void tst_LoginWeb::noEngineProcessOutlivesTheSignIn() {
    // The cases before this one have ended their sign-ins: their processes go too.
    QTRY_COMPARE_WITH_TIMEOUT(webEngineProcesses(), 0, 10000);
    TestWebServer server;
    server.setPage(QStringLiteral("/login"), page("<input>"));
    SignInRig rig;
    QCOMPARE(webEngineProcesses(), 0); // nothing before a sign-in page
    QVERIFY(rig.signingIn({{QStringLiteral("login_url"), server.url(QStringLiteral("/login?login=1"))}}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.model.pane(), AppModel::Pane::login, 20000);
    QVERIFY(webEngineProcesses() > 0);
    QVERIFY(rig.pushState(snapshot(QStringLiteral("connected"), 2)));
    QVERIFY(!rig.web.web());
    if (geteuid() == 0) {
        QTRY_COMPARE_WITH_TIMEOUT(webEngineProcesses(), 0, 10000);
    } else {
        // Other users keep the sandbox, and with it the engine's two idle zygotes.
        QTRY_VERIFY_WITH_TIMEOUT(webEngineProcesses() <= 2, 10000);
    }
}

ZK4_SIGN_IN_TEST_MAIN(tst_LoginWeb)
#include "tst_login_web.moc"
