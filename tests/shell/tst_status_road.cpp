// The main road through the real status pane widgets, against the service double: connect, the steps,
// the connected summary, disconnect, cancel, failures, switching networks, renaming and removing.

#include "doubles/fake_confirm_dialog.h"
#include "doubles/test_home.h"
#include "model/manual_secret.h"
#include "panel_rig.h"
#include "shell/connected_summary_card.h"
#include "shell/kit_label.h"
#include "shell/link_button.h"
#include "shell/main_button.h"
#include "shell/network_peek.h"
#include "shell/primary_button.h"
#include "shell/status_cards.h"
#include "shell/status_pane.h"
#include "shell/traffic_chart.h"
#include "support/formatters.h"
#include "support/localization.h"

#include <QApplication>

namespace {

// Moves the service to a snapshot: pushed as a state event and served to every later "status", so a
// refresh after a reply does not bring back an older state.
[[nodiscard]] bool goTo(PanelRig &rig, const QJsonObject &snap) {
    // The status reply is replaced before the push, so that a refresh set off by the event itself
    // already reads the new state. The result of the push is the result of the whole step, which
    // is why callers wrap it in QVERIFY.
    rig.serveStatus(snap);
    return rig.pushState(snap);
}

// The UI log from the moment it is made: the log is one file for the whole test process.
class LogSince {
public:
    // Counts plain substring matches, not whole lines. A short pattern therefore also matches
    // inside longer text: "connect clicked" occurs in "disconnect clicked" too, and the "[ui] " in
    // front of it is what keeps the two apart in the checks below.
    [[nodiscard]] qsizetype count(const QString &line) const { return uiLogText().mid(m_from).count(line); }

private:
    // Taken once, at construction, as a length in characters. An instance has to be made before
    // the action whose lines it counts, and the offset holds as long as the log only grows.
    qsizetype m_from = uiLogText().size();
};

// Expected texts are looked up by key in the same way as the application's own, so the checks
// compare which text is shown and do not depend on its wording.
QString text(const QString &key, const LocalizedArgs &args = {}) {
    return localized(key, args);
}

// Works on its own copy of the snapshot and returns it, so the caller's object stays as it was. An
// existing "tunnel" entry would be replaced as a whole.
QJsonObject withTunnelSince(QJsonObject snap, const QDateTime &since) {
    // Qt::ISODate writes whole seconds. A start with milliseconds comes out up to one second
    // earlier than the date passed in.
    snap.insert(QStringLiteral("tunnel"), QJsonObject{{QStringLiteral("since"), since.toString(Qt::ISODate)},
                                                      {QStringLiteral("mode"), QStringLiteral("split")}});
    return snap;
}

// Traffic counters of the last minute: 2000 B/s down and 500 B/s up at the end.
QJsonObject trafficReply(const QDateTime &now) {
    // Twelve samples 5 s apart, the first 55 s before now and the last exactly at now. The
    // counters are running totals, so a rate is a difference over time: between i = 10 and i = 11
    // rx grows from 100000 to 110000, and 10000 B in 5 s gives 2000 B/s. For tx it is 2500 B in 5
    // s, 500 B/s.
    QJsonArray samples;
    const qint64 end = now.toMSecsSinceEpoch();
    for (int i = 0; i < 12; ++i)
        samples.append(QJsonObject{{QStringLiteral("t"), double(end - 55000 + 5000 * i)},
                                   {QStringLiteral("tx"), 2500 * i},
                                   {QStringLiteral("rx"), 10000 * i}});
    return QJsonObject{{QStringLiteral("samples"), samples}};
}

// A network whose record is of the "manual" kind and carries its own host. Its removal takes
// another request than that of the networks in the other tests: networks.remove_manual with "id",
// where they use networks.remove with "profile_id".
QJsonObject manualNetwork() {
    QJsonObject network = networkRecord(QStringLiteral("man-cccc-3333"), QStringLiteral("Home lab"), true,
                                        QStringLiteral("manual"));
    network.insert(QStringLiteral("manual"),
                   QJsonObject{{QStringLiteral("host"), QStringLiteral("vpn.lab.example")}});
    return network;
}

// The pane as the panel shows it: a fixed width, laid out and on (an offscreen) screen.
class ShownPane {
public:
    // The pane is built on the model by reference, so the model has to outlive it. The tests
    // declare the rig first and this object after it, and C++ destroys them in the reverse order.
    explicit ShownPane(AppModel &model)
        : pane(model) {
        pane.resize(400, 560);
        pane.show();
    }
    // Showing a window only asks for it; the window system answers later. Tests wait here before
    // they click or expect anything that happens when the pane comes on screen.
    [[nodiscard]] bool exposed() { return QTest::qWaitForWindowExposed(&pane); }
    // The pane's button widget wraps the real push button, hence the two calls. The label and the
    // meaning of this button follow the state, so one helper serves connect, cancel and
    // disconnect.
    [[nodiscard]] PrimaryButton *button() const { return pane.mainButton()->mainButton(); }
    // Gives null when the card now on screen is of another type, so a test can check the kind of
    // card and get at it in one step. The pointer is good only while that card stays: a change of
    // state can replace the card, and it has to be fetched again then.
    template<class Card> [[nodiscard]] Card *card() const {
        return qobject_cast<Card *>(pane.mainCardWidget());
    }
    StatusPane pane;
};

} // namespace

// Each test builds its own rig and so starts with a fresh model and service double; the log file
// is what they share, and LogSince cuts off what earlier tests wrote. Qt Test calls a slot ending
// in _data first and then runs the test of the same name once for each row.
class tst_StatusRoad : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void connectThroughStepsToTheSummaryAndDisconnect();
    void doublePressIsIgnoredThenCancelWorks();
    void doublePressGuardIgnoresWallClockSteps_data();
    void doublePressGuardIgnoresWallClockSteps();
    void failedConnectShowsTheErrorCard();
    void notRespondingCardRetries();
    void captivePortalOpensOnlyWebPages_data();
    void captivePortalOpensOnlyWebPages();
    void switchThroughThePeek();
    void switchIsAbandonedWhenTheServiceStaysConnected();
    void abandonedSwitchEndsWithTheNextAction();
    void helpCardAsksForTheHistoryAndLeadsThere();
    void summaryLeadsToTheRunningSession();
    void renameFromTheHelpCard();
    void removalAskedAndAnsweredBothWays();
    void manualPasswordGoesOnlyAfterTheServiceRemovedTheNetwork();
};

// Walks one connection from start to end: a click sends a request, the double then plays the
// service's part by moving to the next state, and the pane has to follow with its card, ring and
// button. The click alone is not expected to change the state.
void tst_StatusRoad::connectThroughStepsToTheSummaryAndDisconnect() {
    PanelRig rig;
    const LogSince log;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    ShownPane shown(rig.model);
    QVERIFY(shown.exposed());
    QCOMPARE(shown.pane.mainCard(), StatusPane::MainCard::idle);
    QCOMPARE(shown.pane.ring()->look(), StateRing::Look::off);
    QCOMPARE(shown.button()->text(), text(QStringLiteral("btn.connect")));
    QVERIFY(shown.button()->isEnabled());

    QTest::mouseClick(shown.button(), Qt::LeftButton);
    // An empty optional means that the request did not arrive in time, so it is checked before its
    // parameters are read.
    const std::optional<ReceivedRequest> connect = rig.service.waitForRequest(QStringLiteral("connect"));
    QVERIFY(connect);
    // The whole parameter object is compared, so a key added to the request fails here as well as
    // a wrong value.
    QCOMPARE(connect->params, (QJsonObject{{QStringLiteral("profile_id"), QString()},
                                           {QStringLiteral("reason"), QStringLiteral("user")}}));
    QCOMPARE(log.count(QStringLiteral("[ui] connect clicked (state disconnected)")), 1);

    // The checks that follow do not wait: they count on the pane having taken over the state by
    // the time goTo returns.
    QVERIFY(goTo(rig, snapshotWith(QStringLiteral("connecting"), 2, oneNetwork())));
    QCOMPARE(shown.pane.mainCard(), StatusPane::MainCard::steps);
    QCOMPARE(shown.pane.ring()->look(), StateRing::Look::busy);
    auto *steps = shown.card<StepsCard>();
    QVERIFY(steps);
    // The card must list exactly what the model works out. The next check pins the last step down
    // to a fixed value, so that two empty lists could not pass as equal.
    QCOMPARE(steps->shownSteps(), rig.model.connectionSteps());
    QCOMPARE(steps->shownSteps().last(),
             (AppModel::ConnectionStep{text(QStringLiteral("step.tunnel_now")), QStringLiteral("now")}));
    QCOMPARE(shown.button()->text(), text(QStringLiteral("btn.cancel")));
    QCOMPARE(shown.button()->kind(), PrimaryButton::Kind::secondary);

    // The start lies 65 s before the rig's clock, which is what makes the first reading 00:01:05.
    const QDateTime since = rig.clock.now().addSecs(-65);
    // The reply has to be in place before the connected state is pushed, because the summary's
    // chart is filled from it once the card is up.
    rig.service.setReply(QStringLiteral("traffic.get"),
                         ScriptedReply::withResult(trafficReply(rig.clock.now())));
    QVERIFY(goTo(rig, withTunnelSince(snapshotWith(QStringLiteral("connected"), 3, oneNetwork()), since)));
    QCOMPARE(shown.pane.mainCard(), StatusPane::MainCard::summary);
    QCOMPARE(shown.pane.ring()->look(), StateRing::Look::ok);
    auto *summary = shown.card<SummaryCard>();
    QVERIFY(summary);
    QTRY_VERIFY(summary->ticking());
    QCOMPARE(summary->clockLabel()->text(), QStringLiteral("00:01:05"));
    // Time is moved on the rig's clock and the tick is made by hand, so the test does not sleep:
    // 65 s + 2 s reads 00:01:07. A tick from a running timer would do no harm, since it would read
    // the same clock.
    rig.clock.advanceMs(2000);
    summary->tick();
    QCOMPARE(summary->clockLabel()->text(), QStringLiteral("00:01:07"));
    // The samples come back through a request and its reply, so they are waited for. The two rates
    // below are worked out from them and must be read after this line.
    QTRY_COMPARE(summary->chart()->samples().size(), 12);
    QCOMPARE(summary->downLabel()->text(), QStringLiteral("\u2193 ") + formatRate(2000));
    QCOMPARE(summary->upLabel()->text(), QStringLiteral("\u2191 ") + formatRate(500));
    QCOMPARE(shown.button()->text(), text(QStringLiteral("btn.disconnect")));

    QTest::mouseClick(shown.button(), Qt::LeftButton);
    const std::optional<ReceivedRequest> disconnect =
        rig.service.waitForRequest(QStringLiteral("disconnect"));
    QVERIFY(disconnect);
    QCOMPARE(disconnect->params, (QJsonObject{{QStringLiteral("reason"), QStringLiteral("user")}}));
    QCOMPARE(log.count(QStringLiteral("[ui] disconnect clicked (state connected)")), 1);

    QVERIFY(goTo(rig, snapshotWith(QStringLiteral("disconnected"), 4, oneNetwork())));
    QCOMPARE(shown.pane.mainCard(), StatusPane::MainCard::idle);
    // Qt widgets are often deleted later, from the event loop, so the old card may still be a
    // child of the pane right after the switch. The check waits for it to go instead of looking
    // once.
    QTRY_VERIFY2(!shown.pane.findChild<SummaryCard *>(),
                 "the summary card and its clock leave with the state");
}

// The first click turns Connect into Cancel under the pointer, so the second half of a double
// click would cancel what the first half started. The guard has to hold across that change of
// label, and still let a deliberate cancel through shortly after.
void tst_StatusRoad::doublePressIsIgnoredThenCancelWorks() {
    PanelRig rig;
    const LogSince log;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    ShownPane shown(rig.model);
    QVERIFY(shown.exposed());

    QTest::mouseClick(shown.button(), Qt::LeftButton);
    QVERIFY(rig.service.waitForRequest(QStringLiteral("connect")));
    QVERIFY(goTo(rig, snapshotWith(QStringLiteral("connecting"), 2, oneNetwork())));

    rig.clock.advanceMs(300);
    QTest::mouseClick(shown.button(), Qt::LeftButton);
    // A count of zero proves something only once anything already sent has arrived. The fence
    // waits for that; without it the check could pass while a request is still on its way.
    QVERIFY(rig.fence());
    QCOMPARE(rig.service.requestCount(QStringLiteral("disconnect")), 0);
    QCOMPARE(log.count(QStringLiteral("[ui] main button 'Cancel' ignored: pressed 300 ms after the click on "
                                      "'Connect' (a double click)")),
             1);
    // The pattern leaves out the state, so a disconnect logged in whichever state would be found.
    QCOMPARE(log.count(QStringLiteral("disconnect clicked")), 0);

    // 300 ms + 200 ms makes 500 ms since the accepted click, and the press now counts. It comes
    // only 200 ms after the ignored one, so an ignored press does not start the guard anew; if it
    // did, quick repeated clicks could keep Cancel blocked.
    rig.clock.advanceMs(200);
    QTest::mouseClick(shown.button(), Qt::LeftButton);
    QVERIFY(rig.service.waitForRequest(QStringLiteral("disconnect")));
    QCOMPARE(log.count(QStringLiteral("[ui] disconnect clicked (state connecting)")), 1);
}

// The values are cast to qint64 because Qt Test wants the type of each value to match its column
// exactly; a plain int would stop the run.
void tst_StatusRoad::doublePressGuardIgnoresWallClockSteps_data() {
    QTest::addColumn<qint64>("wallStepMs"); // the wall clock set between the two presses
    QTest::addColumn<qint64>("afterMs");    // time passing between them
    QTest::addColumn<bool>("accepted");
    // By the wall clock the second press comes 3,599,400 ms before the first, although 600 ms have
    // passed. A guard working on dates would see a negative distance, which is below any limit,
    // and swallow the press.
    QTest::newRow("0.6 s later, clock set back an hour") << qint64(-3'600'000) << qint64(600) << true;
    // The opposite case: the dates lie 3,600,300 ms apart, far beyond any double click, yet only
    // 300 ms have passed and the press must still be ignored.
    QTest::newRow("0.3 s later, clock set forward an hour") << qint64(3'600'000) << qint64(300) << false;
    QTest::newRow("0.6 s later, clock set back 2 s") << qint64(-2000) << qint64(600) << true;
}

// The guard measures the time between the presses, not the distance between two wall-clock dates.
void tst_StatusRoad::doublePressGuardIgnoresWallClockSteps() {
    QFETCH(qint64, wallStepMs);
    QFETCH(qint64, afterMs);
    QFETCH(bool, accepted);
    PanelRig rig;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    ShownPane shown(rig.model);
    QVERIFY(shown.exposed());
    QTest::mouseClick(shown.button(), Qt::LeftButton);
    QVERIFY(rig.service.waitForRequest(QStringLiteral("connect")));
    QVERIFY(goTo(rig, snapshotWith(QStringLiteral("connecting"), 2, oneNetwork())));

    // Stepping the wall clock changes the date without time passing; advancing lets time pass.
    // Both happen between the two presses, so only the second may count for the guard.
    rig.clock.stepWallMs(wallStepMs);
    rig.clock.advanceMs(afterMs);
    QTest::mouseClick(shown.button(), Qt::LeftButton);
    QVERIFY(rig.fence());
    QCOMPARE(rig.service.requestCount(QStringLiteral("disconnect")), accepted ? 1 : 0);
}

// A refused connect reaches the user without any change of state from the service: the error comes
// in the reply to the request itself, and the model keeps it as lastError, from which the card is
// made.
void tst_StatusRoad::failedConnectShowsTheErrorCard() {
    PanelRig rig;
    const LogSince log;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    ShownPane shown(rig.model);
    QVERIFY(shown.exposed());
    // Set before the click, since the double answers as soon as the request arrives.
    rig.service.setReply(QStringLiteral("connect"),
                         ScriptedReply::withError(-32000, QStringLiteral("no route to the gateway"),
                                                  QStringLiteral("SVC-TUNNEL-FAILED")));

    QTest::mouseClick(shown.button(), Qt::LeftButton);
    QTRY_COMPARE(shown.pane.mainCard(), StatusPane::MainCard::error);
    // The stored text joins the service's own code and its message with a dash. The numeric code
    // of the reply does not appear in it.
    QCOMPARE(rig.model.lastError(), QStringLiteral("SVC-TUNNEL-FAILED \u2014 no route to the gateway"));
    QCOMPARE(shown.pane.ring()->look(), StateRing::Look::bad);
    auto *error = shown.card<ErrorCard>();
    QVERIFY(error);
    QCOMPARE(error->title(), text(QStringLiteral("label.connect_failed")));
    QCOMPARE(error->explanation(), rig.model.errorCardText());
    // isVisibleTo asks whether the link would show if the card did, so the answer does not depend
    // on the windows above it. Trying again belongs to the not-responding card, and this failure
    // offers neither that link nor the update one.
    QVERIFY(!error->retryLink()->isVisibleTo(error));
    QVERIFY(!error->updateLink()->isVisibleTo(error));
    QCOMPARE(
        log.count(QStringLiteral("[rpc] \u2190 connect error SVC-TUNNEL-FAILED: no route to the gateway")),
        1);

    // Connecting again clears the failure before the request goes out.
    rig.clock.advanceMs(1000);
    // Drops the scripted error, so that the second connect does not fail like the first and fill
    // lastError again before it is checked. The second that has just passed on the clock keeps
    // this click clear of the double press guard.
    rig.service.clearReplies(QStringLiteral("connect"));
    QTest::mouseClick(shown.button(), Qt::LeftButton);
    // Requests are counted from the start of the test. Without the 2, the first connect would
    // satisfy the wait at once.
    QVERIFY(rig.service.waitForRequest(QStringLiteral("connect"), 2));
    QVERIFY(rig.model.lastError().isEmpty());
}

// The failure here is made by the model itself: the service stays in a passing state for too long
// and sends nothing more. Trying again asks for the status instead of repeating an action.
void tst_StatusRoad::notRespondingCardRetries() {
    PanelRig rig;
    const LogSince log;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    ShownPane shown(rig.model);
    QVERIFY(shown.exposed());
    QVERIFY(goTo(rig, snapshotWith(QStringLiteral("disconnecting"), 2, oneNetwork())));
    QCOMPARE(shown.pane.mainCard(), StatusPane::MainCard::steps);

    // The watchdog is called by hand after 61 s on the rig's clock, so no real minute goes by. The
    // tick judges by the time spent waiting, so the clock has to be moved first.
    rig.clock.advanceMs(61000);
    rig.model.watchdogTick();
    QCOMPARE(shown.pane.mainCard(), StatusPane::MainCard::error);
    auto *error = shown.card<ErrorCard>();
    QCOMPARE(error->title(), text(QStringLiteral("label.service_not_responding")));
    // Only the start of the line is compared, as the code and the separator are the fixed part
    // this test relies on.
    QVERIFY(error->metaLine().startsWith(QStringLiteral("SVC-NOT-RESPONDING \u00b7 ")));
    QVERIFY(error->retryLink()->isVisibleTo(error));

    // Status is asked for at other moments too, so the test notes the count and waits for one more
    // than that.
    const int asked = rig.service.requestCount(QStringLiteral("status"));
    QTest::mouseClick(error->retryLink(), Qt::LeftButton);
    QVERIFY(rig.service.waitForRequest(QStringLiteral("status"), asked + 1));
    QVERIFY(rig.model.lastError().isEmpty());
    QCOMPARE(log.count(QStringLiteral("[ui] not responding: Try again clicked")), 1);
    // The state is still disconnecting, so it is the cleared failure alone that takes the card
    // away. The card pointer from above must not be used from here on.
    QVERIFY2(shown.pane.mainCard() != StatusPane::MainCard::error, "the card goes with the cleared failure");
}

// The address comes from outside, and handing it to the system would start whatever program is
// registered for its scheme. The rows fix the rule: http and https pass, other schemes do not.
// QUrl turns the scheme into lower case when it parses, so the row in capitals counts as https.
void tst_StatusRoad::captivePortalOpensOnlyWebPages_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << "https://portal.hotel.example/login" << true;
    QTest::newRow("http, as most portals are") << "http://10.0.0.1/" << true;
    QTest::newRow("scheme in capitals") << "HTTPS://portal.example/" << true;
    QTest::newRow("a local file") << "file:///etc/passwd" << false;
    QTest::newRow("a script") << "javascript:alert(1)" << false;
    QTest::newRow("another program's scheme") << "smb://fileserver/share" << false;
}

void tst_StatusRoad::captivePortalOpensOnlyWebPages() {
    QFETCH(QString, url);
    QFETCH(bool, opened);
    PanelRig rig;
    const LogSince log;
    QList<QUrl> handed;
    // Replaces the step that opens an address, so no browser starts and the test can see exactly
    // what would have been handed over.
    rig.model.openExternalURL = [&handed](const QUrl &address) { handed.append(address); };
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    ShownPane shown(rig.model);
    QVERIFY(shown.exposed());
    // The notice arrives while the state stays disconnected, so the card is raised by the event
    // and not by a snapshot.
    QVERIFY(rig.pushEvent(QStringLiteral("notice"),
                          {{QStringLiteral("code"), QStringLiteral("SVC-CAPTIVE-PORTAL")},
                           {QStringLiteral("args"), QJsonObject{{QStringLiteral("url"), url}}}}));
    QCOMPARE(shown.pane.mainCard(), StatusPane::MainCard::captive);
    // The card and its link are there for a refused address as well; the address is judged when
    // the link is clicked.
    QTest::mouseClick(shown.card<CaptiveCard>()->openLink(), Qt::LeftButton);
    QCOMPARE(handed.size(), opened ? 1 : 0);
    if (opened) QCOMPARE(handed.first(), QUrl(url));
    // A refusal leaves one line in the log, and an accepted address leaves none, so a click that
    // does nothing can be explained afterwards.
    QCOMPARE(log.count(QStringLiteral("captive portal address refused")), opened ? 0 : 1);
}

// Switching takes three decisions from the user (look at the other network, ask to connect,
// confirm) and then a fixed order at the service: disconnect, wait until it is done, select,
// connect. The selection is held back until the old connection is gone.
void tst_StatusRoad::switchThroughThePeek() {
    PanelRig rig;
    const LogSince log;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("connected"), 1, twoNetworks())));
    ShownPane shown(rig.model);
    QVERIFY(shown.exposed());

    rig.model.pickNetwork(QStringLiteral("prof-bbbb-2222"));
    QVERIFY(shown.pane.showsPeek());
    PeekBody *peek = shown.pane.peekBody();
    QCOMPARE(peek->title(),
             text(QStringLiteral("state.disconnected"), {{QStringLiteral("org"), QStringLiteral("Beta")}}));
    QCOMPARE(peek->subLine(),
             text(QStringLiteral("label.peek_sub"), {{QStringLiteral("org"), rig.model.orgLabel()}}));
    // The peek has two sets of buttons and shows one at a time: its own connect button, or the
    // confirm and cancel pair while the question is open.
    QVERIFY(peek->connectButton()->isVisibleTo(peek));
    QVERIFY(!peek->mainButton()->isVisibleTo(peek));

    QTest::mouseClick(peek->connectButton(), Qt::LeftButton);
    QVERIFY(rig.model.pendingSwitch());
    // The question names both networks, so the user sees which connection will be given up.
    QCOMPARE(peek->subLine(),
             text(QStringLiteral("label.switch_ask"), {{QStringLiteral("from"), rig.model.orgLabel()},
                                                       {QStringLiteral("to"), QStringLiteral("Beta")}}));
    QVERIFY(!peek->connectButton()->isVisibleTo(peek));
    QVERIFY(peek->mainButton()->isVisibleTo(peek));
    QCOMPARE(peek->mainButton()->mainButton()->text(),
             text(QStringLiteral("btn.switch_to"), {{QStringLiteral("org"), QStringLiteral("Beta")}}));

    // The pair's cancel drops only the question: the peek stays with its connect button.
    QTest::mouseClick(peek->mainButton()->cancelButton(), Qt::LeftButton);
    QVERIFY(!rig.model.pendingSwitch());
    QVERIFY(shown.pane.showsPeek());
    QVERIFY(peek->connectButton()->isVisibleTo(peek));

    QTest::mouseClick(peek->connectButton(), Qt::LeftButton);
    QTest::mouseClick(peek->mainButton()->mainButton(), Qt::LeftButton);
    QCOMPARE(log.count(QStringLiteral("[ui] switch confirmed")), 1);
    // The peek closes with the confirmation, before the service has answered; from here on the
    // pane shows the state of the running connection again.
    QVERIFY(!shown.pane.showsPeek());
    QVERIFY(rig.service.waitForRequest(QStringLiteral("disconnect")));
    // One wait is under way. It falls back to 0 when the switch is given up, as the next test
    // shows.
    QCOMPARE(rig.model.pendingDisconnectWaits(), 1);

    QJsonObject idle = snapshotWith(QStringLiteral("disconnected"), 2, twoNetworks());
    // The state has to reach the model before the tick, because the tick only looks at the state
    // it finds. Still connected, it would count one more check and send nothing.
    QVERIFY(goTo(rig, idle));
    rig.model.disconnectWaitTick();
    const std::optional<ReceivedRequest> select =
        rig.service.waitForRequest(QStringLiteral("networks.select"));
    QVERIFY(select);
    QCOMPARE(select->params.value(QStringLiteral("profile_id")).toString(), QStringLiteral("prof-bbbb-2222"));
    // The selection connects afterwards, half a second after its reply.
    QVERIFY(rig.service.waitForRequest(QStringLiteral("connect")));
}

// Goes the same way as the test before, but through the model's methods in place of clicks. The
// service accepts the disconnect and yet stays connected, so the wait must end by itself and leave
// the old network selected.
void tst_StatusRoad::switchIsAbandonedWhenTheServiceStaysConnected() {
    PanelRig rig;
    const LogSince log;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("connected"), 1, twoNetworks())));
    ShownPane shown(rig.model);
    QVERIFY(shown.exposed());
    rig.model.pickNetwork(QStringLiteral("prof-bbbb-2222"));
    rig.model.askSwitchToPeek();
    rig.model.confirmSwitch();
    QVERIFY(rig.service.waitForRequest(QStringLiteral("disconnect")));

    // Starts at 1 and so makes one check fewer than the limit: 99 of 100. The failure must not
    // show yet; the single tick after the loop is the 100th and ends the wait.
    for (int check = 1; check < AppModel::kDisconnectWaitChecks; ++check)
        rig.model.disconnectWaitTick();
    QVERIFY(rig.model.lastError().isEmpty());
    rig.model.disconnectWaitTick();
    QCOMPARE(rig.model.pendingDisconnectWaits(), 0);
    QVERIFY(rig.fence());
    QCOMPARE(rig.service.requestCount(QStringLiteral("networks.select")), 0);
    // The log carries the first eight characters of the profile id: "prof-bbbb-2222" is written as
    // "prof-bbb".
    QCOMPARE(
        log.count(QStringLiteral("[ui] switch to prof-bbb abandoned: the service was still connected after "
                                 "100 checks")),
        1);

    // The pane says that the switch did not happen and why, in place of the summary, also after the
    // next snapshot of the same state (which rewrites lastError).
    const auto showsAbandonedSwitch = [&shown] {
        // Fetched on each call, since a new snapshot may have replaced the card in between. The
        // null check stands before the first use of the card, and && stops there if it fails.
        auto *card = shown.card<ErrorCard>();
        return shown.pane.mainCard() == StatusPane::MainCard::error && card &&
               card->title() == text(QStringLiteral("label.switch_failed")) &&
               card->explanation() == text(QStringLiteral("label.switch_not_disconnected")) &&
               !card->retryLink()->isVisibleTo(card);
    };
    QVERIFY(showsAbandonedSwitch());
    QVERIFY(goTo(rig, snapshotWith(QStringLiteral("connected"), 2, twoNetworks())));
    QVERIFY(showsAbandonedSwitch());

    // The abandoned wait is over: a later disconnect selects nothing, and the new state ends the card.
    QVERIFY(goTo(rig, snapshotWith(QStringLiteral("disconnected"), 3, twoNetworks())));
    // The mark of the abandoned switch is dropped when the state changes. While it is set, the
    // pane prefers the error card to the summary.
    QVERIFY(!rig.model.switchAbandonedAt());
    QCOMPARE(shown.pane.mainCard(), StatusPane::MainCard::idle);
    // A late tick finds no wait under way. If one had been left over, the disconnected state would
    // now satisfy it and select a network the user had given up on.
    rig.model.disconnectWaitTick();
    QVERIFY(rig.fence());
    QCOMPARE(rig.service.requestCount(QStringLiteral("networks.select")), 0);
}

void tst_StatusRoad::abandonedSwitchEndsWithTheNextAction() {
    PanelRig rig;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("connected"), 1, twoNetworks())));
    ShownPane shown(rig.model);
    QVERIFY(shown.exposed());
    rig.model.pickNetwork(QStringLiteral("prof-bbbb-2222"));
    rig.model.askSwitchToPeek();
    rig.model.confirmSwitch();
    // Starts at 0 and so makes all 100 checks, which ends the wait inside the loop.
    for (int check = 0; check < AppModel::kDisconnectWaitChecks; ++check)
        rig.model.disconnectWaitTick();
    QVERIFY(rig.model.switchAbandonedAt());
    QCOMPARE(shown.pane.mainCard(), StatusPane::MainCard::error);
    // The main button shows what the state offers (disconnect); pressing it is the next action.
    QTest::mouseClick(shown.button(), Qt::LeftButton);
    QVERIFY(!rig.model.switchAbandonedAt());
    // The service has reported nothing new, so the state is still connected and the summary comes
    // back as soon as the mark is gone.
    QCOMPARE(shown.pane.mainCard(), StatusPane::MainCard::summary);
}

void tst_StatusRoad::helpCardAsksForTheHistoryAndLeadsThere() {
    PanelRig rig;
    const LogSince log;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    // Noted before the pane exists, so that a history request made while the rig starts is not
    // taken for the one made by the card.
    const int before = rig.service.requestCount(QStringLiteral("history.get"));
    ShownPane shown(rig.model);
    QVERIFY(shown.exposed());
    const std::optional<ReceivedRequest> history =
        rig.service.waitForRequest(QStringLiteral("history.get"), before + 1);
    QVERIFY2(history, "the help card asks for the history when it comes on screen");
    QCOMPARE(history->params,
             (QJsonObject{{QStringLiteral("profile_id"), QStringLiteral("prof-aaaa-1111")}}));

    // The row leads to the history by changing the model's pane; the test reads the target there
    // and needs no history widget.
    QTest::mouseClick(shown.pane.helpCard()->historyRow(), Qt::LeftButton);
    QCOMPARE(rig.model.pane(), AppModel::Pane::history);
    QCOMPARE(log.count(QStringLiteral("[ui] pane history")), 1);
}

// The running connection is not a finished entry of the history yet, so the summary has to hand
// over a pick marked as ongoing. Both the link and the chart lead to the same page.
void tst_StatusRoad::summaryLeadsToTheRunningSession() {
    PanelRig rig;
    QVERIFY(
        rig.up(withTunnelSince(snapshotWith(QStringLiteral("connected"), 1, oneNetwork()), rig.clock.now())));
    ShownPane shown(rig.model);
    QVERIFY(shown.exposed());
    auto *summary = shown.card<SummaryCard>();
    QVERIFY(summary);
    QTest::mouseClick(summary->detailsLink(), Qt::LeftButton);
    QCOMPARE(rig.model.pane(), AppModel::Pane::historyItem);
    QVERIFY(rig.model.historyPick() && rig.model.historyPick()->ongoing);

    rig.model.goBack();
    QCOMPARE(rig.model.pane(), AppModel::Pane::status);
    // The same summary pointer is used again: going to another page and back does not change the
    // state, so the card has not been replaced.
    QTest::mouseClick(summary->chart(), Qt::LeftButton);
    QCOMPARE(rig.model.pane(), AppModel::Pane::historyItem);
}

void tst_StatusRoad::renameFromTheHelpCard() {
    PanelRig rig;
    const LogSince log;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    ShownPane shown(rig.model);
    QVERIFY(shown.exposed());

    QTest::mouseClick(shown.pane.helpCard()->editRow(), Qt::LeftButton);
    QCOMPARE(rig.model.pane(), AppModel::Pane::editNetwork);
    QCOMPARE(rig.model.editName(), QStringLiteral("Acme"));
    QCOMPARE(log.count(QStringLiteral("[ui] pane edit network")), 1);

    // Back to the organisation's own name, blanks around it or not: an empty name.
    rig.service.setReply(QStringLiteral("networks.rename"),
                         ScriptedReply::withError(-32601, QStringLiteral("Method not found")));
    rig.model.setEditName(QStringLiteral(" \tAcme  "));
    rig.model.renameNetwork();
    // Busy is set within the call, before any reply. It is what turns the second save below into
    // nothing.
    QVERIFY(rig.model.editBusy());
    rig.model.renameNetwork(); // a second save while the first is in flight sends nothing
    const std::optional<ReceivedRequest> rename =
        rig.service.waitForRequest(QStringLiteral("networks.rename"));
    QVERIFY(rename);
    QCOMPARE(rename->params, (QJsonObject{{QStringLiteral("profile_id"), QStringLiteral("prof-aaaa-1111")},
                                          {QStringLiteral("name"), QString()}}));
    QTRY_VERIFY(!rig.model.editBusy());
    // A failed save keeps the user on the edit page with the reason beside the name, so the input
    // is not lost.
    QCOMPARE(rig.model.editError(), text(QStringLiteral("label.manual_unsupported")));
    QCOMPARE(rig.model.pane(), AppModel::Pane::editNetwork);
    // Checked after the reply has come back, when a second request sent right behind the first
    // would have been counted too.
    QCOMPARE(rig.service.requestCount(QStringLiteral("networks.rename")), 1);

    rig.service.setReply(QStringLiteral("networks.rename"), ScriptedReply::withResult(QJsonObject{}));
    rig.model.setEditName(QStringLiteral("Acme at home\n"));
    rig.model.renameNetwork();
    const std::optional<ReceivedRequest> second =
        rig.service.waitForRequest(QStringLiteral("networks.rename"), 2);
    QVERIFY(second);
    // The blanks are left out only when the name is compared with the organisation's own. A
    // different name goes to the service as typed, here with its line break.
    QCOMPARE(second->params.value(QStringLiteral("name")).toString(), QStringLiteral("Acme at home\n"));
    QTRY_COMPARE(rig.model.pane(), AppModel::Pane::status);
    QVERIFY(rig.model.editError().isEmpty());
}

// Three cases of the same call: the user declines, the user agrees, and there is nobody to ask. A
// request goes out in the second alone, and the callback runs in that case alone.
void tst_StatusRoad::removalAskedAndAnsweredBothWays() {
    PanelRig rig;
    const LogSince log;
    FakeConfirm confirm;
    rig.model.confirmDialog = &confirm;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, twoNetworks())));
    // A copy, so it stays valid when the model's list changes after a removal.
    const NetworkRecord beta = rig.model.networks().at(1);
    int closed = 0;

    // The double's answer has not been set yet, and it declines by default.
    rig.model.confirmRemoveNetwork(beta, [&closed] { ++closed; });
    QCOMPARE(confirm.asked.size(), 1);
    QCOMPARE(confirm.asked.first().message, text(QStringLiteral("label.remove_network_ask"),
                                                 {{QStringLiteral("org"), QStringLiteral("Beta")}}));
    QCOMPARE(confirm.asked.first().informative, text(QStringLiteral("label.remove_network_sub")));
    QCOMPARE(confirm.asked.first().confirmTitle, text(QStringLiteral("btn.remove")));
    QCOMPARE(confirm.asked.first().cancelTitle, text(QStringLiteral("btn.cancel")));
    QVERIFY(rig.fence());
    QCOMPARE(rig.service.requestCount(QStringLiteral("networks.remove")), 0);
    QCOMPARE(closed, 0);

    confirm.answer = true;
    rig.model.confirmRemoveNetwork(beta, [&closed] { ++closed; });
    const std::optional<ReceivedRequest> removed =
        rig.service.waitForRequest(QStringLiteral("networks.remove"));
    QVERIFY(removed);
    QCOMPARE(removed->params,
             (QJsonObject{{QStringLiteral("profile_id"), QStringLiteral("prof-bbbb-2222")}}));
    QCOMPARE(closed, 1);
    QCOMPARE(log.count(QStringLiteral("[rpc] \u2192 networks.remove")), 1);

    // Without a way to ask, nothing is removed.
    rig.model.confirmDialog = nullptr;
    // The counts stay at the values of the accepted removal: the missing dialog is treated like a
    // refusal.
    rig.model.confirmRemoveNetwork(beta, [&closed] { ++closed; });
    QVERIFY(rig.fence());
    QCOMPARE(rig.service.requestCount(QStringLiteral("networks.remove")), 1);
    QCOMPARE(closed, 1);
}

// The password is stored on this side and the network at the service. If the password went first
// and the service then refused, the network would stay in the list without the password it needs,
// so the order is: ask the service, wait for its consent, delete.
void tst_StatusRoad::manualPasswordGoesOnlyAfterTheServiceRemovedTheNetwork() {
    PanelRig rig;
    const LogSince log;
    FakeConfirm confirm;
    confirm.answer = true;
    rig.model.confirmDialog = &confirm;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, QJsonArray{manualNetwork()})));
    // The password is filed under the id of the network, the same id that the removal request
    // carries.
    QVERIFY(saveManualSecret(rig.secrets, QStringLiteral("man-cccc-3333"), QStringLiteral("s3cret")));

    rig.service.setReply(
        QStringLiteral("networks.remove_manual"),
        ScriptedReply::withError(-32000, QStringLiteral("profile busy"), QStringLiteral("SVC-BUSY")));
    rig.model.confirmRemoveNetwork(rig.model.networks().first());
    const std::optional<ReceivedRequest> refused =
        rig.service.waitForRequest(QStringLiteral("networks.remove_manual"));
    QVERIFY(refused);
    QCOMPARE(refused->params, (QJsonObject{{QStringLiteral("id"), QStringLiteral("man-cccc-3333")}}));
    // Waiting for the error makes sure that the refusal has been handled. Read any earlier, the
    // password would still be there simply because nothing had happened yet.
    QTRY_COMPARE(rig.model.lastError(), QStringLiteral("SVC-BUSY \u2014 profile busy"));
    QCOMPARE(readManualSecret(rig.secrets, QStringLiteral("man-cccc-3333")), QStringLiteral("s3cret"));

    rig.service.setReply(QStringLiteral("networks.remove_manual"), ScriptedReply::withResult(QJsonObject{}));
    const int statusBefore = rig.service.requestCount(QStringLiteral("status"));
    // The refused removal left the network in the list, so the first entry is still the same one.
    rig.model.confirmRemoveNetwork(rig.model.networks().first());
    QVERIFY(rig.service.waitForRequest(QStringLiteral("networks.remove_manual"), 2));
    QVERIFY(rig.service.waitForRequest(QStringLiteral("status"), statusBefore + 1));
    // Compared with nullopt, not with an empty text: the entry itself has to be gone. It is waited
    // for, since the deletion follows the reply and not the request.
    QTRY_COMPARE(readManualSecret(rig.secrets, QStringLiteral("man-cccc-3333")), std::nullopt);
}

// Widgets need a QApplication; the application classes without widget support would not do.
ZK4_TEST_MAIN_WITH(QApplication, tst_StatusRoad)
#include "tst_status_road.moc"
