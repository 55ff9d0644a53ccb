#include "platform/fingerprint_reader_linux.h"

#include "platform/biometric_reader.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QPointer>

#include <utility>

namespace {

const QString kFprintService = QStringLiteral("net.reactivated.Fprint");
const QString kManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString kManagerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
const QString kDeviceInterface = QStringLiteral("net.reactivated.Fprint.Device");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

// One verification on fprintd's default device: GetDefaultDevice, Claim (for the caller's own user),
// VerifyStart "any", then the device's VerifyFingerSelected and VerifyStatus signals until a final
// result; at the end (or on cancel) VerifyStop when a verification was started, then Release. Lives on
// the main thread and deletes itself once the device is released.
class FprintdVerification final : public QObject {
    Q_OBJECT
public:
    FprintdVerification(const QDBusConnection &bus, std::function<void(FingerState)> state,
                        std::function<void(VerifyResult)> done)
        : m_bus(bus)
        , m_state(std::move(state))
        , m_done(std::move(done)) {}

    void start() {
        if (m_finished) return; // cancelled while it waited for the verification before
        // fprintd leaving the bus takes the claim with it.
        auto *owner =
            new QDBusServiceWatcher(kFprintService, m_bus, QDBusServiceWatcher::WatchForUnregistration, this);
        connect(owner, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
            if (m_phase == Phase::claimed) m_phase = Phase::unclaimed;
            finish(VerifyResult::failed(VerifyError::biometryDisconnected,
                                        QStringLiteral("fprintd left the bus")));
        });
        call(QDBusMessage::createMethodCall(kFprintService, kManagerPath, kManagerInterface,
                                            QStringLiteral("GetDefaultDevice")),
             [this](const QDBusMessage &reply) {
                 const QDBusPendingReply<QDBusObjectPath> device = reply;
                 m_device = device.value().path();
                 claim();
             });
    }

    // No result after this; the device is stopped and released.
    void cancel() {
        m_done = nullptr;
        m_state = nullptr;
        finish(VerifyResult::failed(VerifyError::appCancel, QStringLiteral("cancelled")));
    }

private Q_SLOTS:
    void verifyFingerSelected(const QString &) {
        if (m_state) m_state(m_swipe ? FingerState::swipe : FingerState::touch);
    }

    void verifyStatus(const QString &result, bool done) {
        if (!m_verifying || m_finished) return;
        const FprintStatus status = fprintVerifyStatus(result, done);
        switch (status.kind) {
        case FprintStatus::Kind::match:
            return finish(VerifyResult::success());
        case FprintStatus::Kind::retry:
            if (m_state && status.hint) m_state(*status.hint);
            return;
        case FprintStatus::Kind::noMatch:
            if (++m_misses < LinuxFingerprintReader::kAttempts) return verifyAgain();
            return finish(VerifyResult::failed(status.code, QStringLiteral("no match")));
        case FprintStatus::Kind::failed:
            return finish(VerifyResult::failed(status.code, result));
        }
    }

private:
    // Where the claim stands: windDown() gives back only what is held, and waits for a claim on its way.
    enum class Phase { unclaimed, claiming, claimed, releasing };

    [[nodiscard]] QDBusPendingCallWatcher *send(const QDBusMessage &message) {
        return new QDBusPendingCallWatcher(
            m_bus.asyncCall(message, int(LinuxFingerprintReader::kCallTimeout.count())), this);
    }
    // `next` runs with a successful reply while the verification goes on; an error reply ends it.
    void call(const QDBusMessage &message, std::function<void(const QDBusMessage &)> next) {
        connect(send(message), &QDBusPendingCallWatcher::finished, this,
                [this, next = std::move(next)](QDBusPendingCallWatcher *w) {
                    w->deleteLater();
                    const QDBusMessage reply = w->reply();
                    if (m_finished) return;
                    if (reply.type() == QDBusMessage::ErrorMessage)
                        return finish(fprintCallFailure(reply.errorName(), reply.errorMessage()));
                    next(reply);
                });
    }
    // `next` runs after any reply: the steps of winding down go on whatever the one before said.
    void callThen(const QDBusMessage &message, std::function<void()> next) {
        connect(send(message), &QDBusPendingCallWatcher::finished, this,
                [next = std::move(next)](QDBusPendingCallWatcher *w) {
                    w->deleteLater();
                    next();
                });
    }
    [[nodiscard]] QDBusMessage deviceCall(const QString &method, const QVariantList &args = {}) const {
        QDBusMessage message =
            QDBusMessage::createMethodCall(kFprintService, m_device, kDeviceInterface, method);
        message.setArguments(args);
        return message;
    }

    void claim() {
        m_phase = Phase::claiming;
        // The empty name is the caller's own user: fprintd reads it from our connection.
        connect(send(deviceCall(QStringLiteral("Claim"), {QString()})), &QDBusPendingCallWatcher::finished,
                this, [this](QDBusPendingCallWatcher *w) {
                    w->deleteLater();
                    const QDBusMessage reply = w->reply();
                    const bool claimed = reply.type() != QDBusMessage::ErrorMessage;
                    m_phase = claimed ? Phase::claimed : Phase::unclaimed;
                    if (m_finished) return windDown(); // cancelled while the claim was on its way
                    if (!claimed) return finish(fprintCallFailure(reply.errorName(), reply.errorMessage()));
                    m_bus.connect(kFprintService, m_device, kDeviceInterface, QStringLiteral("VerifyStatus"),
                                  this, SLOT(verifyStatus(QString, bool)));
                    m_bus.connect(kFprintService, m_device, kDeviceInterface,
                                  QStringLiteral("VerifyFingerSelected"), this,
                                  SLOT(verifyFingerSelected(QString)));
                    askScanTypeThenVerify();
                });
    }

    // The verification starts once the scan type is known: Qt hands over replies and signals by
    // different roads, so a signal can overtake the reply fprintd sent before it and the first "put
    // your finger" would name the wrong gesture.
    void askScanTypeThenVerify() {
        QDBusMessage get = QDBusMessage::createMethodCall(kFprintService, m_device, kPropertiesInterface,
                                                          QStringLiteral("Get"));
        get << kDeviceInterface << QStringLiteral("scan-type");
        // Only the wording depends on it: a failure keeps "touch".
        connect(send(get), &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusVariant> type = *w;
            if (!type.isError()) m_swipe = type.value().variant().toString() == QLatin1String("swipe");
            if (!m_finished) verifyStart();
        });
    }

    void verifyStart() {
        m_verifying = true;
        call(deviceCall(QStringLiteral("VerifyStart"), {QStringLiteral("any")}), [](const QDBusMessage &) {});
    }

    // After a finger that did not match fprintd ends that verification: a new one is started.
    void verifyAgain() {
        if (m_state) m_state(FingerState::tryAgain);
        m_verifying = false;
        callThen(deviceCall(QStringLiteral("VerifyStop")), [this] {
            if (!m_finished) verifyStart();
        });
    }

    void finish(const VerifyResult &result) {
        if (m_finished) return;
        m_finished = true;
        m_state = nullptr;
        if (auto done = std::exchange(m_done, nullptr)) done(result);
        windDown();
    }

    // Stops and releases the device, then goes.
    void windDown() {
        switch (m_phase) {
        case Phase::unclaimed:
            deleteLater();
            return;
        case Phase::claiming: // its reply comes back here
        case Phase::releasing:
            return;
        case Phase::claimed:
            break;
        }
        m_phase = Phase::releasing;
        const auto release = [this] {
            callThen(deviceCall(QStringLiteral("Release")), [this] { deleteLater(); });
        };
        if (!m_verifying) return release();
        m_verifying = false;
        callThen(deviceCall(QStringLiteral("VerifyStop")), release);
    }

    QDBusConnection m_bus;
    std::function<void(FingerState)> m_state;
    std::function<void(VerifyResult)> m_done;
    Phase m_phase = Phase::unclaimed;
    QString m_device;
    bool m_verifying = false;
    bool m_finished = false;
    bool m_swipe = false;
    int m_misses = 0;
};

namespace {

// The caller's handle: dropping it cancels the verification, so a reader nobody waits on is released.
class FprintdScan final : public FingerprintScan {
public:
    explicit FprintdScan(FprintdVerification *verification)
        : m_verification(verification) {}
    ~FprintdScan() override { cancel(); }
    FprintdScan(const FprintdScan &) = delete;
    FprintdScan &operator=(const FprintdScan &) = delete;
    void cancel() override {
        if (m_verification) m_verification->cancel();
        m_verification.clear();
    }

private:
    QPointer<FprintdVerification> m_verification;
};

} // namespace

LinuxFingerprintReader::LinuxFingerprintReader(const QDBusConnection &bus, std::function<bool()> present)
    : m_bus(bus)
    , m_present(std::move(present)) {}

std::shared_ptr<FingerprintScan> LinuxFingerprintReader::verify(std::function<void(FingerState)> state,
                                                                std::function<void(VerifyResult)> done) {
    auto *verification = new FprintdVerification(m_bus, std::move(state), std::move(done));
    // One claim at a time: a verification that follows another (the password prompt after a finger
    // that did not match) claims the device only once the one before has released it.
    if (m_last)
        QObject::connect(m_last, &QObject::destroyed, verification,
                         [verification] { verification->start(); });
    else
        verification->start();
    m_last = verification;
    return std::make_shared<FprintdScan>(verification);
}

void LinuxFingerprintReader::enrolledFingers(std::function<void(std::optional<QStringList>)> done) {
    askEnrolledFingers(m_bus, QCoreApplication::instance(), kCallTimeout, std::move(done));
}

#include "fingerprint_reader_linux.moc"
