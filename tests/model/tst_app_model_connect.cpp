// The model's connect and network-management rules on the service double: what connect sends and when
// it sends nothing, the double-press guard, which networks may be removed, how connect failures are
// told, and the links of the status cards.

#include "doubles/test_home.h"
#include "model/status_snapshot.h"
#include "model_rig.h"
#include "tunnel/ikev2_driver.h"

namespace {

// Makes "nothing was sent" testable: requests travel in order over one link, so once this one has
// arrived, whatever the model sent before it is in the double's record. The number is taken before
// the call; with two fences recorded it waits for the third, and an older one cannot satisfy it. A
// failed QVERIFY here only leaves this helper: the test is marked failed but its next lines still
// run.
void fence(ModelRig &rig) {
    const int number = rig.service.requestCount(QStringLiteral("test.fence")) + 1;
    rig.model.rpc().call(QStringLiteral("test.fence"));
    QVERIFY(rig.service.waitForRequest(QStringLiteral("test.fence"), number));
}

// Remembers how long the UI log was when the object was made and returns what was added since.
// Create it right before the step under test, after any set-up whose log lines must not count.
class LogSince {
public:
    // The file is read anew on each call, so one object can be asked again after further steps.
    [[nodiscard]] QString text() const { return uiLogText().mid(m_from); }

private:
    qsizetype m_from = uiLogText().size();
};

// Replaces the network list as a whole, so Acme is gone unless the caller lists it. The top-level
// profile_id still says prof-aaaa-1111.
QJsonObject withNetworks(const QString &state, qint64 seq, const QJsonArray &networks) {
    QJsonObject snap = snapshot(state, seq);
    snap.insert(QStringLiteral("networks"), networks);
    return snap;
}

// Brings the model to the given snapshot. The snapshot is served before the start, so a "status"
// request at start-up or later gets it and not the rig's idle one. It is then pushed as an event
// too, because pushState() returns only when the model has handled it.
[[nodiscard]] bool up(ModelRig &rig, const QJsonObject &snap) {
    rig.serveStatus(snap);
    if (!rig.startUp()) return false;
    return rig.pushState(snap);
}

} // namespace

// Each test builds its own rig, so model, double and fake clock start afresh. Two rigs must not
// overlap: the clock is installed globally, and the destructor of either would remove it.
class tst_AppModelConnect : public QObject {
    Q_OBJECT
private:
    // A member, because the string table is read from this folder and QTemporaryDir deletes it
    // when destroyed.
    QTemporaryDir m_strings;

private Q_SLOTS:
    void initTestCase() {
        // The one key whose text a test compares: detailsOpenTheRunningSession() expects it as the
        // network's name.
        installTestStrings(m_strings,
                           {{QStringLiteral("label.your_org"), QStringLiteral("your organisation")}});
    }

    // The second click comes afterMs after the first. The limit itself is accepted: 499 ms is
    // refused, 500 ms is not. The limit applies only when the title changed between the clicks, so
    // "Connect" twice within 100 ms passes.
    void mainClickGuard_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("another title 0.3 s later: the second half of a double click")
            << "Connect"
            << "Cancel" << 300 << false;
        QTest::newRow("another title just under 0.5 s") << "Connect"
                                                        << "Cancel" << 499 << false;
        QTest::newRow("another title at 0.5 s") << "Connect"
                                                << "Cancel" << 500 << true;
        QTest::newRow("the same title is never refused") << "Connect"
                                                         << "Connect" << 100 << true;
        // A second reading 2 seconds before the first gives a difference of -2000 ms, which is
        // below 500 and so refused like a quick click.
        QTest::newRow("an earlier reading counts as too soon") << "Connect"
                                                               << "Cancel" << -2000 << false;
    }

    void mainClickGuard() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, afterMs);
        QFETCH(bool, accepted);
        ModelRig rig;
        const LogSince log;
        // The clock is read once and not moved; the times of both clicks are passed as arguments.
        const MonotonicTime start = rig.clock.monotonic();
        QVERIFY2(rig.model.acceptMainClick(first, start), "the first click after start is always accepted");
        QCOMPARE(rig.model.acceptMainClick(second, start.addMSecs(afterMs)), accepted);
        // A refused click leaves no trace in the guard. In the 300 ms row the title stays
        // "Connect" and the time stays at the first click, so further refused clicks do not push
        // the end of the half second back.
        QCOMPARE(rig.model.mainClickTitle(), accepted ? second : first);
        QCOMPARE(rig.model.mainClickAt(), std::optional(accepted ? start.addMSecs(afterMs) : start));
        const QString line = QStringLiteral("[ui] main button '") + second +
                             QStringLiteral("' ignored: pressed ") + QString::number(afterMs) +
                             QStringLiteral(" ms after the click on '") + first +
                             QStringLiteral("' (a double click)");
        // The line is expected for refused clicks only, with both titles and the exact distance,
        // for example "pressed 300 ms after the click on 'Connect'".
        QCOMPARE(log.text().contains(line), !accepted);
    }

    // Each row starts from a snapshot of an idle, enrolled device and spoils one condition, so a
    // row that sends a request points to the rule that failed.
    void connectSendsNothingUnlessItMayConnect_data() {
        QTest::addColumn<QJsonObject>("snap");
        QTest::addColumn<bool>("serviceDown");
        QJsonObject removed = snapshot(QStringLiteral("disconnected"), 1);
        QJsonObject acme = removed.value(QStringLiteral("networks")).toArray().first().toObject();
        // The object taken from the array is a copy, so the changed one has to be put back into
        // the snapshot below.
        acme.insert(QStringLiteral("removed"), true);
        removed.insert(QStringLiteral("networks"), QJsonArray{acme});
        QJsonObject notEnrolled = snapshot(QStringLiteral("disconnected"), 1);
        notEnrolled.insert(QStringLiteral("device"), QJsonObject{{QStringLiteral("enrolled"), false}});
        QJsonObject noReader = snapshot(QStringLiteral("disconnected"), 1);
        noReader.insert(QStringLiteral("biometric_policy"), QStringLiteral("on"));
        noReader.insert(QStringLiteral("biometric_reader"), QStringLiteral("unavailable"));
        QTest::newRow("already connecting") << snapshot(QStringLiteral("connecting"), 1) << false;
        QTest::newRow("service down") << snapshot(QStringLiteral("disconnected"), 1) << true;
        QTest::newRow("network removed by its organisation") << removed << false;
        QTest::newRow("nothing to connect to") << notEnrolled << false;
        QTest::newRow("fingerprint required, no reader") << noReader << false;
    }

    void connectSendsNothingUnlessItMayConnect() {
        QFETCH(QJsonObject, snap);
        QFETCH(bool, serviceDown);
        ModelRig rig;
        QVERIFY(up(rig, snap));
        if (serviceDown) {
            // Listening stops before the connections are dropped; otherwise the client could
            // reconnect before the model has noticed the loss.
            rig.service.stopListening();
            rig.service.dropConnections();
            QTRY_VERIFY(!rig.model.serviceOk());
            rig.service.listen();
        }
        // Made only now, so that log lines about start-up and the lost link do not count in the
        // check below.
        const LogSince log;
        rig.model.connect();
        // Without the fence a count of 0 could just mean that the request is still on its way. It
        // needs a working link, so the row with the service down goes without it.
        if (!serviceDown) fence(rig);
        QCOMPARE(rig.service.requestCount(QStringLiteral("connect")), 0);
        // Searches for the bare word, so a new log line that merely contains "disconnected" would
        // fail this too.
        QVERIFY(!log.text().contains(QStringLiteral("connect")));
    }

    // connect() looks at the error of the previous attempt before clearing it: a code of
    // SVC-LOGIN-REJECTED is kept as loginRefused(), while lastError() is emptied for the new
    // attempt.
    void connectRemembersARefusedSignIn() {
        ModelRig rig;
        QJsonObject refused = snapshot(QStringLiteral("disconnected"), 1);
        refused.insert(QStringLiteral("last_error"),
                       QJsonObject{{QStringLiteral("code"), QStringLiteral("SVC-LOGIN-REJECTED")},
                                   {QStringLiteral("text"), QStringLiteral("bad password")}});
        QVERIFY(up(rig, refused));
        rig.model.connect();
        QVERIFY(rig.model.loginRefused());
        QVERIFY(rig.model.lastError().isEmpty());
        // Exact equality works because nothing in this test moves the fake clock.
        QCOMPARE(rig.model.attemptPressed(), rig.clock.now());
        const std::optional<ReceivedRequest> sent = rig.service.waitForRequest(QStringLiteral("connect"));
        QVERIFY(sent);
        // The whole parameter object is compared, so an added key fails as well as a changed one.
        QCOMPARE(sent->params, (QJsonObject{{QStringLiteral("profile_id"), QString()},
                                            {QStringLiteral("reason"), QStringLiteral("user")}}));
        // The next attempt follows one that was not refused at sign-in.
        rig.model.connect();
        // The flag is worked out anew on each press. The first press cleared the error, so the
        // second finds no refusal.
        QVERIFY(!rig.model.loginRefused());
    }

    // In these rows either refresh or probe is set, not both: the two trust codes lead to a probe
    // of the server, and the other replies to one new "status" request.
    void connectReplies_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<bool>("refresh");
        QTest::addColumn<bool>("probe");
        QTest::newRow("a failure") << "SVC-TUNNEL-FAILED"
                                   << "SVC-TUNNEL-FAILED \u2014 nope" << true << false;
        // When the service gives no code, SVC-ERROR takes its place in front of the message.
        QTest::newRow("a failure without a code") << ""
                                                  << "SVC-ERROR \u2014 nope" << true << false;
        QTest::newRow("cancelled at sign-in: no error") << "SVC-LOGIN-CANCELLED"
                                                        << "" << true << false;
        QTest::newRow("untrusted server: the trust question") << "SVC-SERVER-UNTRUSTED"
                                                              << "" << false << true;
        QTest::newRow("changed certificate: the trust question") << "SVC-SERVER-CHANGED"
                                                                 << "" << false << true;
    }

    void connectReplies() {
        QFETCH(QString, code);
        QFETCH(QString, lastError);
        QFETCH(bool, refresh);
        QFETCH(bool, probe);
        ModelRig rig;
        QVERIFY(up(rig, snapshot(QStringLiteral("disconnected"), 1)));
        // The reply is scripted before the press, so that it is in place when the request arrives.
        // Its message "nope" is what the expected texts end with after the code and the dash.
        rig.service.setReply(QStringLiteral("connect"),
                             ScriptedReply::withError(-32000, QStringLiteral("nope"),
                                                      code.isEmpty() ? std::nullopt : std::optional(code)));
        // Counted after start-up, which may have asked for the status itself; the checks below
        // only look at what connect() adds.
        const int statuses = rig.service.requestCount(QStringLiteral("status"));
        rig.model.connect();
        QVERIFY(rig.service.waitForRequest(QStringLiteral("connect")));
        // The follow-up request is sent when the model handles the reply, which is later than the
        // arrival of "connect". Waiting for it first keeps the fence from overtaking it.
        if (probe) QVERIFY(rig.service.waitForRequest(QStringLiteral("networks.probe_manual")));
        if (refresh) QVERIFY(rig.service.waitForRequest(QStringLiteral("status"), statuses + 1));
        fence(rig);
        // Exact, not "at least": with 1 status request before the press, a refresh row must end at
        // 2 and a probe row at 1. The fence has let any surplus request arrive.
        QCOMPARE(rig.service.requestCount(QStringLiteral("status")), statuses + (refresh ? 1 : 0));
        QCOMPARE(rig.model.lastError(), lastError);
        // The probe names the network by its profile id, the one in the snapshot that up() gave
        // the model.
        if (probe)
            QCOMPARE(rig.service.requests(QStringLiteral("networks.probe_manual")).first().params,
                     (QJsonObject{{QStringLiteral("id"), QStringLiteral("prof-aaaa-1111")}}));
    }

    // The snapshot's own network is prof-aaaa-1111. It may not be removed while connected or
    // connecting, but may be while disconnected; another id may be removed even during a
    // connection.
    void canRemoveNetwork_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QJsonValue>("id");
        QTest::addColumn<bool>("removable");
        QTest::newRow("another network while connected")
            << "connected" << QJsonValue(QStringLiteral("prof-bbbb-2222")) << true;
        QTest::newRow("the network in use")
            << "connected" << QJsonValue(QStringLiteral("prof-aaaa-1111")) << false;
        QTest::newRow("the network being connected")
            << "connecting" << QJsonValue(QStringLiteral("prof-aaaa-1111")) << false;
        QTest::newRow("any network while disconnected")
            << "disconnected" << QJsonValue(QStringLiteral("prof-aaaa-1111")) << true;
        QTest::newRow("no id while disconnected: two absent ids are equal")
            << "disconnected" << QJsonValue() << false;
        QTest::newRow("no id while connected") << "connected" << QJsonValue() << true;
    }

    void canRemoveNetwork() {
        QFETCH(QString, state);
        QFETCH(QJsonValue, id);
        QFETCH(bool, removable);
        ModelRig rig;
        QVERIFY(up(rig, snapshot(state, 1)));
        // The record is built by hand and named Beta, while the network in use is Acme. A match
        // between the two can thus come from the profile id alone.
        NetworkRecord network{{QStringLiteral("org_name"), QStringLiteral("Beta")}};
        if (!id.isUndefined()) network.insert(QStringLiteral("profile_id"), id);
        QCOMPARE(rig.model.canRemoveNetwork(network), removable);
    }

    void editRowOpensTheManualPaneForAManualNetwork() {
        ModelRig rig;
        QJsonObject lab{{QStringLiteral("profile_id"), QStringLiteral("man-1")},
                        {QStringLiteral("source"), QStringLiteral("manual")},
                        {QStringLiteral("display_name"), QStringLiteral("Home lab")},
                        {QStringLiteral("user"), QStringLiteral("sam")},
                        {QStringLiteral("selected"), true},
                        {QStringLiteral("manual"),
                         QJsonObject{{QStringLiteral("host"), QStringLiteral("vpn.lab.example")},
                                     {QStringLiteral("port"), 4443},
                                     {QStringLiteral("protocol"), QStringLiteral("ikev2")},
                                     {QStringLiteral("auth"), QStringLiteral("psk")}}}};
        QVERIFY(up(rig, withNetworks(QStringLiteral("disconnected"), 1, QJsonArray{lab})));
        const LogSince log;
        // No network is passed in. The snapshot holds a single one, selected and with source
        // "manual", and that source leads to the manual pane.
        rig.model.openEditNetwork();
        QCOMPARE(rig.model.pane(), AppModel::Pane::manual);
        QCOMPARE(rig.model.manualEditID(), QStringLiteral("man-1"));
        // Starts from a default draft, so the fields not set below must still have their defaults
        // in the model. The values come from two levels: name and user from the network itself,
        // host, port, protocol and auth from its "manual" object. The port changes from the number
        // 4443 to the text "4443".
        AppModel::ManualDraft expected;
        expected.name = QStringLiteral("Home lab");
        expected.host = QStringLiteral("vpn.lab.example");
        expected.port = QStringLiteral("4443");
        expected.proto = QStringLiteral("ikev2");
        expected.username = QStringLiteral("sam");
        expected.auth = QStringLiteral("psk");
        expected.keepsSecret = QStringLiteral("psk");
        QCOMPARE(rig.model.manual(), expected);
        QVERIFY(log.text().contains(QStringLiteral("[ui] pane manual edit")));
        // editTarget() stays empty, since a manual network is edited through the draft and
        // manualEditID().
        QVERIFY(!rig.model.editTarget());
    }

    void detailsOpenTheRunningSession() {
        ModelRig rig;
        QJsonObject live = snapshot(QStringLiteral("connected"), 1);
        live.insert(QStringLiteral("server_host"), QStringLiteral("gw.acme.example"));
        live.insert(QStringLiteral("server_protocol"), QStringLiteral("ocserv"));
        live.insert(QStringLiteral("posture"),
                    QJsonObject{{QStringLiteral("decision"), QStringLiteral("warn")}});
        live.insert(QStringLiteral("tunnel"),
                    QJsonObject{{QStringLiteral("since"), QStringLiteral("2026-03-14T08:30:00Z")},
                                {QStringLiteral("dtls"), true}});
        QVERIFY(up(rig, live));
        // Taken before the pane opens, so that a history request from start-up cannot satisfy the
        // wait at the end.
        const int histories = rig.service.requestCount(QStringLiteral("history.get"));
        rig.model.openLiveSession();
        QCOMPARE(rig.model.pane(), AppModel::Pane::historyItem);
        QCOMPARE(rig.model.recordFrom(), AppModel::Pane::status);
        // A reference into the model's pick, which has to hold a value here; the values below are
        // read through it.
        const HistoryItem &item = *rig.model.historyPick();
        QVERIFY(item.ongoing);
        QCOMPARE(item.kind, QStringLiteral("connected"));
        // The start comes from the tunnel's "since" and is compared as UTC, so the result does not
        // depend on the machine's time zone.
        QCOMPARE(item.at, QDateTime(QDate(2026, 3, 14), QTime(8, 30), Qt::UTC));
        // The installed string is expected here, not the org_name "Acme" from the snapshot.
        QCOMPARE(item.network, QStringLiteral("your organisation"));
        QCOMPARE(item.server, QStringLiteral("gw.acme.example"));
        QCOMPARE(item.transport, QStringLiteral("DTLS"));
        QCOMPARE(item.posture, QStringLiteral("warn"));
        // Opening the live session also asks the service for the history again.
        QVERIFY(rig.service.waitForRequest(QStringLiteral("history.get"), histories + 1));
    }

    // Three conditions meet here: a session over ikev2, traffic known to be unmeasured, and review
    // mode off. An unset "measured" is not the same as false and gives no warning.
    void unmeasuredHandOffTraffic() {
        ModelRig rig;
        QJsonObject live = snapshot(QStringLiteral("connected"), 1);
        live.insert(QStringLiteral("server_protocol"), QStringLiteral("ikev2"));
        QVERIFY(up(rig, live));
        QVERIFY2(!rig.model.ikev2TrafficUnmeasured(), "not yet known counts as measured");
        // Set directly on the model's state, as no driver runs in the rig to report it.
        rig.model.ikev2().measured = false;
        QVERIFY(rig.model.ikev2TrafficUnmeasured());
        // Review mode hides the notice although the session and the measured flag are unchanged.
        rig.model.setReviewMode(true);
        QVERIFY(!rig.model.ikev2TrafficUnmeasured());
    }
};

ZK4_TEST_GUILESS_MAIN(tst_AppModelConnect)
#include "tst_app_model_connect.moc"
