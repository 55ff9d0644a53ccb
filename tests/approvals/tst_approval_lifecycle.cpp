/*
 * Drives a CardsModel through the setting up, renewal and turning off of an approval key, and
 * through the ways these steps can fail. init() starts a scripted service and connects an
 * RpcClient to it; a test then calls makeModel() to pick the key store, scripts replies and calls
 * the model. What comes of it is checked in four places: the requests the service received, the
 * model's texts and flags, the files in a temporary folder, and the settings in memory and in
 * ui.json. Key work runs on a worker and replies arrive through the event loop, so results are
 * waited for with waitForRequest() and the QTRY macros.
 */
#include "approvals/cards_model.h"
#include "doubles/connected_rpc.h"

#include "approvals/secure_enclave_approval_key.h"
#include "doubles/fake_user_verifier.h"
#include "doubles/service_double.h"
#include "doubles/signature_check.h"
#include "doubles/software_tpm.h"
#include "doubles/test_home.h"
#include "platform/device_key_store_software.h"
#include "platform/device_key_store_tpm.h"
#include "platform/secret_store_linux.h"
#include "support/clock.h"
#include "support/localization.h"
#include "support/ui_settings.h"

#include <QDir>

#include <atomic>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// Has neither "key" nor "register_with": no key is registered, and a set-up goes ahead without a
// sign-in first.
const QJsonObject kSupported{{QStringLiteral("supported"), true}};

// Only the permission bits are kept, so a regular file of mode 0100600 gives 0600. A failed stat
// gives -1, which no real mode can equal.
int modeOf(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

// The key's life against the scripted service on a real socket, with real keys: made inside a
// software TPM, or in software wrapped by the real keyring of the private session.
class tst_ApprovalLifecycle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void setUpRenewTurnOff_data();
    void setUpRenewTurnOff();
    void failedStepsLeaveNoKey_data();
    void failedStepsLeaveNoKey();
    void lostRegistrationWaitsForTheStatus_data();
    void lostRegistrationWaitsForTheStatus();
    void unreadableRecordRemovesNoKeyFile();
    void secondStepSignInComesFirst();
    void oneSetUpAfterTheSignIn();
    void stateTextsAndNotes();
    void unavailableStoreEndsAtOnce();

private:
    // Returns false, with no new model made, when the machine lacks the store; tests that need a
    // real store then skip. Any name but "tpm" and "keyring" gives a store that cannot be opened.
    bool makeModel(const QString &store);
    // Lists each visible file, not just those ending in .key, so an exact comparison also catches
    // stray files.
    [[nodiscard]] QStringList keyFiles() const { return QDir(m_dir->path()).entryList(QDir::Files); }

    std::unique_ptr<SoftwareTpm> m_tpm;
    // The keyring factory hands out stores that refer to this member, so it has to outlive every
    // model.
    LinuxSecretStore m_secrets;
    std::unique_ptr<ServiceDouble> m_service;
    // The model holds this client by reference: it must be made before the model and destroyed
    // after it.
    std::unique_ptr<RpcClient> m_rpc;
    std::shared_ptr<FakeUserVerifier> m_verifier;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CardsModel> m_model;
};

// Runs before each test and each data row, so every row gets its own service, connection, verifier
// and folder. The model is left to makeModel(), since the store differs by row.
void tst_ApprovalLifecycle::init() {
    UiSettings::shared().approvalKeys.reset();
    m_service = std::make_unique<ServiceDouble>();
    // A standing reply, because the model asks for the status again after a set-up, whether it
    // worked or not.
    m_service->setReply(QStringLiteral("approval_key.status"), ScriptedReply::withResult(kSupported));
    m_rpc = std::make_unique<RpcClient>(m_service->socketPath());
    QVERIFY(startConnected(*m_rpc));
    m_verifier = std::make_shared<FakeUserVerifier>();
    // Prompts are answered at once, so a renewal does not hang waiting for a user. A test that
    // wants a refusal replaces this answer.
    m_verifier->autoAnswer = VerifyResult::success();
    // Without biometrics the key falls back to the password, which is why the tests expect
    // "local_auth_password" and handles that begin with "pwd/".
    m_verifier->biometrics = {false, VerifyError::biometryNotAvailable};
    m_dir = std::make_unique<QTemporaryDir>();
}

// The order matters: the model goes first because it refers to the client, the client is stopped
// before its service disappears, and the software TPM goes last, after the model whose store may
// use it.
void tst_ApprovalLifecycle::cleanup() {
    m_model.reset();
    m_rpc->stop();
    m_rpc.reset();
    m_service.reset();
    m_tpm.reset();
}

bool tst_ApprovalLifecycle::makeModel(const QString &store) {
    ApprovalWork::StoreFactory factory;
    if (store == QLatin1String("tpm")) {
        m_tpm = std::make_unique<SoftwareTpm>();
        if (!m_tpm->running()) return false;
        // Has to happen before the factory can run: TpmKeyStore::open() is told nothing about
        // which TPM to use, so the environment must already point to the software one.
        m_tpm->useEnvironment();
        factory = [](QString *why) -> std::unique_ptr<DeviceKeyStore> { return TpmKeyStore::open(10s, why); };
    } else if (store == QLatin1String("keyring")) {
        // A throwaway store probes the keyring first, so that a machine without one skips the test
        // instead of failing it.
        if (!SoftwareKeyStore(m_secrets).reachable()) return false;
        factory = [this](QString *) -> std::unique_ptr<DeviceKeyStore> {
            return std::make_unique<SoftwareKeyStore>(m_secrets);
        };
    } else {
        // Opening fails with a reason and a null store, which is how the model meets a machine
        // that can hold no key.
        factory = [](QString *why) -> std::unique_ptr<DeviceKeyStore> {
            *why = QStringLiteral("no TPM, no keyring");
            return nullptr;
        };
    }
    // The key files go to m_dir, where keyFiles() looks, and the verifier is shared, so a test can
    // still change its answers after the model is made.
    m_model =
        std::make_unique<CardsModel>(*m_rpc,
                                     std::make_unique<SecureEnclaveApprovalKey>(
                                         m_dir->path(), std::make_shared<ApprovalWork>(factory), m_verifier),
                                     [] { return QStringLiteral("Acme"); });
    // Set directly, not through approvalStatusReply(), so a set-up can start at once and none of
    // the clean-up that a status reply brings has run yet.
    m_model->approvalStatus = kSupported;
    return true;
}

// The second column is the key_protection the service must be told: a key wrapped by the keyring
// may not be passed off as hardware.
void tst_ApprovalLifecycle::setUpRenewTurnOff_data() {
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("protection");
    QTest::newRow("inside a TPM") << "tpm"
                                  << "hardware";
    QTest::newRow("wrapped by the keyring") << "keyring"
                                            << "software";
}

// One model goes through all three stages, and each builds on the one before: the renewal is
// signed by the key of the set-up, and the turn-off removes the key of the renewal.
void tst_ApprovalLifecycle::setUpRenewTurnOff() {
    QFETCH(QString, store);
    if (!makeModel(store)) QSKIP("this key store is not on the machine");
    // An entry that has nothing to do with this set-up. It must survive the set-up, which shows
    // that the new key is added to the map and does not replace it; the turn-off at the end clears
    // it too.
    UiSettings::shared().approvalKeys =
        QMap<QString, QString>{{QStringLiteral("old"), QStringLiteral("pwd/unrelated")}};

    // Set up: prepare names the new key truthfully, register gives its id.
    m_service->queueReply(
        QStringLiteral("approval_key.prepare"),
        ScriptedReply::withResult(QJsonObject{{QStringLiteral("prepare_id"), QStringLiteral("p1")}}));
    m_service->queueReply(
        QStringLiteral("approval_key.register"),
        ScriptedReply::withResult(QJsonObject{{QStringLiteral("key_id"), QStringLiteral("k1")}}));
    m_model->beginApprovalKeySetUp();
    // Busy is already set when the call returns, with no event loop turn in between, so the second
    // call is sure to meet it. The count of prepare requests further down shows that it did
    // nothing.
    QVERIFY(m_model->approvalBusy);
    m_model->beginApprovalKeySetUp(); // ignored while a step is under way
    // The key is made before prepare is sent, since its public key is a parameter; hence the long
    // limit of 30 seconds.
    const auto prepare = m_service->waitForRequest(QStringLiteral("approval_key.prepare"), 1, 30s);
    QVERIFY(prepare);
    QFETCH(QString, protection);
    QCOMPARE(prepare->params.value(QStringLiteral("key_protection")).toString(), protection);
    QCOMPARE(prepare->params.value(QStringLiteral("user_verification")).toString(),
             QStringLiteral("local_auth_password"));
    QCOMPARE(prepare->params.value(QStringLiteral("alg")).toString(), QStringLiteral("ES256"));
    // Kept for the renewal, where the signature must verify against this first public key.
    const QByteArray firstSpki =
        QByteArray::fromBase64(prepare->params.value(QStringLiteral("pubkey")).toString().toLatin1());
    const auto registerRequest = m_service->waitForRequest(QStringLiteral("approval_key.register"));
    QVERIFY(registerRequest);
    // The whole object is compared: a first registration has no previous key, so it must carry no
    // prev_sig.
    QCOMPARE(registerRequest->params, (QJsonObject{{QStringLiteral("prepare_id"), QStringLiteral("p1")}}));
    QVERIFY(m_service->waitForRequest(QStringLiteral("approval_key.status")));
    QTRY_COMPARE(m_model->approvalMessage, localized(QStringLiteral("approval.msg.done")));
    QVERIFY(!m_model->approvalBusy);
    QCOMPARE(m_service->requests(QStringLiteral("approval_key.prepare")).size(), 1);
    // A handle is a method, a slash and a file stem. mid(4) drops "pwd/", so "pwd/abc" belongs to
    // the file "abc.key".
    const QString firstHandle = UiSettings::shared().approvalKeys->value(QStringLiteral("k1"));
    QVERIFY(firstHandle.startsWith(QLatin1String("pwd/")));
    QCOMPARE(UiSettings::shared().approvalKeys->value(QStringLiteral("old")),
             QStringLiteral("pwd/unrelated"));
    QCOMPARE(keyFiles(), QStringList{firstHandle.mid(4) + QStringLiteral(".key")});
    // Only the owner may read or write the key file.
    QCOMPARE(modeOf(m_dir->path() + QLatin1Char('/') + keyFiles().first()), 0600);
    // Compares the file on disk with memory: a key that was only in memory would be lost at the
    // next start.
    QCOMPARE(loadUiSettings().approvalKeys, UiSettings::shared().approvalKeys);

    // Renewal: the previous key signs the challenge; a reply without key_id files the new key under
    // the id of its public key; the previous key is gone from the map and the disk.
    const QByteArray challenge("renewal challenge");
    // prev_key_id is looked up in the map of keys, so "k1" leads to the handle filed by the first
    // set-up, and that key has to sign the decoded input.
    m_service->queueReply(QStringLiteral("approval_key.prepare"),
                          ScriptedReply::withResult(QJsonObject{
                              {QStringLiteral("prepare_id"), QStringLiteral("p2")},
                              {QStringLiteral("context"), QStringLiteral("renewal")},
                              {QStringLiteral("prev_key_id"), QStringLiteral("k1")},
                              {QStringLiteral("input"), QString::fromLatin1(challenge.toBase64())}}));
    m_service->queueReply(QStringLiteral("approval_key.register"), ScriptedReply::withResult(QJsonObject()));
    m_model->beginApprovalKeySetUp();
    // Requests are counted over the whole test, so the register of the renewal is the second one.
    const auto renewal = m_service->waitForRequest(QStringLiteral("approval_key.register"), 2, 30s);
    QVERIFY(renewal);
    QCOMPARE(renewal->params.value(QStringLiteral("prepare_id")).toString(), QStringLiteral("p2"));
    // prev_sig travels as base64url, unlike pubkey and input, which use the ordinary alphabet.
    const QByteArray prevSig =
        QByteArray::fromBase64(renewal->params.value(QStringLiteral("prev_sig")).toString().toLatin1(),
                               QByteArray::Base64UrlEncoding);
    // The signature covers the raw challenge bytes, not their base64 text.
    QVERIFY(verifiesES256(firstSpki, challenge, prevSig));
    const auto secondPrepare = m_service->requests(QStringLiteral("approval_key.prepare")).last();
    const QByteArray secondSpki =
        QByteArray::fromBase64(secondPrepare.params.value(QStringLiteral("pubkey")).toString().toLatin1());
    // Wait for busy to end, not for the text: the first set-up ended with the same message, so the
    // text alone could match too early.
    QTRY_VERIFY(!m_model->approvalBusy);
    QCOMPARE(m_model->approvalMessage, localized(QStringLiteral("approval.msg.done")));
    const QMap<QString, QString> renewed = *UiSettings::shared().approvalKeys;
    QVERIFY(!renewed.contains(QStringLiteral("k1")));
    // The empty register reply named no id, so the entry is found under the one computed from the
    // second public key.
    const QString secondHandle = renewed.value(approvalKeyID(secondSpki));
    QVERIFY(!secondHandle.isEmpty());
    QCOMPARE(keyFiles(), QStringList{secondHandle.mid(4) + QStringLiteral(".key")});

    // A failed turn-off keeps everything; a done one forgets every key and leaves an empty map.
    m_service->queueReply(
        QStringLiteral("approval_key.forget"),
        ScriptedReply::withError(-32000, QStringLiteral("later"), QStringLiteral("ZK4-E-LATER")));
    m_model->turnOffApprovalKey();
    QVERIFY(m_service->waitForRequest(QStringLiteral("approval_key.forget")));
    QTRY_COMPARE(m_model->approvalCode, QStringLiteral("ZK4-E-LATER"));
    QCOMPARE(keyFiles().size(), 1);
    // The service may still hold the key after the error, so neither the file nor the map may
    // change, and the user can try again.
    QCOMPARE(*UiSettings::shared().approvalKeys, renewed);
    m_service->queueReply(QStringLiteral("approval_key.forget"), ScriptedReply::withResult(QJsonObject()));
    m_model->turnOffApprovalKey();
    QVERIFY(m_service->waitForRequest(QStringLiteral("approval_key.forget"), 2));
    QTRY_COMPARE(m_model->approvalMessage, localized(QStringLiteral("approval.msg.off")));
    QVERIFY(keyFiles().isEmpty());
    // The saved map must be present and empty, which is not the same as an absent one:
    // std::nullopt would fail here.
    QCOMPARE(loadUiSettings().approvalKeys, std::optional(QMap<QString, QString>()));
}

// An empty code stands for a prompt the user cancelled, which is reported as a cancellation and
// not as an error.
void tst_ApprovalLifecycle::failedStepsLeaveNoKey_data() {
    QTest::addColumn<QString>("step"); // which request fails, or how the renewal goes wrong
    QTest::addColumn<QString>("code");
    QTest::newRow("prepare refused") << "prepare"
                                     << "ZK4-E-POLICY";
    QTest::newRow("register refused") << "register"
                                      << "ZK4-E-POLICY";
    QTest::newRow("renewal of a key not here") << "unknown previous"
                                               << "SVC-CARD-SIGNATURE-INVALID";
    QTest::newRow("renewal without a challenge") << "no challenge"
                                                 << "SVC-CARD-SIGNATURE-INVALID";
    QTest::newRow("renewal prompt cancelled") << "cancelled"
                                              << "";
}

// Each row starts with a previous key "k0" already filed. Whatever step fails, the newly made key
// must be gone afterwards and the previous one untouched.
void tst_ApprovalLifecycle::failedStepsLeaveNoKey() {
    QFETCH(QString, step);
    QFETCH(QString, code);
    if (!makeModel(QStringLiteral("keyring"))) QSKIP("no keyring");
    // The prefix shows that the message went through this hook with the right code.
    m_model->errorText = [](const QString &c) { return QStringLiteral("text of ") + c; };
    const QString previous = QStringLiteral("pwd/0d6f0c4e-5b44-4b39-9d7c-2f1f3c1f6a10");
    QFile prevFile(m_dir->path() + QStringLiteral("/0d6f0c4e-5b44-4b39-9d7c-2f1f3c1f6a10.key"));
    QVERIFY(prevFile.open(QIODevice::WriteOnly));
    prevFile.close();
    UiSettings::shared().approvalKeys = QMap<QString, QString>{{QStringLiteral("k0"), previous}};
    // "kX" is in no map, so the previous key cannot be found; an empty input leaves nothing to
    // sign. The remaining renewal row gets both right and fails at the prompt.
    const QJsonObject renewal{{QStringLiteral("context"), QStringLiteral("renewal")},
                              {QStringLiteral("prev_key_id"), step == QLatin1String("unknown previous")
                                                                  ? QStringLiteral("kX")
                                                                  : QStringLiteral("k0")},
                              {QStringLiteral("input"),
                               step == QLatin1String("no challenge") ? QString() : QStringLiteral("AAEC")}};
    // In the register row the empty prepare reply has no renewal context, so the set-up goes
    // straight on to register, which is refused.
    if (step == QLatin1String("prepare"))
        m_service->setReply(QStringLiteral("approval_key.prepare"),
                            ScriptedReply::withError(-32000, QStringLiteral("no"), code));
    else if (step == QLatin1String("register"))
        m_service->setReply(QStringLiteral("approval_key.prepare"), ScriptedReply::withResult(QJsonObject()));
    else
        m_service->setReply(QStringLiteral("approval_key.prepare"), ScriptedReply::withResult(renewal));
    m_service->setReply(QStringLiteral("approval_key.register"),
                        ScriptedReply::withError(-32000, QStringLiteral("no"), code));
    if (step == QLatin1String("cancelled")) {
        m_verifier->autoAnswer = VerifyResult::failed(VerifyError::userCancel, QStringLiteral("x"));
        // The previous key must be readable for its prompt to open.
        QVERIFY(prevFile.open(QIODevice::WriteOnly));
        prevFile.write("blob");
        prevFile.close();
    }

    m_model->setUpApprovalKey();
    QVERIFY(m_service->waitForRequest(QStringLiteral("approval_key.prepare"), 1, 30s));
    // The status is asked for after a failure as well, so the model shows what the service really
    // holds.
    QVERIFY(m_service->waitForRequest(QStringLiteral("approval_key.status")));
    QTRY_VERIFY(!m_model->approvalBusy);
    QCOMPARE(m_model->approvalCode, code);
    QCOMPARE(m_model->approvalMessage, code.isEmpty() ? localized(QStringLiteral("approval.msg.cancelled"))
                                                      : QStringLiteral("text of ") + code);
    // The note quotes the code for reference, so there is something to check only when the row has
    // one.
    if (!code.isEmpty())
        QCOMPARE(m_model->approvalRefNote(),
                 localized(QStringLiteral("card.why.ref"), {{QStringLiteral("code"), code}}));
    // Only the previous key's file is left; the map is as it was.
    QCOMPARE(keyFiles(), QStringList{QStringLiteral("0d6f0c4e-5b44-4b39-9d7c-2f1f3c1f6a10.key")});
    QCOMPARE(*UiSettings::shared().approvalKeys, (QMap<QString, QString>{{QStringLiteral("k0"), previous}}));
}

// An empty "key" object already counts as a registered key; only a missing "key" or one marked
// revoked means that the new key is not in use.
void tst_ApprovalLifecycle::lostRegistrationWaitsForTheStatus_data() {
    QTest::addColumn<QJsonObject>("status"); // the first status after the restart
    QTest::addColumn<bool>("kept");
    QTest::newRow("a key is registered")
        << QJsonObject{{QStringLiteral("supported"), true}, {QStringLiteral("key"), QJsonObject()}} << true;
    QTest::newRow("no key registered") << kSupported << false;
    QTest::newRow("the key is revoked")
        << QJsonObject{{QStringLiteral("supported"), true},
                       {QStringLiteral("key"), QJsonObject{{QStringLiteral("revoked"), true}}}}
        << false;
}

// The connection breaks after register was sent, so the client cannot know whether the key was
// accepted. The test then acts out a restart and lets the first real status decide.
void tst_ApprovalLifecycle::lostRegistrationWaitsForTheStatus() {
    QFETCH(QJsonObject, status);
    QFETCH(bool, kept);
    if (!makeModel(QStringLiteral("keyring"))) QSKIP("no keyring");
    m_service->setReply(QStringLiteral("approval_key.prepare"), ScriptedReply::withResult(QJsonObject()));
    // The request reaches the service but no answer comes back, which is what leaves the outcome
    // open.
    m_service->setReply(QStringLiteral("approval_key.register"), ScriptedReply::dropConnection());
    m_model->setUpApprovalKey();
    const auto prepare = m_service->waitForRequest(QStringLiteral("approval_key.prepare"), 1, 30s);
    QVERIFY(prepare);
    QVERIFY(m_service->waitForRequest(QStringLiteral("approval_key.register")));
    QTRY_VERIFY(!m_model->approvalBusy);
    QCOMPARE(m_model->approvalCode, QStringLiteral("SVC-NO-SERVICE"));
    // The key is neither thrown away nor filed while nobody knows whether the server has it, and the
    // record of it is in ui.json, so quitting now leaves no orphan.
    QCOMPARE(keyFiles().size(), 1);
    QVERIFY(!UiSettings::shared().approvalKeys || UiSettings::shared().approvalKeys->isEmpty());
    const QString ownID = approvalKeyID(
        QByteArray::fromBase64(prepare->params.value(QStringLiteral("pubkey")).toString().toLatin1()));
    // Read from disk, not from the shared settings, because only the saved record survives a quit.
    // It maps the id of the public key to the handle.
    const QString handle =
        loadUiSettings().unconfirmedApprovalKeys.value_or(QMap<QString, QString>()).value(ownID);
    QCOMPARE(handle.mid(4) + QStringLiteral(".key"), keyFiles().first());

    // The program quits and starts again; an older run left a key file behind that nothing names, and
    // the folder holds a file that is not a key.
    m_model.reset();
    // From here on only what was saved is known, as in a new process; the key files stay because
    // m_dir is kept.
    UiSettings::shared() = loadUiSettings();
    const QString orphan = QStringLiteral("5e0c7d1a-1111-4222-8333-944455556666.key");
    const QString orphanFingers = QStringLiteral("5e0c7d1a-1111-4222-8333-944455556666.fingers");
    for (const QString &name : {orphan, orphanFingers, QStringLiteral("notes.txt")}) {
        QFile file(m_dir->path() + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The new model starts with a preset status that triggers no clean-up, so all the files are
    // still there for the next check.
    QVERIFY(makeModel(QStringLiteral("keyring")));
    // A lost connection says nothing about the key, so nothing may be removed yet: the unconfirmed
    // key, the orphan, its .fingers file and notes.txt make four.
    m_model->approvalStatusReply(
        RpcError{-1, QStringLiteral("connection lost"), QStringLiteral("SVC-NO-SERVICE"), std::nullopt});
    QCOMPARE(keyFiles().size(), 4);
    m_model->approvalStatusReply(QJsonValue(status));
    QVERIFY(!keyFiles().contains(orphanFingers));
    // Either way the question is settled, so the unconfirmed record goes, whether the key is kept
    // or dropped.
    QVERIFY(!loadUiSettings().unconfirmedApprovalKeys);
    QVERIFY(!keyFiles().contains(orphan));
    QVERIFY(keyFiles().contains(QStringLiteral("notes.txt")));
    if (kept) {
        // The unconfirmed key moves to the map of keys under the same id and handle; its file and
        // notes.txt are the two left.
        QCOMPARE(keyFiles().size(), 2);
        QCOMPARE(loadUiSettings().approvalKeys.value_or(QMap<QString, QString>()).value(ownID), handle);
        QVERIFY(keyFiles().contains(handle.mid(4) + QStringLiteral(".key")));
    } else {
        QCOMPARE(keyFiles(), QStringList{QStringLiteral("notes.txt")});
        QVERIFY(loadUiSettings().approvalKeys.value_or(QMap<QString, QString>()).isEmpty());
    }
}

// The counterpart of the restart above: a key file that nothing names is normally removed by a
// status reply, but not when the settings could not be read.
void tst_ApprovalLifecycle::unreadableRecordRemovesNoKeyFile() {
    QFile record(uiSettingsURL());
    // The settings folder may not exist yet, and opening a file for writing does not create it.
    QVERIFY(QDir().mkpath(QFileInfo(record).absolutePath()));
    QVERIFY(record.open(QIODevice::WriteOnly));
    record.write("{ not json");
    record.close();
    UiSettings::shared() = loadUiSettings();
    const QString key = QStringLiteral("5e0c7d1a-1111-4222-8333-944455556666.key");
    QFile file(m_dir->path() + QLatin1Char('/') + key);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // No key is made or used here, so the test needs no store and runs on any machine.
    QVERIFY(makeModel(QStringLiteral("none")));
    // The map of keys was in the file that could not be read: its keys may be this one.
    m_model->approvalStatusReply(QJsonValue(kSupported));
    QCOMPARE(keyFiles(), QStringList{key});
    // Takes the broken file away and reloads, so that later tests do not start from unreadable
    // settings.
    QFile::remove(uiSettingsURL());
    UiSettings::shared() = loadUiSettings();
}

void tst_ApprovalLifecycle::secondStepSignInComesFirst() {
    if (!makeModel(QStringLiteral("keyring"))) QSKIP("no keyring");
    // An empty register_with means that the service wants a second-step sign-in first; with
    // "stepup", used below, the set-up may go ahead.
    m_model->approvalStatus =
        QJsonObject{{QStringLiteral("supported"), true}, {QStringLiteral("register_with"), QString()}};
    // Holds the model's callback, so the test decides when the sign-in ends and with what result.
    std::function<void(bool)> finishSignIn;
    m_model->startSignIn = [&finishSignIn](std::function<void(bool)> done) {
        finishSignIn = std::move(done);
    };
    m_model->connected = [] { return true; };
    m_model->beginApprovalKeySetUp();
    QVERIFY(m_model->approvalBusy);
    QCOMPARE(m_model->approvalMessage, localized(QStringLiteral("approval.msg.signin_reconnect")));
    QVERIFY(finishSignIn);

    // The sign-in fails and the status still has no grant: no key is made.
    m_service->setReply(QStringLiteral("approval_key.status"),
                        ScriptedReply::withResult(QJsonObject{{QStringLiteral("supported"), true},
                                                              {QStringLiteral("register_with"), QString()}}));
    // Even a failed sign-in is followed by a new status request, and the missing grant in that
    // reply is what ends the set-up.
    finishSignIn(false);
    QVERIFY(m_service->waitForRequest(QStringLiteral("approval_key.status")));
    QTRY_COMPARE(m_model->approvalMessage, localized(QStringLiteral("approval.msg.signin_cancelled")));
    QVERIFY(!m_model->approvalBusy);
    QVERIFY(m_service->requests(QStringLiteral("approval_key.prepare")).isEmpty());

    // With a grant after the sign-in the key is set up.
    finishSignIn = {};
    m_model->beginApprovalKeySetUp();
    QVERIFY(finishSignIn);
    // Both replies must be in place before finishSignIn(true), which sets off the status request
    // and then the prepare.
    m_service->setReply(
        QStringLiteral("approval_key.status"),
        ScriptedReply::withResult(QJsonObject{{QStringLiteral("supported"), true},
                                              {QStringLiteral("register_with"), QStringLiteral("stepup")}}));
    // The test is over once prepare arrives; the error just ends the set-up there.
    m_service->setReply(QStringLiteral("approval_key.prepare"),
                        ScriptedReply::withError(-32000, QStringLiteral("stop here")));
    finishSignIn(true);
    QVERIFY(m_service->waitForRequest(QStringLiteral("approval_key.prepare"), 1, 30s));
}

// Two paths can lead to a set-up after a sign-in: the status refresh that follows it, and the user
// pressing the button again. Only one key may come of them.
void tst_ApprovalLifecycle::oneSetUpAfterTheSignIn() {
    if (!makeModel(QStringLiteral("keyring"))) QSKIP("no keyring");
    const QJsonObject granted{{QStringLiteral("supported"), true},
                              {QStringLiteral("register_with"), QStringLiteral("stepup")}};
    m_model->approvalStatus =
        QJsonObject{{QStringLiteral("supported"), true}, {QStringLiteral("register_with"), QString()}};
    std::function<void(bool)> finishSignIn;
    m_model->startSignIn = [&finishSignIn](std::function<void(bool)> done) {
        finishSignIn = std::move(done);
    };
    m_model->beginApprovalKeySetUp();
    QVERIFY(finishSignIn);
    // Left unanswered so the test can hold this status back and answer it by its id later. The
    // open prepare keeps the first set-up busy to the end.
    m_service->setReply(QStringLiteral("approval_key.status"), ScriptedReply::noAnswer());
    m_service->setReply(QStringLiteral("approval_key.prepare"), ScriptedReply::noAnswer());
    finishSignIn(true);
    const auto refresh = m_service->waitForRequest(QStringLiteral("approval_key.status"));
    QVERIFY(refresh);

    // While the status after the sign-in is on its way, the grant is already known (the model's own
    // status request on the new connection) and the user presses "Set up".
    m_model->approvalStatusReply(QJsonValue(granted));
    m_model->beginApprovalKeySetUp();
    QVERIFY(m_model->approvalBusy);
    QVERIFY(m_service->waitForRequest(QStringLiteral("approval_key.prepare"), 1, 30s));
    // The late reply would otherwise equal the status already stored; the marker shows when the
    // model has taken it in.
    QJsonObject marked = granted;
    marked.insert(QStringLiteral("marker"), true);
    QVERIFY(m_service->reply(refresh->id, ScriptedReply::withResult(marked)));
    QTRY_VERIFY(m_model->approvalStatus->contains(QStringLiteral("marker")));

    // A second set-up would make its key on the worker and then prepare it: let both have happened.
    std::atomic<bool> worked = false;
    // The cast holds because makeModel() always gives the model a SecureEnclaveApprovalKey.
    static_cast<SecureEnclaveApprovalKey &>(*m_model->key)
        .work()
        ->post([&worked](DeviceKeyStore *, const QString &) { worked = true; });
    QTRY_VERIFY(worked);
    // The worker is waited for first and the connection second, the same order in which a second
    // set-up would make its key and then send prepare.
    QVERIFY(rpcFence(*m_rpc));
    QCOMPARE(m_service->requests(QStringLiteral("approval_key.prepare")).size(), 1);
    // A second key would leave a second file, even if its prepare had never been sent.
    QCOMPARE(keyFiles().size(), 1);
    QVERIFY(m_model->approvalBusy);
}

// Feeds status replies straight into the model and checks the texts; no key is made, so the
// missing store does not matter.
void tst_ApprovalLifecycle::stateTextsAndNotes() {
    QVERIFY(makeModel(QStringLiteral("none")));
    // makeModel() sets a status; without one the state is the plain "none" and no note is shown.
    m_model->approvalStatus.reset();
    QCOMPARE(m_model->approvalStateLabel(), localized(QStringLiteral("approval.state.none")));
    QVERIFY(m_model->serviceOldNote().isEmpty() && m_model->initialWindowNote().isEmpty() &&
            m_model->approvalRefNote().isEmpty());

    // -32601 is the JSON-RPC code for an unknown method: the service does not know approval keys,
    // so the model reports it as too old.
    m_model->approvalStatusReply(
        RpcError{-32601, QStringLiteral("method not found"), std::nullopt, std::nullopt});
    QCOMPARE(m_model->approvalStateLabel(), localized(QStringLiteral("approval.state.service_old")));
    QCOMPARE(m_model->serviceOldNote(), localized(QStringLiteral("approval.msg.service_old")));

    const QDateTime now = Clock::current().now();
    // Takes the fields by value and adds "supported", so each case below names only what it is
    // about.
    const auto status = [](QJsonObject extra) {
        extra.insert(QStringLiteral("supported"), true);
        return QJsonValue(extra);
    };
    m_model->approvalStatusReply(
        status({{QStringLiteral("key"), QJsonObject{{QStringLiteral("revoked"), true}}}}));
    QCOMPARE(m_model->approvalStateLabel(), localized(QStringLiteral("approval.state.revoked")));
    // The method shown comes from the handle's prefix, not from the status: "bio/x" gives the
    // Touch ID text, and with no keys on file it falls back to the password.
    UiSettings::shared().approvalKeys =
        QMap<QString, QString>{{QStringLiteral("k"), QStringLiteral("bio/x")}};
    m_model->approvalStatusReply(status({{QStringLiteral("key"), QJsonObject()}}));
    QCOMPARE(m_model->approvalStateLabel(),
             localized(QStringLiteral("approval.state.on"),
                       {{QStringLiteral("method"), localized(QStringLiteral("bio.method.touch_id"))}}));
    UiSettings::shared().approvalKeys.reset();
    QCOMPARE(m_model->approvalMethodText(), localized(QStringLiteral("bio.method.password")));

    // An hour ahead, so the window is still open: if it is 10:20 now, the note says 11:20 in local
    // time.
    const QDateTime later = now.addSecs(3600);
    m_model->approvalStatusReply(status({{QStringLiteral("initial_until"), later.toString(Qt::ISODate)}}));
    QCOMPARE(m_model->initialWindowNote(),
             localized(QStringLiteral("approval.window"),
                       {{QStringLiteral("time"), later.toLocalTime().toString(QStringLiteral("HH:mm"))}}));
    // A window that closed a minute ago gives no note.
    m_model->approvalStatusReply(
        status({{QStringLiteral("initial_until"), now.addSecs(-60).toString(Qt::ISODate)}}));
    QVERIFY(m_model->initialWindowNote().isEmpty());
    // A time that cannot be parsed counts as no window, so no broken time is shown.
    m_model->approvalStatusReply(status({{QStringLiteral("initial_until"), QStringLiteral("tomorrow")}}));
    QVERIFY(m_model->initialWindowNote().isEmpty());
}

// The store's failure is only found out when the first set-up tries to open it. After that the
// model remembers it, and no prepare is ever sent.
void tst_ApprovalLifecycle::unavailableStoreEndsAtOnce() {
    QVERIFY(makeModel(QStringLiteral("none")));
    m_model->setUpApprovalKey();
    QVERIFY(m_service->waitForRequest(QStringLiteral("approval_key.status")));
    QTRY_COMPARE(m_model->approvalMessage, localized(QStringLiteral("approval.msg.unavailable")));
    QVERIFY(!m_model->key->available());
    // The service does support approval keys here; the missing store on this machine outweighs
    // that.
    QCOMPARE(m_model->approvalStateLabel(), localized(QStringLiteral("approval.state.unsupported")));
    // Once known, a set-up ends without going to the worker, and the status says so too.
    m_model->approvalMessage.clear();
    // The message was cleared just before, so this text can only come from the status reply.
    m_model->approvalStatusReply(QJsonValue(kSupported));
    QCOMPARE(m_model->approvalMessage, localized(QStringLiteral("approval.msg.unavailable")));
    QVERIFY(m_service->requests(QStringLiteral("approval_key.prepare")).isEmpty());
}

// The class with Q_OBJECT is declared in a .cpp file, so its .moc has to be included after it or
// the program does not link.
ZK4_TEST_GUILESS_MAIN(tst_ApprovalLifecycle)
#include "tst_approval_lifecycle.moc"
