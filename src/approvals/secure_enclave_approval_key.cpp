/*
 * Makes, uses and deletes approval keys kept as files in one folder, and reports each result
 * through a callback. create() and sign() post their key work to the shared ApprovalWork, whose
 * job gets either a DeviceKeyStore or the reason there is none; the outcome then travels back
 * through a queued call on the application object. A key is a ".key" file named by a fresh UUID,
 * with a ".fingers" file beside it when a fingerprint confirms it. The handle carries that UUID,
 * and forget() turns it back into file names. sign() reads no file: the caller hands it the key
 * file's bytes and a finished verification.
 */
#include "approvals/secure_enclave_approval_key.h"

#include "support/private_files.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kTag = QStringLiteral("approval");

template<class T>
void onMainThread(std::function<void(const ApprovalKeyOutcome<T> &)> done, ApprovalKeyOutcome<T> outcome) {
    // Queued even when the caller is already on the main thread, so `done` runs from the event
    // loop after the caller's own steps.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [done = std::move(done), outcome = std::move(outcome)] { done(outcome); }, Qt::QueuedConnection);
}

// Written under a temporary name that is 0600 from the moment it exists, then renamed over the final
// name: no reader ever sees a partial key or one that others may read.
QString writePrivateFile(const QString &path, const QByteArray &bytes) {
    const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".part"));
    // O_TRUNC lets a ".part" left by an interrupted write be used again, and O_NOFOLLOW makes the
    // open fail if that name is a symbolic link.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
    qsizetype written = 0;
    // One write may take only part of the bytes: if 60 of 100 go out, the next round asks for 40
    // from offset 60. An interrupted call is simply repeated.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += n;
    }
    // The bytes are flushed before the rename, so the final name is not given to data that has yet
    // to reach the disk.
    const bool ok = written == bytes.size() && ::fsync(fd) == 0;
    // close() may overwrite errno, so the reason for a failed write or flush is kept first.
    const int savedErrno = errno;
    ::close(fd);
    // The rename is tried only after a complete write; on failure, whatever stood under the final
    // name stays as it was.
    if (!ok || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(ok ? errno : savedErrno));
        ::unlink(temporary.constData());
        return why;
    }
    // An empty text means success, which is what makeKey() tests for.
    return {};
}

// Guards the pointer only; calls on the verifier itself run outside the lock.
QMutex g_verifierLock;
std::shared_ptr<UserVerifier> g_verifier;

// Confirms no one: the stand-in until the application has set its verifier (tests of other parts, the
// review mode). Every prompt fails as "no reader, no password prompt".
class NoUserVerifier final : public UserVerifier {
public:
    [[nodiscard]] VerifyCheck canEvaluate(VerifyPolicy) const override {
        return {false, VerifyError::biometryNotAvailable};
    }
    [[nodiscard]] std::shared_ptr<VerificationPrompt>
    evaluate(VerifyPolicy, const QString &, std::function<void(VerifyResult)> reply) override {
        // The reply runs before evaluate() returns, so a caller must be ready for its answer
        // within the call.
        reply(VerifyResult::failed(VerifyError::biometryNotAvailable,
                                   QStringLiteral("no way to confirm the user")));
        return nullptr;
    }
};

} // namespace

// Affects later lookups only: a key object made earlier holds the verifier it was constructed
// with.
void setDefaultUserVerifier(std::shared_ptr<UserVerifier> verifier) {
    const QMutexLocker locked(&g_verifierLock);
    g_verifier = std::move(verifier);
}

std::shared_ptr<UserVerifier> defaultUserVerifier() {
    const QMutexLocker locked(&g_verifierLock);
    if (!g_verifier) g_verifier = std::make_shared<NoUserVerifier>();
    return g_verifier;
}

SecureEnclaveApprovalKey::SecureEnclaveApprovalKey(QString dir, std::shared_ptr<ApprovalWork> work,
                                                   std::shared_ptr<UserVerifier> verifier)
    : m_dir(std::move(dir))
    , m_work(std::move(work))
    , m_verifier(verifier ? std::move(verifier) : defaultUserVerifier()) {}

bool SecureEnclaveApprovalKey::biometricsAvailable() const {
    return m_verifier->canEvaluate(VerifyPolicy::biometrics).ok;
}

void SecureEnclaveApprovalKey::create(bool biometric, KeyMade done) {
    if (!biometric) return makeKey(m_dir, m_work, std::nullopt, std::move(done));
    // A fingerprint key is bound to the fingers enrolled now: they are recorded beside it.
    m_verifier->enrolledFingers(
        [dir = m_dir, work = m_work, done = std::move(done)](const std::optional<QStringList> &fingers) {
            // An empty list fails like an unreadable one, since the key would be tied to no
            // finger. The lambda holds copies instead of `this`, so the answer may come after this
            // object is gone.
            if (fingers && !fingers->isEmpty()) return makeKey(dir, work, fingers, done);
            const QString why = QStringLiteral("the enrolled fingers could not be read");
            uiLog(kTag, QStringLiteral("approval key failed: ") + why);
            onMainThread<NewApprovalKey>(done, ApprovalKeyError::unavailable(why));
        });
}

// Static, so the posted job depends on no instance. The handle is handed out only after every file
// is in place; each earlier failure ends the job through fail().
void SecureEnclaveApprovalKey::makeKey(const QString &dir, const std::shared_ptr<ApprovalWork> &work,
                                       const std::optional<QStringList> &fingers, KeyMade done) {
    const bool biometric = fingers.has_value();
    work->post([dir, fingers, biometric, done = std::move(done)](DeviceKeyStore *store, const QString &why) {
        const auto fail = [&done](const QString &message) {
            uiLog(kTag, QStringLiteral("approval key failed: ") + message);
            onMainThread<NewApprovalKey>(done, ApprovalKeyError::unavailable(message));
        };
        if (!store) return fail(why);
        auto made = store->create();
        if (const auto *failure = std::get_if<DeviceKeyFailure>(&made)) return fail(failure->message);
        const DeviceKey &key = std::get<DeviceKey>(made);
        // A new name for each key means that making one leaves the files of an earlier key alone
        // until forget() is called with its handle.
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        if (!makePrivateFolder(dir)) return fail(QStringLiteral("cannot make the folder ") + dir);
        const QString path = dir + QLatin1Char('/') + uuid;
        if (const QString error = writePrivateFile(path + QStringLiteral(".key"), key.blob); !error.isEmpty())
            return fail(error);
        if (fingers) {
            // The names are stored one per line: "a" and "b" become "a\nb".
            if (const QString error = writePrivateFile(path + QStringLiteral(".fingers"),
                                                       fingers->join(QLatin1Char('\n')).toUtf8());
                !error.isEmpty()) {
                // Without its finger list the key file would be left over with no handle pointing
                // to it, so it goes too.
                QFile::remove(path + QStringLiteral(".key"));
                return fail(error);
            }
        }
        NewApprovalKey fresh;
        // The prefix records how the key is confirmed, so the handle alone tells a fingerprint key
        // from a password key.
        fresh.handle = (biometric ? QStringLiteral("bio/") : QStringLiteral("pwd/")) + uuid;
        fresh.spki = key.spki;
        fresh.keyProtection = store->protection();
        fresh.userVerification =
            biometric ? QStringLiteral("touch_id_current_set") : QStringLiteral("local_auth_password");
        uiLog(kTag, QStringLiteral("approval key created (%1, %2)")
                        .arg(biometric ? QStringLiteral("fingerprint") : QStringLiteral("password"),
                             fresh.keyProtection));
        onMainThread<NewApprovalKey>(done, fresh);
    });
}

// An unsuccessful verification ends here, before any work is posted to the store.
void SecureEnclaveApprovalKey::sign(const VerifyResult &verification, const QByteArray &keyFile,
                                    const QByteArray &data, KeySigned done) {
    if (!verification.ok) {
        const int code = verification.code.value_or(0);
        // The test for a present code comes first, so the 0 put in for an absent one is never
        // compared as if it were real.
        const bool cancelled =
            verification.code && (code == VerifyError::userCancel || code == VerifyError::userFallback ||
                                  code == VerifyError::systemCancel || code == VerifyError::appCancel);
        if (cancelled) return onMainThread<QByteArray>(std::move(done), ApprovalKeyError::cancelled());
        // The verifier's own message is used only when it came with a code; a failure without one
        // reads "verification failed" whatever its message.
        const QString message = !verification.code               ? QStringLiteral("verification failed")
                                : verification.message.isEmpty() ? QStringLiteral("verification failed")
                                                                 : verification.message;
        return onMainThread<QByteArray>(std::move(done), ApprovalKeyError::notVerified(message));
    }
    // Hashed before posting, so the job carries 32 bytes however long the data is, and the store
    // is given the digest, not the data.
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    m_work->post([keyFile, digest, done = std::move(done)](DeviceKeyStore *store, const QString &why) {
        if (!store) return onMainThread<QByteArray>(done, ApprovalKeyError::unavailable(why));
        auto signature = store->sign(keyFile, digest);
        if (const auto *failure = std::get_if<DeviceKeyFailure>(&signature))
            return onMainThread<QByteArray>(done, ApprovalKeyError::unavailable(failure->message));
        onMainThread<QByteArray>(done, std::get<QByteArray>(signature));
    });
}

void SecureEnclaveApprovalKey::detectStore(std::function<void()> done) {
    // Every job detects first; this one has nothing else to do.
    m_work->post([done = std::move(done)](DeviceKeyStore *, const QString &) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), done, Qt::QueuedConnection);
    });
}

void SecureEnclaveApprovalKey::forget(const QString &handle) {
    // Each name is looked up on its own, and a handle that yields none removes nothing. The result
    // of the removal is not examined, so forgetting a key twice is no error. A sign() already
    // posted goes on, as it carries the key's bytes.
    if (const std::optional<QString> name = keyFileName(handle))
        QFile::remove(m_dir + QLatin1Char('/') + *name);
    if (const std::optional<QString> name = fingersFileName(handle))
        QFile::remove(m_dir + QLatin1Char('/') + *name);
}
