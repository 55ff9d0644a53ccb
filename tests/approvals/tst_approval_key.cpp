/*
 * Makes approval keys, signs with them and forgets them through SecureEnclaveApprovalKey, with a
 * software TPM or the desktop keyring behind it and a fake verifier in place of the user's prompt.
 * Store jobs run on the worker thread of an ApprovalWork, which gets its store from a factory
 * function. Results come back through callbacks, which made() and signedWith() wait for and turn
 * into plain values. A handle is "bio/" or "pwd/" followed by a uuid that names the key's file.
 * init() gives each test a fresh folder and a verifier that agrees, so a test sets only what it
 * changes.
 */
#include "approvals/secure_enclave_approval_key.h"

#include "doubles/fake_user_verifier.h"
#include "doubles/signature_check.h"
#include "doubles/software_tpm.h"
#include "doubles/test_home.h"
#include "platform/device_key_store_software.h"
#include "platform/device_key_store_tpm.h"
#include "platform/secret_store_linux.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// open() is not told which TPM to use, so the environment has to point at this one before the
// factory runs. A second call with another TPM redirects whatever is opened after it.
std::shared_ptr<ApprovalWork> tpmWork(const SoftwareTpm &tpm) {
    tpm.useEnvironment();
    return std::make_shared<ApprovalWork>(
        [](QString *why) -> std::unique_ptr<DeviceKeyStore> { return TpmKeyStore::open(10s, why); });
}

// The factory keeps a reference to secrets and may run long after this returns, so secrets must
// outlive the work.
std::shared_ptr<ApprovalWork> softwareWork(SecretStore &secrets) {
    return std::make_shared<ApprovalWork>([&secrets](QString *) -> std::unique_ptr<DeviceKeyStore> {
        return std::make_unique<SoftwareKeyStore>(secrets);
    });
}

// Turns the callback of create() into a return value. qWaitFor keeps the event loop going so that
// the callback can arrive; its own result is ignored because a timeout leaves out empty, and
// value_or then makes that a "no answer" error the caller's checks will show.
ApprovalKeyOutcome<NewApprovalKey> made(ApprovalKeyProvider &key, bool biometric) {
    std::optional<ApprovalKeyOutcome<NewApprovalKey>> out;
    key.create(biometric, [&out](const ApprovalKeyOutcome<NewApprovalKey> &result) { out = result; });
    std::ignore = QTest::qWaitFor([&out] { return out.has_value(); }, 30'000);
    return out.value_or(ApprovalKeyError::unavailable(QStringLiteral("no answer")));
}

// Goes the way the program does, from handle to prompt to signature, and waits for the answer as
// made() does. With synchronous set, it also reports whether the callback ran inside the call.
ApprovalKeyOutcome<QByteArray> signedWith(ApprovalKeyProvider &key, const QString &handle,
                                          const QByteArray &data, bool *synchronous = nullptr) {
    std::optional<ApprovalKeyOutcome<QByteArray>> out;
    std::ignore = signWithHandle(key, handle, data, QStringLiteral("confirm"),
                                 [&out](const ApprovalKeyOutcome<QByteArray> &result) { out = result; });
    // Read before the wait below: once the event loop has turned, a late callback could no longer
    // be told from an immediate one.
    if (synchronous) *synchronous = out.has_value();
    std::ignore = QTest::qWaitFor([&out] { return out.has_value(); }, 30'000);
    return out.value_or(ApprovalKeyError::unavailable(QStringLiteral("no answer")));
}

// The message of an outcome that failed, for a check's description (evaluated even when it passes).
template<class T> QByteArray why(const ApprovalKeyOutcome<T> &outcome) {
    const auto *error = std::get_if<ApprovalKeyError>(&outcome);
    return error ? error->message.toUtf8() : QByteArray();
}

// Masks off the file type, so a regular file with st_mode 0100600 gives 0600. A path that cannot
// be read gives -1, which equals no mode a test expects.
int modeOf(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// The part before the first slash is not in the file name: "pwd/0d6f…" becomes "<dir>/0d6f….key".
// Everything after that slash is kept, further slashes included.
QString fileOf(const QString &dir, const QString &handle) {
    return dir + QLatin1Char('/') + handle.section(QLatin1Char('/'), 1) + QStringLiteral(".key");
}

} // namespace

class tst_ApprovalKey : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void tpmKeyIsMadeSignsAndStaysOnItsTpm();
    void softwareKeyIsWrappedByTheKeyring();
    void hungTpmFailsInTime();
    void quittingDoesNotWaitForAHungTpm();
    void keyFolderIsTheOwnersAlone_data();
    void keyFolderIsTheOwnersAlone();
    void fingerprintKeyIsBoundToTheEnrolledFingers_data();
    void fingerprintKeyIsBoundToTheEnrolledFingers();
    void fingerprintKeyNeedsTheFingersKnown();
    void noStoreMeansUnavailable();
    void badHandlesEndAtOnce_data();
    void badHandlesEndAtOnce();
    void verificationFailures_data();
    void verificationFailures();
    void answerAfterTheStoreIsGoneIsDropped();
    void forgetRemovesOnlyWellFormedKeys();
    void everyInstanceSharesOneWorker();
    void keyIDAndWireForm();

private:
    std::shared_ptr<FakeUserVerifier> m_verifier;
    std::unique_ptr<QTemporaryDir> m_dir;
    LinuxSecretStore m_secrets; // outlives every worker job of the test run
};

// QtTest calls this before each test function and again before each data row. Replacing m_dir
// deletes the previous folder with its keys, and the new verifier starts with no prompts recorded,
// which the prompt counts below rely on.
void tst_ApprovalKey::init() {
    m_verifier = std::make_shared<FakeUserVerifier>();
    m_verifier->autoAnswer = VerifyResult::success();
    m_dir = std::make_unique<QTemporaryDir>();
}

void tst_ApprovalKey::tpmKeyIsMadeSignsAndStaysOnItsTpm() {
    SoftwareTpm tpm;
    if (!tpm.running()) QSKIP("swtpm is not installed");
    // The folder does not exist yet; making the first key has to create it.
    const QString dir = m_dir->path() + QStringLiteral("/approval");
    SecureEnclaveApprovalKey key(dir, tpmWork(tpm), m_verifier);
    QCOMPARE(key.platform(), QStringLiteral("linux"));

    const auto outcome = made(key, true);
    QVERIFY2(std::holds_alternative<NewApprovalKey>(outcome), why(outcome).constData());
    const NewApprovalKey fresh = std::get<NewApprovalKey>(outcome);
    // Lower-case hex in groups of 8, 4, 4, 4 and 12, the middle three matched by the repeated
    // group. The handle must have this shape to be accepted again: badHandlesEndAtOnce expects an
    // upper-case uuid to be refused.
    QVERIFY(QRegularExpression(QStringLiteral("^bio/[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$"))
                .match(fresh.handle)
                .hasMatch());
    QCOMPARE(fresh.keyProtection, QStringLiteral("hardware"));
    QCOMPARE(fresh.userVerification, QStringLiteral("touch_id_current_set"));
    QCOMPARE(fresh.alg, QStringLiteral("ES256"));
    const QString path = fileOf(dir, fresh.handle);
    QFileInfo info(path);
    QVERIFY(info.exists());
    QCOMPARE(modeOf(path), 0600);
    // Beside the key, the fingers enrolled when it was made; no temporary left.
    const QString fingers = info.completeBaseName() + QStringLiteral(".fingers");
    // entryList sorts by name, and both files share the uuid, so ".fingers" comes before ".key".
    // An exact list also catches any other file left behind.
    QCOMPARE(QDir(dir).entryList(QDir::Files), (QStringList{fingers, info.fileName()}));
    QCOMPARE(modeOf(dir + QLatin1Char('/') + fingers), 0600);
    QFile blob(path);
    QVERIFY(blob.open(QIODevice::ReadOnly));
    QVERIFY(blob.readAll().contains("TSS2 PRIVATE KEY"));

    const QByteArray data("the service's challenge");
    const auto signature = signedWith(key, fresh.handle, data);
    QVERIFY2(std::holds_alternative<QByteArray>(signature), why(signature).constData());
    // ES256 in its raw form is two 32-byte numbers, r and s, one after the other. A DER signature
    // would be longer and vary in length.
    QCOMPARE(std::get<QByteArray>(signature).size(), 64);
    QVERIFY(verifiesES256(fresh.spki, data, std::get<QByteArray>(signature)));
    // The counter-check: without it, a verifiesES256 that accepts everything would pass the line
    // above.
    QVERIFY(!verifiesES256(fresh.spki, QByteArray("something else"), std::get<QByteArray>(signature)));
    // A "bio/" handle asks for a fingerprint; softwareKeyIsWrappedByTheKeyring shows the other
    // policy for "pwd/".
    QCOMPARE(m_verifier->last()->policy, VerifyPolicy::biometrics);

    // The same file on a fresh TPM: the blob is wrapped by the first TPM's keys and does not load.
    SoftwareTpm other;
    QVERIFY(other.running());
    // The same folder and the same verifier, so the key file is found and the prompt agrees; only
    // the TPM differs, and the failure must come from it.
    SecureEnclaveApprovalKey elsewhere(dir, tpmWork(other), m_verifier);
    const auto foreign = signedWith(elsewhere, fresh.handle, data);
    QVERIFY(std::holds_alternative<ApprovalKeyError>(foreign));
    QCOMPARE(std::get<ApprovalKeyError>(foreign).kind, ApprovalKeyError::Kind::unavailable);
    QVERIFY(!std::get<ApprovalKeyError>(foreign).message.isEmpty());
}

void tst_ApprovalKey::hungTpmFailsInTime() {
    SoftwareTpm tpm;
    if (!tpm.running()) QSKIP("swtpm is not installed");
    tpm.useEnvironment();
    SecureEnclaveApprovalKey key(
        m_dir->path(), std::make_shared<ApprovalWork>([](QString *why) -> std::unique_ptr<DeviceKeyStore> {
            // The last argument limits how long a command may take. At 1 s the paused TPM is given
            // up well inside the 5 s checked below.
            return TpmKeyStore::open(10s, why, 1s);
        }),
        m_verifier);
    // The key is made while the TPM still answers, so that signing has something to load once it
    // is paused.
    const auto outcome = made(key, false);
    QVERIFY2(std::holds_alternative<NewApprovalKey>(outcome), why(outcome).constData());
    const QString handle = std::get<NewApprovalKey>(outcome).handle;

    tpm.pause();
    QElapsedTimer clock;
    clock.start();
    const auto hung = signedWith(key, handle, "data");
    QCOMPARE(std::get<ApprovalKeyError>(hung),
             ApprovalKeyError::unavailable(QStringLiteral("the TPM did not answer in time")));
    QVERIFY2(clock.elapsed() < 5'000, QByteArray::number(clock.elapsed()).constData());
    // The command left behind still holds the TPM connection: the next one is refused at once.
    clock.restart();
    // The refusal has to come well before the 1 s command limit could pass again, which tells it
    // apart from a second timeout.
    const auto next = made(key, false);
    QCOMPARE(std::get<ApprovalKeyError>(next), ApprovalKeyError::unavailable(QStringLiteral(
                                                   "the TPM has not yet answered an earlier command")));
    QVERIFY2(clock.elapsed() < 1'000, QByteArray::number(clock.elapsed()).constData());
    // The one file belongs to the first key. As a password key it has no ".fingers" file beside
    // it.
    QVERIFY(QDir(m_dir->path()).entryList(QDir::Files).size() == 1); // no file for the key not made

    // Once the TPM answers again and that command has returned, the key signs.
    tpm.resume();
    // Each try is a new signing with its own wait. The first ones may still be refused while the
    // old command is on its way back, so an error here only means trying again.
    QTRY_VERIFY_WITH_TIMEOUT(std::holds_alternative<QByteArray>(signedWith(key, handle, "data")), 10'000);
}

void tst_ApprovalKey::quittingDoesNotWaitForAHungTpm() {
    SoftwareTpm tpm;
    if (!tpm.running()) QSKIP("swtpm is not installed");
    tpm.useEnvironment();
    // With a command limit of 60 s, a quick end below cannot come from the command timing out.
    auto work = std::make_shared<ApprovalWork>(
        [](QString *why) -> std::unique_ptr<DeviceKeyStore> { return TpmKeyStore::open(10s, why, 60s); });
    auto key = std::make_unique<SecureEnclaveApprovalKey>(m_dir->path(), work, m_verifier);
    QVERIFY(std::holds_alternative<NewApprovalKey>(made(*key, false)));

    tpm.pause();
    // Shared with the callback, because the answer may arrive after key and work are gone.
    auto outcome = std::make_shared<std::optional<ApprovalKeyOutcome<NewApprovalKey>>>();
    // Called directly and not through made(), which would wait here for the answer.
    key->create(false, [outcome](const ApprovalKeyOutcome<NewApprovalKey> &result) { *outcome = result; });
    QTest::qWait(300); // the worker is inside the TPM by now
    QElapsedTimer clock;
    clock.start();
    // The key holds a share of the worker too, so it has to go first for the next line to release
    // the last one.
    key.reset();
    work.reset(); // the last owner of the worker: the program quits
    QVERIFY2(clock.elapsed() < 2'000, QByteArray::number(clock.elapsed()).constData());
    // A job cut off by quitting is still answered, with an error of its own, even though the key
    // that asked no longer exists.
    QTRY_VERIFY(outcome->has_value());
    QCOMPARE(std::get<ApprovalKeyError>(**outcome),
             ApprovalKeyError::unavailable(QStringLiteral("the program is quitting")));
    tpm.resume();
}

void tst_ApprovalKey::softwareKeyIsWrappedByTheKeyring() {
    LinuxSecretStore secrets;
    // A throwaway store asks whether the keyring can be reached, so the test is skipped and does
    // not fail in a session without one.
    if (!SoftwareKeyStore(secrets).reachable()) QSKIP("no Secret Service in this session");
    const QString dir = m_dir->path();
    SecureEnclaveApprovalKey key(dir, softwareWork(secrets), m_verifier);
    const auto outcome = made(key, false);
    QVERIFY2(std::holds_alternative<NewApprovalKey>(outcome), why(outcome).constData());
    const NewApprovalKey fresh = std::get<NewApprovalKey>(outcome);
    QVERIFY(fresh.handle.startsWith(QLatin1String("pwd/")));
    QCOMPARE(fresh.keyProtection, QStringLiteral("software"));
    QCOMPARE(fresh.userVerification, QStringLiteral("local_auth_password"));
    QFile file(fileOf(dir, fresh.handle));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(modeOf(file.fileName()), 0600);
    QVERIFY(file.readAll().contains("ENCRYPTED PRIVATE KEY"));

    // The length is given because the data starts with a zero byte: two control bytes, a space and
    // "binary" make 9. Without it the text would end at the zero and be empty.
    const QByteArray data("\x00\x01 binary", 9);
    const auto signature = signedWith(key, fresh.handle, data);
    QVERIFY(std::holds_alternative<QByteArray>(signature));
    QVERIFY(verifiesES256(fresh.spki, data, std::get<QByteArray>(signature)));
    QCOMPARE(m_verifier->last()->policy, VerifyPolicy::ownerAuthentication);

    // Without the wrapping key in the keyring the file is useless.
    QVERIFY(secrets.remove(QStringLiteral("com.zk4.veyra.approval"), QStringLiteral("key-wrapping")));
    // The prompt still agrees and the file is still there; only the unwrapping can fail now, and
    // it must end as unavailable.
    const auto orphan = signedWith(key, fresh.handle, data);
    QVERIFY(std::holds_alternative<ApprovalKeyError>(orphan));
    QCOMPARE(std::get<ApprovalKeyError>(orphan).kind, ApprovalKeyError::Kind::unavailable);
}

void tst_ApprovalKey::keyFolderIsTheOwnersAlone_data() {
    QTest::addColumn<int>("before"); // the folder's mode before the first key; -1: no folder yet
    QTest::newRow("made with the key") << -1;
    QTest::newRow("left open by an earlier version") << 0755;
}

void tst_ApprovalKey::keyFolderIsTheOwnersAlone() {
    QFETCH(int, before);
    const QString dir = m_dir->path() + QStringLiteral("/support/approval");
    if (before >= 0) {
        // mkpath makes the folder with what the umask leaves, so chmod sets the mode the row asks
        // for.
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(::chmod(QFile::encodeName(dir).constData(), mode_t(before)) == 0);
    }
    // A usual, permissive umask: under 022 a plain mkdir gives 0755 and a plain new file 0644, so
    // the 0700 and 0600 below must be set on purpose. The umask belongs to the whole process and
    // is put back before the first check, since a failing check leaves the function.
    const mode_t umaskBefore = ::umask(022);
    SecureEnclaveApprovalKey key(dir, softwareWork(m_secrets), m_verifier);
    const auto outcome = made(key, false);
    ::umask(umaskBefore);
    QVERIFY2(std::holds_alternative<NewApprovalKey>(outcome), why(outcome).constData());
    QCOMPARE(modeOf(dir), 0700);
    QCOMPARE(modeOf(fileOf(dir, std::get<NewApprovalKey>(outcome).handle)), 0600);
}

// The rows give the fingers found at signing time. The key is made with the fake verifier's
// default, which the first row takes to be the right index finger alone.
void tst_ApprovalKey::fingerprintKeyIsBoundToTheEnrolledFingers_data() {
    QTest::addColumn<bool>("biometric");
    QTest::addColumn<std::optional<QStringList>>("fingersNow");
    QTest::addColumn<bool>("signs");
    const QString right = QStringLiteral("right-index-finger");
    const QString left = QStringLiteral("left-index-finger");
    QTest::newRow("the same fingers") << true << std::optional(QStringList{right}) << true;
    QTest::newRow("a finger enrolled") << true << std::optional(QStringList{left, right}) << false;
    // An empty list means the reader answered that no finger is enrolled, which is a change. That
    // differs from the empty optional below, where there was no answer.
    QTest::newRow("the finger removed") << true << std::optional(QStringList()) << false;
    QTest::newRow("another finger instead") << true << std::optional(QStringList{left}) << false;
    // The prompt then finds no reader either; nothing is refused on a guess.
    QTest::newRow("the reader cannot tell") << true << std::optional<QStringList>() << true;
    // Only "bio/" keys are tied to the fingers, so a changed set does not matter to a password
    // key.
    QTest::newRow("a password key") << false << std::optional(QStringList{left, right}) << true;
}

void tst_ApprovalKey::fingerprintKeyIsBoundToTheEnrolledFingers() {
    QFETCH(bool, biometric);
    QFETCH(std::optional<QStringList>, fingersNow);
    QFETCH(bool, signs);
    SecureEnclaveApprovalKey key(m_dir->path(), softwareWork(m_secrets), m_verifier);
    const auto outcome = made(key, biometric);
    QVERIFY2(std::holds_alternative<NewApprovalKey>(outcome), why(outcome).constData());
    const NewApprovalKey fresh = std::get<NewApprovalKey>(outcome);

    // Changed only after the key was made, so the set stored beside it is the earlier one.
    m_verifier->fingers = fingersNow;
    const auto signature = signedWith(key, fresh.handle, "data");
    if (signs) {
        QVERIFY2(std::holds_alternative<QByteArray>(signature), why(signature).constData());
        // One prompt for both steps: making the key asks nothing, signing asks once.
        QCOMPARE(m_verifier->prompts.size(), 1);
    } else {
        // Changed fingers are noticed before the user is asked, so no prompt may have been shown.
        QCOMPARE(std::get<ApprovalKeyError>(signature), ApprovalKeyError::fingersChanged());
        QVERIFY(m_verifier->prompts.isEmpty());
    }
    // Both files of a fingerprint key have to go, the ".fingers" list too, and be gone when
    // forget() returns: the folder is checked right away.
    key.forget(fresh.handle);
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

// Making a fingerprint key is stricter than using one: signing goes ahead when the fingers cannot
// be read, but without a list to store there would be nothing to compare with later, so no key is
// made.
void tst_ApprovalKey::fingerprintKeyNeedsTheFingersKnown() {
    m_verifier->fingers.reset();
    SecureEnclaveApprovalKey key(m_dir->path(), softwareWork(m_secrets), m_verifier);
    const auto outcome = made(key, true);
    QCOMPARE(std::get<ApprovalKeyError>(outcome),
             ApprovalKeyError::unavailable(QStringLiteral("the enrolled fingers could not be read")));
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

void tst_ApprovalKey::noStoreMeansUnavailable() {
    // A factory reports that it has no store by returning null and giving the reason in why. That
    // text must reach the caller's error unchanged.
    auto work = std::make_shared<ApprovalWork>([](QString *why) -> std::unique_ptr<DeviceKeyStore> {
        *why = QStringLiteral("no TPM on this machine, and no keyring to protect a software key");
        return nullptr;
    });
    SecureEnclaveApprovalKey key(m_dir->path(), work, m_verifier);
    QVERIFY(key.available()); // not known before the detection has run
    const auto outcome = made(key, false);
    QCOMPARE(std::get<ApprovalKeyError>(outcome),
             ApprovalKeyError::unavailable(
                 QStringLiteral("no TPM on this machine, and no keyring to protect a software key")));
    // The first job ran the factory, so from here on the key knows that it has no store and can
    // say why.
    QVERIFY(!key.available());
    QVERIFY(key.unavailableReason().contains(QStringLiteral("keyring")));
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

void tst_ApprovalKey::badHandlesEndAtOnce_data() {
    QTest::addColumn<QString>("handle");
    QTest::newRow("prefix only") << "bio/";
    QTest::newRow("no slash") << "0d6f0c4e-5b44-4b39-9d7c-2f1f3c1f6a10";
    QTest::newRow("upper-case uuid") << "pwd/0D6F0C4E-5B44-4B39-9D7C-2F1F3C1F6A10";
    // Joined to the folder the way fileOf() does it, this gives "approval/../0d6f….key", which is
    // exactly the file the test plants beside the folder.
    QTest::newRow("climbs out of the folder") << "pwd/../0d6f0c4e-5b44-4b39-9d7c-2f1f3c1f6a10";
    QTest::newRow("other prefix") << "key/0d6f0c4e-5b44-4b39-9d7c-2f1f3c1f6a10";
    // The only well-formed handle here: it passes the check of its shape and fails because no such
    // file is in the key folder.
    QTest::newRow("file missing") << "pwd/0d6f0c4e-5b44-4b39-9d7c-2f1f3c1f6a10";
}

void tst_ApprovalKey::badHandlesEndAtOnce() {
    QFETCH(QString, handle);
    // A file a crafted handle could reach, were it used as a path.
    QFile planted(m_dir->path() + QStringLiteral("/0d6f0c4e-5b44-4b39-9d7c-2f1f3c1f6a10.key"));
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.write("x");
    planted.close();
    SecureEnclaveApprovalKey key(m_dir->path() + QStringLiteral("/approval"), softwareWork(m_secrets),
                                 m_verifier);
    bool synchronous = false;
    // All rows must look alike from outside: the same "key not found", given inside the call and
    // before any prompt.
    const auto outcome = signedWith(key, handle, "data", &synchronous);
    QVERIFY(synchronous);
    QCOMPARE(std::get<ApprovalKeyError>(outcome),
             ApprovalKeyError::unavailable(QStringLiteral("key not found")));
    QVERIFY(m_verifier->prompts.isEmpty());
}

void tst_ApprovalKey::verificationFailures_data() {
    QTest::addColumn<VerifyResult>("verification");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    const int cancelled = int(ApprovalKeyError::Kind::cancelled),
              notVerified = int(ApprovalKeyError::Kind::notVerified);
    // The "x" must not come through: all four kinds of cancelling end with an empty message, while
    // a real failure keeps the verifier's text.
    QTest::newRow("user cancel") << VerifyResult::failed(VerifyError::userCancel, "x") << cancelled << "";
    QTest::newRow("fallback") << VerifyResult::failed(VerifyError::userFallback, "x") << cancelled << "";
    QTest::newRow("system cancel") << VerifyResult::failed(VerifyError::systemCancel, "x") << cancelled << "";
    QTest::newRow("withdrawn") << VerifyResult::failed(VerifyError::appCancel, "x") << cancelled << "";
    QTest::newRow("no match") << VerifyResult::failed(VerifyError::authenticationFailed, "no match")
                              << notVerified << "no match";
    QTest::newRow("lockout") << VerifyResult::failed(VerifyError::biometryLockout, "locked") << notVerified
                             << "locked";
    // A result that failed without naming an error must not pass for success or for a cancel; it
    // gets a message of its own.
    QTest::newRow("no error at all") << VerifyResult{false, std::nullopt, {}} << notVerified
                                     << "verification failed";
}

void tst_ApprovalKey::verificationFailures() {
    QFETCH(VerifyResult, verification);
    SecureEnclaveApprovalKey key(m_dir->path(), softwareWork(m_secrets), m_verifier);
    std::optional<ApprovalKeyOutcome<QByteArray>> out;
    // sign() takes the finished verification, so the prompt and the handle are left out. "blob" is
    // no real key, and the errors expected below are still those of the verification.
    key.sign(verification, "blob", "data", [&out](const ApprovalKeyOutcome<QByteArray> &r) { out = r; });
    // Unlike signWithHandle() with a bad handle, sign() answers only from the event loop, so a
    // caller can finish its own work first.
    QVERIFY2(!out, "completions never run inside the call");
    QTRY_VERIFY(out);
    const auto error = std::get<ApprovalKeyError>(*out);
    QTEST(int(error.kind), "kind");
    QTEST(error.message, "message");
}

void tst_ApprovalKey::answerAfterTheStoreIsGoneIsDropped() {
    const QString handle = QStringLiteral("pwd/0d6f0c4e-5b44-4b39-9d7c-2f1f3c1f6a10");
    // The file has to exist, or signing would end with "key not found" before the prompt this test
    // needs.
    QFile file(m_dir->path() + QStringLiteral("/0d6f0c4e-5b44-4b39-9d7c-2f1f3c1f6a10.key"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("blob");
    file.close();
    // With no automatic answer the prompt stays open until the test answers it.
    m_verifier->autoAnswer.reset();
    bool called = false;
    {
        // The block ends the key's life while its prompt is still open. The verifier lives on, as
        // the test holds a share of it.
        SecureEnclaveApprovalKey key(m_dir->path(), softwareWork(m_secrets), m_verifier);
        std::ignore = signWithHandle(key, handle, "data", QStringLiteral("confirm"),
                                     [&called](const ApprovalKeyOutcome<QByteArray> &) { called = true; });
        QCOMPARE(m_verifier->prompts.size(), 1);
    }
    // The user answers after the owner of the store went away.
    m_verifier->last()->answer(VerifyResult::failed(VerifyError::userCancel, QStringLiteral("late")));
    // Gives a queued callback time to arrive; checked at once, called would be false in either
    // case.
    QTest::qWait(50);
    QVERIFY(!called);
}

void tst_ApprovalKey::forgetRemovesOnlyWellFormedKeys() {
    const QString uuid = QStringLiteral("0d6f0c4e-5b44-4b39-9d7c-2f1f3c1f6a10");
    const QString dir = m_dir->path() + QStringLiteral("/approval");
    QDir().mkpath(dir);
    for (const QString &name : {uuid + QStringLiteral(".key"), QStringLiteral("loose.key")}) {
        QFile f(dir + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The file that "pwd/../" and the uuid would reach if the handle were used as a path.
    QFile outside(m_dir->path() + QStringLiteral("/") + uuid + QStringLiteral(".key"));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    outside.close();
    SecureEnclaveApprovalKey key(dir, softwareWork(m_secrets), m_verifier);
    // Three malformed handles: no prefix, empty, and one that climbs out of the folder. The two
    // files they could hit must still be there afterwards.
    key.forget(QStringLiteral("loose"));
    key.forget(QString());
    key.forget(QStringLiteral("pwd/../") + uuid);
    QVERIFY(QFile::exists(dir + QStringLiteral("/loose.key")));
    QVERIFY(outside.exists());
    key.forget(QStringLiteral("pwd/") + uuid);
    QVERIFY(!QFile::exists(dir + QLatin1Char('/') + uuid + QStringLiteral(".key")));
    key.forget(QStringLiteral("pwd/") + uuid); // already gone: nothing happens
}

// Two keys built separately must end up on one worker thread, so that their store jobs run one
// after another.
void tst_ApprovalKey::everyInstanceSharesOneWorker() {
    SecureEnclaveApprovalKey cards(m_dir->path(), ApprovalWork::shared(), m_verifier);
    SecureEnclaveApprovalKey gate(m_dir->path(), ApprovalWork::shared(), m_verifier);
    QCOMPARE(cards.work().get(), gate.work().get());
    QCOMPARE(cards.work()->thread()->objectName(), QStringLiteral("com.zk4.veyra.approval"));
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    std::atomic<int> done = 0;
    QThread *seen = nullptr;
    for (auto *store : {&cards, &gate, &cards}) {
        store->work()->post([&](DeviceKeyStore *, const QString &) {
            // ++running gives the new count, so a job that overlaps another would see 2. The 20 ms
            // sleep keeps each job inside long enough for an overlap to show.
            most = std::max(most.load(), ++running);
            seen = QThread::currentThread();
            QThread::msleep(20);
            --running;
            ++done;
        });
    }
    // done is raised as the last step of a job, so once it reads 3 every write to seen has been
    // made and can be read from this thread.
    QTRY_COMPARE(done.load(), 3);
    QCOMPARE(most.load(), 1);
    QCOMPARE(seen, cards.work()->thread());
}

void tst_ApprovalKey::keyIDAndWireForm() {
    const QByteArray spki("public key bytes");
    const QString id = approvalKeyID(spki);
    QCOMPARE(id.size(), 32);
    // The id is the first 32 hex digits of the SHA-256, that is 16 of its 32 bytes.
    QCOMPARE(
        id, QString::fromLatin1(QCryptographicHash::hash(spki, QCryptographicHash::Sha256).toHex().left(32)));
    // The bits of fb ff fall into groups of 62, 63 and 60, the last filled up with two zeros: "-",
    // "_" and "8", with no "=" added. These bytes use both characters in which the URL form
    // differs from plain base64.
    QCOMPARE(base64Url(QByteArray::fromHex("fbff")), QStringLiteral("-_8"));
    // Three bytes fill four groups exactly: 62, 63, 62, 63.
    QCOMPARE(base64Url(QByteArray::fromHex("fbffbf")), QStringLiteral("-_-_"));
}

ZK4_TEST_GUILESS_MAIN(tst_ApprovalKey)
#include "tst_approval_key.moc"
