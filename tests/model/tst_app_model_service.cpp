/*
 * Checks how the model turns replies, pushed events, user actions and passing time into visible
 * state. A test usually builds its own rig, starts the link, then pushes events through the
 * service double or moves the fake clock and calls a tick method by hand. Results are read from
 * the model, from the double's record of requests and from the UI log. That nothing was sent is
 * shown with a fence, a round trip made after the step in question, so that an unwanted request
 * would already be in the record. Settings are shared by the process and reset before each test.
 */
#include "approvals/cards_model.h"
#include "doubles/test_home.h"
#include "model/poll_round.h"
#include "model/status_snapshot.h"
#include "model_rig.h"
#include "support/second_tick.h"
#include "support/ui_settings.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalSpy>

using namespace std::chrono_literals;

// The model against the scripted service on a real socket: the service link, the order of snapshots,
// the timers on the fake clock and every event the service pushes.
class tst_AppModelService : public QObject {
    Q_OBJECT

private:
    // Holds the texts that initTestCase installs. As a member it lives as long as the test object;
    // a local directory would be deleted as soon as initTestCase returned.
    QTemporaryDir m_strings;

    // Returns the recorded methods in order of arrival. Every "hello" is taken out wherever it
    // stands, so a caller can compare the exact order of what follows the handshake.
    static QStringList methodsAfterHello(const ServiceDouble &service) {
        QStringList methods;
        for (const ReceivedRequest &request : service.requests())
            methods << request.method;
        methods.removeAll(QStringLiteral("hello"));
        return methods;
    }

private Q_SLOTS:
    // Qt Test calls this once, before the first test. Just two keys get a text; other keys come
    // out as themselves, which is why tests below compare with bare keys such as "label.welcome".
    // The second text has an {org} placeholder, and enrolmentApprovalNoticeSetsTheError relies on
    // the first text to fill it when no organisation is known.
    void initTestCase() {
        installTestStrings(
            m_strings, {{QStringLiteral("label.your_org"), QStringLiteral("your organisation")},
                        {QStringLiteral("svc.ZK4-E-ENROLL-KEY"), QStringLiteral("Key refused at {org}")}});
    }

    // Qt Test calls this before every test function and again before every data row. Without it,
    // session totals recorded by one test would still be in the shared settings when the next one
    // starts.
    void init() { UiSettings::shared() = UiSettings(); }

    void serviceUpSendsFourRequestsInOrder() {
        ModelRig rig;
        // Set before the link starts, because "settings.get" is part of the opening sequence. Set
        // later, the model would already have read the double's standard answer.
        rig.service.setReply(QStringLiteral("settings.get"),
                             ScriptedReply::withResult(QJsonObject{{QStringLiteral("autoconnect"), true}}));
        QVERIFY(rig.startUp());
        QCOMPARE(methodsAfterHello(rig.service),
                 (QStringList{QStringLiteral("status"), QStringLiteral("settings.get"),
                              QStringLiteral("cards.list"), QStringLiteral("approval_key.status")}));
        // The opening request for the cards asks for a refresh; the periodic one from cardsTick
        // sends false, see cardsRefreshRunsOnlyOnAVisibleAuthenticator.
        QCOMPARE(rig.service.requests(QStringLiteral("cards.list")).first().params,
                 (QJsonObject{{QStringLiteral("refresh"), true}}));
        QTRY_VERIFY(rig.model.autoconnect());
        // The line gives version, platform and restart flag in that order. The two spaces are
        // where the platform would stand, as the "2.1 linux" line in helloAsksForRestart shows.
        QVERIFY(uiLogText().contains(QStringLiteral("[rpc] hello ok: double  ui_restart=false")));
        // Disconnected: the watchdog has nothing to watch, so nothing ticks.
        QVERIFY(!rig.model.watchdogRunning());
        QVERIFY(!rig.model.statusPollRunning());
    }

    // The watchdog holds the shared second tick exactly while a tick could make it act.
    void watchdogTicksOnlyWhileItCanAct() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        // The table walks one model through the states, so each row also tests the change from the
        // row before. In "connected" the watchdog rests and the polls run instead. The last row is
        // a transitional state on purpose: the checks after the loop need a watchdog that is
        // running in order to see it stop and come back.
        const struct {
            const char *state;
            bool running;
        } steps[] = {{"posture_checking", true}, {"connecting", true},    {"connected", false},
                     {"disconnecting", true},    {"disconnected", false}, {"reconnecting", true}};
        // Rises with each snapshot of the same run; a lower number than the one applied would be
        // dropped as stale, and the row would test the state before it.
        qint64 seq = 1;
        for (const auto &step : steps) {
            QVERIFY(rig.pushState(snapshot(QString::fromLatin1(step.state), seq++)));
            QVERIFY2(rig.model.watchdogRunning() == step.running, step.state);
        }
        QVERIFY(SecondTick::shared().isRunning());
        // restartTimers works out anew which timers are due, so it is called after each change of
        // the mode. The state is still "reconnecting" throughout, so the watchdog comes back
        // without a new snapshot.
        rig.model.setReviewMode(true);
        rig.model.restartTimers();
        QVERIFY(!rig.model.watchdogRunning());
        rig.model.setReviewMode(false);
        rig.model.restartTimers();
        QVERIFY(rig.model.watchdogRunning());
        // The link lost in a transitional state ends in "disconnected": nothing left to watch.
        rig.model.serviceConnectionChanged(false);
        QVERIFY(!rig.model.watchdogRunning());
    }

    void helloAsksForRestart() {
        ModelRig rig;
        // The handshake happens while the link starts, so its answer has to be replaced before
        // startUp. The restart flag in it is enough to raise the update notice; no snapshot with
        // update data is pushed here.
        rig.service.setReply(
            QStringLiteral("hello"),
            ScriptedReply::withResult(QJsonObject{{QStringLiteral("service_version"), QStringLiteral("2.1")},
                                                  {QStringLiteral("platform"), QStringLiteral("linux")},
                                                  {QStringLiteral("ui_restart"), true}}));
        QVERIFY(rig.startUp());
        QVERIFY(rig.model.uiRestart());
        QCOMPARE(rig.model.updateNotice(), QStringLiteral("update.restart"));
        QVERIFY(uiLogText().contains(QStringLiteral("[rpc] hello ok: 2.1 linux ui_restart=true")));
    }

    void snapshotsApplyInOrderAndStaleOnesAreDropped() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        // Starts at 5 to leave room below. Then 4 is dropped, 6 is applied, and 1 is applied again
        // because it comes with another run name: sequence numbers are compared within one run of
        // the service.
        QVERIFY(rig.pushState(snapshot(QStringLiteral("connecting"), 5)));
        QCOMPARE(rig.model.state(), QStringLiteral("connecting"));
        const MonotonicTime appliedAt = rig.model.snapshotAt();

        // Time has to pass before the stale snapshot is pushed. Otherwise its arrival would carry
        // the same time as the applied one, and the check that snapshotAt did not move would prove
        // nothing.
        rig.clock.advanceMs(3000);
        QVERIFY(rig.pushState(snapshot(QStringLiteral("disconnected"), 4)));
        QCOMPARE(rig.model.state(), QStringLiteral("connecting"));
        QCOMPARE(rig.model.snapshotAt(), appliedAt);
        QVERIFY(uiLogText().contains(
            QStringLiteral("[ui] older status dropped (seq 4, applied 5, state disconnected)")));

        QVERIFY(rig.pushState(snapshot(QStringLiteral("connected"), 6)));
        QCOMPARE(rig.model.state(), QStringLiteral("connected"));
        QVERIFY(uiLogText().contains(QStringLiteral("[ui] state connecting -> connected")));
        // A restarted service counts from 1 again.
        QVERIFY(rig.pushState(snapshot(QStringLiteral("disconnecting"), 1, QStringLiteral("run-2"))));
        QCOMPARE(rig.model.state(), QStringLiteral("disconnecting"));
    }

    void sameStateKeepsItsStartButCountsAsNews() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QStringList changes;
        rig.model.onStateChange = [&](const QString &from, const QString &to) {
            changes << from + QLatin1Char('>') + to;
        };
        QVERIFY(rig.pushState(snapshot(QStringLiteral("connected"), 1)));
        // Two times are kept apart: stepSince is when the state was entered, snapshotAt is when
        // the service was last heard. Four seconds later a second "connected" moves snapshotAt to
        // now, leaves stepSince alone and does not call onStateChange again.
        const MonotonicTime since = rig.model.stepSince();
        rig.clock.advanceMs(4000);
        QVERIFY(rig.pushState(snapshot(QStringLiteral("connected"), 2)));
        QCOMPARE(rig.model.stepSince(), since);
        QCOMPARE(rig.model.snapshotAt(), rig.clock.monotonic());
        QCOMPARE(changes, QStringList{QStringLiteral("disconnected>connected")});
    }

    // One round of the 5 s polls reaches the main thread in one go: the traffic reply waits for the status
    // reply, and a status reply that never comes holds it up for PollRound::kWait at most.
    void pollRoundHandsBothRepliesOverTogether() {
        ModelRig rig;
        // Builds a reply whose number of samples tells which reply the model has applied: 2, 3 and
        // 4 are used in turn. A count of 3 gives the times 1000, 2000 and 3000 with tx 0, 10, 20
        // and rx 0, 100, 200.
        const auto traffic = [](int count) {
            QJsonArray samples;
            for (int i = 0; i < count; ++i)
                samples.append(QJsonObject{{QStringLiteral("t"), 1000 * (i + 1)},
                                           {QStringLiteral("tx"), 10 * i},
                                           {QStringLiteral("rx"), 100 * i}});
            return ScriptedReply::withResult(QJsonObject{{QStringLiteral("samples"), samples}});
        };
        rig.service.setReply(QStringLiteral("traffic.get"), traffic(2));
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushState(snapshot(QStringLiteral("connected"), 1)));
        // Entering "connected" asks for traffic by itself. That reply is awaited here, so the
        // rounds below start from a settled list of two samples.
        QTRY_COMPARE(rig.model.samples().size(), 2);

        rig.service.setReply(QStringLiteral("traffic.get"), traffic(3));
        // The status reply is held back 300 ms while the traffic reply is free to come at once.
        // About 100 ms after the request the model must still show two samples; the third appears
        // when the status reply has released the pair.
        rig.service.setReply(QStringLiteral("status"),
                             ScriptedReply::withResult(snapshot(QStringLiteral("connected"), 2))
                                 .delayed(std::chrono::milliseconds(300)));
        const int trafficBefore = rig.service.requestCount(QStringLiteral("traffic.get"));
        // Measures real time. The double's delay and the wait of the round both pass in real time,
        // so moving the rig's fake clock would not help here.
        QElapsedTimer since;
        since.start();
        rig.model.pollRound();
        QVERIFY(rig.waitForRequests(QStringLiteral("traffic.get"), trafficBefore + 1));
        QTest::qWait(100); // the traffic reply is back on the service thread, the status reply is not
        QCOMPARE(rig.model.samples().size(), 2);
        QTRY_COMPARE(rig.model.samples().size(), 3);
        // The bound is 250 and not 300 ms, which leaves room for timers that fire slightly early.
        QVERIFY(since.elapsed() >= 250);

        // Now the status reply never comes, so nothing but the limit of the round can release the
        // traffic reply. The fourth sample must therefore not appear before kWait has passed, less
        // 10 ms of tolerance.
        rig.service.setReply(QStringLiteral("status"), ScriptedReply::noAnswer());
        rig.service.setReply(QStringLiteral("traffic.get"), traffic(4));
        since.restart();
        rig.model.pollRound();
        QTRY_COMPARE(rig.model.samples().size(), 4);
        QVERIFY(since.elapsed() >= PollRound::kWait.count() - 10);
    }

    void pollsRunOnlyWhileConnected() {
        ModelRig rig;
        // Three rows, two samples. The middle row is dropped because its time is a string, and the
        // last has no "tx" and counts as 0. The download rate comes from the two that are left:
        // (2100 - 100) bytes over (3000 - 1000) ms is 1000 bytes a second.
        rig.service.setReply(
            QStringLiteral("traffic.get"),
            ScriptedReply::withResult(QJsonObject{
                {QStringLiteral("samples"),
                 QJsonArray{QJsonObject{{QStringLiteral("t"), 1000},
                                        {QStringLiteral("tx"), 10},
                                        {QStringLiteral("rx"), 100}},
                            QJsonObject{{QStringLiteral("t"), QStringLiteral("2000")}},
                            QJsonObject{{QStringLiteral("t"), 3000}, {QStringLiteral("rx"), 2100}}}}}));
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushState(snapshot(QStringLiteral("connected"), 1)));
        // Lets status requests be answered with the snapshot already applied, so the poll below
        // gets a reply that leaves the state as it is.
        rig.serveStatus(snapshot(QStringLiteral("connected"), 1));
        QVERIFY(rig.model.statusPollRunning());
        QVERIFY(rig.model.trafficPollRunning());
        QVERIFY(rig.waitForRequests(QStringLiteral("traffic.get"), 1));
        QTRY_COMPARE(rig.model.samples().size(), 2);
        QCOMPARE(rig.model.samples().at(1).tx, 0);
        QCOMPARE(rig.model.downRate(), 1000.0);

        // The opening sequence has already asked for the status, so the new request is counted
        // from here. The ticks are called directly, which spares the test the period of the real
        // timers.
        const int statusBefore = rig.service.requestCount(QStringLiteral("status"));
        rig.model.pollTick();
        QVERIFY(rig.waitForRequests(QStringLiteral("status"), statusBefore + 1));
        rig.model.trafficPollTick();
        QVERIFY(rig.waitForRequests(QStringLiteral("traffic.get"), 2));

        QVERIFY(rig.pushState(snapshot(QStringLiteral("disconnecting"), 2)));
        QVERIFY(!rig.model.statusPollRunning());
        QVERIFY(!rig.model.trafficPollRunning());
        // The samples belong to one connection: leaving "connected" empties the list along with
        // stopping the timers.
        QVERIFY(rig.model.samples().isEmpty());
    }

    void negativeTrafficCountersAreRefused() {
        ModelRig rig;
        // Mind the order: the helper takes rx before tx, while AppModel::Sample lists tx before
        // rx. The row (1000, 100, 10) is therefore the sample {1000, 10, 100} below.
        const auto row = [](double t, double rx, double tx) {
            return QJsonObject{
                {QStringLiteral("t"), t}, {QStringLiteral("rx"), rx}, {QStringLiteral("tx"), tx}};
        };
        // One negative counter, rx in the second row or tx in the third, costs the whole row. The
        // rates then span the first and last row, 2 s apart: tx gives (30 - 10) / 2 = 10. With the
        // second row kept, the difference 9e18 - (-9e18) would be 1.8e19, more than a signed
        // 64-bit number can hold.
        rig.service.setReply(
            QStringLiteral("traffic.get"),
            ScriptedReply::withResult(QJsonObject{
                {QStringLiteral("samples"), QJsonArray{row(1000, 100, 10), row(2000, -9e18, 20),
                                                       row(2500, 200, -1), row(3000, 9e18, 30)}}}));
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushState(snapshot(QStringLiteral("connected"), 1)));
        QTRY_COMPARE(rig.model.samples().size(), 2);
        QCOMPARE(rig.model.samples().at(0), (AppModel::Sample{1000, 10, 100}));
        QCOMPARE(rig.model.samples().at(1), (AppModel::Sample{3000, 30, 9'000'000'000'000'000'000}));
        QCOMPARE(rig.model.downRate(), (9e18 - 100) / 2);
        QCOMPARE(rig.model.upRate(), 10.0);
    }

    // The service goes away: connected, the poll stops and the state stays without a card; on the way
    // to a state, the spinner gives way to the not-responding card.
    void lossOfTheService_data() {
        // "stateAfter" is what the model must show once the link is gone. "connected" stays, since
        // losing the service does not prove that the tunnel is down; a state on its way somewhere
        // falls back to "disconnected" with an error.
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("stateAfter");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("connected") << "connected"
                                   << "connected" << QString() << "[rpc] service connection lost";
        QTest::newRow("connecting")
            << "connecting"
            << "disconnected"
            << "SVC-NOT-RESPONDING \u2014 "
            << "[ui] service not responding (service connection closed): error card instead of the spinner";
    }

    void lossOfTheService() {
        QFETCH(QString, state);
        QFETCH(QString, error);
        ModelRig rig;
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushState(snapshot(state, 1)));
        // The double stops listening first. If the connections were dropped while it still
        // listened, the client could be back before the loop below saw serviceOk turn false.
        rig.service.stopListening();
        rig.service.dropConnections();
        QTRY_VERIFY(!rig.model.serviceOk());
        QVERIFY(!rig.model.statusPollRunning());
        // QTEST fetches the "stateAfter" column by itself, so there is no QFETCH for it.
        QTEST(rig.model.state(), "stateAfter");
        QCOMPARE(rig.model.lastError(), error);
        // The icon shows an error in both rows, also where lastError is empty: it follows the lost
        // link and not just the error card.
        QCOMPARE(rig.model.iconMode(), QStringLiteral("err"));
        QFETCH(QString, logLine);
        QVERIFY2(uiLogText().contains(logLine), qPrintable(logLine));
    }

    void watchdogAsksAgainAfterTheStateLimit() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushState(snapshot(QStringLiteral("connecting"), 1)));
        // Without an answer the watchdog's question stays open, so askingAgain can be observed and
        // the last step can show that an open question is not asked twice.
        rig.service.setReply(QStringLiteral("status"), ScriptedReply::noAnswer());
        const int before = rig.service.requestCount(QStringLiteral("status"));

        // One millisecond short of the limit nothing may be sent. The next step adds that
        // millisecond, and at exactly 20,000 ms the request goes out, so the limit itself counts
        // as reached.
        rig.clock.advanceMs(19'999);
        rig.model.watchdogTick();
        QVERIFY(rig.fence());
        QCOMPARE(rig.service.requestCount(QStringLiteral("status")), before);

        rig.clock.advanceMs(1);
        rig.model.watchdogTick();
        QVERIFY(rig.waitForRequests(QStringLiteral("status"), before + 1));
        QVERIFY(rig.model.askingAgain());
        QVERIFY(uiLogText().contains(
            QStringLiteral("[ui] no state news for 20 s in connecting: asking the service again")));

        // A second later the silence is still past the limit, but the first question is open: the
        // count stays at one more than before.
        rig.clock.advanceMs(1000);
        rig.model.watchdogTick();
        QVERIFY(rig.fence());
        QCOMPARE(rig.service.requestCount(QStringLiteral("status")), before + 1);
    }

    void staleAnswerToTheWatchdogStillCountsAsNews() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushState(snapshot(QStringLiteral("connecting"), 7)));
        // The answer is older than the applied snapshot, 3 against 7, so its content is refused.
        // It still proves that the service is alive: the question is closed and snapshotAt moves
        // to now, unlike with a stale snapshot that was pushed. Otherwise the next tick would find
        // the same 20 s of silence and ask again.
        rig.serveStatus(snapshot(QStringLiteral("connecting"), 3));
        rig.clock.advanceMs(20'000);
        rig.model.watchdogTick();
        QTRY_VERIFY(!rig.model.askingAgain());
        QCOMPARE(rig.model.snapshotAt(), rig.clock.monotonic());
        QCOMPARE(rig.model.state(), QStringLiteral("connecting"));
        QVERIFY(uiLogText().contains(
            QStringLiteral("older status dropped (seq 3, applied 7, state connecting)")));
    }

    void unansweredStatusShowsTheCardAndTheLateAnswerIsIgnored() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushState(snapshot(QStringLiteral("connecting"), 1)));
        rig.service.setReply(QStringLiteral("status"), ScriptedReply::noAnswer());
        rig.clock.advanceMs(20'000);
        rig.model.watchdogTick();
        const auto request = rig.service.waitForRequest(QStringLiteral("status"),
                                                        rig.service.requestCount(QStringLiteral("status")));
        QVERIFY(request);

        // The wait for an answer has its own limit of 10 s, counted from the question and not from
        // the last news. At 9,999 ms the question is still open; one millisecond more puts up the
        // card, 30 s after the last snapshot in all.
        rig.clock.advanceMs(9'999);
        rig.model.checkStatusTimeout();
        QVERIFY(rig.model.askingAgain());
        rig.clock.advanceMs(1);
        rig.model.checkStatusTimeout();
        QVERIFY(!rig.model.askingAgain());
        QCOMPARE(rig.model.lastErrorCode(), QStringLiteral("SVC-NOT-RESPONDING"));
        QVERIFY(
            uiLogText().contains(QStringLiteral("service not responding (status: no answer within 10 s)")));

        rig.clock.advanceMs(500);
        // The late answer has sequence 2, above the applied 1, so the order of snapshots alone
        // would not keep it out. Were it applied, "connecting" would replace the card that the
        // user is already looking at.
        QVERIFY(rig.service.reply(request->id,
                                  ScriptedReply::withResult(snapshot(QStringLiteral("connecting"), 2))));
        QVERIFY(rig.fence());
        QCOMPARE(rig.model.state(), QStringLiteral("disconnected"));
        QCOMPARE(rig.model.lastErrorCode(), QStringLiteral("SVC-NOT-RESPONDING"));
    }

    // The watchdog's limits are measured time: a wall clock set back an hour must not silence it for an
    // hour, one set forward must not make it ask (or give up) at once.
    void watchdogIgnoresWallClockSteps_data() {
        // "wallStepMs" moves the wall clock alone, "afterMs" is time that really passes. Measured
        // by the wall clock, the first row would see -3,580 s of silence and never ask, and the
        // second 3,601 s and ask at once. The third row shows that "disconnecting" is asked about
        // after 10 s instead of 20. In the fourth, 3,601 s would also be past the 60 s allowed for
        // disconnecting.
        QTest::addColumn<QString>("state");
        QTest::addColumn<qint64>("wallStepMs");
        QTest::addColumn<qint64>("afterMs");
        QTest::addColumn<bool>("asks");
        QTest::newRow("connecting, set back an hour, 20 s quiet: asks")
            << "connecting" << qint64(-3'600'000) << qint64(20'000) << true;
        QTest::newRow("connecting, set forward an hour, 1 s quiet: waits")
            << "connecting" << qint64(3'600'000) << qint64(1'000) << false;
        QTest::newRow("disconnecting, set back an hour, 10 s quiet: asks")
            << "disconnecting" << qint64(-3'600'000) << qint64(10'000) << true;
        QTest::newRow("disconnecting, set forward an hour, 1 s in it: no card")
            << "disconnecting" << qint64(3'600'000) << qint64(1'000) << false;
    }

    void watchdogIgnoresWallClockSteps() {
        QFETCH(QString, state);
        QFETCH(qint64, wallStepMs);
        QFETCH(qint64, afterMs);
        QFETCH(bool, asks);
        ModelRig rig;
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushState(snapshot(state, 1)));
        rig.service.setReply(QStringLiteral("status"), ScriptedReply::noAnswer());
        rig.clock.stepWallMs(wallStepMs);
        rig.clock.advanceMs(afterMs);
        rig.model.watchdogTick();
        QCOMPARE(rig.model.askingAgain(), asks);
        // The state and the empty error are checked in every row: even where the watchdog asks, it
        // must not give up in the same tick.
        QCOMPARE(rig.model.state(), state);
        QVERIFY(rig.model.lastError().isEmpty());
    }

    void statusTimeOutIgnoresWallClockSteps_data() {
        QTest::addColumn<qint64>("wallStepMs");
        QTest::newRow("set back an hour") << qint64(-3'600'000);
        QTest::newRow("set forward an hour") << qint64(3'600'000);
    }

    void statusTimeOutIgnoresWallClockSteps() {
        QFETCH(qint64, wallStepMs);
        ModelRig rig;
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushState(snapshot(QStringLiteral("connecting"), 1)));
        rig.service.setReply(QStringLiteral("status"), ScriptedReply::noAnswer());
        rig.clock.advanceMs(20'000);
        rig.model.watchdogTick();
        QVERIFY(rig.model.askingAgain());
        // The clock is stepped while the question is open, so the start of the wait lies before
        // the jump. By the wall clock, a step forward would end the wait at once and a step back
        // would stretch it by an hour; the limit must stay at 9,999 + 1 ms in both rows.
        rig.clock.stepWallMs(wallStepMs);
        rig.clock.advanceMs(9'999);
        rig.model.checkStatusTimeout();
        QVERIFY(rig.model.askingAgain());
        QCOMPARE(rig.model.state(), QStringLiteral("connecting"));
        rig.clock.advanceMs(1);
        rig.model.checkStatusTimeout();
        QVERIFY(!rig.model.askingAgain());
        QCOMPARE(rig.model.lastErrorCode(), QStringLiteral("SVC-NOT-RESPONDING"));
    }

    void failedStatusAnswerShowsTheCardWithItsReason() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushState(snapshot(QStringLiteral("authenticating"), 1)));
        // An error is an answer, so the card appears without the 10 s wait, and the fake clock is
        // not moved again after the tick. The line break in the message must reach the log as a
        // backslash and an n, which keeps the reason on one line.
        rig.service.setReply(QStringLiteral("status"),
                             ScriptedReply::withError(-32000, QStringLiteral("busy\nnow")));
        rig.clock.advanceMs(20'000);
        rig.model.watchdogTick();
        QTRY_COMPARE(rig.model.lastErrorCode(), QStringLiteral("SVC-NOT-RESPONDING"));
        QVERIFY(uiLogText().contains(QStringLiteral("service not responding (status: busy\\nnow)")));
    }

    void disconnectingForAMinuteIsNotResponding() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushState(snapshot(QStringLiteral("disconnecting"), 1)));
        // Eleven turns, from 5 to 55 s, each with a fresh snapshot numbered 6, 11 and so on up to
        // 56. The steady news keeps the limit on silence out of play, so what ends this state can
        // only be the limit on its whole length.
        for (int second = 5; second < 60; second += 5) {
            rig.clock.advanceMs(5000);
            QVERIFY(rig.pushState(snapshot(QStringLiteral("disconnecting"), 1 + second)));
            rig.model.watchdogTick();
        }
        // 55 + 4 = 59 s is still allowed; with the next 1.5 s it is 60.5 s and the card comes. The
        // last news is then 5.5 s old, well below the 10 s of silence that would cause a question.
        rig.clock.advanceMs(4000);
        rig.model.watchdogTick();
        QCOMPARE(rig.model.state(), QStringLiteral("disconnecting"));
        rig.clock.advanceMs(1500);
        rig.model.watchdogTick();
        QCOMPARE(rig.model.state(), QStringLiteral("disconnected"));
        QCOMPARE(rig.model.lastErrorCode(), QStringLiteral("SVC-NOT-RESPONDING"));
        QVERIFY(uiLogText().contains(QStringLiteral("(still disconnecting after 60 s)")));
    }

    void tryAgainAsksWithATimeout() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        // Puts the card up directly, which saves driving the watchdog through both of its limits
        // first.
        rig.model.showNotResponding(QStringLiteral("test"));
        rig.serveStatus(snapshot(QStringLiteral("disconnected"), 3));
        const int before = rig.service.requestCount(QStringLiteral("status"));
        // The click removes the error at once, before any reply, and starts a question like the
        // watchdog's. askingAgain falls when the answer arrives.
        rig.model.retryNotResponding();
        QVERIFY(rig.model.lastError().isEmpty());
        QVERIFY(rig.waitForRequests(QStringLiteral("status"), before + 1));
        QTRY_VERIFY(!rig.model.askingAgain());
        QVERIFY(uiLogText().contains(QStringLiteral("[ui] not responding: Try again clicked")));
    }

    // Every guard must be the one that holds: the link is up, the state transitional and past its
    // limits, so without review mode each of these would send.
    void reviewModeSendsNothingOnItsOwn() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushState(snapshot(QStringLiteral("connecting"), 1)));
        // The cards refresh needs this pane to be open. On another pane cardsTick would send
        // nothing anyway, and the check would not show that the mode holds it back.
        rig.model.setPane(AppModel::Pane::authenticator);
        rig.model.setReviewMode(true);
        QVERIFY(rig.fence()); // what the state event sent is in before the record is cleared
        rig.service.clearRecord();
        // Sixty seconds is past the 20 s of silence allowed in "connecting", so watchdogTick has a
        // reason to ask.
        rig.clock.advanceMs(60'000);
        rig.model.serviceConnectionChanged(true);
        QVERIFY(rig.model.serviceOk());
        rig.model.pollTick();
        rig.model.watchdogTick();
        rig.model.loadHistory();
        rig.model.cardsTick();
        QVERIFY(rig.fence());
        // methodsSent leaves the fence out, so an empty list means that none of the calls sent
        // anything. The count of one fence shows that the cleared record was still being filled.
        QCOMPARE(rig.methodsSent(), QStringList());
        QCOMPARE(rig.service.requestCount(QStringLiteral("test.fence")), 1);
    }

    void profileChangeAsksForSettingsAgain() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushState(snapshot(QStringLiteral("disconnected"), 1)));
        const int settingsBefore = rig.service.requestCount(QStringLiteral("settings.get"));
        // Still the single request of the opening sequence: a snapshot of the profile that is
        // already in use does not ask for the settings again.
        QCOMPARE(settingsBefore, 1);
        QJsonObject other = snapshot(QStringLiteral("disconnected"), 2);
        // Replaces the profile of the standard snapshot. Settings may differ from one profile to
        // the next, so the old values cannot be kept.
        other.insert(QStringLiteral("profile_id"), QStringLiteral("prof-bbbb"));
        QVERIFY(rig.pushState(other));
        QVERIFY(rig.waitForRequests(QStringLiteral("settings.get"), 2));
        QCOMPARE(rig.model.lastProfileID(), QStringLiteral("prof-bbbb"));
    }

    void noNetworksOpensTheWelcomePane() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QJsonObject empty = snapshot(QStringLiteral("disconnected"), 1);
        // Both the networks and the device are taken out, so the snapshot describes a client that
        // has not been enrolled. That alone moves the model to the enrolment pane; the test never
        // calls setPane.
        empty.remove(QStringLiteral("networks"));
        empty.remove(QStringLiteral("device"));
        QVERIFY(rig.pushState(empty));
        QCOMPARE(rig.model.pane(), AppModel::Pane::enroll);
        QVERIFY(!rig.model.enrolled());
        QCOMPARE(rig.model.paneTitle(), QStringLiteral("label.welcome"));
    }

    void lastErrorOfAnEarlierAttemptIsCleared_data() {
        // An empty "at" stands for an error without a time, an empty "expected" for an error that
        // must not be shown.
        QTest::addColumn<QString>("at");
        QTest::addColumn<QString>("expected");
        // The connect press is at 09:00:00.700; it counts as 09:00:00.
        QTest::newRow("before the press's second") << "2026-03-14T08:59:59.900Z"
                                                   << "";
        QTest::newRow("within the press's second") << "2026-03-14T09:00:00.100Z"
                                                   << "SVC-LOGIN-REJECTED \u2014 Wrong password";
        QTest::newRow("no time at all") << ""
                                        << "SVC-LOGIN-REJECTED \u2014 Wrong password";
    }

    void lastErrorOfAnEarlierAttemptIsCleared() {
        QFETCH(QString, at);
        QFETCH(QString, expected);
        ModelRig rig;
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushState(snapshot(QStringLiteral("disconnected"), 1)));
        rig.serveStatus(snapshot(QStringLiteral("disconnected"), 1)); // the refresh after connect: stale
        // The rig's clock starts at 09:00:00, so this puts the press at .700. The error at
        // 08:59:59.900 is from before that second and is dropped. The one at 09:00:00.100 is also
        // before the press, but within its second, and is kept. An error without a time cannot be
        // told to be old, so it is kept too.
        rig.clock.advanceMs(700);
        rig.model.connect();
        QVERIFY(rig.waitForRequests(QStringLiteral("connect"), 1));
        QJsonObject failed = snapshot(QStringLiteral("disconnected"), 2);
        QJsonObject error{{QStringLiteral("code"), QStringLiteral("SVC-LOGIN-REJECTED")},
                          {QStringLiteral("text"), QStringLiteral("Wrong password")}};
        // For the row without a time the key is left out altogether instead of being sent as an
        // empty string.
        if (!at.isEmpty()) error.insert(QStringLiteral("at"), at);
        failed.insert(QStringLiteral("last_error"), error);
        QVERIFY(rig.pushState(failed));
        QCOMPARE(rig.model.lastError(), expected);
        // A shown error has a time even when the service gave none, and a dropped error leaves
        // none behind.
        QCOMPARE(rig.model.lastErrorAt().has_value(), !expected.isEmpty());
    }

    void sessionTotalsAreKeptInUiJson() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        // The received bytes are above what 32 bits can hold, so the check also covers the way
        // through JSON and the settings file at full width.
        QJsonObject connected = snapshot(QStringLiteral("connected"), 1);
        connected.insert(QStringLiteral("tunnel"),
                         QJsonObject{{QStringLiteral("since"), QStringLiteral("2026-03-14T08:00:00Z")},
                                     {QStringLiteral("rx_bytes"), 5'000'000'000.0},
                                     {QStringLiteral("tx_bytes"), 1234}});
        QVERIFY(rig.pushState(connected));
        // Counters are held back for a while; quitting writes them.
        QVERIFY(uiSettingsHeldBack());
        flushUiSettings();
        // Reads the file again instead of looking at the shared settings, which would hold the
        // totals even if nothing had been written.
        const UiSettings onDisk = loadUiSettings();
        QCOMPARE(onDisk.sessionTotals->value(QStringLiteral("2026-03-14T08:00:00Z")),
                 (std::pair<qint64, qint64>(5'000'000'000, 1234)));
        // The lookup is given 08:01:30, while the totals are stored under 08:00:00. They are found
        // all the same: the start of a session need not match to the second.
        QCOMPARE(storedSessionTotals(QDateTime(QDate(2026, 3, 14), QTime(8, 1, 30), Qt::UTC)),
                 (std::optional<std::pair<qint64, qint64>>({5'000'000'000, 1234})));
    }

    void sessionTotalsSaveOnlyChangesAndKeepAHundred() {
        // The counters are doubles, as in JSON, so that a test can pass values that no 64-bit
        // counter could hold.
        auto tunnel = [](const QString &since, double rx, double tx) {
            return QJsonObject{{QStringLiteral("tunnel"), QJsonObject{{QStringLiteral("since"), since},
                                                                      {QStringLiteral("rx_bytes"), rx},
                                                                      {QStringLiteral("tx_bytes"), tx}}}};
        };
        // A session that has moved no bytes is not worth an entry. The optional map stays unset,
        // not merely empty.
        recordSessionTotals(tunnel(QStringLiteral("2026-01-01T00:00:00Z"), 0, 0));
        QVERIFY(!UiSettings::shared().sessionTotals);
        // A counter that is not a usable number counts as absent (0), never as a wrapped value.
        recordSessionTotals(tunnel(QStringLiteral("2026-01-01T00:00:00Z"), 1e300, -5));
        QVERIFY(!UiSettings::shared().sessionTotals);

        // The first real totals make the settings wait for a write, and the flush carries it out.
        // Recording the same 10 and 20 again must not start another wait; otherwise every snapshot
        // of an idle tunnel would cause a write.
        recordSessionTotals(tunnel(QStringLiteral("2026-01-01T00:00:00Z"), 10, 20));
        QVERIFY(uiSettingsHeldBack());
        flushUiSettings();
        QVERIFY(QFile::exists(uiSettingsURL()));
        recordSessionTotals(tunnel(QStringLiteral("2026-01-01T00:00:00Z"), 10, 20));
        QVERIFY2(!uiSettingsHeldBack(), "the same totals were to be saved again");

        // The padding to three digits gives keys from "2026-02-001" to "2026-02-100". They are not
        // real dates, but as text they sort in the order of the loop. With the January entry there
        // would be 101, one too many, so the lowest key, January, goes and "001" stays.
        for (int day = 1; day <= 100; ++day)
            recordSessionTotals(
                tunnel(QStringLiteral("2026-02-%1T00:00:00Z").arg(day, 3, 10, QLatin1Char('0')), day, day));
        const auto &totals = *UiSettings::shared().sessionTotals;
        QCOMPARE(totals.size(), kMaxSessionTotals);
        QVERIFY(!totals.contains(QStringLiteral("2026-01-01T00:00:00Z")));
        QVERIFY(totals.contains(QStringLiteral("2026-02-001T00:00:00Z")));
        flushUiSettings();
        // The limit must also hold in the file, so that a reload does not bring back more entries
        // than memory keeps.
        QCOMPARE(loadUiSettings().sessionTotals.value_or(SessionTotalsMap()).size(), kMaxSessionTotals);
    }

    void updateNoticeArrivesWithTheSnapshot() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QJsonObject current = snapshot(QStringLiteral("disconnected"), 1);
        // The scheme of the address is in capitals on purpose: the download must still be offered,
        // and the address must be opened as it was received.
        current.insert(
            QStringLiteral("client_update"),
            QJsonObject{{QStringLiteral("state"), QStringLiteral("update_available")},
                        {QStringLiteral("latest"), QStringLiteral("3.2.0")},
                        {QStringLiteral("download_url"), QStringLiteral("HTTPS://get.example/3.2")}});
        QVERIFY(rig.pushState(current));
        QVERIFY(rig.model.clientUpdate());
        QCOMPARE(rig.model.updateNotice(), QStringLiteral("update.available"));
        QVERIFY(rig.model.showsUpdateNotice());
        QVERIFY(rig.model.offersUpdateDownload());
        QUrl opened;
        // Catches the address in the test. The model opens links through this callback, so no
        // browser is started.
        rig.model.openExternalURL = [&](const QUrl &url) { opened = url; };
        rig.model.openUpdateDownload();
        QCOMPARE(opened, QUrl(QStringLiteral("HTTPS://get.example/3.2")));

        // The next snapshot has no update data, and the notice goes with it: the model takes this
        // from the latest snapshot and does not remember an earlier offer.
        QVERIFY(rig.pushState(snapshot(QStringLiteral("connecting"), 2)));
        QVERIFY(!rig.model.clientUpdate());
        QVERIFY(rig.model.updateNotice().isEmpty());
    }

    void alreadyAddedNoteExpiresOnlyUnchanged() {
        ModelRig rig;
        QSignalSpy published(&rig.model, &AppModel::changed);
        rig.model.showAlreadyAddedNote();
        const QString shown = rig.model.alreadyAddedNote();
        QCOMPARE(shown, QStringLiteral("label.network_already_added"));
        // The caller passes the text whose time is up. If another note has taken its place since,
        // the new one must not be cut short, so a text that differs from the one shown changes
        // nothing.
        rig.model.expireAlreadyAddedNote(QStringLiteral("another note"));
        QCOMPARE(rig.model.alreadyAddedNote(), shown);
        rig.model.expireAlreadyAddedNote(shown);
        QVERIFY(rig.model.alreadyAddedNote().isEmpty());
        const int count = int(published.count());
        // With the note already gone, expiring it again must not emit changed(), which would make
        // the views update for nothing.
        rig.model.expireAlreadyAddedNote(shown);
        QCOMPARE(published.count(), count);
    }

    void cardsRefreshRunsOnlyOnAVisibleAuthenticator() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushState(snapshot(QStringLiteral("disconnected"), 1)));
        QVERIFY(!rig.model.cardsTimerRunning());
        // A plain start without the Authenticator pane leaves this timer off; it runs once it is
        // asked for.
        rig.model.ensureCardsTimer();
        QVERIFY(rig.model.cardsTimerRunning());
        const int before = rig.service.requestCount(QStringLiteral("cards.list"));
        // Three ticks, one condition added at a time. The first finds another pane, the second the
        // right pane without the key window, and both send nothing, which the fence proves. The
        // third has both and sends the request, with refresh set to false.
        rig.model.cardsTick();
        rig.model.setPane(AppModel::Pane::authenticator);
        rig.keyWindow = false;
        rig.model.cardsTick();
        QVERIFY(rig.fence());
        QCOMPARE(rig.service.requestCount(QStringLiteral("cards.list")), before);
        rig.keyWindow = true;
        rig.model.cardsTick();
        const auto request = rig.service.waitForRequest(QStringLiteral("cards.list"), before + 1);
        QVERIFY(request);
        QCOMPARE(request->params, (QJsonObject{{QStringLiteral("refresh"), false}}));
    }

    // --- events ---

    void stateEventWithoutAnObjectIsOnlyLogged() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        // The event has the state as a plain string and no snapshot object. Taking that string as
        // a state would bypass the order of snapshots, so the model stays "disconnected".
        QVERIFY(rig.pushEvent(QStringLiteral("state"),
                              {{QStringLiteral("status"), QStringLiteral("connected")}}));
        QCOMPARE(rig.model.state(), QStringLiteral("disconnected"));
    }

    void postureEventSetsTheDecision() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushEvent(QStringLiteral("posture"),
                              {{QStringLiteral("posture"),
                                QJsonObject{{QStringLiteral("decision"), QStringLiteral("warn")}}}}));
        QCOMPARE(rig.model.decision(), QStringLiteral("warn"));
        // A posture without a decision is no news: the earlier "warn" stays instead of being
        // emptied.
        QVERIFY(rig.pushEvent(QStringLiteral("posture"), {{QStringLiteral("posture"), QJsonObject{}}}));
        QCOMPARE(rig.model.decision(), QStringLiteral("warn"));
    }

    void historyEventReloadsOnlyOnHistoryPanes() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        // No snapshot is pushed in this test. A snapshot can load the history by itself, as
        // historyIsLoadedAndParsed shows, and would spoil the count of 0.
        rig.model.setPane(AppModel::Pane::settings);
        QVERIFY(rig.pushEvent(QStringLiteral("history"), {}));
        QVERIFY(rig.fence());
        QCOMPARE(rig.service.requestCount(QStringLiteral("history.get")), 0);
        rig.model.setPane(AppModel::Pane::history);
        QVERIFY(rig.pushEvent(QStringLiteral("history"), {}));
        QVERIFY(rig.waitForRequests(QStringLiteral("history.get"), 1));
    }

    // Replies to "history.get" come back in any order and may fail: the list shows the newest good one
    // so far, and every newer good one refreshes it.
    void historyShowsTheNewestGoodReply() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        // Keeps every request open, so the test can answer them by number and in an order of its
        // own.
        rig.service.setReply(QStringLiteral("history.get"), ScriptedReply::noAnswer());
        const auto events = [](const char *at) {
            return QJsonObject{{QStringLiteral("events"),
                                QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("failed")},
                                                       {QStringLiteral("at"), QString::fromLatin1(at)}}}}};
        };
        // An empty list gives an invalid time, which equals none of the expected ones. The waiting
        // loops can therefore call this before the first reply has arrived.
        const auto shown = [&rig] {
            return rig.model.history().isEmpty() ? QDateTime() : rig.model.history().first().at;
        };
        const int before = rig.service.requestCount(QStringLiteral("history.get"));
        // Answers the request with the given number, counted from the first loadHistory below. It
        // returns false when the request does not arrive or the reply cannot be sent, so each call
        // belongs inside QVERIFY.
        const auto answer = [&rig, before](int number, const ScriptedReply &reply) {
            const auto request = rig.service.waitForRequest(QStringLiteral("history.get"), before + number);
            return request && rig.service.reply(request->id, reply);
        };
        // Each request is overtaken by the next before its reply is back; each good reply still shows.
        rig.model.loadHistory();
        rig.model.loadHistory();
        QVERIFY(answer(1, ScriptedReply::withResult(events("2026-12-19T08:00:00Z"))));
        QTRY_COMPARE(shown(), QDateTime(QDate(2026, 12, 19), QTime(8, 0), Qt::UTC));
        rig.model.loadHistory();
        QVERIFY(answer(2, ScriptedReply::withResult(events("2026-12-19T09:00:00Z"))));
        QTRY_COMPARE(shown(), QDateTime(QDate(2026, 12, 19), QTime(9, 0), Qt::UTC));
        // The latest fails: the list stays as it is.
        QVERIFY(answer(3, ScriptedReply::withError(-32000, QStringLiteral("busy"))));
        // The list is expected not to change, so there is nothing to wait for. The fence lets the
        // failed reply arrive first; without it the comparison would pass before the model had
        // seen the error.
        QVERIFY(rig.fence());
        QCOMPARE(shown(), QDateTime(QDate(2026, 12, 19), QTime(9, 0), Qt::UTC));
        // A reply older than the list shown never brings an old list back.
        rig.model.loadHistory();
        rig.model.loadHistory();
        // Request 5 is answered before request 4. Its list from 11:00 is shown, and the reply to
        // request 4 with 10:00 comes too late and is ignored, although it is good in itself.
        QVERIFY(answer(5, ScriptedReply::withResult(events("2026-12-19T11:00:00Z"))));
        QTRY_COMPARE(shown(), QDateTime(QDate(2026, 12, 19), QTime(11, 0), Qt::UTC));
        QVERIFY(answer(4, ScriptedReply::withResult(events("2026-12-19T10:00:00Z"))));
        QVERIFY(rig.fence());
        QCOMPARE(shown(), QDateTime(QDate(2026, 12, 19), QTime(11, 0), Qt::UTC));
    }

    void signInNoticeIsTakenOnlyWhileSigningIn() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QStringList announced;
        rig.model.onLoginURL = [&](const QString &url) { announced << url; };
        const QJsonObject notice{
            {QStringLiteral("code"), QStringLiteral("SVC-LOGIN-URL")},
            {QStringLiteral("args"),
             QJsonObject{{QStringLiteral("url"), QStringLiteral("https://idp.example/a")},
                         {QStringLiteral("login_surface"), QStringLiteral("system")}}}};
        // Outside a sign-in the address is not taken: a late notice must not open a sign-in page
        // for a user who is already connected.
        QVERIFY(rig.pushState(snapshot(QStringLiteral("connected"), 1)));
        QVERIFY(rig.pushEvent(QStringLiteral("notice"), notice));
        QVERIFY(rig.model.loginURL().isEmpty());

        QVERIFY(rig.pushState(snapshot(QStringLiteral("authenticating"), 2)));
        QVERIFY(rig.pushEvent(QStringLiteral("notice"), notice));
        QCOMPARE(rig.model.loginURL(), QStringLiteral("https://idp.example/a"));
        QCOMPARE(rig.model.eventLoginSurface(), std::optional<QString>(QStringLiteral("system")));
        QVERIFY(rig.model.sawLogin());
        // Snapshots in "authenticating" without their own address keep the notice's one: announced once.
        QVERIFY(rig.pushState(snapshot(QStringLiteral("authenticating"), 3)));
        // The same address arrives once more and is not announced again. Otherwise each repeat
        // would open the sign-in page another time.
        QVERIFY(rig.pushEvent(QStringLiteral("notice"), notice));
        QCOMPARE(announced, QStringList{QStringLiteral("https://idp.example/a")});

        // Leaving "authenticating" clears the address, its surface and the memory of what was
        // announced, so nothing of this sign-in is carried into the next.
        QVERIFY(rig.pushState(snapshot(QStringLiteral("connecting"), 4)));
        QVERIFY(rig.model.loginURL().isEmpty());
        QVERIFY(!rig.model.eventLoginSurface());
        QVERIFY(rig.model.announcedLoginURL().isEmpty());
    }

    void newSignInAddressStartsOverAsInASnapshot() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushState(snapshot(QStringLiteral("authenticating"), 1)));
        // A card of type "login" belongs to the sign-in under way. It expires an hour after the
        // rig's clock starts, so its removal below cannot be due to age.
        const QJsonObject loginCard{{QStringLiteral("card_id"), QStringLiteral("login-1")},
                                    {QStringLiteral("type"), QStringLiteral("login")},
                                    {QStringLiteral("expires_at"), QStringLiteral("2026-03-14T10:00:00Z")}};
        QVERIFY(rig.pushEvent(
            QStringLiteral("cards"),
            {{QStringLiteral("cards"), QJsonArray{QJsonObject{{QStringLiteral("card"), loginCard}}}}}));
        QTRY_COMPARE(rig.model.cards().items.size(), 1);
        auto notice = [](const QString &url) {
            return QJsonObject{{QStringLiteral("code"), QStringLiteral("SVC-LOGIN-URL")},
                               {QStringLiteral("args"), QJsonObject{{QStringLiteral("url"), url}}}};
        };
        // A new address starts the sign-in over. The card of the earlier address goes at once,
        // without waiting for a new list from the service, and the progress of the page is back at
        // its beginning.
        QVERIFY(rig.pushEvent(QStringLiteral("notice"), notice(QStringLiteral("https://idp.example/1"))));
        QVERIFY(rig.model.cards().items.isEmpty());
        QVERIFY(uiLogText().contains(QStringLiteral("[cards] sign-in card(s) dropped: new sign-in link")));
        QVERIFY(!rig.model.loginReady());
        QVERIFY(!rig.model.tokenDelivered());
        QVERIFY(rig.model.pageStep().isEmpty());
    }

    void pickingNetworks() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QJsonObject two = snapshot(QStringLiteral("connected"), 1);
        // The first eight characters of the two ids differ because the log shows only that much of
        // an id, as the "select network bbbbbbbb" line below proves.
        two.insert(QStringLiteral("networks"),
                   QJsonArray{QJsonObject{{QStringLiteral("profile_id"), QStringLiteral("aaaaaaaa-1")},
                                          {QStringLiteral("selected"), true},
                                          {QStringLiteral("org_name"), QStringLiteral("A")}},
                              QJsonObject{{QStringLiteral("profile_id"), QStringLiteral("bbbbbbbb-2")},
                                          {QStringLiteral("org_name"), QStringLiteral("B")}}});
        QVERIFY(rig.pushState(two));
        rig.serveStatus(two);
        rig.model.setPane(AppModel::Pane::settings);

        // While connected another network is only looked at.
        const int histories = rig.service.requestCount(QStringLiteral("history.get"));
        rig.model.pickNetwork(QStringLiteral("bbbbbbbb-2"));
        QVERIFY(rig.model.peek());
        QCOMPARE(rig.model.pane(), AppModel::Pane::status);
        QCOMPARE(rig.model.currentProfileID(), QStringLiteral("bbbbbbbb-2"));
        QCOMPARE(rig.model.displayOrgName(), QStringLiteral("B"));
        QVERIFY(uiLogText().contains(QStringLiteral("[ui] select network bbbbbbbb")));
        QVERIFY(rig.waitForRequests(QStringLiteral("history.get"), histories + 1));
        // Looks at the last request again and again, since one for the selected network may be the
        // last for a moment. The history has to follow the network that is looked at.
        QTRY_COMPARE(rig.service.requests(QStringLiteral("history.get"))
                         .last()
                         .params.value(QStringLiteral("profile_id"))
                         .toString(),
                     QStringLiteral("bbbbbbbb-2"));
        QCOMPARE(rig.service.requestCount(QStringLiteral("networks.select")), 0);

        // Picking the selected one ends the look.
        rig.model.pickNetwork(QStringLiteral("aaaaaaaa-1"));
        QVERIFY(!rig.model.peek());

        // Switching: confirm, disconnect, then select with connect afterwards.
        rig.model.pickNetwork(QStringLiteral("bbbbbbbb-2"));
        rig.model.askSwitchToPeek();
        QVERIFY(rig.model.pendingSwitch());
        QVERIFY(!rig.model.showsUpdateNotice());
        // Confirming sends only the disconnect. "networks.select" waits until a snapshot says
        // "disconnected", and "connect" follows the select. In another order the service would be
        // asked to change networks under a live tunnel.
        rig.model.confirmSwitch();
        QVERIFY(!rig.model.peek());
        QVERIFY(rig.waitForRequests(QStringLiteral("disconnect"), 1));
        QJsonObject down = two;
        down.insert(QStringLiteral("state"), QStringLiteral("disconnected"));
        down.insert(QStringLiteral("seq"), 2);
        // Both the status reply and the pushed event now say "disconnected", so a refresh on the
        // way cannot bring back the old "connected" snapshot.
        rig.serveStatus(down);
        QVERIFY(rig.pushState(down));
        const auto select = rig.service.waitForRequest(QStringLiteral("networks.select"));
        QVERIFY(select);
        QCOMPARE(select->params, (QJsonObject{{QStringLiteral("profile_id"), QStringLiteral("bbbbbbbb-2")}}));
        QVERIFY(rig.waitForRequests(QStringLiteral("connect"), 1));

        // While disconnected a pick selects at once; picking the selected network does nothing.
        rig.model.pickNetwork(QStringLiteral("bbbbbbbb-2"));
        QVERIFY(rig.waitForRequests(QStringLiteral("networks.select"), 2));
        rig.model.pickNetwork(QStringLiteral("aaaaaaaa-1"));
        rig.model.pickNetwork(QStringLiteral("nobody"));
        QVERIFY(rig.fence());
        QCOMPARE(rig.service.requestCount(QStringLiteral("networks.select")), 2);
    }

    void aPeekedNetworkThatVanishedIsForgotten() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QJsonObject two = snapshot(QStringLiteral("connecting"), 1);
        two.insert(QStringLiteral("networks"),
                   QJsonArray{QJsonObject{{QStringLiteral("profile_id"), QStringLiteral("a")},
                                          {QStringLiteral("selected"), true}},
                              QJsonObject{{QStringLiteral("profile_id"), QStringLiteral("b")}}});
        QVERIFY(rig.pushState(two));
        rig.model.pickNetwork(QStringLiteral("b"));
        QVERIFY(rig.model.peek());
        // The standard snapshot does not list network "b". A look at a network that is gone has
        // nothing to show, so it ends, and no question about switching to it may stay open.
        QJsonObject one = snapshot(QStringLiteral("connected"), 2);
        QVERIFY(rig.pushState(one));
        QVERIFY(!rig.model.peek());
        QVERIFY(!rig.model.pendingSwitch());
    }

    void changingASettingShowsTheServicesAnswer() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        // A queued reply is used for one request, so the next "settings.set" can be refused with a
        // reply of its own.
        rig.service.queueReply(QStringLiteral("settings.set"),
                               ScriptedReply::withResult(QJsonObject{{QStringLiteral("autoconnect"), true}}));
        rig.model.setAutoconnect(true);
        QTRY_VERIFY(rig.model.autoconnect());
        QVERIFY(uiLogText().contains(QStringLiteral("[ui] autoconnect true")));
        QCOMPARE(rig.service.requests(QStringLiteral("settings.set")).first().params,
                 (QJsonObject{{QStringLiteral("autoconnect"), true}}));

        // Refused: the switch shows what the service really has, from a fresh "settings.get".
        rig.service.queueReply(QStringLiteral("settings.set"),
                               ScriptedReply::withError(-32000, QStringLiteral("no")));
        // This reply has no "autoconnect". The true from above must turn false, which shows that a
        // fresh answer replaces the settings as a whole and is not merged into the old ones.
        rig.service.setReply(QStringLiteral("settings.get"),
                             ScriptedReply::withResult(
                                 QJsonObject{{QStringLiteral("biometric_on_connect"), false},
                                             {QStringLiteral("biometric_policy"), QStringLiteral("on")}}));
        const int gets = rig.service.requestCount(QStringLiteral("settings.get"));
        rig.model.setBiometricOnConnect(true);
        QVERIFY(rig.waitForRequests(QStringLiteral("settings.get"), gets + 1));
        QTRY_COMPARE(rig.model.biometricPolicySetting(), QStringLiteral("on"));
        QVERIFY(!rig.model.biometricOnConnect());
        QVERIFY(!rig.model.autoconnect());
    }

    void captivePortalAndAutoConnectNotices() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        int asked = 0;
        rig.model.onAutoNeedsUser = [&] { ++asked; };
        // Without an address there is nothing to open, so this notice leaves captiveURL empty. The
        // second one brings an address and sets it.
        QVERIFY(rig.pushEvent(QStringLiteral("notice"),
                              {{QStringLiteral("code"), QStringLiteral("SVC-CAPTIVE-PORTAL")}}));
        QVERIFY(rig.model.captiveURL().isEmpty());
        QVERIFY(
            rig.pushEvent(QStringLiteral("notice"),
                          {{QStringLiteral("code"), QStringLiteral("SVC-CAPTIVE-PORTAL")},
                           {QStringLiteral("args"),
                            QJsonObject{{QStringLiteral("url"), QStringLiteral("http://portal.example")}}}}));
        QCOMPARE(rig.model.captiveURL(), QStringLiteral("http://portal.example"));
        QVERIFY(rig.pushEvent(QStringLiteral("notice"),
                              {{QStringLiteral("code"), QStringLiteral("SVC-AUTOCONNECT-NEEDS-USER")}}));
        QCOMPARE(asked, 1);
        QVERIFY(uiLogText().contains(
            QStringLiteral("[ui] automatic connection needs the user: show the window")));
    }

    void enrolmentApprovalNoticeSetsTheError() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        // The same code comes twice. Without the step it is only logged; with the step
        // "enroll_approval" it becomes the error shown. No snapshot has named an organisation, so
        // {org} is filled from "label.your_org" and the text ends in "at your organisation".
        QVERIFY(rig.pushEvent(QStringLiteral("notice"),
                              {{QStringLiteral("code"), QStringLiteral("ZK4-E-ENROLL-KEY")}}));
        QVERIFY(rig.model.lastError().isEmpty());
        QVERIFY(uiLogText().contains(QStringLiteral("[rpc] event notice ZK4-E-ENROLL-KEY")));
        QVERIFY(rig.pushEvent(QStringLiteral("notice"),
                              {{QStringLiteral("code"), QStringLiteral("ZK4-E-ENROLL-KEY")},
                               {QStringLiteral("args"),
                                QJsonObject{{QStringLiteral("step"), QStringLiteral("enroll_approval")}}}}));
        QCOMPARE(rig.model.lastError(),
                 QStringLiteral("ZK4-E-ENROLL-KEY \u2014 Key refused at your organisation"));
        QVERIFY(rig.model.lastErrorAt());
    }

    void outsideTextIsEscapedInEventLines() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        // The code contains a real line break followed by what looks like a log entry. Written as
        // it is, it would stand on a line of its own and read as a genuine one, so the break has
        // to appear as a backslash and an n.
        QVERIFY(rig.pushEvent(QStringLiteral("notice"),
                              {{QStringLiteral("code"), QStringLiteral("X\n2026-01-01 [app] forged")}}));
        QVERIFY(uiLogText().contains(QStringLiteral("[rpc] event notice X\\n2026-01-01 [app] forged")));
        QVERIFY(!uiLogText().contains(QStringLiteral("\n2026-01-01 [app] forged")));
    }

    void tunnelEventRefreshesTheCountersOnlyWhileConnected() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        const QJsonObject tunnel{{QStringLiteral("since"), QStringLiteral("2026-03-14T08:00:00Z")},
                                 {QStringLiteral("rx_bytes"), 77}};
        QVERIFY(rig.pushState(snapshot(QStringLiteral("connecting"), 1)));
        // Tunnel events leave no line in the log, which is checked just below. The fence is what
        // tells that the event has been handled before its absence from the status is checked.
        QVERIFY(rig.service.pushEvent(QStringLiteral("tunnel"), {{QStringLiteral("tunnel"), tunnel}}));
        QVERIFY(rig.fence());
        QVERIFY(!rig.model.status().contains(QStringLiteral("tunnel")));
        QVERIFY(!uiLogText().contains(QStringLiteral("event tunnel")));

        QVERIFY(rig.pushState(snapshot(QStringLiteral("connected"), 2)));
        // Created after the snapshot, so it counts just the signals of the tunnel event. The new
        // counters have to be published, or the views would keep the old ones.
        QSignalSpy published(&rig.model, &AppModel::changed);
        QVERIFY(rig.service.pushEvent(QStringLiteral("tunnel"), {{QStringLiteral("tunnel"), tunnel}}));
        QTRY_COMPARE(rig.model.status().value(QStringLiteral("tunnel")).toObject(), tunnel);
        QCOMPARE(rig.model.sessionStart(),
                 std::optional(QDateTime(QDate(2026, 3, 14), QTime(8, 0), Qt::UTC)));
        QVERIFY(published.count() >= 1);
    }

    void cardsAndLocalEvents() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushState(snapshot(QStringLiteral("disconnected"), 1)));
        int claimed = 0;
        rig.model.onLocalClaimed = [&] { ++claimed; };
        const QJsonObject card{{QStringLiteral("card_id"), QStringLiteral("card-12345678-x")},
                               {QStringLiteral("type"), QStringLiteral("approve")},
                               {QStringLiteral("expires_at"), QStringLiteral("2026-03-14T10:00:00Z")}};
        QVERIFY(rig.pushEvent(
            QStringLiteral("cards"),
            {{QStringLiteral("cards"), QJsonArray{QJsonObject{{QStringLiteral("card"), card}}}}}));
        QTRY_COMPARE(rig.model.cards().items.size(), 1);

        const int lists = rig.service.requestCount(QStringLiteral("cards.list"));
        // The first event opens the Authenticator pane and calls onLocalClaimed. The same card
        // again is only logged as handled, and the count stays at 1. An unknown card makes the
        // model fetch the list and counts as a new claim, which gives 2. The log shortens the id
        // to its first eight characters, "card-123".
        QVERIFY(rig.pushEvent(QStringLiteral("local"),
                              {{QStringLiteral("card_id"), QStringLiteral("card-12345678-x")},
                               {QStringLiteral("via"), QStringLiteral("web")}}));
        QCOMPARE(rig.model.pane(), AppModel::Pane::authenticator);
        QCOMPARE(claimed, 1);
        QVERIFY(rig.pushEvent(QStringLiteral("local"),
                              {{QStringLiteral("card_id"), QStringLiteral("card-12345678-x")}}));
        QCOMPARE(claimed, 1);
        QVERIFY(uiLogText().contains(QStringLiteral("[cards] web sign-in card-123 already handled")));
        QVERIFY(rig.pushEvent(QStringLiteral("local"),
                              {{QStringLiteral("card_id"), QStringLiteral("card-unknown")}}));
        QVERIFY(rig.waitForRequests(QStringLiteral("cards.list"), lists + 1));
        QCOMPARE(claimed, 2);
    }

    void ikev2EventReachesTheDriverEvenInReviewMode() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        rig.model.setReviewMode(true);
        // The mode holds back what the model would send by itself, not its answer to an order of
        // the service. The report says "failed" and repeats attempt 4, which ties it to the order
        // it answers.
        QVERIFY(rig.service.pushEvent(
            QStringLiteral("ikev2"),
            {{QStringLiteral("attempt"), 4}, {QStringLiteral("action"), QStringLiteral("up")}}));
        const auto report = rig.service.waitForRequest(QStringLiteral("ikev2.report"));
        QVERIFY(report);
        QCOMPARE(report->params.value(QStringLiteral("state")).toString(), QStringLiteral("failed"));
        QCOMPARE(report->params.value(QStringLiteral("attempt")).toInteger(), 4);
    }

    void consentEventReachesTheGateEvenInReviewMode() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        rig.model.setReviewMode(true);
        // A question about consent must be answered in this mode too, since the service is waiting
        // for the reply. Once the reply is out, nothing is left waiting in the model.
        QVERIFY(rig.service.pushEvent(QStringLiteral("consent"),
                                      {{QStringLiteral("action"), QStringLiteral("ask")},
                                       {QStringLiteral("kind"), QStringLiteral("biometric")},
                                       {QStringLiteral("consent_id"), 9}}));
        const auto reply = rig.service.waitForRequest(QStringLiteral("consent.reply"));
        QVERIFY(reply);
        QVERIFY(rig.model.hasGate());
        QVERIFY(!rig.model.consentWaiting());
    }

    void unknownEventsAreOnlyLogged() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushState(snapshot(QStringLiteral("connected"), 1)));
        // Created after the snapshot, whose own signals would otherwise be counted. An event that
        // the model does not know must not make the views update.
        QSignalSpy published(&rig.model, &AppModel::changed);
        QVERIFY(
            rig.pushEvent(QStringLiteral("weather"), {{QStringLiteral("code"), QStringLiteral("SUNNY")}}));
        QVERIFY(uiLogText().contains(QStringLiteral("[rpc] event weather SUNNY")));
        QCOMPARE(published.count(), 0);
        QCOMPARE(rig.model.state(), QStringLiteral("connected"));
    }

    void formOfAManualNetwork() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushState(manualNetworkSnapshot()));
        // Two fields of different kinds: the text field comes filled in from the network's data,
        // while the password has to come from the user or from the keyring.
        const QJsonObject form{
            {QStringLiteral("form"),
             QJsonObject{{QStringLiteral("form_id"), 42},
                         {QStringLiteral("message"), QStringLiteral("Sign in")},
                         {QStringLiteral("fields"),
                          QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("username")},
                                                 {QStringLiteral("type"), QStringLiteral("text")}},
                                     QJsonObject{{QStringLiteral("name"), QStringLiteral("password")},
                                                 {QStringLiteral("type"), QStringLiteral("password")}}}}}}};

        // Nothing remembered: the form is shown once the keyring has said so.
        QVERIFY(rig.pushEvent(QStringLiteral("form"), form));
        // The form is not shown as soon as the event arrives, because the keyring is asked first
        // and answers later. Hence the wait, and hence no check right after the push.
        QTRY_VERIFY(rig.model.formAsk());
        QCOMPARE(rig.model.pane(), AppModel::Pane::login);
        QCOMPARE(rig.model.formAsk()->formID, 42);
        QCOMPARE(rig.model.formAsk()->values.value(QStringLiteral("username")), QStringLiteral("ada"));
        QCOMPARE(rig.model.paneTitle(), QStringLiteral("Lab VPN"));

        // The user answers and asks to remember the password.
        rig.model.setFormValue(QStringLiteral("password"), QStringLiteral("s3cret"));
        rig.model.setFormRemember(true);
        rig.model.submitForm();
        const auto reply = rig.service.waitForRequest(QStringLiteral("form.reply"));
        QVERIFY(reply);
        QCOMPARE(reply->params.value(QStringLiteral("values")).toObject(),
                 (QJsonObject{{QStringLiteral("username"), QStringLiteral("ada")},
                              {QStringLiteral("password"), QStringLiteral("s3cret")}}));
        // The password is stored under the id of the network, and apart from the reply to the
        // service. That is why it is awaited on its own.
        QTRY_COMPARE(rig.secrets.find(QStringLiteral("com.zk4.veyra.manual"), QStringLiteral("man-1")).secret,
                     std::optional<QString>(QStringLiteral("s3cret")));
        QTRY_VERIFY(!rig.model.formAsk());
        QCOMPARE(rig.model.pane(), AppModel::Pane::status);

        // Remembered now: the next form is answered without showing it.
        QVERIFY(rig.pushEvent(QStringLiteral("form"), form));
        // The second reply is sent without any call of submitForm. The form must not appear even
        // for a moment, and the log names the remembered password without quoting it.
        QVERIFY(rig.waitForRequests(QStringLiteral("form.reply"), 2));
        QVERIFY(!rig.model.formAsk());
        QVERIFY(uiLogText().contains(
            QStringLiteral("[rpc] \u2192 form.reply (remembered password, form not shown)")));
        QVERIFY(!uiLogText().contains(QStringLiteral("s3cret")));

        // A refused automatic answer shows the form with the service's reason.
        // Its text quotes the password: the log gets it without.
        rig.service.setReply(QStringLiteral("form.reply"),
                             ScriptedReply::withError(-32000, QStringLiteral("bad password s3cret"),
                                                      QStringLiteral("SVC-LOGIN-REJECTED")));
        QVERIFY(rig.pushEvent(QStringLiteral("form"), form));
        QTRY_VERIFY(rig.model.formAsk());
        QCOMPARE(rig.model.formAsk()->message,
                 QStringLiteral("SVC-LOGIN-REJECTED \u2014 bad password s3cret"));
        QVERIFY(uiLogText().contains(
            QStringLiteral("[rpc] \u2190 form.reply error SVC-LOGIN-REJECTED: bad password \u2026\n")));
        QVERIFY(!uiLogText().contains(QStringLiteral("s3cret")));
        QCOMPARE(rig.model.pane(), AppModel::Pane::login);
        QVERIFY(uiLogText().contains(QStringLiteral("[ui] pane login (credentials, reply failed)")));

        // Remember off forgets the stored password, even with the field filled in.
        rig.service.setReply(QStringLiteral("form.reply"), ScriptedReply::withResult(QJsonObject{}));
        rig.model.setFormRemember(false);
        rig.model.setFormValue(QStringLiteral("password"), QStringLiteral("typed"));
        rig.model.submitForm();
        QTRY_VERIFY(!rig.model.formAsk());
        QTRY_VERIFY(
            !rig.secrets.find(QStringLiteral("com.zk4.veyra.manual"), QStringLiteral("man-1")).secret);
    }

    void formOfANetworkThatIsNotManualIsDropped() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushState(snapshot(QStringLiteral("authenticating"), 1)));
        // Lines are counted before and after instead of being searched for, so an earlier "pane
        // login" in the log does no harm.
        const qsizetype shown = uiLogText().count(QStringLiteral("pane login"));
        QVERIFY(rig.pushEvent(QStringLiteral("form"),
                              {{QStringLiteral("form"), QJsonObject{{QStringLiteral("form_id"), 1}}}}));
        QVERIFY(!rig.model.formAsk());
        QCOMPARE(rig.model.pane(), AppModel::Pane::status);
        QCOMPARE(uiLogText().count(QStringLiteral("pane login")), shown);
    }

    void keyringFailuresAreLoggedWithoutTheSecret() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QJsonObject manual = snapshot(QStringLiteral("authenticating"), 1);
        manual.insert(QStringLiteral("networks"),
                      QJsonArray{QJsonObject{{QStringLiteral("profile_id"), QStringLiteral("man-2")},
                                             {QStringLiteral("source"), QStringLiteral("manual")}}});
        QVERIFY(rig.pushState(manual));
        // This form has no "form_id", and its password field is called "pw". The field must be
        // recognised by its type, and the form must still be shown.
        QVERIFY(rig.pushEvent(QStringLiteral("form"),
                              {{QStringLiteral("form"),
                                QJsonObject{{QStringLiteral("fields"),
                                             QJsonArray{QJsonObject{
                                                 {QStringLiteral("name"), QStringLiteral("pw")},
                                                 {QStringLiteral("type"), QStringLiteral("password")}}}}}}}));
        QTRY_VERIFY(rig.model.formAsk());
        // Set after the form has appeared, so looking up the password has already worked and just
        // storing it fails. The reply must go out all the same: a locked keyring costs the user
        // the convenience, not the sign-in.
        rig.secrets.failing = QStringLiteral("keyring locked");
        rig.model.setFormValue(QStringLiteral("pw"), QStringLiteral("hunter2"));
        rig.model.setFormRemember(true);
        rig.model.submitForm();
        QVERIFY(rig.waitForRequests(QStringLiteral("form.reply"), 1));
        QTRY_VERIFY(uiLogText().contains(
            QStringLiteral("keychain: storing the password of man-2 failed: keyring locked")));
        QVERIFY(!uiLogText().contains(QStringLiteral("hunter2")));
    }

    void untrustedServerOpensTheTrustQuestion() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QJsonObject manual = snapshot(QStringLiteral("disconnected"), 1);
        manual.insert(
            QStringLiteral("networks"),
            QJsonArray{QJsonObject{{QStringLiteral("profile_id"), QStringLiteral("man-3abcdefgh")},
                                   {QStringLiteral("source"), QStringLiteral("manual")},
                                   {QStringLiteral("display_name"), QStringLiteral("Lab")},
                                   {QStringLiteral("manual"),
                                    QJsonObject{{QStringLiteral("host"), QStringLiteral("vpn.lab")}}}}});
        QVERIFY(rig.pushState(manual));
        rig.serveStatus(manual); // the refresh after connect: stale
        // Repeated 32 times, the two characters make 64 hex digits, the length of a SHA-256
        // digest. A shorter one could not be trusted, see trustWithoutAWholeDigestIsNeverSent.
        const QString digest = QStringLiteral("ab").repeated(32);
        // Refuses the first connect only, so the second one, after the user has agreed, is not
        // refused again. The code makes the model probe the server and open the question with
        // "changed" set, instead of showing an error.
        rig.service.queueReply(QStringLiteral("connect"),
                               ScriptedReply::withError(-32000, QStringLiteral("changed"),
                                                        QStringLiteral("SVC-SERVER-CHANGED")));
        rig.service.setReply(QStringLiteral("networks.probe_manual"),
                             ScriptedReply::withResult(QJsonObject{{QStringLiteral("fingerprint"), digest}}));
        rig.model.connect();
        QTRY_VERIFY(rig.model.trustAsk());
        QCOMPARE(rig.model.pane(), AppModel::Pane::trust);
        QCOMPARE(rig.model.trustAsk()->host, QStringLiteral("vpn.lab"));
        QVERIFY(rig.model.trustAsk()->changed);
        QCOMPARE(rig.model.paneTitle(), QStringLiteral("Lab"));
        QVERIFY(uiLogText().contains(
            QStringLiteral("[rpc] \u2192 networks.probe_manual man-3abc (certificate changed)")));
        QCOMPARE(rig.service.requests(QStringLiteral("networks.probe_manual")).first().params,
                 (QJsonObject{{QStringLiteral("id"), QStringLiteral("man-3abcdefgh")}}));

        // Sends exactly the fingerprint the user was shown and does not probe again, so the
        // agreement covers that certificate and no other. The connect that was refused is then
        // repeated without another press.
        rig.model.trustServer();
        const auto trust = rig.service.waitForRequest(QStringLiteral("networks.trust_manual"));
        QVERIFY(trust);
        QCOMPARE(trust->params.value(QStringLiteral("fingerprint")).toString(), digest);
        QVERIFY(rig.waitForRequests(QStringLiteral("connect"), 2));
        QVERIFY(!rig.model.trustAsk());
        QCOMPARE(rig.model.pane(), AppModel::Pane::status);
    }

    void trustWithoutAWholeDigestIsNeverSent_data() {
        // A digest has to be 64 hex digits. The rows miss that by the least possible: one too few,
        // one too many, or the right length with a last character that is not hex. "g" is the
        // first letter after the hex ones, and ":" follows "9" in the character table.
        QTest::addColumn<QString>("fingerprint");
        QTest::newRow("empty") << QString();
        QTest::newRow("63 hex") << QStringLiteral("a").repeated(63);
        QTest::newRow("65 hex") << QStringLiteral("a").repeated(65);
        QTest::newRow("64 with a non-hex") << QStringLiteral("a").repeated(63) + QStringLiteral("g");
        QTest::newRow("64 with a colon") << QStringLiteral("a").repeated(63) + QStringLiteral(":");
    }

    void trustWithoutAWholeDigestIsNeverSent() {
        QFETCH(QString, fingerprint);
        ModelRig rig;
        QVERIFY(rig.startUp());
        QJsonObject manual = snapshot(QStringLiteral("disconnected"), 1);
        manual.insert(QStringLiteral("networks"),
                      QJsonArray{QJsonObject{{QStringLiteral("profile_id"), QStringLiteral("man-4")},
                                             {QStringLiteral("source"), QStringLiteral("manual")}}});
        QVERIFY(rig.pushState(manual));
        QJsonObject probe;
        // For the empty row the key is left out, so the probe succeeds but brings no fingerprint
        // at all.
        if (!fingerprint.isEmpty()) probe.insert(QStringLiteral("fingerprint"), fingerprint);
        rig.service.setReply(QStringLiteral("networks.probe_manual"), ScriptedReply::withResult(probe));
        rig.model.probeServer(false);
        QTRY_VERIFY(rig.model.trustAsk());
        QVERIFY(!rig.model.trustAsk()->canTrust());
        // Called although canTrust is already false: trustServer has to check for itself and not
        // rely on a disabled button. The question stays open, so the user sees that nothing was
        // agreed.
        rig.model.trustServer();
        QVERIFY(rig.fence());
        QCOMPARE(rig.service.requestCount(QStringLiteral("networks.trust_manual")), 0);
        QVERIFY(rig.model.trustAsk());
        QVERIFY(
            uiLogText().contains(QStringLiteral("trust refused: the fingerprint is not a SHA-256 digest")));
    }

    // --- history ---

    void historyIsLoadedAndParsed() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        // Three events make one entry. The first two join into a session from 07:00:00 to
        // 07:30:00.250, which is 1800 whole seconds; the failed one has no time and is left out.
        // historyEvents still returns all three as they came.
        const QJsonArray events{
            QJsonObject{{QStringLiteral("kind"), QStringLiteral("connected")},
                        {QStringLiteral("at"), QStringLiteral("2026-03-14T07:00:00Z")},
                        {QStringLiteral("profile_id"), QStringLiteral("prof-aaaa-1111")}},
            QJsonObject{{QStringLiteral("kind"), QStringLiteral("disconnected")},
                        {QStringLiteral("at"), QStringLiteral("2026-03-14T07:30:00.250Z")},
                        {QStringLiteral("profile_id"), QStringLiteral("prof-aaaa-1111")}},
            QJsonObject{{QStringLiteral("kind"), QStringLiteral("failed")},
                        {QStringLiteral("code"), QStringLiteral("SVC-X")}}};
        rig.service.setReply(QStringLiteral("history.get"),
                             ScriptedReply::withResult(QJsonObject{{QStringLiteral("events"), events}}));
        QVERIFY(rig.pushState(snapshot(QStringLiteral("disconnected"), 1)));
        const auto request = rig.service.waitForRequest(QStringLiteral("history.get"));
        QVERIFY(request);
        QCOMPARE(request->params,
                 (QJsonObject{{QStringLiteral("profile_id"), QStringLiteral("prof-aaaa-1111")}}));
        QTRY_COMPARE(rig.model.history().size(), 1);
        QCOMPARE(rig.model.historyEvents(), events);
        const HistoryItem &session = rig.model.history().first();
        QCOMPARE(session.kind, QStringLiteral("connected"));
        QCOMPARE(session.durationS, std::optional<qint64>(1800));
        QCOMPARE(rig.model.historyForProfile().size(), 1);

        // A reply of another shape keeps the old history.
        rig.service.setReply(QStringLiteral("history.get"),
                             ScriptedReply::withResult(QJsonObject{{QStringLiteral("events"), 5}}));
        rig.model.loadHistory();
        QVERIFY(rig.waitForRequests(QStringLiteral("history.get"), 2));
        QVERIFY(rig.fence());
        QCOMPARE(rig.model.history().size(), 1);
    }

    void onlyTheLatestHistoryRequestIsApplied() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        // Both lists have one entry with the same time, so just the profile can tell which of them
        // is shown.
        auto eventsOf = [](const QString &profile) {
            return QJsonObject{
                {QStringLiteral("events"),
                 QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("failed")},
                                        {QStringLiteral("at"), QStringLiteral("2026-03-14T07:00:00Z")},
                                        {QStringLiteral("profile_id"), profile}}}}};
        };
        // Queued replies are used in order. The first request gets "old" after 300 ms and the
        // second gets "new" at once, so the replies arrive in the reverse order of the requests
        // and "old" reaches a list that already shows "new".
        rig.service.queueReply(QStringLiteral("history.get"),
                               ScriptedReply::withResult(eventsOf(QStringLiteral("old"))).delayed(300ms));
        rig.service.queueReply(QStringLiteral("history.get"),
                               ScriptedReply::withResult(eventsOf(QStringLiteral("new"))));
        rig.model.loadHistory();
        rig.model.loadHistory();
        QVERIFY(rig.waitForRequests(QStringLiteral("history.get"), 2));
        QTRY_COMPARE(rig.model.history().size(), 1);
        // The fence's answer comes after the old one's, which the double holds back 300 ms.
        rig.service.setReply(QStringLiteral("test.fence"),
                             ScriptedReply::withResult(QJsonObject()).delayed(400ms));
        QVERIFY(rig.fence());
        QCOMPARE(rig.model.history().first().profile, QStringLiteral("new"));
    }
};

// Supplies the main function. The moc include after it is needed because the class with Q_OBJECT
// is defined in a source file and not in a header.
ZK4_TEST_GUILESS_MAIN(tst_AppModelService)
#include "tst_app_model_service.moc"
