/*
 * Drives an AppModel from pane to pane and checks three results together: the pane it ends on,
 * what it publishes and logs, and which requests reach the service double. A test builds a fresh
 * PanelRig, brings the service up with a snapshot where it needs one, and puts the model into a
 * starting state. Counts and log length are taken after that and before the call under test, so
 * the traffic of the set-up is not mistaken for its effect. Requests travel through the event
 * loop, so they are waited for or fenced before they are compared.
 */
#include "approvals/cards_model.h"
#include "doubles/test_home.h"
#include "panel_rig.h"

using Pane = AppModel::Pane;
// Lets Pane travel in a QVariant, as the Pane column of the goBack table needs. The macro has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(AppModel::Pane)

namespace {

// Sets just the kind and the network; a test that needs more, such as a server, adds it to its own
// copy.
HistoryItem record() {
    HistoryItem item;
    item.kind = QStringLiteral("connected");
    item.network = QStringLiteral("Acme");
    return item;
}

// The body of a "form" event asking for credentials. Only the password field states a type; the
// username leaves it out.
QJsonObject passwordForm() {
    return QJsonObject{
        {QStringLiteral("kind"), QStringLiteral("credentials")},
        {QStringLiteral("form"),
         QJsonObject{{QStringLiteral("form_id"), 7},
                     {QStringLiteral("fields"),
                      QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("username")}},
                                 QJsonObject{{QStringLiteral("name"), QStringLiteral("password")},
                                             {QStringLiteral("type"), QStringLiteral("password")}}}}}}};
}

} // namespace

class tst_PaneNavigation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void goBack_data();
    void goBack();
    void backFromRecordKeepsThePick();
    void openManualTwiceStartsAFreshDraft();
    void openAuthenticatorWithServiceDown();
    void openAuthenticatorWithServiceUpRefreshes();
    void cancelLoginOutsideTheLoginPaneStillDisconnects();
    void showsEmbeddedSignIn_data();
    void showsEmbeddedSignIn();
};

// The setup text of each row picks a branch in goBack() by exact match or, for "enroll", by
// prefix. A misspelt one would fall through every branch and test the rig's initial pane instead.
void tst_PaneNavigation::goBack_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<Pane>("expected");
    QTest::addColumn<QString>("line"); // the one new "ui" line; empty: no line at all
    // Counted from rig.countPublishes(), which runs just before goBack().
    QTest::addColumn<int>("publishes");
    QTest::addColumn<bool>("disconnects");

    // The only row without a publish: with no networks the model stays on enrolment.
    QTest::newRow("first enrolment has nothing to go back to")
        << "first enrolment" << Pane::enroll << "" << 0 << false;
    QTest::newRow("enrolment with a network")
        << "enroll with network" << Pane::status << "pane status" << 1 << false;
    QTest::newRow("enrolment without the service")
        << "enroll down" << Pane::status << "pane status" << 1 << false;
    // A record goes back to the pane handed to openHistoryItem(), and no pane line is logged for
    // it.
    QTest::newRow("record opened from status") << "record from status" << Pane::status << "" << 1 << false;
    QTest::newRow("record opened from the list")
        << "record from history" << Pane::history << "" << 1 << false;
    // The same manual pane has two ways back: to enrolment after openManual(), to status after
    // editManualNetwork().
    QTest::newRow("manual while adding") << "manual adding" << Pane::enroll << "pane enroll" << 1 << false;
    QTest::newRow("manual while editing") << "manual editing" << Pane::status << "pane status" << 1 << false;
    QTest::newRow("trust declines, sends nothing")
        << "trust" << Pane::status << "trust declined" << 1 << false;
    // This row and the next are the ones that disconnect. They differ in whether a form is
    // waiting: with one, its cancelling is logged.
    QTest::newRow("login with a form cancels it")
        << "login form" << Pane::status << "form cancelled" << 1 << true;
    QTest::newRow("login page cancels the sign-in") << "login page" << Pane::status << "" << 1 << true;
    QTest::newRow("history list") << "history" << Pane::status << "pane status" << 1 << false;
    QTest::newRow("edit network") << "edit network" << Pane::status << "pane status" << 1 << false;
    QTest::newRow("authenticator") << "authenticator" << Pane::status << "pane status" << 1 << false;
    QTest::newRow("settings") << "settings" << Pane::status << "pane status" << 1 << false;
    // No branch in goBack() matches this setup, so the model stays where the snapshot put it.
    // Going back still publishes and logs although the pane does not change.
    QTest::newRow("status stays, logged") << "status" << Pane::status << "pane status" << 1 << false;
}

void tst_PaneNavigation::goBack() {
    QFETCH(QString, setup);
    QFETCH(Pane, expected);
    QFETCH(QString, line);
    QFETCH(int, publishes);
    QFETCH(bool, disconnects);

    PanelRig rig;
    AppModel &model = rig.model;
    // In this one row the service never comes up, so the fences and the request counts are
    // skipped.
    const bool down = setup == QLatin1String("enroll down");
    const QJsonArray networks = setup == QLatin1String("first enrolment") ? QJsonArray()
                                : setup == QLatin1String("login form") ? oneNetwork(QStringLiteral("manual"))
                                                                       : oneNetwork();
    if (!down) QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, networks)));

    if (setup == QLatin1String("first enrolment")) {
        QCOMPARE(model.pane(), Pane::enroll); // the status application took it there
    } else if (setup.startsWith(QLatin1String("enroll"))) {
        // Catches both "enroll with network" and "enroll down"; "first enrolment" starts
        // differently and was handled above.
        model.setPane(Pane::enroll);
    } else if (setup == QLatin1String("record from status")) {
        model.openHistoryItem(record(), Pane::status);
    } else if (setup == QLatin1String("record from history")) {
        model.openHistoryItem(record(), Pane::history);
    } else if (setup == QLatin1String("manual adding")) {
        model.openManual();
    } else if (setup == QLatin1String("manual editing")) {
        model.editManualNetwork(
            networkRecord(QStringLiteral("m-1"), QStringLiteral("Lab"), true, QStringLiteral("manual")));
    } else if (setup == QLatin1String("trust")) {
        // Hands the model a probe's reply directly, so no probe has to run. The pane check makes
        // sure that the question is open before goBack() declines it.
        model.probeReply(
            QJsonValue(QJsonObject{{QStringLiteral("fingerprint"), QString(64, QLatin1Char('a'))}}),
            AppModel::TrustAsk{
                QStringLiteral("m-1"), QStringLiteral("Lab"), QStringLiteral("vpn.lab"), {}, false});
        QCOMPARE(model.pane(), Pane::trust);
    } else if (setup == QLatin1String("login form")) {
        model.handleEvent(QStringLiteral("form"), passwordForm());
        // Runs the event loop until the form is there; going back earlier would test a login pane
        // without a form.
        QTRY_VERIFY(model.formAsk());
        QCOMPARE(model.pane(), Pane::login);
    } else if (setup == QLatin1String("login page")) {
        model.setPane(Pane::login);
    } else if (setup == QLatin1String("history")) {
        model.setPane(Pane::history);
    } else if (setup == QLatin1String("edit network")) {
        model.setPane(Pane::editNetwork);
    } else if (setup == QLatin1String("authenticator")) {
        model.setPane(Pane::authenticator);
    } else if (setup == QLatin1String("settings")) {
        model.setPane(Pane::settings);
    }
    // Fences off the set-up's requests before they are counted below.
    if (!down) QVERIFY(rig.fence());

    const QString before = uiLogText();
    const int disconnectsBefore = rig.service.requestCount(QStringLiteral("disconnect"));
    const int requestsBefore = int(rig.service.requests().size());
    rig.countPublishes();

    model.goBack();

    QCOMPARE(model.pane(), expected);
    QCOMPARE(rig.publishes, publishes);
    // The log only grows here, so what follows the old length is what goBack() added.
    const QString added = uiLogText().mid(before.size());
    const QStringList uiLines = [&added] {
        QStringList lines;
        for (const QString &l : added.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (l.contains(QLatin1String("[ui] "))) lines << l.section(QStringLiteral("[ui] "), 1);
        return lines;
    }();
    // An empty expectation rules out pane lines only. Otherwise the first new ui line has to
    // match; value(0) yields an empty string when there is none, so the comparison fails without
    // an index out of range.
    if (line.isEmpty())
        QVERIFY2(!uiLines.join(QLatin1Char('|')).contains(QLatin1String("pane ")), qPrintable(added));
    else
        QCOMPARE(uiLines.value(0), line);

    if (down) return;
    QVERIFY(rig.fence());
    if (disconnects) {
        // Exactly one more, so a disconnect sent twice fails as well.
        QCOMPARE(rig.service.requestCount(QStringLiteral("disconnect")), disconnectsBefore + 1);
        QCOMPARE(
            rig.service.requests(QStringLiteral("disconnect")).last().params.value(QStringLiteral("reason")),
            QJsonValue(QStringLiteral("user")));
    } else {
        // Only the fence went out.
        QCOMPARE(int(rig.service.requests().size()), requestsBefore + 1);
    }
    // Leaving the pane is not enough: the pending question, form or sign-in must be gone too.
    if (setup == QLatin1String("trust")) QVERIFY(!model.trustAsk());
    if (setup == QLatin1String("login form")) QVERIFY(!model.formAsk());
    if (setup == QLatin1String("login page")) QVERIFY(!model.loginReady());
}

// Going back from a record leaves the picked item set; only the pane changes. The server is filled
// in so that the comparison has a value to recognise.
void tst_PaneNavigation::backFromRecordKeepsThePick() {
    PanelRig rig;
    HistoryItem item = record();
    item.server = QStringLiteral("gw.acme");
    rig.model.openHistoryItem(item, Pane::status);
    QCOMPARE(rig.model.recordFrom(), Pane::status);
    rig.model.goBack();
    // QVERIFY returns from the test when the pick is empty, so the dereference below is not
    // reached.
    QVERIFY(rig.model.historyPick());
    QCOMPARE(rig.model.historyPick()->server, item.server);
}

void tst_PaneNavigation::openManualTwiceStartsAFreshDraft() {
    PanelRig rig;
    // Starts from an edit, so that the draft holds values which openManual() has to clear.
    rig.model.editManualNetwork(
        networkRecord(QStringLiteral("m-1"), QStringLiteral("Lab"), true, QStringLiteral("manual")));
    QCOMPARE(rig.model.manual().name, QStringLiteral("Lab"));
    rig.model.openManual();
    rig.model.openManual();
    QCOMPARE(rig.model.manual(), AppModel::ManualDraft());
    // Equality with a default draft would hold whatever the defaults were; these two lines pin
    // them.
    QCOMPARE(rig.model.manual().proto, QStringLiteral("ssl"));
    QCOMPARE(rig.model.manual().auth, QStringLiteral("password"));
    QVERIFY(rig.model.manualEditID().isEmpty());
    QVERIFY(rig.model.manualError().isEmpty());
    QCOMPARE(rig.model.pane(), Pane::manual);
}

// The pane opens and its timer starts even without a service, all in a single publish.
void tst_PaneNavigation::openAuthenticatorWithServiceDown() {
    PanelRig rig;
    rig.countPublishes();
    QVERIFY(!rig.model.cardsTimerRunning());
    rig.model.openAuthenticator();
    QCOMPARE(rig.model.pane(), Pane::authenticator);
    QVERIFY(rig.model.cardsTimerRunning());
    QCOMPARE(rig.publishes, 1);
    QVERIFY(uiLogText().endsWith(QStringLiteral("[ui] pane authenticator\n")));
}

void tst_PaneNavigation::openAuthenticatorWithServiceUpRefreshes() {
    PanelRig rig;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    // Bringing the service up may already have sent these requests, so the test waits for one more
    // than the count so far.
    const int keys = rig.service.requestCount(QStringLiteral("approval_key.status"));
    const int lists = rig.service.requestCount(QStringLiteral("cards.list"));
    rig.model.openAuthenticator();
    QVERIFY(rig.service.waitForRequest(QStringLiteral("approval_key.status"), keys + 1));
    const std::optional<ReceivedRequest> list =
        rig.service.waitForRequest(QStringLiteral("cards.list"), lists + 1);
    QVERIFY(list);
    QCOMPARE(list->params.value(QStringLiteral("refresh")), QJsonValue(true));
}

// The login can be cancelled from another pane: the pane stays as it is, yet the service is told
// to disconnect.
void tst_PaneNavigation::cancelLoginOutsideTheLoginPaneStillDisconnects() {
    PanelRig rig;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("authenticating"), 1, oneNetwork())));
    rig.model.setPane(Pane::history);
    rig.countPublishes();
    rig.model.cancelLogin();
    QCOMPARE(rig.model.pane(), Pane::history);
    QCOMPARE(rig.publishes, 1);
    QVERIFY(rig.service.waitForRequest(QStringLiteral("disconnect")));
}

void tst_PaneNavigation::showsEmbeddedSignIn_data() {
    QTest::addColumn<QString>("surface"); // the snapshot's login_surface
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("expected");
    // Surface and state are both right here, which leaves the page not shown yet as the reason for
    // false.
    QTest::newRow("embedded, authenticating") << "embedded"
                                              << "authenticating" << false; // page not shown yet
    QTest::newRow("system surface") << "system"
                                    << "authenticating" << false;
    QTest::newRow("not signing in") << "embedded"
                                    << "connecting" << false;
}

void tst_PaneNavigation::showsEmbeddedSignIn() {
    // Every row lacks at least one condition: in particular the page has not been shown once, which no
    // snapshot can change.
    QFETCH(QString, surface);
    QFETCH(QString, state);
    QFETCH(bool, expected);
    PanelRig rig;
    QJsonObject snap = snapshotWith(state, 1, oneNetwork());
    snap.insert(QStringLiteral("login_surface"), surface);
    // Every row carries a login address, so a missing one cannot be what makes the answer false.
    snap.insert(QStringLiteral("login_url"), QStringLiteral("https://idp.acme/login"));
    QVERIFY(rig.up(snap));
    QCOMPARE(rig.model.showsEmbeddedSignIn(), expected);
}

// The moc output is included after this line because the Q_OBJECT class is declared in this .cpp.
ZK4_TEST_GUILESS_MAIN(tst_PaneNavigation)
#include "tst_pane_navigation.moc"
