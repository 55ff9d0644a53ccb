// Enrolment on the service double: the input (typed, pasted, from a file, from an invitation link),
// the start with its three roads (invitation, exported network, a link used before), the confirm stage
// and its disconnect-first road, the already-enrolled branch and the failures.

#include "doubles/fake_file_dialogs.h"
#include "doubles/test_files.h"
#include "doubles/test_home.h"
#include "model_rig.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// The typed, pasted and file tests share this value, so the uri sent, the text in the field and
// the key in usedEnrolLinks() can be compared with the same string.
const QString kLink = QStringLiteral("zk4vpn://enroll?t=abc");

QJsonObject startReply(bool hardwareKey = false) {
    return {{QStringLiteral("enroll_id"), QStringLiteral("enr-1")},
            {QStringLiteral("org_name"), QStringLiteral("Acme")},
            {QStringLiteral("tenant_id"), QStringLiteral("tenant-9")},
            {QStringLiteral("user"), QStringLiteral("ada@acme.test")},
            {QStringLiteral("key_plan"), QJsonObject{{QStringLiteral("hw_key"), hardwareKey}}},
            {QStringLiteral("host"), QStringLiteral("gw.acme.test")},
            {QStringLiteral("branding"),
             QJsonObject{{QStringLiteral("logo"), QStringLiteral("data:image/png;base64,AA")}}}};
}

// Brings the model up against a service already in the given state. The status reply has to be
// scripted before startUp(), which needs an answer, and the same snapshot is then pushed so that
// the model holds that state before the test acts. The snapshot carries number 1; a test that
// pushes a later state uses 2.
[[nodiscard]] bool up(ModelRig &rig, const QString &state = QStringLiteral("disconnected")) {
    const QJsonObject snap = snapshot(state, 1);
    rig.serveStatus(snap);
    // Pushing a state makes sense only once the start has succeeded, so a failed start ends here
    // and the caller's QVERIFY stops the test.
    if (!rig.startUp()) return false;
    return rig.pushState(snap);
}

// Types a link, presses continue and waits for the confirm stage.
[[nodiscard]] bool reachConfirmStage(ModelRig &rig, const QString &input = kLink) {
    // The reply is scripted before continueEnroll(), since that call may send the request at once.
    rig.service.setReply(QStringLiteral("enroll.start"), ScriptedReply::withResult(startReply()));
    rig.model.setEnrollInput(input);
    rig.model.continueEnroll();
    // A non-empty enrollID() is the sign that the reply has been taken in. The wait therefore
    // relies on the ID being empty beforehand; a leftover one would end it at once.
    return QTest::qWaitFor([&] { return !rig.model.enrollID().isEmpty(); }, 5000);
}

} // namespace

// Every test builds its own ModelRig, so scripted replies, request counts and model state do not
// carry over; the installed strings are what the tests share. The usual path is up(), then
// reachConfirmStage() or openEnroll() with continueEnroll(), then a check of both sides: what the
// model shows and which requests the service double received.
class tst_AppModelEnroll : public QObject {
    Q_OBJECT
private:
    // A member and not a local of initTestCase(), because the directory is removed with its object
    // and has to last through all the tests.
    QTemporaryDir m_strings;

private Q_SLOTS:
    // Qt Test runs this once before the first test. Each key gets a different text, so comparing a
    // shown text also proves which key was chosen. A key left out, such as
    // label.network_already_added, is expected back as the key itself.
    void initTestCase() {
        installTestStrings(
            m_strings, {{QStringLiteral("enroll.title"), QStringLiteral("Join {org}")},
                        {QStringLiteral("enroll.body_sw"), QStringLiteral("sw {org} {user}")},
                        {QStringLiteral("enroll.body_tpm"), QStringLiteral("tpm {org} {user}")},
                        {QStringLiteral("svc.SVC-ERROR"), QStringLiteral("Something failed")},
                        {QStringLiteral("svc.SVC-ENROLL-EXPIRED"), QStringLiteral("Expired")},
                        {QStringLiteral("label.file_unreadable"), QStringLiteral("Unreadable")},
                        {QStringLiteral("label.manual_unsupported"), QStringLiteral("Unsupported")},
                        {QStringLiteral("label.enroll_not_disconnected"), QStringLiteral("Not enrolled")}});
    }

    // Input made of blanks counts as empty: continuing leaves a line in the log and sends no
    // request.
    void continueWithBlanksSendsNothing() {
        ModelRig rig;
        QVERIFY(up(rig));
        rig.model.setEnrollInput(QStringLiteral("  \n "));
        rig.model.continueEnroll();
        QVERIFY(uiLogText().contains(QStringLiteral("enroll field continue (empty)")));
        // The fence is called after continueEnroll(), so once it has arrived an enroll.start sent
        // earlier would have been counted too. Without it the count of 0 could merely mean that
        // the request was still on its way.
        rig.model.rpc().call(QStringLiteral("test.fence"));
        QVERIFY(rig.service.waitForRequest(QStringLiteral("test.fence")));
        QCOMPARE(rig.service.requestCount(QStringLiteral("enroll.start")), 0);
    }

    // The link is typed with blanks in front and a newline behind, to show that both the request
    // and the field end up with the trimmed text.
    void typedLinkReachesTheConfirmStage() {
        ModelRig rig;
        QVERIFY(up(rig));
        QVERIFY(reachConfirmStage(rig, QStringLiteral("  ") + kLink + QStringLiteral("\n")));
        // No wait is needed here: the confirm stage is reached through the reply, so the request
        // has been recorded by now.
        const auto sent = rig.service.requests(QStringLiteral("enroll.start"));
        QCOMPARE(sent.size(), 1);
        // Comparing the whole object also catches a parameter that should not be there, which a
        // look at uri alone would miss.
        QCOMPARE(sent.first().params, (QJsonObject{{QStringLiteral("uri"), kLink}}));
        QCOMPARE(rig.model.enrollInput(), kLink);
        // "Join {org}" with org_name Acme gives "Join Acme"; the text below starts with sw because
        // the reply's hw_key is false.
        QCOMPARE(rig.model.enrollTitle(), QStringLiteral("Join Acme"));
        QCOMPARE(rig.model.enrollText(), QStringLiteral("sw Acme ada@acme.test"));
        QCOMPARE(rig.model.enrollOrg(), QStringLiteral("Acme"));
        QCOMPARE(rig.model.enrollHost(), QStringLiteral("gw.acme.test"));
        QCOMPARE(rig.model.enrollLogoSrc(), QStringLiteral("data:image/png;base64,AA"));
    }

    // Covers both halves of a link's life in one rig, because the second half depends on the model
    // remembering the link that the first half used up.
    void confirmSelectsTheNewNetworkAndTheSameLinkLaterOpensIt() {
        ModelRig rig;
        QVERIFY(up(rig));
        rig.model.openEnroll(QString());
        QVERIFY(reachConfirmStage(rig));
        // Scripted before the click, so that the confirmation finds an answer with the new
        // profile. That profile_id is what the model must pass on to networks.select.
        rig.service.setReply(QStringLiteral("enroll.confirm"),
                             ScriptedReply::withResult(QJsonObject{
                                 {QStringLiteral("profile_id"), QStringLiteral("prof-new-0001")}}));
        rig.model.confirmEnrollClicked();
        const auto select = rig.service.waitForRequest(QStringLiteral("networks.select"));
        QVERIFY(select);
        QCOMPARE(select->params.value(QStringLiteral("profile_id")).toString(),
                 QStringLiteral("prof-new-0001"));
        // Reading the first enroll.confirm without a wait is sound here: the selected ID came from
        // its reply, so the request was received earlier.
        QCOMPARE(rig.service.requests(QStringLiteral("enroll.confirm")).first().params,
                 (QJsonObject{{QStringLiteral("enroll_id"), QStringLiteral("enr-1")}}));
        // After success the model returns to the status pane and clears both the enrolment ID and
        // the field, so a later openEnroll() starts from nothing.
        QCOMPARE(rig.model.pane(), AppModel::Pane::status);
        QVERIFY(rig.model.enrollID().isEmpty());
        QVERIFY(rig.model.enrollInput().isEmpty());
        // The log carries the first eight characters of the profile: prof-new-0001 appears as
        // prof-new.
        QVERIFY(uiLogText().contains(QStringLiteral("enrolled \u2192 network prof-new selected")));

        // The same link again, with blanks around it: the network opens without asking the service.
        rig.model.openEnroll(QStringLiteral(" ") + kLink);
        rig.model.continueEnroll();
        // The 2 asks for the second networks.select, as the first one came from the confirmation
        // above. Waiting for the first would succeed at once and prove nothing.
        QVERIFY(rig.service.waitForRequest(QStringLiteral("networks.select"), 2));
        // Still the single enroll.start of the first round: the trimmed link was recognised before
        // any request was made.
        QCOMPARE(rig.service.requestCount(QStringLiteral("enroll.start")), 1);
        QCOMPARE(rig.model.pane(), AppModel::Pane::status);
        // No text is installed for this label, so the key itself is what the model shows.
        QCOMPARE(rig.model.alreadyAddedNote(), QStringLiteral("label.network_already_added"));
    }

    // Both rows send already_enrolled as true; the profile alone decides the outcome. An empty
    // profile names no network to open, so that reply is handled like a fresh enrolment.
    void alreadyEnrolled_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("opensNetwork");
        QTest::newRow("with a profile the network opens") << "prof-old-0002" << true;
        QTest::newRow("an empty profile is a new enrolment") << "" << false;
    }

    // The reply is the normal one with two fields added, so the row with an empty profile still
    // has all that the confirm stage needs.
    void alreadyEnrolled() {
        QFETCH(QString, profile);
        QFETCH(bool, opensNetwork);
        ModelRig rig;
        QVERIFY(up(rig));
        QJsonObject reply = startReply();
        reply.insert(QStringLiteral("already_enrolled"), true);
        reply.insert(QStringLiteral("profile_id"), profile);
        rig.service.setReply(QStringLiteral("enroll.start"), ScriptedReply::withResult(reply));
        rig.model.openEnroll(kLink);
        rig.model.continueEnroll();
        if (opensNetwork) {
            const auto select = rig.service.waitForRequest(QStringLiteral("networks.select"));
            QVERIFY(select);
            QCOMPARE(select->params.value(QStringLiteral("profile_id")).toString(), profile);
            // Opening the known network skips the confirm stage, so no enrolment ID may be left
            // behind.
            QVERIFY(rig.model.enrollID().isEmpty());
            // The link is recorded with its profile here too, although no confirmation took place.
            QCOMPARE(rig.model.usedEnrolLinks().value(kLink), profile);
        } else {
            // Waiting for the ID first makes the next check meaningful: the reply has been handled
            // by then, and the model chose the confirm stage over selecting a network.
            QTRY_COMPARE(rig.model.enrollID(), QStringLiteral("enr-1"));
            QCOMPARE(rig.service.requestCount(QStringLiteral("networks.select")), 0);
        }
    }

    // Being connected is no obstacle to confirming; it is the unfinished connection that has to be
    // ended first.
    void confirmWhileConnectingDisconnectsFirst_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("disconnectsFirst");
        QTest::newRow("connecting") << "connecting" << true;
        QTest::newRow("connected confirms at once") << "connected" << false;
    }

    // The connecting row walks through the wait step by step: the click sends disconnect, a check
    // made too early changes nothing, and the first check after the disconnected state sends the
    // confirmation. The test calls disconnectWaitTick() itself instead of relying on a timer to
    // reach each step.
    void confirmWhileConnectingDisconnectsFirst() {
        QFETCH(QString, state);
        QFETCH(bool, disconnectsFirst);
        ModelRig rig;
        QVERIFY(up(rig, state));
        QVERIFY(reachConfirmStage(rig));
        rig.model.confirmEnrollClicked();
        if (!disconnectsFirst) {
            QVERIFY(rig.service.waitForRequest(QStringLiteral("enroll.confirm")));
            QCOMPARE(rig.service.requestCount(QStringLiteral("disconnect")), 0);
            return;
        }
        QVERIFY(rig.service.waitForRequest(QStringLiteral("disconnect")));
        QCOMPARE(rig.model.pendingDisconnectWaits(), 1);
        // The service is still connecting at this check, so the wait goes on and enroll.confirm
        // must not have been sent.
        rig.model.disconnectWaitTick();
        QCOMPARE(rig.service.requestCount(QStringLiteral("enroll.confirm")), 0);
        // The new state alone is not what the test relies on: the check that follows reads it,
        // sends the confirmation and ends the wait.
        QVERIFY(rig.pushState(snapshot(QStringLiteral("disconnected"), 2)));
        rig.model.disconnectWaitTick();
        QVERIFY(rig.service.waitForRequest(QStringLiteral("enroll.confirm")));
        QCOMPARE(rig.model.pendingDisconnectWaits(), 0);
    }

    // A connection that does not end within the checks: the enrolment is not sent, and its own pane says
    // so and lets the user try again; the status pane's switch error is not for it.
    void confirmWhileTheConnectionDoesNotEndSaysSo() {
        ModelRig rig;
        QVERIFY(up(rig, QStringLiteral("connecting")));
        QVERIFY(reachConfirmStage(rig));
        rig.model.confirmEnrollClicked();
        QVERIFY(rig.service.waitForRequest(QStringLiteral("disconnect")));
        // The state never changes during the loop, so the last check gives up. The loop follows
        // the model's constant, but the log text below spells the number out as 100; changing the
        // constant means changing that text as well.
        for (int check = 0; check < AppModel::kDisconnectWaitChecks; ++check)
            rig.model.disconnectWaitTick();
        QCOMPARE(rig.model.pendingDisconnectWaits(), 0);
        QCOMPARE(rig.service.requestCount(QStringLiteral("enroll.confirm")), 0);
        QCOMPARE(rig.model.enrollError(), QStringLiteral("Not enrolled"));
        QCOMPARE(rig.model.enrollID(), QStringLiteral("enr-1")); // still in the confirm stage
        // Stays unset because the abandoned action was an enrolment and not a switch between
        // networks.
        QVERIFY(!rig.model.switchAbandonedAt());
        QVERIFY(uiLogText().contains(QStringLiteral("enrolment confirmation abandoned: the service was still "
                                                    "connecting after 100 checks")));
        // Once the connection has ended, the same button goes through.
        QVERIFY(rig.pushState(snapshot(QStringLiteral("disconnected"), 2)));
        // The retry works without typing the link again, since the enrolment ID was kept. With the
        // service disconnected the confirmation needs no wait.
        rig.model.confirmEnrollClicked();
        QVERIFY(rig.service.waitForRequest(QStringLiteral("enroll.confirm")));
    }

    // A refused confirmation must not throw the user back to the input: the ID stays, so the error
    // is shown in the stage where it arose.
    void confirmFailureKeepsTheConfirmStage() {
        ModelRig rig;
        QVERIFY(up(rig));
        QVERIFY(reachConfirmStage(rig));
        // The error has a number, a message and a service code. The code selects the text
        // (svc.SVC-ENROLL-EXPIRED gives "Expired"), while the message "too late" goes to the log.
        rig.service.setReply(QStringLiteral("enroll.confirm"),
                             ScriptedReply::withError(-32000, QStringLiteral("too late"),
                                                      QStringLiteral("SVC-ENROLL-EXPIRED")));
        rig.model.confirmEnrollClicked();
        QTRY_COMPARE(rig.model.enrollError(), QStringLiteral("Expired"));
        QCOMPARE(rig.model.enrollErrorCode(), QStringLiteral("SVC-ENROLL-EXPIRED"));
        QCOMPARE(rig.model.enrollID(), QStringLiteral("enr-1"));
        QVERIFY(uiLogText().contains(QStringLiteral("enroll error SVC-ENROLL-EXPIRED: too late")));
        // Cancelling drops the enrolment ID but leaves the link in the field, so the user can
        // continue with it again.
        rig.model.cancelEnroll();
        QVERIFY(rig.model.enrollID().isEmpty());
        QCOMPARE(rig.model.enrollInput(), kLink);
    }

    // Two rules in one run: an error without a code falls back to SVC-ERROR, and the error stays
    // until the input really changes.
    void startFailureWithoutCodeAndANewInputClearsIt() {
        ModelRig rig;
        QVERIFY(up(rig));
        // The error value holds a message alone, without a number or a service code, which is what
        // triggers the fallback.
        rig.service.setReply(
            QStringLiteral("enroll.start"),
            ScriptedReply::withErrorValue(QJsonObject{{QStringLiteral("message"), QStringLiteral("no")}}));
        rig.model.setEnrollInput(kLink);
        rig.model.continueEnroll();
        QTRY_COMPARE(rig.model.enrollErrorCode(), QStringLiteral("SVC-ERROR"));
        QCOMPARE(rig.model.enrollError(), QStringLiteral("Something failed"));
        // Setting the text the field already has is no edit, so the error has to survive it. One
        // added character, as below, clears both text and code.
        rig.model.setEnrollInput(kLink);
        QCOMPARE(rig.model.enrollErrorCode(), QStringLiteral("SVC-ERROR"));
        rig.model.setEnrollInput(kLink + QStringLiteral("x"));
        QVERIFY(rig.model.enrollError().isEmpty());
        QVERIFY(rig.model.enrollErrorCode().isEmpty());
    }

    // The port is a number in the service's object (8443) but a string in the draft ("8443"). In
    // the second row the reply is no object, so the values come from the pasted JSON, which has no
    // port and leaves the field empty.
    void exportedNetworkOpensTheEditor_data() {
        QTest::addColumn<QJsonValue>("reply");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("port");
        QTest::newRow("from the service's object")
            << QJsonValue(QJsonObject{{QStringLiteral("name"), QStringLiteral("Office")},
                                      {QStringLiteral("host"), QStringLiteral("vpn.office.test")},
                                      {QStringLiteral("port"), 8443},
                                      {QStringLiteral("protocol"), QStringLiteral("ikev2")},
                                      {QStringLiteral("auth"), QStringLiteral("psk")}})
            << "Office"
            << "8443";
        QTest::newRow("a non-object reply: the pasted JSON itself") << QJsonValue(true) << "Pasted"
                                                                    << "";
    }

    // An exported network takes a road of its own: the JSON goes to networks.parse_manual,
    // enroll.start is not used, and the result opens the editor as a draft.
    void exportedNetworkOpensTheEditor() {
        QFETCH(QJsonValue, reply);
        QFETCH(QString, name);
        QFETCH(QString, port);
        ModelRig rig;
        QVERIFY(up(rig));
        rig.service.setReply(QStringLiteral("networks.parse_manual"), ScriptedReply::withResult(reply));
        // Its name, Pasted, differs from the Office of the service's object, so the name in the
        // editor shows which source was used.
        const QString exported = QStringLiteral(R"({"kind":"manual","name":"Pasted","host":"h.test"})");
        rig.model.openEnroll(exported);
        rig.model.continueEnroll();
        QTRY_COMPARE(rig.model.pane(), AppModel::Pane::manual);
        QCOMPARE(rig.service.requests(QStringLiteral("networks.parse_manual")).first().params,
                 (QJsonObject{{QStringLiteral("text"), exported}}));
        QCOMPARE(rig.service.requestCount(QStringLiteral("enroll.start")), 0);
        QCOMPARE(rig.model.manual().name, name);
        QCOMPARE(rig.model.manual().port, port);
        // No edit ID means that saving would add a network instead of changing one. With no kept
        // secret and no key, the user has to supply any secret the method needs.
        QVERIFY(rig.model.manualEditID().isEmpty());
        QVERIFY(rig.model.manual().keepsSecret.isEmpty());
        QVERIFY(rig.model.manual().psk.isEmpty());
    }

    // A service that does not know networks.parse_manual answers -32601, the JSON-RPC number for
    // an unknown method. The user gets the "Unsupported" text and stays in the enrolment pane,
    // where the input can be changed.
    void unknownParseMethodIsWordedPlainly() {
        ModelRig rig;
        QVERIFY(up(rig));
        rig.service.setReply(QStringLiteral("networks.parse_manual"),
                             ScriptedReply::withError(-32601, QStringLiteral("no such method")));
        rig.model.openEnroll(QStringLiteral(R"({"kind":"manual"})"));
        rig.model.continueEnroll();
        QTRY_COMPARE(rig.model.enrollError(), QStringLiteral("Unsupported"));
        QCOMPARE(rig.model.pane(), AppModel::Pane::enroll);
    }

    // Pasting replaces what is in the field but starts nothing; the user still has to press
    // continue.
    void pasteFillsTheFieldOnly() {
        ModelRig rig;
        QVERIFY(up(rig));
        rig.model.openEnroll(QStringLiteral("old"));
        // Replacing the reader keeps the system clipboard out of the test. Text and URL disagree
        // on purpose: the invitation in the URL list must win over the ordinary web address in the
        // text.
        rig.model.readPasteboard = [] {
            return Pasteboard{QStringLiteral("https://example.org"), {QUrl(kLink)}};
        };
        rig.model.pasteEnrollLink();
        QCOMPARE(rig.model.enrollInput(), kLink);
        QVERIFY(uiLogText().contains(QStringLiteral("enroll paste into field (clipboard link)")));
        // A clipboard with blanks and no URL counts as empty, and the link pasted before has to
        // stay in the field.
        rig.model.readPasteboard = [] { return Pasteboard{QStringLiteral("  \n"), {}}; };
        rig.model.pasteEnrollLink();
        QCOMPARE(rig.model.enrollInput(), kLink);
        QVERIFY(uiLogText().contains(QStringLiteral("enroll paste into field (clipboard empty)")));
        QCOMPARE(rig.service.requestCount(QStringLiteral("enroll.start")), 0);
    }

    // Goes through the three outcomes of the file dialog in turn: a readable file, a path that
    // cannot be read, and no choice at all.
    void chosenFileStartsAndAnUnreadableOneSaysSo() {
        ModelRig rig;
        QVERIFY(up(rig));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("invite.zk4vpn"));
        // The newlines around the link check that file content is trimmed like typed text before
        // it is sent.
        writeFile(path, (QStringLiteral("\n") + kLink + QStringLiteral("\n")).toUtf8());
        rig.service.setReply(QStringLiteral("enroll.start"), ScriptedReply::withResult(startReply()));
        FakeFileDialogs dialogs;
        dialogs.openAnswer = path;
        rig.model.fileDialogs = &dialogs;
        rig.model.openEnroll(QString());
        rig.model.importEnrollFile();
        QCOMPARE(dialogs.openAsked.size(), 1);
        // Unlike a paste, picking a file starts the enrolment without a press on continue, since
        // choosing it is already the user's decision.
        const auto start = rig.service.waitForRequest(QStringLiteral("enroll.start"));
        QVERIFY(start);
        QCOMPARE(start->params.value(QStringLiteral("uri")).toString(), kLink);

        // This path was never created, so reading it fails and the error has to appear in the
        // enrolment pane.
        dialogs.openAnswer = dir.filePath(QStringLiteral("missing.zk4vpn"));
        rig.model.importEnrollFile();
        QTRY_COMPARE(rig.model.enrollError(), QStringLiteral("Unreadable"));
        // An empty optional stands for a dialog closed without a choice. The count below stays at
        // 1, so neither this nor the unreadable file led to another enroll.start.
        dialogs.openAnswer = std::nullopt;
        rig.model.importEnrollFile();
        QCOMPARE(rig.service.requestCount(QStringLiteral("enroll.start")), 1);
    }

    // A file handed to the model from outside is shown in the field but not acted on, in contrast
    // to importEnrollFile(), which starts at once.
    void fileFromOutsideWaitsForTheUser() {
        ModelRig rig;
        QVERIFY(up(rig));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("office.zk4vpn"));
        writeFile(path, QByteArrayLiteral(R"({"kind":"manual","name":"Office"})"));
        rig.model.openEnrollFile(path);
        QTRY_COMPARE(rig.model.pane(), AppModel::Pane::enroll);
        QCOMPARE(rig.model.enrollInput(), QStringLiteral(R"({"kind":"manual","name":"Office"})"));
        QVERIFY(uiLogText().contains(QStringLiteral("network file received (")));
        QCOMPARE(rig.service.requestCount(QStringLiteral("networks.parse_manual")), 0);
    }

    // The second column is the reason expected in the log. The user sees the same "Unreadable" in
    // both rows, so the log is where the two cases can be told apart.
    void fileThatIsNoRegularFileIsNotRead_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("FIFO") << "fifo"
                              << "it is not a regular file";
        QTest::newRow("link") << "link"
                              << "it is a symbolic link";
    }

    // Both kinds of path must be refused without the caller being held up, and nothing of their
    // content may reach the field.
    void fileThatIsNoRegularFileIsNotRead() {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        ModelRig rig;
        QVERIFY(up(rig));
        QTemporaryDir dir;
        // A FIFO nobody writes to would block an open() for ever.
        const QString path = dir.filePath(QStringLiteral("trap.zk4vpn"));
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            // The target is a regular file with link text in it, so the refusal comes from the
            // path being a symbolic link and not from its content.
            writeFile(dir.filePath(QStringLiteral("real")), "zk4vpn://enroll?c=1");
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("real")), path));
        }
        QElapsedTimer clock;
        clock.start();
        rig.model.openEnrollFile(path);
        QVERIFY(clock.elapsed() < 1000); // the main thread never opens it
        QTRY_COMPARE(rig.model.enrollError(), QStringLiteral("Unreadable"));
        QCOMPARE(rig.model.pane(), AppModel::Pane::enroll);
        // The log is printed on failure, because the reason it gives is what differs between the
        // rows.
        QVERIFY2(uiLogText().contains(QStringLiteral("[applink] network file received (unreadable: ") + why),
                 qPrintable(uiLogText()));
        QCOMPARE(rig.model.enrollInput(), QString());
    }

    // Starts from the settings pane so that a refused link, which must leave the pane alone, can
    // be told from an accepted one, which switches to enrolment.
    void invitationLinkOpensTheEnrolmentPane() {
        ModelRig rig;
        QVERIFY(up(rig));
        rig.model.showSettingsTab();
        // Another host is refused: the call returns false and the settings pane stays.
        QVERIFY(!rig.model.openInvitationLink(QUrl(QStringLiteral("https://example.org/e/x"))));
        QCOMPARE(rig.model.pane(), AppModel::Pane::settings);
        const QUrl invite(QStringLiteral("https://") + inviteLinkHost() + QStringLiteral("/e/abc#tok"));
        QVERIFY(rig.model.openInvitationLink(invite));
        QCOMPARE(rig.model.pane(), AppModel::Pane::enroll);
        // The accepted link is shortened: the path /e/abc#tok becomes /e#tok, so the part after /e
        // is dropped while the fragment with the token is kept.
        const QString canonical = QStringLiteral("https://") + inviteLinkHost() + QStringLiteral("/e#tok");
        QCOMPARE(rig.model.enrollInput(), canonical);
        // The log gives the length of the shortened link and not its text, and the next check
        // makes sure the token is not logged.
        QVERIFY(uiLogText().contains(
            QStringLiteral("invitation link received (https, %1 chars)").arg(canonical.size())));
        QVERIFY(!uiLogText().contains(QStringLiteral("#tok")));
        QCOMPARE(rig.service.requestCount(QStringLiteral("enroll.start")), 0);
    }
};

// The class has Q_OBJECT in a .cpp file, so its moc output is included after the class definition,
// where the class is already known.
ZK4_TEST_GUILESS_MAIN(tst_AppModelEnroll)
#include "tst_app_model_enroll.moc"
