/*
 * Drives the app model against a scripted service double and checks how a sign-in starts, moves
 * between the embedded page and the system browser, hands over its token and ends. Tests build
 * their own rig, start it and push state snapshots with rising sequence numbers, then call the
 * model as a page, link or browser window would. Results are read from the requests the double
 * recorded, the calls the surfaces recorded, the model's getters and the UI log. A scripted reply
 * has to be set before the call that triggers its request. Where a test expects no request, it
 * fences first and counts afterwards.
 */
#include "approvals/cards_model.h"
#include "doubles/fake_sign_in_surfaces.h"
#include "doubles/test_home.h"
#include "doubles/test_web_server.h"
#include "model_rig.h"

#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {

// Holds a login item, which makes the address eligible for decoration, and a return address on the
// loopback host with an explicit port.
const QString kLoginURL = QStringLiteral("https://idp.example/s?login=abc&rt=http://127.0.0.1:1/cb");
// Bare form without braces, which the model passes on as a valid step-up grant.
const QString kUuid = QStringLiteral("0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d");

// Builds an "authenticating" snapshot with a login address. An empty surface leaves the
// login_surface key out altogether, and the model then uses the embedded page.
QJsonObject signingIn(qint64 seq, const QString &url = kLoginURL, const QString &surface = QString()) {
    QJsonObject s = snapshot(QStringLiteral("authenticating"), seq);
    s.insert(QStringLiteral("login_url"), url);
    if (!surface.isEmpty()) s.insert(QStringLiteral("login_surface"), surface);
    return s;
}

// A model over the service double with the recording surfaces installed, signing in at kLoginURL.
struct SignInRig : ModelRig {
    FakeSignInSurfaces surfaces;
    // Uses sequence number 1, so later snapshots in a test start at 2. If start-up fails, nothing
    // is pushed and the result is false. To change only the address, pass QString() as the
    // surface.
    [[nodiscard]] bool signIn(const QString &surface = QString(), const QString &url = kLoginURL) {
        // Installed before start-up, so that the first snapshot already finds the surfaces. The
        // model gets the address of the rig's own member, and the test reads its records from that
        // same object.
        model.signInSurfaces = &surfaces;
        return startUp() && pushState(signingIn(1, url, surface));
    }
};

} // namespace

class tst_SignInFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pageShownOpensTheLoginPaneOnlyFromStatusOrLogin_data();
    void pageShownOpensTheLoginPaneOnlyFromStatusOrLogin();
    void systemSurfaceOpensTheDecoratedAddressAndResetsThePage();
    void pendingFormHoldsTheEmbeddedPageBack();
    void tokenIsSentWithOnlyAValidGrant();
    void refusedTokenGoesToTheLoopbackReturnAddress();
    void refusedTokenNeverLeavesTheMachine();
    void loginEndIsSentOnlyWhileSigningIn();
    void approveStepCheckOnlyForTheCurrentStep();
    void moveToBrowserOnlyOnThePasswordStep();
    void browserClosedReturnsToThePageOnlyAfterAMove();
    void closingThePageAfterItsTokenLeavesTheLoginPane();
    void loginLinkOnlyAnswersABrowserSignInOnce();
    void loginLinkEndReportsOnce();
    void refusedApproveLinkShowsTheAuthenticator();
    void approveLinkClaimsTheCardOnce();
    void approvalKeySignInWaits();
};

// History and settings stand for a user who is busy elsewhere: the page becoming visible must not
// pull them away. From status, the same event moves to the login pane.
void tst_SignInFlow::pageShownOpensTheLoginPaneOnlyFromStatusOrLogin_data() {
    QTest::addColumn<AppModel::Pane>("from");
    QTest::addColumn<AppModel::Pane>("after");
    QTest::newRow("status") << AppModel::Pane::status << AppModel::Pane::login;
    QTest::newRow("history stays") << AppModel::Pane::history << AppModel::Pane::history;
    QTest::newRow("settings stays") << AppModel::Pane::settings << AppModel::Pane::settings;
}

// The page is loaded before the pane is set, so loading and showing are separate steps: the
// address goes out with the snapshot, and the pane changes when the page reports itself.
void tst_SignInFlow::pageShownOpensTheLoginPaneOnlyFromStatusOrLogin() {
    QFETCH(AppModel::Pane, from);
    SignInRig rig;
    QVERIFY(rig.signIn());
    // The embedded surface gets the service's address as it came, with no theme or language added
    // by the model.
    QCOMPARE(rig.surfaces.embeddedLoads, QStringList{kLoginURL});
    rig.model.setPane(from);
    // Created after setPane(), so that the signal count covers the page report alone.
    QSignalSpy published(&rig.model, &AppModel::changed);
    rig.model.loginPageShown(true);
    QTEST(rig.model.pane(), "after");
    QVERIFY(rig.model.loginReady());
    QVERIFY(uiLogText().contains(QStringLiteral("[web] sign-in page shown")));
    // The number of signals for the first report is not fixed here. What matters is that a
    // repeated report adds none, because each signal would make listeners refresh for nothing.
    const int once = int(published.count());
    rig.model.loginPageShown(false); // already ready: nothing
    QCOMPARE(published.count(), once);
}

// With the system surface the address goes to the browser straight from the snapshot, without any
// call from the user interface, and the embedded page is emptied instead of loaded.
void tst_SignInFlow::systemSurfaceOpensTheDecoratedAddressAndResetsThePage() {
    SignInRig rig;
    QVERIFY(rig.signIn(QStringLiteral("system")));
    QCOMPARE(rig.surfaces.systemOpened.size(), 1);
    const QString opened = rig.surfaces.systemOpened.first();
    // Appearance and language are read at run time, so the test holds on any desktop setting. With
    // a dark desktop and "de" the address ends in "&theme=dark&lang=de"; the login and rt items
    // stay in front, unchanged.
    QCOMPARE(opened,
             QStringLiteral("https://idp.example/s?login=abc&rt=http://127.0.0.1:1/cb&theme=%1&lang=%2")
                 .arg(rig.model.isDarkAppearance() ? QStringLiteral("dark") : QStringLiteral("light"),
                      uiLanguage()));
    QVERIFY(rig.surfaces.embeddedLoads.isEmpty());
    QVERIFY(rig.surfaces.embeddedResets > 0);
    QVERIFY(rig.model.browserSignInPending());
    // The sign-in is over: the browser road is cancelled.
    QVERIFY(rig.pushState(snapshot(QStringLiteral("connecting"), 2)));
    // Leaving the authenticating state cancels the browser sign-in exactly once and clears the
    // pending flag, so a late link no longer finds a sign-in to answer.
    QCOMPARE(rig.surfaces.systemCancels, 1);
    QVERIFY(!rig.model.browserSignInPending());
}

// The form arrives first and the login address second. While the form waits for an answer, the new
// address must not load a page over it.
void tst_SignInFlow::pendingFormHoldsTheEmbeddedPageBack() {
    SignInRig rig;
    rig.model.signInSurfaces = &rig.surfaces;
    QVERIFY(rig.startUp());
    // Forms come for manual networks.
    const auto manual = [](QJsonObject s) {
        // Qt's JSON getters return copies, so a changed network has to be put back into the array
        // and the array back into the object. Without the two write-backs the snapshot would keep
        // its old source. replace(0, ...) needs at least one network in the list.
        QJsonArray networks = s.value(QStringLiteral("networks")).toArray();
        QJsonObject first = networks.first().toObject();
        first.insert(QStringLiteral("source"), QStringLiteral("manual"));
        networks.replace(0, first);
        s.insert(QStringLiteral("networks"), networks);
        return s;
    };
    // This snapshot has no login address yet, so nothing but the form can open the login pane.
    QVERIFY(rig.pushState(manual(snapshot(QStringLiteral("authenticating"), 1))));
    const QJsonObject form{
        {QStringLiteral("kind"), QStringLiteral("credentials")},
        {QStringLiteral("form"),
         QJsonObject{{QStringLiteral("form_id"), 7},
                     {QStringLiteral("fields"),
                      QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("password")},
                                             {QStringLiteral("type"), QStringLiteral("password")}}}}}}};
    QVERIFY(rig.pushEvent(QStringLiteral("form"), form));
    // The event travels through the service connection, so the form is there only after the event
    // loop has run.
    QTRY_VERIFY(rig.model.formAsk().has_value());
    QCOMPARE(rig.model.pane(), AppModel::Pane::login);
    // The snapshot goes through manual() again, because a fresh one would otherwise change the
    // network's source along with the login address.
    QVERIFY(rig.pushState(manual(signingIn(2))));
    QVERIFY(rig.surfaces.embeddedLoads.isEmpty());
    QCOMPARE(rig.model.pane(), AppModel::Pane::login); // the form keeps the pane
}

// A grant that is not a UUID is dropped, but its token is still sent: a bad grant must not cost
// the user the sign-in.
void tst_SignInFlow::tokenIsSentWithOnlyAValidGrant() {
    SignInRig rig;
    QVERIFY(rig.signIn());
    rig.model.sendLoginToken(QStringLiteral("tok-1"), QStringLiteral("not-a-uuid"));
    const auto first = rig.service.waitForRequest(QStringLiteral("login.token"));
    QVERIFY(first);
    // Comparing the whole object proves that the stepup_tx key is absent, not merely empty.
    QCOMPARE(first->params, QJsonObject({{QStringLiteral("token"), QStringLiteral("tok-1")}}));
    QVERIFY(uiLogText().contains(QStringLiteral("[rpc] \u2192 login.token (step-up grant)")));
    QVERIFY(rig.model.tokenDelivered());
    rig.model.sendLoginToken(QStringLiteral("tok-2"), kUuid);
    // The 2 asks for the second request of this name, since the first one stays in the record.
    const auto second = rig.service.waitForRequest(QStringLiteral("login.token"), 2);
    QVERIFY(second);
    QCOMPARE(second->params.value(QStringLiteral("stepup_tx")).toString(), kUuid);
    QTRY_VERIFY(uiLogText().contains(QStringLiteral("[rpc] \u2190 login.token ok")));
    // The log names the call and its outcome but must not hold the token itself, because log text
    // may be copied elsewhere.
    QVERIFY(!uiLogText().contains(QStringLiteral("tok-1")));
}

// When the service refuses a token, the model delivers it itself to the address in the rt item. A
// real web server on the loopback host plays the receiver, so the request line can be checked as
// it goes over the wire.
void tst_SignInFlow::refusedTokenGoesToTheLoopbackReturnAddress() {
    TestWebServer returnAddress(QHostAddress::LocalHost);
    QVERIFY(returnAddress.listening());
    returnAddress.setPage(QStringLiteral("/cb"), QByteArray("ok"));
    // The return address has its own "?" and "=", so it is percent-encoded to stay one single rt
    // value inside the login address.
    const QString url =
        QStringLiteral("https://idp.example/s?login=abc&rt=") +
        QString::fromLatin1(QUrl::toPercentEncoding(returnAddress.url(QStringLiteral("/cb?state=9"))));
    SignInRig rig;
    QVERIFY(rig.signIn(QString(), url));
    rig.service.setReply(QStringLiteral("login.token"),
                         ScriptedReply::withError(-32000, QStringLiteral("no"), QStringLiteral("SVC-LOGIN")));
    // Start-up may already have asked for the status, so the later check looks for growth over
    // this number.
    const int statusBefore = int(rig.service.requests(QStringLiteral("status")).size());
    // The plus sign is chosen because a query reader may take a bare "+" for a blank. It has to go
    // out as %2B, which turns "t+1" into "t%2B1".
    rig.model.sendLoginToken(QStringLiteral("t+1"), kUuid);
    QTRY_COMPARE(returnAddress.requests().size(), 1);
    // The service's own query goes: only the token and the valid grant.
    QCOMPARE(returnAddress.requests().first(), QStringLiteral("/cb?token=t%2B1&stepup_tx=") + kUuid);
    QTRY_VERIFY(uiLogText().contains(QStringLiteral("[web] loopback fallback 200 ")));
    QVERIFY(uiLogText().contains(
        QStringLiteral("[rpc] \u2190 login.token error SVC-LOGIN: no; loopback fallback")));
    // After the fallback the model asks for the status anew, as the receiver may have moved the
    // sign-in on without the model's knowledge.
    QTRY_VERIFY(rig.service.requests(QStringLiteral("status")).size() > statusBefore);
}

// The fallback is limited to loopback addresses. For another host the token is held back and the
// log says that the step was skipped.
void tst_SignInFlow::refusedTokenNeverLeavesTheMachine() {
    SignInRig rig;
    // The address has plain http and an explicit port, like an accepted one, so the host alone
    // decides the refusal.
    QVERIFY(rig.signIn(QString(),
                       QStringLiteral("https://idp.example/s?login=abc&rt=http://evil.example:80/steal")));
    rig.service.setReply(QStringLiteral("login.token"),
                         ScriptedReply::withError(-32000, QStringLiteral("no")));
    rig.model.sendLoginToken(QStringLiteral("secret-token"), std::nullopt);
    // Waiting for this line first makes the checks below meaningful: by then the refusal has been
    // handled and its log text written.
    QTRY_VERIFY(uiLogText().contains(QStringLiteral("[web] loopback fallback skipped")));
    QVERIFY(uiLogText().contains(QStringLiteral("(http://evil.example:80/steal)")));
    QVERIFY(!uiLogText().contains(QStringLiteral("secret-token")));
}

// A page failure is logged in any state, but it goes to the service only during a sign-in. After
// the state has changed there is nothing left for the service to end.
void tst_SignInFlow::loginEndIsSentOnlyWhileSigningIn() {
    SignInRig rig;
    QVERIFY(rig.signIn());
    rig.service.setReply(
        QStringLiteral("login.end"),
        ScriptedReply::withResult(QJsonObject{{QStringLiteral("ended"), true},
                                              {QStringLiteral("code"), QStringLiteral("DENIED")}}));
    rig.model.reportLoginEnd(401, QStringLiteral("/v1/login"), QStringLiteral("denied"));
    const auto sent = rig.service.waitForRequest(QStringLiteral("login.end"));
    QVERIFY(sent);
    QCOMPARE(sent->params, QJsonObject({{QStringLiteral("status"), 401},
                                        {QStringLiteral("path"), QStringLiteral("/v1/login")},
                                        {QStringLiteral("end"), QStringLiteral("denied")}}));
    // "DENIED" is the code from the service's reply, while the page reported "denied" in lower
    // case. The log line therefore shows that the answer was read.
    QTRY_VERIFY(uiLogText().contains(QStringLiteral("[ui] sign-in ended by the page: DENIED")));
    QVERIFY(uiLogText().contains(QStringLiteral("[ui] sign-in page answered http 401 /v1/login end=denied")));

    QVERIFY(rig.pushState(snapshot(QStringLiteral("disconnected"), 2)));
    rig.model.reportLoginEnd(500, QStringLiteral("/x"), QString());
    // The line break in the expected text proves that an empty reason adds no "end=" part after
    // the path.
    QVERIFY(uiLogText().contains(QStringLiteral("[ui] sign-in page answered http 500 /x\n")));
    // Counting comes after the fence, because a request sent by mistake might otherwise not have
    // arrived yet. The one recorded request is the 401 report.
    QVERIFY(rig.fence());
    QCOMPARE(rig.service.requests(QStringLiteral("login.end")).size(), 1);
}

// On an approve step the model fetches the cards at once and shows a waiting hint. A check that
// runs later changes the hint, provided that its wait is still the current one.
void tst_SignInFlow::approveStepCheckOnlyForTheCurrentStep() {
    SignInRig rig;
    QVERIFY(rig.signIn());
    QCOMPARE(rig.model.loginPageHint(), localized(QStringLiteral("label.signin_embedded")));
    // The list may have been fetched during start-up, so the test waits for one request more than
    // this number.
    const int cardsBefore = int(rig.service.requests(QStringLiteral("cards.list")).size());
    rig.model.loginPageStep(QStringLiteral("https://idp.example/v1/login/step/"), QStringLiteral("approve"));
    QVERIFY(uiLogText().contains(QStringLiteral("[web] sign-in page step: approve /v1/login/step/")));
    QVERIFY(rig.waitForRequests(QStringLiteral("cards.list"), cardsBefore + 1)); // forced at once
    QCOMPARE(rig.model.loginPageHint(), localized(QStringLiteral("label.signin_approve_wait")));
    // Kept so that the check can be replayed after its step has ended, as a late timer would do.
    const qint64 first = rig.model.approveWait();

    rig.model.loginPageStep(QStringLiteral("https://idp.example/v1/login/step/"), QStringLiteral("step"));
    rig.model.checkApproveStep(first); // the first step's check outlived it
    QVERIFY(!rig.model.approveKnown());

    // A new approve step starts a new wait. Checked with its own number, it finds no card for this
    // device, so the hint changes from waiting to approving on the phone.
    rig.model.loginPageStep(QStringLiteral("https://idp.example/v1/login/step/"), QStringLiteral("approve"));
    rig.model.checkApproveStep(rig.model.approveWait());
    QVERIFY(rig.model.approveKnown());
    QCOMPARE(rig.model.loginPageHint(), localized(QStringLiteral("label.signin_approve_phone")));
    QVERIFY(uiLogText().contains(QStringLiteral("approval wait: no card for this device")));
}

// Until the page reports a later step, the user may move the sign-in to the system browser. The
// login pane then gives way to status, since the page in the app is no longer in use.
void tst_SignInFlow::moveToBrowserOnlyOnThePasswordStep() {
    SignInRig rig;
    QVERIFY(rig.signIn());
    rig.model.loginPageShown(true);
    QCOMPARE(rig.model.pane(), AppModel::Pane::login);
    rig.model.moveLoginToSystemWindow();
    QCOMPARE(rig.model.pane(), AppModel::Pane::status);
    QCOMPARE(rig.surfaces.systemOpened.size(), 1);
    QVERIFY(rig.model.loginInSystemWindow());
    QVERIFY(rig.model.browserSignInPending());

    // A second rig is needed because the first sign-in has already moved. Everything is the same
    // up to the page's report of a "step", which means that the password was given in the app;
    // moving now would make the user start over.
    SignInRig later;
    QVERIFY(later.signIn());
    later.model.loginPageShown(true);
    later.model.loginPageStep(QStringLiteral("https://idp.example/otp"), QStringLiteral("step"));
    later.model.moveLoginToSystemWindow();
    QVERIFY(later.surfaces.systemOpened.isEmpty());
    QCOMPARE(later.model.pane(), AppModel::Pane::login);
    QVERIFY(
        uiLogText().contains(QStringLiteral("open-in-browser ignored: the password was given in the app")));
}

// What happens on closing depends on who chose the browser. After a move by the user the sign-in
// falls back to the embedded page; if the service asked for the browser, it stays the surface.
void tst_SignInFlow::browserClosedReturnsToThePageOnlyAfterAMove() {
    SignInRig rig;
    QVERIFY(rig.signIn());
    rig.model.moveLoginToSystemWindow();
    rig.model.systemLoginClosed();
    QVERIFY(uiLogText().contains(
        QStringLiteral("system sign-in window closed without a sign-in \u2192 embedded")));
    QVERIFY(!rig.model.loginInSystemWindow());
    // One load came from the snapshot and the second from the return to the page.
    QCOMPARE(rig.surfaces.embeddedLoads.size(), 2); // loaded again

    SignInRig configured;
    QVERIFY(configured.signIn(QStringLiteral("system")));
    configured.model.systemLoginClosed();
    QVERIFY(
        uiLogText().contains(QStringLiteral("system sign-in window closed without a sign-in \u2192 system")));
    QVERIFY(configured.surfaces.embeddedLoads.isEmpty());
}

// Closing undoes what showing the page did: the pane goes back to status, the page no longer
// counts as ready, and the embedded surface is emptied.
void tst_SignInFlow::closingThePageAfterItsTokenLeavesTheLoginPane() {
    SignInRig rig;
    QVERIFY(rig.signIn());
    rig.model.loginPageShown(true);
    // Resets may have happened before this point, so the test checks for exactly one more.
    const int resets = rig.surfaces.embeddedResets;
    rig.model.closeLoginPage();
    QCOMPARE(rig.model.pane(), AppModel::Pane::status);
    QVERIFY(!rig.model.loginReady());
    QCOMPARE(rig.surfaces.embeddedResets, resets + 1);
}

// A link from outside counts only while a browser sign-in is pending, and one sign-in address
// takes one answer. Of the four tokens delivered here, t2 and t4 reach the service; t1 and t3 do
// not.
void tst_SignInFlow::loginLinkOnlyAnswersABrowserSignInOnce() {
    SignInRig rig;
    QVERIFY(rig.signIn()); // embedded: no link may answer it
    rig.model.deliverLoginToken(QStringLiteral("t1"), std::nullopt);
    QVERIFY(uiLogText().contains(QStringLiteral("[applink] login link dropped")));

    // The login address is the same as before. The change of surface alone makes the sign-in
    // answerable by a link.
    QVERIFY(rig.pushState(signingIn(2, kLoginURL, QStringLiteral("system"))));
    QVERIFY(rig.model.browserSignInPending());
    rig.model.deliverLoginToken(QStringLiteral("t2"), QStringLiteral("bad"));
    const auto sent = rig.service.waitForRequest(QStringLiteral("login.token"));
    QVERIFY(sent);
    QCOMPARE(sent->params, QJsonObject({{QStringLiteral("token"), QStringLiteral("t2")}}));
    QVERIFY(uiLogText().contains(QStringLiteral("[applink] login token present=true, step-up grant")));
    QVERIFY(!rig.model.tokenDelivered()); // the link does not touch the model's own sign-in

    rig.model.deliverLoginToken(QStringLiteral("t3"), std::nullopt); // the same sign-in again
    QVERIFY(rig.fence());
    QCOMPARE(rig.service.requests(QStringLiteral("login.token")).size(), 1);

    // A new sign-in address may be answered once more.
    QVERIFY(rig.pushState(signingIn(3, kLoginURL + QStringLiteral("&n=2"), QStringLiteral("system"))));
    rig.model.deliverLoginToken(QStringLiteral("t4"), std::nullopt);
    QVERIFY(rig.waitForRequests(QStringLiteral("login.token"), 2));
}

// The end of a sign-in can arrive by link too, and is passed on once per sign-in, so opening the
// same link again sends nothing.
void tst_SignInFlow::loginLinkEndReportsOnce() {
    SignInRig rig;
    QVERIFY(rig.signIn(QStringLiteral("system")));
    rig.model.deliverLoginEnd(QStringLiteral("cancelled"));
    const auto sent = rig.service.waitForRequest(QStringLiteral("login.end"));
    QVERIFY(sent);
    QCOMPARE(sent->params.value(QStringLiteral("end")).toString(), QStringLiteral("cancelled"));
    // A link carries no HTTP answer, so the status is 0.
    QCOMPARE(sent->params.value(QStringLiteral("status")).toInt(), 0);
    rig.model.deliverLoginEnd(QStringLiteral("cancelled"));
    QVERIFY(rig.fence());
    QCOMPARE(rig.service.requests(QStringLiteral("login.end")).size(), 1);
}

// A refusal must be visible: the model keeps the error for the cards view and switches to the
// authenticator pane. No page surfaces are needed, so the plain rig is enough.
void tst_SignInFlow::refusedApproveLinkShowsTheAuthenticator() {
    ModelRig rig;
    QVERIFY(rig.startUp());
    QVERIFY(rig.pushState(snapshot(QStringLiteral("disconnected"), 1)));
    int claimed = 0;
    rig.model.onLocalClaimed = [&claimed] { ++claimed; };
    rig.service.setReply(
        QStringLiteral("local.approve"),
        ScriptedReply::withError(-32000, QStringLiteral("gone"), QStringLiteral("ZK4-E-CARD-GONE")));
    // The blanks and the line break around the link are cut off before it is sent, as the request
    // below shows.
    rig.model.approveLink(QStringLiteral("  zk4vpn://approve?c=1\n"));
    const auto sent = rig.service.waitForRequest(QStringLiteral("local.approve"));
    QVERIFY(sent);
    QCOMPARE(sent->params, QJsonObject({{QStringLiteral("link"), QStringLiteral("zk4vpn://approve?c=1")}}));
    // The callback runs for a refused link as well, so it means that the link was dealt with, not
    // that a card was claimed.
    QTRY_COMPARE(claimed, 1);
    QCOMPARE(rig.model.cards().localError, QStringLiteral("ZK4-E-CARD-GONE"));
    QCOMPARE(rig.model.pane(), AppModel::Pane::authenticator);
    QVERIFY(uiLogText().contains(QStringLiteral("[cards] approve link refused: ZK4-E-CARD-GONE")));
}

// The same card is announced twice, by the reply to the link and by the service's event. The model
// remembers the card id from the reply and uses it to recognise the event as a repeat.
void tst_SignInFlow::approveLinkClaimsTheCardOnce() {
    ModelRig rig;
    QVERIFY(rig.startUp());
    QVERIFY(rig.pushState(snapshot(QStringLiteral("disconnected"), 1)));
    int claimed = 0;
    rig.model.onLocalClaimed = [&claimed] { ++claimed; };
    rig.service.setReply(QStringLiteral("local.approve"),
                         ScriptedReply::withResult(
                             QJsonObject{{QStringLiteral("card_id"), QStringLiteral("card-1234567890")}}));
    rig.model.approveLink(QStringLiteral("zk4vpn://approve?c=1"));
    QTRY_COMPARE(claimed, 1);
    QCOMPARE(rig.model.lastLocalCard(), QStringLiteral("card-1234567890"));
    QVERIFY(uiLogText().contains(QStringLiteral("web sign-in on this Mac claimed (link)")));
    // The service's "local" event for the same card comes after: handled once.
    QVERIFY(rig.pushEvent(QStringLiteral("local"),
                          {{QStringLiteral("card_id"), QStringLiteral("card-1234567890")}}));
    // The log shows the first eight characters of the id: "card-1234567890" becomes "card-123".
    QVERIFY(uiLogText().contains(QStringLiteral("web sign-in card-123 already handled")));
    QCOMPARE(claimed, 1);
}

// Four blocks cover the ways the wait can end, each with its own rig. There are two limits: 2 s to
// leave the idle states, and 600 s to finish the sign-in once it has begun. The optional stays
// empty until the callback has run, which keeps "no answer yet" apart from false.
void tst_SignInFlow::approvalKeySignInWaits() {
    { // Not idle: answered false at once, naming the state.
        ModelRig rig;
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushState(snapshot(QStringLiteral("connecting"), 1)));
        std::optional<bool> answer;
        rig.model.connectForApprovalKey([&answer](bool ok) { answer = ok; }, idleStates());
        // Compared without waiting: the callback has to run inside the call itself.
        QCOMPARE(answer, std::optional(false));
        QVERIFY(uiLogText().contains(QStringLiteral("approval key: cannot sign in now (state connecting)")));
    }
    { // The service stays disconnected for 2 s: false, and no second wait.
        ModelRig rig;
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushState(snapshot(QStringLiteral("disconnected"), 1)));
        std::optional<bool> answer;
        rig.model.connectForApprovalKey([&answer](bool ok) { answer = ok; }, idleStates());
        QVERIFY(rig.waitForRequests(QStringLiteral("connect"), 1));
        // The state is polled by a plain 100 ms timer with nothing to call in its place: two polls run.
        QTest::qWait(250);
        QVERIFY(!answer);
        // The limit is measured on the rig's clock while the polling runs in real time. So the
        // clock jumps past 2 s here, and the next real poll notices it.
        rig.clock.advanceMs(2100);
        QTRY_COMPARE(answer, std::optional(false));
    }
    { // Connecting, authenticating, then connected within the long wait: true.
        ModelRig rig;
        QVERIFY(rig.startUp());
        // The connect's own status refresh must not take the state back to idle.
        rig.serveStatus(snapshot(QStringLiteral("authenticating"), 3));
        QVERIFY(rig.pushState(snapshot(QStringLiteral("disconnected"), 1)));
        std::optional<bool> answer;
        rig.model.connectForApprovalKey([&answer](bool ok) { answer = ok; }, idleStates());
        QVERIFY(rig.pushState(snapshot(QStringLiteral("connecting"), 2)));
        QVERIFY(rig.pushState(snapshot(QStringLiteral("authenticating"), 3)));
        // 300 s is far beyond the 2 s limit but within the 600 s one. That no answer comes proves
        // that leaving the idle state switched to the long wait.
        rig.clock.advanceMs(300000);
        // The state is polled by a plain 100 ms timer with nothing to call in its place: two polls run.
        QTest::qWait(250);
        QVERIFY(!answer);
        QVERIFY(rig.pushState(snapshot(QStringLiteral("connected"), 4)));
        QTRY_COMPARE(answer, std::optional(true));
    }
    { // Still authenticating after 600 s: false.
        ModelRig rig;
        QVERIFY(rig.startUp());
        // The connect's own status refresh must not take the state back to idle.
        rig.serveStatus(snapshot(QStringLiteral("authenticating"), 2));
        QVERIFY(rig.pushState(snapshot(QStringLiteral("disconnected"), 1)));
        std::optional<bool> answer;
        rig.model.connectForApprovalKey([&answer](bool ok) { answer = ok; }, idleStates());
        QVERIFY(rig.pushState(snapshot(QStringLiteral("authenticating"), 2)));
        // The state is polled by a plain 100 ms timer with nothing to call in its place: two polls run.
        QTest::qWait(250);
        // One second past the long limit. The polls before it have seen the authenticating state,
        // so the long limit is the one that runs out.
        rig.clock.advanceMs(601000);
        QTRY_COMPARE(answer, std::optional(false));
    }
}

ZK4_TEST_GUILESS_MAIN(tst_SignInFlow)
#include "tst_sign_in_flow.moc"
