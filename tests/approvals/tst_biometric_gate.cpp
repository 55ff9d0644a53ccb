/*
 * Feeds consent events to a BiometricGate and checks the consent.reply that a service double
 * receives over an RPC connection. One connection and one key folder serve the whole run, while
 * the request record and the approval-key map are set afresh before each test row. The tests put
 * different verifiers behind the gate: none at all, a fake whose prompts the test answers by hand,
 * or the Linux verifier over a fake reader. Where no reply may be sent, they read the UI log and
 * count the requests instead. The last test stands apart and checks only the step keys chosen for
 * a requirement.
 */
#include "approvals/biometric_gate.h"
#include "doubles/connected_rpc.h"

#include "approvals/secure_enclave_approval_key.h"
#include "doubles/fake_fingerprint_reader.h"
#include "doubles/fake_user_verifier.h"
#include "doubles/scripted_password_prompt.h"
#include "doubles/service_double.h"
#include "doubles/signature_check.h"
#include "doubles/test_home.h"
#include "platform/device_key_store_software.h"
#include "platform/memory_secret_store.h"
#include "platform/user_verifier_linux.h"
#include "support/localization.h"
#include "support/ui_log.h"
#include "support/ui_settings.h"

class tst_BiometricGate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    // Qt Test pairs a slot with its table by name: the slot ending in _data runs first, and the
    // slot without that ending then runs once per row. Renaming one without the other cuts the
    // test off from its rows.
    void declinesEveryAskWithTheReasonTheServiceKnows_data();
    void declinesEveryAskWithTheReasonTheServiceKnows();
    void eventsThatAreNotAsksSendNothing();
    void promptRoads_data();
    void promptRoads();
    void fingerprintOutcomes_data();
    void fingerprintOutcomes();
    void staleResultsAreNeverSent();
    void reusedIDIsANewRequest_data();
    void reusedIDIsANewRequest();
    void signsWithTheApprovalKey();
    void keyWithChangedFingersLeavesNoPrompt();
    void biometricStepKeys_data();
    void biometricStepKeys();

private:
    // Declared before m_rpc so that members, destroyed in reverse order, take the client down
    // before the service it talks to.
    std::unique_ptr<ServiceDouble> m_service;
    std::unique_ptr<RpcClient> m_rpc;
    // Shared by the tests that use the fixture keys, so a file one of them adds must be removed
    // again before the next one runs.
    QTemporaryDir m_keys;
};

// Runs once. The service has to exist before the client, which takes its socket path, and the
// tests start only after the connection is up.
void tst_BiometricGate::initTestCase() {
    m_service = std::make_unique<ServiceDouble>();
    m_rpc = std::make_unique<RpcClient>(m_service->socketPath());
    QVERIFY(startConnected(*m_rpc));
    QFile key(m_keys.filePath(QStringLiteral("0b1c2d3e-0000-4000-8000-000000000001.key")));
    QVERIFY(key.open(QIODevice::WriteOnly));
    // The content is no usable key. Tests with this file check how a request is turned down,
    // cancelled or dropped, so none of them gets as far as a signature. The real one is made in
    // signsWithTheApprovalKey. The data reaches the disk when the QFile is destroyed at the end of
    // this function.
    key.write("opaque");
}

void tst_BiometricGate::cleanupTestCase() {
    m_rpc->stop();
}

// Runs before each row, not just before each test function. Without the cleared record,
// waitForRequest could return the reply of an earlier row and the request counts would add up
// across rows.
void tst_BiometricGate::init() {
    m_service->clearRecord();
    UiSettings::shared().approvalKeys.reset();
    // A handle is a prefix, a slash and the name of a key file without its ending. Here
    // kid-present names the file written in initTestCase, kid-gone names one that does not exist,
    // kid-short has nothing after the slash, and kid-climb would lead to the parent of the key
    // folder. The map is rebuilt each time because signsWithTheApprovalKey replaces it.
    UiSettings::shared().approvalKeys = QMap<QString, QString>{
        {QStringLiteral("kid-present"), QStringLiteral("bio/0b1c2d3e-0000-4000-8000-000000000001")},
        {QStringLiteral("kid-gone"), QStringLiteral("pwd/0b1c2d3e-0000-4000-8000-00000000dead")},
        {QStringLiteral("kid-short"), QStringLiteral("bio/")},
        {QStringLiteral("kid-climb"), QStringLiteral("bio/../0b1c2d3e-0000-4000-8000-000000000001")},
    };
}

void tst_BiometricGate::declinesEveryAskWithTheReasonTheServiceKnows_data() {
    QTest::addColumn<QJsonObject>("event");
    QTest::addColumn<qint64>("consentID");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("changes");

    // An undefined value leaves its field out of the event, which is different from sending null:
    // this is how a row tests a missing consent_id. No allow_passcode is sent either.
    const auto ask = [](const QJsonValue &id, const QJsonValue &sign = QJsonValue::Undefined) {
        QJsonObject event{{QStringLiteral("action"), QStringLiteral("ask")},
                          {QStringLiteral("kind"), QStringLiteral("biometric")},
                          {QStringLiteral("reason"), QStringLiteral("connect")}};
        if (!id.isUndefined()) event.insert(QStringLiteral("consent_id"), id);
        if (!sign.isUndefined()) event.insert(QStringLiteral("sign"), sign);
        return event;
    };
    const auto sign = [](const QString &keyID, const QString &input = QStringLiteral("aGVsbG8=")) {
        return QJsonObject{{QStringLiteral("key_id"), keyID}, {QStringLiteral("input"), input}};
    };
    // Asking starts (one change) and ends (another); a request turned down before asking only ends.
    QTest::newRow("plain ask") << ask(7) << qint64(7) << "reader unavailable" << 2;
    QTest::newRow("no consent_id is request 0")
        << ask(QJsonValue::Undefined) << qint64(0) << "reader unavailable" << 2;
    QTest::newRow("sign that is not an object is plain")
        << ask(8, QStringLiteral("x")) << qint64(8) << "reader unavailable" << 2;
    // The lookup of the key fails before asking starts, so only the end is counted as a change.
    // Compare the handle rows below, where the key is known, asking starts, and the refusal comes
    // afterwards: two changes.
    QTest::newRow("unknown key") << ask(9, sign(QStringLiteral("kid-none"))) << qint64(9) << "no approval key"
                                 << 1;
    // The key exists but its input cannot be decoded, and the service gets the same reason as for
    // an unknown key.
    QTest::newRow("input not Base64") << ask(10, sign(QStringLiteral("kid-present"), QStringLiteral("**")))
                                      << qint64(10) << "no approval key" << 1;
    QTest::newRow("handle without a key part")
        << ask(11, sign(QStringLiteral("kid-short"))) << qint64(11) << "approval key unavailable" << 2;
    QTest::newRow("handle that climbs out of the folder")
        << ask(12, sign(QStringLiteral("kid-climb"))) << qint64(12) << "approval key unavailable" << 2;
    QTest::newRow("key file gone") << ask(13, sign(QStringLiteral("kid-gone"))) << qint64(13)
                                   << "approval key unavailable" << 2;
    // Without a verifier set up by the application nobody can confirm: the key never signs.
    QTest::newRow("key present, nobody to confirm")
        << ask(14, sign(QStringLiteral("kid-present"))) << qint64(14) << "no match or no sample in time" << 2;
    // In contrast to the undecodable input above, this request passes the first check: asking
    // starts, and the refusal then comes with the key's own reason.
    QTest::newRow("nothing to sign") << ask(15, sign(QStringLiteral("kid-present"), QString())) << qint64(15)
                                     << "approval key unavailable" << 2;
}

// Each row is a refusal, so ok is false throughout and the detail text tells the cases apart.
void tst_BiometricGate::declinesEveryAskWithTheReasonTheServiceKnows() {
    QFETCH(QJsonObject, event);
    QFETCH(qint64, consentID);
    QFETCH(QString, detail);
    QFETCH(int, changes);

    int changed = 0;
    BiometricGate gate(
        *m_rpc, std::make_unique<SecureEnclaveApprovalKey>(m_keys.path()), [&changed] { ++changed; },
        [] { return QStringLiteral("Acme"); });
    gate.handleConsent(event);
    const auto reply = m_service->waitForRequest(QStringLiteral("consent.reply"));
    QVERIFY(reply);
    // Read after the reply has arrived, so this also pins down that the gate reports the end of
    // asking no later than the service sees the answer.
    QCOMPARE(changed, changes);
    QCOMPARE(gate.askingID, std::nullopt);
    // The whole object is compared, so a stray field such as method or sig in a refusal fails the
    // test too.
    QCOMPARE(reply->params, (QJsonObject{{QStringLiteral("consent_id"), consentID},
                                         {QStringLiteral("ok"), false},
                                         {QStringLiteral("detail"), detail}}));
}

// Sends three events that must be passed over: a done with nothing on screen, an ask of another
// kind, and a biometric event with an unknown action. Silence cannot be waited for, so a fourth,
// real ask follows them.
void tst_BiometricGate::eventsThatAreNotAsksSendNothing() {
    int changed = 0;
    BiometricGate gate(
        *m_rpc, std::make_unique<SecureEnclaveApprovalKey>(m_keys.path()), [&changed] { ++changed; },
        [] { return QString(); });
    gate.handleConsent(
        {{QStringLiteral("consent_id"), 1}, {QStringLiteral("action"), QStringLiteral("done")}});
    gate.handleConsent({{QStringLiteral("consent_id"), 2},
                        {QStringLiteral("action"), QStringLiteral("ask")},
                        {QStringLiteral("kind"), QStringLiteral("face")}});
    gate.handleConsent({{QStringLiteral("consent_id"), 3},
                        {QStringLiteral("action"), QStringLiteral("later")},
                        {QStringLiteral("kind"), QStringLiteral("biometric")}});
    // Asking for 4 makes a reply; it marks the end of what was sent.
    gate.handleConsent({{QStringLiteral("consent_id"), 4},
                        {QStringLiteral("action"), QStringLiteral("ask")},
                        {QStringLiteral("kind"), QStringLiteral("biometric")}});
    const auto reply = m_service->waitForRequest(QStringLiteral("consent.reply"));
    QVERIFY(reply);
    QCOMPARE(reply->params.value(QStringLiteral("consent_id")).toInteger(), 4);
    // Requests travel in order on the one connection, so a reply to 1, 2 or 3 would have come in
    // before the one to 4 and raised this count.
    QCOMPARE(m_service->requestCount(QStringLiteral("consent.reply")), 1);
    // Both changes belong to request 4, its start and its end; the passed-over events must not
    // touch the callback.
    QCOMPARE(changed, 2);
}

namespace {

// Builds a plain ask. In contrast to the events of the first table, allow_passcode is always
// present, and false unless the caller says otherwise.
QJsonObject askFor(qint64 id, bool allowPasscode = false) {
    return {{QStringLiteral("consent_id"), id},
            {QStringLiteral("action"), QStringLiteral("ask")},
            {QStringLiteral("kind"), QStringLiteral("biometric")},
            {QStringLiteral("allow_passcode"), allowPasscode}};
}

// Reads the file anew on each call, so QTRY_VERIFY sees lines written while it waits. A log that
// cannot be opened gives an empty list, and last() needs at least one line, so call it only once
// the gate has logged something.
QStringList logLines() {
    QFile log(uiLogURL());
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

using Answers = QList<VerifyResult>;

} // namespace

// Each row scripts the reader check and the answers, then lists the prompts that must have opened.
// A method is expected only when the way the user confirmed is certain.
void tst_BiometricGate::promptRoads_data() {
    QTest::addColumn<int>("readerCheck"); // 0: usable, else the error of the check
    QTest::addColumn<bool>("allow");
    QTest::addColumn<Answers>("answers");     // one per prompt, in order
    QTest::addColumn<QList<int>>("policies"); // of the prompts opened: 0 fingerprint, 1 either
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("method"); // empty: left out
    // The text "x" must not show up in a reply: the detail is chosen from the code, so userCancel
    // becomes "cancelled" whatever the verifier wrote.
    const auto fail = [](int code) { return VerifyResult::failed(code, QStringLiteral("x")); };
    const VerifyResult ok = VerifyResult::success();
    // A failure without a code must be handled like a failed match, including the move to the
    // password prompt.
    const VerifyResult noCode{false, std::nullopt, {}};
    const int none = VerifyError::biometryNotAvailable, lockout = VerifyError::biometryLockout;
    QTest::newRow("fingerprint") << 0 << false << Answers{ok} << QList<int>{0} << true << ""
                                 << "biometric";
    // The check already rules out the fingerprint, so the first prompt is opened with policy 1.
    // With no reader, a success there can only be the password, hence "passcode".
    QTest::newRow("no reader, password allowed") << none << true << Answers{ok} << QList<int>{1} << true << ""
                                                 << "passcode";
    QTest::newRow("no reader, fingerprint required")
        << none << false << Answers{} << QList<int>{} << false << "reader unavailable"
        << "";
    // In contrast to a missing reader, a lockout found by the check does not stop the fingerprint
    // prompt from opening. The refusal comes from that prompt's own answer.
    QTest::newRow("locked out, fingerprint required: still tried")
        << lockout << false << Answers{fail(lockout)} << QList<int>{0} << false << "locked out"
        << "";
    // A cancel is a decision by the user, so it must not lead to a second prompt. A failed match
    // with the same settings does, as the rows with two policies show.
    QTest::newRow("user cancel ends, even with the password allowed")
        << 0 << true << Answers{fail(VerifyError::userCancel)} << QList<int>{0} << false << "cancelled"
        << "";
    QTest::newRow("system cancel ends")
        << 0 << true << Answers{fail(VerifyError::systemCancel)} << QList<int>{0} << false << "cancelled"
        << "";
    // The second prompt accepts finger or password, and its success does not say which it was, so
    // method is left out.
    QTest::newRow("no match, then the password: either")
        << 0 << true << Answers{fail(VerifyError::authenticationFailed), ok} << QList<int>{0, 1} << true << ""
        << "";
    // The same two prompts as in the row before, but the reader is locked, so the password is the
    // only way left and method can be named.
    QTest::newRow("lockout, then the password: passcode")
        << 0 << true << Answers{fail(lockout), ok} << QList<int>{0, 1} << true << ""
        << "passcode";
    // The second prompt is the last one: its failure goes to the service and no third prompt
    // opens.
    QTest::newRow("no code, then a wrong password")
        << 0 << true << Answers{noCode, fail(VerifyError::authenticationFailed)} << QList<int>{0, 1} << false
        << "no match or no sample in time"
        << "";
    QTest::newRow("reader gone, fingerprint required")
        << 0 << false << Answers{fail(VerifyError::biometryNotAvailable)} << QList<int>{0} << false
        << "reader unavailable"
        << "";
    QTest::newRow("no match, fingerprint required")
        << 0 << false << Answers{fail(VerifyError::authenticationFailed)} << QList<int>{0} << false
        << "no match or no sample in time"
        << "";
    QTest::newRow("password prompt cancelled")
        << none << true << Answers{fail(VerifyError::userCancel)} << QList<int>{1} << false << "cancelled"
        << "";
}

void tst_BiometricGate::promptRoads() {
    QFETCH(int, readerCheck);
    QFETCH(bool, allow);
    QFETCH(Answers, answers);
    QFETCH(QList<int>, policies);
    auto verifier = std::make_shared<FakeUserVerifier>();
    // The pair holds whether the reader is usable and the error if it is not: a readerCheck of 0
    // gives {true, 0}, a lockout gives {false, lockout}.
    verifier->biometrics = {readerCheck == 0, readerCheck};
    int changed = 0;
    BiometricGate gate(
        *m_rpc, std::make_unique<SecureEnclaveApprovalKey>(m_keys.path(), ApprovalWork::shared(), verifier),
        [&changed] { ++changed; }, [] { return QStringLiteral("Acme"); });
    gate.handleConsent(askFor(21, allow));
    // Answers each prompt once it is open. For a failed match followed by success, the loop waits
    // for one prompt, fails it, waits for the second, then confirms it. The wait is needed because
    // the fallback need not open within the call that answered the first.
    for (int i = 0; i < answers.size(); ++i) {
        QTRY_COMPARE(verifier->prompts.size(), i + 1);
        // Checked for each prompt: moving on to the password keeps the same request on screen, so
        // the ID must not be cleared in between.
        QCOMPARE(gate.askingID, std::optional<qint64>(21));
        QCOMPARE(
            verifier->prompts.at(i)->reason,
            localized(QStringLiteral("approval.reason"), {{QStringLiteral("org"), QStringLiteral("Acme")}}));
        verifier->prompts.at(i)->answer(answers.at(i));
    }
    const auto reply = m_service->waitForRequest(QStringLiteral("consent.reply"));
    QVERIFY(reply);
    QList<int> opened;
    for (const auto &prompt : std::as_const(verifier->prompts))
        opened.append(int(prompt->policy));
    // Compares the full list, so it catches a prompt too many as well as a wrong policy or order.
    QCOMPARE(opened, policies);
    QFETCH(QString, method);
    QJsonObject expected{{QStringLiteral("consent_id"), 21}};
    QFETCH(bool, ok);
    QFETCH(QString, detail);
    expected.insert(QStringLiteral("ok"), ok);
    expected.insert(QStringLiteral("detail"), detail);
    if (!method.isEmpty()) expected.insert(QStringLiteral("method"), method);
    QCOMPARE(reply->params, expected);
    QCOMPARE(gate.askingID, std::nullopt);
    QCOMPARE(changed, 2); // asking began, and ended; a fallback is no change
}

// Rows carry fprintd's own words, either a final status or a D-Bus error name, so that the
// translation into a VerifyResult is tested along with the gate's choice of reply.
void tst_BiometricGate::fingerprintOutcomes_data() {
    QTest::addColumn<QString>("fprintd"); // the final VerifyStatus, or the D-Bus error of a call
    QTest::addColumn<bool>("allow");      // allow_passcode
    QTest::addColumn<QString>(
        "fallback"); // the password prompt: "" none opened, "-" cancelled, "finger" a match
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("method");

    QTest::newRow("match") << "verify-match" << false << "" << true << ""
                           << "biometric";
    // Allowing the password changes nothing when the finger matches: no second prompt opens and
    // the method is still "biometric".
    QTest::newRow("match, password allowed") << "verify-match" << true << "" << true << ""
                                             << "biometric";
    QTest::newRow("no match") << "verify-no-match" << false << "" << false << "no match or no sample in time"
                              << "";
    // Even though a finger ended the second prompt, method stays empty, since that prompt would
    // have taken a password as well.
    QTest::newRow("no match, then a finger in the password prompt")
        << "verify-no-match" << true << "finger" << true << ""
        << "";
    QTest::newRow("reader unplugged") << "verify-disconnected" << false << "" << false << "reader unavailable"
                                      << "";
    QTest::newRow("reader failed") << "verify-unknown-error" << false << "" << false << "reader unavailable"
                                   << "";
    QTest::newRow("reader in use by another program")
        << "net.reactivated.Fprint.Error.AlreadyInUse" << false << "" << false << "reader unavailable"
        << "";
    // A refused call is no cancel, so the password prompt still opens. The final "cancelled" comes
    // from that second prompt, not from the D-Bus error.
    QTest::newRow("polkit refuses, password allowed but cancelled")
        << "net.reactivated.Fprint.Error.PermissionDenied" << true << "-" << false << "cancelled"
        << "";
    QTest::newRow("fingers gone since the probe")
        << "net.reactivated.Fprint.Error.NoEnrolledPrints" << false << "" << false << "reader unavailable"
        << "";
    QTest::newRow("fprintd gone") << "org.freedesktop.DBus.Error.ServiceUnknown" << false << "" << false
                                  << "reader unavailable"
                                  << "";
}

// fprintd's outcomes through the real verifier (the reader stands in for fprintd itself) to the reply.
void tst_BiometricGate::fingerprintOutcomes() {
    QFETCH(QString, fprintd);
    QFETCH(bool, allow);
    QFETCH(QString, fallback);
    ScriptedPasswordPrompts prompts;
    prompts.hold = true;
    auto reader = std::make_shared<FakeFingerprintReader>();
    auto verifier = std::make_shared<LinuxUserVerifier>(prompts.factory(), reader);
    BiometricGate gate(
        *m_rpc, std::make_unique<SecureEnclaveApprovalKey>(m_keys.path(), ApprovalWork::shared(), verifier),
        [] {}, [] { return QStringLiteral("Acme"); });
    gate.handleConsent(askFor(41, allow));
    // The scan and its prompt run side by side in the first step. Both must be there as soon as
    // handleConsent returns, because the scan is finished by hand below.
    QCOMPARE(reader->scans.size(), 1);
    QCOMPARE(prompts.offers.size(), 1);
    QVERIFY(!prompts.offers.first().password); // the first prompt asks for the finger alone

    VerifyResult end;
    // The "verify-" prefix tells the two kinds of row apart. For example, "verify-no-match" goes
    // through fprintVerifyStatus to a failure code, while
    // "net.reactivated.Fprint.Error.AlreadyInUse" is taken as a failed call by fprintCallFailure.
    if (fprintd.startsWith(QLatin1String("verify-"))) {
        const FprintStatus status = fprintVerifyStatus(fprintd, true);
        end = status.kind == FprintStatus::Kind::match ? VerifyResult::success()
                                                       : VerifyResult::failed(status.code, fprintd);
    } else {
        end = fprintCallFailure(fprintd, QStringLiteral("refused"));
    }
    reader->scans.first()->finish(end);
    if (!fallback.isEmpty()) {
        QTRY_COMPARE(prompts.offers.size(), 2);
        QVERIFY(prompts.offers.at(1).password);
        if (fallback == QLatin1String("finger")) {
            // The password prompt starts a new scan beside it, since the first one is finished.
            // This is what lets a finger still end the second step.
            QCOMPARE(reader->scans.size(), 2);
            reader->scans.at(1)->finish(VerifyResult::success());
        } else {
            // No password at all stands for a closed prompt, which the reply must report as
            // "cancelled" rather than as a wrong password.
            QVERIFY(prompts.answer(std::nullopt));
        }
    }
    const auto reply = m_service->waitForRequest(QStringLiteral("consent.reply"));
    QVERIFY(reply);
    QCOMPARE(prompts.offers.size(), fallback.isEmpty() ? 1 : 2);
    QFETCH(bool, ok);
    QFETCH(QString, detail);
    QFETCH(QString, method);
    QJsonObject expected{
        {QStringLiteral("consent_id"), 41}, {QStringLiteral("ok"), ok}, {QStringLiteral("detail"), detail}};
    if (!method.isEmpty()) expected.insert(QStringLiteral("method"), method);
    QCOMPARE(reply->params, expected);
    QCOMPARE(gate.askingID, std::nullopt);
}

// Walks one gate through a repeated ask, a replacement and several done events. None may reach the
// service as a reply, because each withdrawn request is one the service no longer waits for.
void tst_BiometricGate::staleResultsAreNeverSent() {
    auto verifier = std::make_shared<FakeUserVerifier>();
    int changed = 0;
    BiometricGate gate(
        *m_rpc, std::make_unique<SecureEnclaveApprovalKey>(m_keys.path(), ApprovalWork::shared(), verifier),
        [&changed] { ++changed; }, [] { return QString(); });
    gate.handleConsent(askFor(7));
    QCOMPARE(verifier->prompts.size(), 1);
    gate.handleConsent(askFor(7)); // the same request is already on screen
    QCOMPARE(verifier->prompts.size(), 1);
    QCOMPARE(changed, 1);

    // Request 8 replaces 7: the prompt of 7 is withdrawn and its answer is dropped.
    gate.handleConsent(askFor(8));
    QVERIFY(verifier->prompts.at(0)->invalidated);
    QCOMPARE(verifier->prompts.size(), 2);
    // A withdrawn prompt still delivers a result, a failure, and does so later, hence the wait.
    // The log line is the only visible sign that it arrived and was dropped.
    QTRY_VERIFY(logLines().last().contains(
        QStringLiteral("result for consent 7 dropped, not sent (failed; asking 8)")));

    // A "done" for another request leaves 8 alone; one for 8 withdraws it without a reply.
    gate.handleConsent(
        {{QStringLiteral("consent_id"), 5}, {QStringLiteral("action"), QStringLiteral("done")}});
    QVERIFY(logLines().last().contains(QStringLiteral("done for consent 5 ignored (asking 8)")));
    QVERIFY(!verifier->prompts.at(1)->invalidated);
    gate.handleConsent(
        {{QStringLiteral("consent_id"), 8}, {QStringLiteral("action"), QStringLiteral("done")}});
    QVERIFY(verifier->prompts.at(1)->invalidated);
    QCOMPARE(gate.askingID, std::nullopt);
    QTRY_VERIFY(logLines().last().contains(
        QStringLiteral("result for consent 8 dropped, not sent (failed; asking none)")));
    gate.handleConsent(
        {{QStringLiteral("consent_id"), 8}, {QStringLiteral("action"), QStringLiteral("done")}});
    QVERIFY(logLines().last().contains(QStringLiteral("done for consent 8 ignored (asking none)")));
    // The fence comes before the count: a reply still on its way would otherwise be missed, and a
    // count of zero would prove nothing.
    QVERIFY(rpcFence(*m_rpc));
    QCOMPARE(m_service->requestCount(QStringLiteral("consent.reply")), 0);
}

// Plain confirmations and signatures are both tried, because each kind has its own result to drop.
void tst_BiometricGate::reusedIDIsANewRequest_data() {
    QTest::addColumn<bool>("signing");
    QTest::newRow("plain") << false;
    QTest::newRow("own sign-in signature") << true;
}

void tst_BiometricGate::reusedIDIsANewRequest() {
    QFETCH(bool, signing);
    auto verifier = std::make_shared<FakeUserVerifier>();
    BiometricGate gate(
        *m_rpc, std::make_unique<SecureEnclaveApprovalKey>(m_keys.path(), ApprovalWork::shared(), verifier),
        [] {}, [] { return QString(); });
    QJsonObject ask = askFor(7);
    if (signing)
        ask.insert(QStringLiteral("sign"),
                   QJsonObject{{QStringLiteral("key_id"), QStringLiteral("kid-present")},
                               {QStringLiteral("input"), QStringLiteral("aGVsbG8=")}});
    gate.handleConsent(ask);
    QCOMPARE(verifier->prompts.size(), 1);
    // The service ends request 7 and, before the withdrawn prompt's answer is in, asks again under the
    // same id: that answer belongs to the first request, not to the one now on screen.
    gate.handleConsent(
        {{QStringLiteral("consent_id"), 7}, {QStringLiteral("action"), QStringLiteral("done")}});
    gate.handleConsent(ask);
    QCOMPARE(verifier->prompts.size(), 2);
    // The text is cut short on purpose of both rows: the log says "result for" or "own sign-in
    // signature for" ahead of this part.
    QTRY_VERIFY(logLines().last().contains(QStringLiteral("consent 7 dropped, not sent")));
    QVERIFY(rpcFence(*m_rpc));
    QCOMPARE(m_service->requestCount(QStringLiteral("consent.reply")), 0);
    // The late answer carried ID 7 and the current request is 7 too, so comparing IDs alone would
    // have taken it for the new one. The second request must come through this untouched.
    QCOMPARE(gate.askingID, std::optional<qint64>(7));
    QVERIFY(!verifier->prompts.at(1)->invalidated);

    // Shows that the second request is still live: its own answer is sent, so the drop above did
    // not leave the gate deaf to this ID.
    verifier->prompts.at(1)->answer(VerifyResult::failed(VerifyError::userCancel, QStringLiteral("no")));
    const auto reply = m_service->waitForRequest(QStringLiteral("consent.reply"));
    QVERIFY(reply);
    QCOMPARE(reply->params.value(QStringLiteral("detail")).toString(), QStringLiteral("cancelled"));
    QCOMPARE(gate.askingID, std::nullopt);
}

// A key's .fingers file records the fingers it was made with. Here it names one finger while the
// verifier reports two, so the key no longer counts as usable and the request is declined.
void tst_BiometricGate::keyWithChangedFingersLeavesNoPrompt() {
    QFile fingers(m_keys.filePath(QStringLiteral("0b1c2d3e-0000-4000-8000-000000000001.fingers")));
    QVERIFY(fingers.open(QIODevice::WriteOnly));
    fingers.write("right-index-finger");
    // Closed before the ask so that the text is on disk when the key is looked up.
    fingers.close();
    auto verifier = std::make_shared<FakeUserVerifier>();
    verifier->fingers =
        QStringList{QStringLiteral("left-index-finger"), QStringLiteral("right-index-finger")};
    BiometricGate gate(
        *m_rpc, std::make_unique<SecureEnclaveApprovalKey>(m_keys.path(), ApprovalWork::shared(), verifier),
        [] {}, [] { return QString(); });
    QJsonObject ask = askFor(51);
    ask.insert(QStringLiteral("sign"), QJsonObject{{QStringLiteral("key_id"), QStringLiteral("kid-present")},
                                                   {QStringLiteral("input"), QStringLiteral("aGVsbG8=")}});
    gate.handleConsent(ask);
    // The folder is shared: left behind, this file would make kid-present look changed to other
    // tests as well.
    fingers.remove();
    const auto reply = m_service->waitForRequest(QStringLiteral("consent.reply"));
    QVERIFY(reply);
    QCOMPARE(reply->params.value(QStringLiteral("detail")).toString(),
             QStringLiteral("approval key unavailable"));
    // The refusal must come before the user is involved; asking for a finger that cannot unlock
    // the key would be pointless.
    QVERIFY(verifier->prompts.isEmpty());
    QCOMPARE(gate.askingID, std::nullopt);
    QVERIFY(!gate.ctx);
}

// Goes the whole way with a real key: create it, register its handle, sign through the gate and
// verify the result against the public key. Afterwards the same key is used for a cancel and for a
// withdrawn request.
void tst_BiometricGate::signsWithTheApprovalKey() {
    // Declared first because the factory below holds a reference to it, so it has to outlive the
    // work object and the key store.
    MemorySecretStore secrets;
    auto work = std::make_shared<ApprovalWork>([&secrets](QString *) -> std::unique_ptr<DeviceKeyStore> {
        return std::make_unique<SoftwareKeyStore>(secrets);
    });
    auto verifier = std::make_shared<FakeUserVerifier>();
    QTemporaryDir dir;
    auto store = std::make_unique<SecureEnclaveApprovalKey>(dir.path(), work, verifier);
    std::optional<ApprovalKeyOutcome<NewApprovalKey>> made;
    // Creation reports through a callback, so the outcome is awaited before the handle can be
    // used.
    store->create(true, [&made](const ApprovalKeyOutcome<NewApprovalKey> &r) { made = r; });
    QTRY_VERIFY(made);
    const NewApprovalKey fresh = std::get<NewApprovalKey>(*made);
    UiSettings::shared().approvalKeys = QMap<QString, QString>{{QStringLiteral("kid-real"), fresh.handle}};
    BiometricGate gate(
        *m_rpc, std::move(store), [] {}, [] { return QStringLiteral("Acme"); });

    // These bytes are chosen for their Base64 form, "+/++", which uses both characters that the
    // URL-safe alphabet replaces. A gate that read the input with the wrong alphabet would fail
    // here.
    const QByteArray input = QByteArray::fromHex("fbffbe");
    QJsonObject ask = askFor(31);
    ask.insert(QStringLiteral("sign"),
               QJsonObject{{QStringLiteral("key_id"), QStringLiteral("kid-real")},
                           {QStringLiteral("input"), QString::fromLatin1(input.toBase64())}});
    gate.handleConsent(ask);
    QCOMPARE(verifier->prompts.size(), 1);
    QCOMPARE(verifier->last()->policy, VerifyPolicy::biometrics); // a "bio/" key wants the fingerprint
    verifier->last()->answer(VerifyResult::success());
    const auto reply = m_service->waitForRequest(QStringLiteral("consent.reply"));
    QVERIFY(reply);
    QCOMPARE(reply->params.value(QStringLiteral("ok")).toBool(), true);
    // A signature reply carries sig in place of method.
    QVERIFY(!reply->params.contains(QStringLiteral("method")));
    const QString sig = reply->params.value(QStringLiteral("sig")).toString();
    // The signature goes out in URL-safe Base64 without padding, although the input came in the
    // standard form. The two must not be mixed up.
    QVERIFY(!sig.contains(QLatin1Char('=')) && !sig.contains(QLatin1Char('+')) &&
            !sig.contains(QLatin1Char('/')));
    // Verified over the decoded bytes, not over the Base64 text of the event.
    QVERIFY(verifiesES256(fresh.spki, input,
                          QByteArray::fromBase64(sig.toLatin1(), QByteArray::Base64UrlEncoding)));

    // A cancelled prompt is answered "cancelled"; an answer after a "done" is dropped.
    ask.insert(QStringLiteral("consent_id"), 32);
    gate.handleConsent(ask);
    verifier->last()->answer(VerifyResult::failed(VerifyError::userCancel, QStringLiteral("x")));
    // Asks for the second reply, since the one for request 31 is still in the record.
    const auto cancelled = m_service->waitForRequest(QStringLiteral("consent.reply"), 2);
    QVERIFY(cancelled);
    QCOMPARE(cancelled->params.value(QStringLiteral("detail")).toString(), QStringLiteral("cancelled"));
    ask.insert(QStringLiteral("consent_id"), 33);
    gate.handleConsent(ask);
    gate.handleConsent(
        {{QStringLiteral("consent_id"), 33}, {QStringLiteral("action"), QStringLiteral("done")}});
    QTRY_VERIFY(logLines().last().contains(
        QStringLiteral("own sign-in signature for consent 33 dropped, not sent (asking none)")));
    // The two are the replies to 31 and 32; request 33 must add none.
    QCOMPARE(m_service->requestCount(QStringLiteral("consent.reply")), 2);
}

void tst_BiometricGate::biometricStepKeys_data() {
    QTest::addColumn<QString>("requirement");
    QTest::addColumn<bool>("reader");
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("finger");
    QTest::addColumn<QString>("sub"); // empty: none

    QTest::newRow("password allowed, reader")
        << "on_or_passcode" << true << "step.bio_wait" << true << "state.sub.bio_passcode_after";
    QTest::newRow("password allowed, no reader")
        << "on_or_passcode" << false << "step.passcode_wait" << false << "state.sub.passcode_only";
    // When the fingerprint is required, a missing reader does not change the step: the display
    // keeps waiting for a finger and offers no password.
    QTest::newRow("on, no reader") << "on" << false << "step.bio_wait" << true << "";
    // The requirement is matched with its exact case, and a value that is not recognised falls to
    // the stricter side, without a password.
    QTest::newRow("anything else counts as on") << "On_Or_Passcode" << true << "step.bio_wait" << true << "";
}

void tst_BiometricGate::biometricStepKeys() {
    QFETCH(QString, requirement);
    QFETCH(bool, reader);
    QFETCH(QString, step);
    QFETCH(bool, finger);
    QFETCH(QString, sub);
    const BiometricStepKeys expected{step, finger, sub.isEmpty() ? std::nullopt : std::optional(sub)};
    // The leading :: is needed because the test slot has the same name and would hide the free
    // function inside this class.
    QVERIFY(::biometricStepKeys(requirement, reader) == expected);
}

// The moc output is included below because a class with Q_OBJECT defined in a .cpp file needs its
// generated code in the same translation unit, after the class.
ZK4_TEST_GUILESS_MAIN(tst_BiometricGate)
#include "tst_biometric_gate.moc"
