#include "platform/biometric_reader.h"

#include "doubles/test_home.h"
#include "private_bus.h"

#include <QDBusContext>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString kFprintService = QStringLiteral("net.reactivated.Fprint");
const QString kManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString kDevicePath = QStringLiteral("/net/reactivated/Fprint/Device/0");

} // namespace

// fprintd's manager: the default device, or its NoSuchDevice error when there is no reader. With a gate
// set, each call waits until the test opens it: a daemon that is slow or hangs.
class FakeFprintManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Manager")
public:
    bool hasDevice = true;
    QSemaphore *gate = nullptr;

public Q_SLOTS:
    QDBusObjectPath GetDefaultDevice() {
        if (gate) gate->acquire();
        if (!hasDevice) {
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoSuchDevice"),
                           QStringLiteral("No devices"));
            return {};
        }
        return QDBusObjectPath(kDevicePath);
    }
};

// One reader: the fingers enrolled per user, or fprintd's NoEnrolledPrints error for a user without.
class FakeFprintDevice : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Device")
public:
    QHash<QString, QStringList> fingers;
    bool emptyListInsteadOfError = false;
    QStringList askedFor;

public Q_SLOTS:
    QStringList ListEnrolledFingers(const QString &username) {
        askedFor.append(username);
        const QStringList enrolled = fingers.value(username);
        if (enrolled.isEmpty() && !emptyListInsteadOfError) {
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoEnrolledPrints"),
                           QStringLiteral("No fingerprints enrolled"));
            return {};
        }
        return enrolled;
    }

Q_SIGNALS:
    void EnrollStatus(const QString &result, bool done);
};

class tst_BiometricReaderLinux : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void noServiceMeansNoReader();
    void answersByDeviceAndFingers_data();
    void answersByDeviceAndFingers();
    void aSlowDaemonIsWaitedForBriefly_data();
    void aSlowDaemonIsWaitedForBriefly();
    void answerFollowsTheDaemonComingAndGoing();
    void finishedEnrolmentIsAskedAgain();
    void sharedAnswerIsReadWithoutAsking();

private:
    // Registers the fakes under fprintd's name on a connection of their own; false when that failed.
    [[nodiscard]] bool startFprintd();
    void stopFprintd();
    // Runs fn on the fakes' thread and waits for it: their fields are theirs while a call may be served.
    void onService(const std::function<void()> &fn);
    [[nodiscard]] static bool waitForAnswer(QSignalSpy &spy, int answers = 1);

    std::unique_ptr<PrivateBus> m_bus;
    // The fakes answer on a thread of their own, as the real daemon does in its own process.
    QThread m_serviceThread;
    FakeFprintManager *m_manager = nullptr;
    FakeFprintDevice *m_device = nullptr;
    QString m_user;
    int m_round = 0;
    QString m_serviceConnection;
};

void tst_BiometricReaderLinux::initTestCase() {
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY2(m_bus->isUp(), "dbus-daemon did not start");
    const passwd *entry = getpwuid(geteuid());
    QVERIFY(entry);
    m_user = QString::fromLocal8Bit(entry->pw_name);
    m_serviceThread.start();
    m_manager = new FakeFprintManager;
    m_device = new FakeFprintDevice;
    m_manager->moveToThread(&m_serviceThread);
    m_device->moveToThread(&m_serviceThread);
}

void tst_BiometricReaderLinux::init() {
    ++m_round;
    onService([this] {
        m_manager->hasDevice = true;
        m_manager->gate = nullptr;
        m_device->fingers = {{QStringLiteral("someone-else"), {QStringLiteral("left-thumb")}}};
        m_device->emptyListInsteadOfError = false;
        m_device->askedFor.clear();
    });
}

void tst_BiometricReaderLinux::cleanup() {
    stopFprintd();
}

void tst_BiometricReaderLinux::cleanupTestCase() {
    // Deleted on their own thread as it ends, where QtDBus relays their signals.
    m_device->deleteLater();
    m_manager->deleteLater();
    m_serviceThread.quit();
    m_serviceThread.wait();
}

bool tst_BiometricReaderLinux::startFprintd() {
    m_serviceConnection = QStringLiteral("fprintd-%1").arg(m_round);
    QDBusConnection service = m_bus->connect(m_serviceConnection);
    bool registered = false;
    // On the fakes' own thread: exporting their signals gives them a child object there.
    onService([&] {
        registered =
            service.registerObject(kManagerPath, m_manager, QDBusConnection::ExportAllSlots) &&
            service.registerObject(kDevicePath, m_device,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    });
    return registered && service.registerService(kFprintService);
}

void tst_BiometricReaderLinux::stopFprintd() {
    if (m_serviceConnection.isEmpty()) return;
    QDBusConnection::disconnectFromBus(m_serviceConnection);
    m_serviceConnection.clear();
}

void tst_BiometricReaderLinux::onService(const std::function<void()> &fn) {
    QMetaObject::invokeMethod(m_manager, fn, Qt::BlockingQueuedConnection);
}

bool tst_BiometricReaderLinux::waitForAnswer(QSignalSpy &spy, int answers) {
    return QTest::qWaitFor([&] { return spy.size() >= answers; }, 5000);
}

void tst_BiometricReaderLinux::noServiceMeansNoReader() {
    BiometricReaderProbe probe(m_bus->connect(QStringLiteral("client-none-%1").arg(m_round)));
    QSignalSpy answered(&probe, &BiometricReaderProbe::answered);
    QVERIFY(waitForAnswer(answered));
    QVERIFY(!probe.available());
    // No bus at all answers the same, and as asynchronously.
    BiometricReaderProbe unconnected{QDBusConnection(QStringLiteral("never-connected"))};
    QSignalSpy none(&unconnected, &BiometricReaderProbe::answered);
    QVERIFY(waitForAnswer(none));
    QCOMPARE(none.first().first().toBool(), false);
}

void tst_BiometricReaderLinux::answersByDeviceAndFingers_data() {
    QTest::addColumn<bool>("hasDevice");
    QTest::addColumn<QStringList>("fingers");
    QTest::addColumn<bool>("emptyListInsteadOfError");
    QTest::addColumn<bool>("reader");

    QTest::newRow("no device") << false << QStringList() << false << false;
    QTest::newRow("device, nothing enrolled (error)") << true << QStringList() << false << false;
    QTest::newRow("device, nothing enrolled (empty list)") << true << QStringList() << true << false;
    QTest::newRow("device with a finger")
        << true << QStringList{QStringLiteral("right-index-finger")} << false << true;
}

void tst_BiometricReaderLinux::answersByDeviceAndFingers() {
    QFETCH(bool, hasDevice);
    QFETCH(QStringList, fingers);
    QFETCH(bool, emptyListInsteadOfError);
    QFETCH(bool, reader);
    onService([&] {
        m_manager->hasDevice = hasDevice;
        m_device->fingers.insert(m_user, fingers);
        m_device->emptyListInsteadOfError = emptyListInsteadOfError;
    });
    QVERIFY(startFprintd());

    BiometricReaderProbe probe(m_bus->connect(QStringLiteral("client-%1").arg(m_round)));
    QSignalSpy answered(&probe, &BiometricReaderProbe::answered);
    QVERIFY(waitForAnswer(answered));
    QCOMPARE(probe.available(), reader);
    QCOMPARE(answered.first().first().toBool(), reader);
    QStringList asked;
    onService([&] { asked = m_device->askedFor; });
    QCOMPARE(asked, hasDevice ? QStringList{m_user} : QStringList());
}

void tst_BiometricReaderLinux::aSlowDaemonIsWaitedForBriefly_data() {
    QTest::addColumn<bool>("hangs");
    QTest::addColumn<bool>("reader");
    QTest::newRow("answers after the probe was made") << false << true;
    // The default D-Bus time-out is 25 s; a daemon silent for the probe's second counts as no reader.
    QTest::newRow("hangs past the time-out") << true << false;
}

void tst_BiometricReaderLinux::aSlowDaemonIsWaitedForBriefly() {
    QFETCH(bool, hangs);
    QFETCH(bool, reader);
    QSemaphore gate;
    onService([&] {
        m_manager->gate = &gate;
        m_device->fingers.insert(m_user, {QStringLiteral("right-index-finger")});
    });
    QVERIFY(startFprintd());
    BiometricReaderProbe probe(m_bus->connect(QStringLiteral("client-%1").arg(m_round)));
    QSignalSpy answered(&probe, &BiometricReaderProbe::answered);
    // Made and read while the daemon cannot have answered: nobody waits for the bus.
    QVERIFY(!probe.available());
    QVERIFY(answered.isEmpty());
    if (!hangs) gate.release();
    const bool inTime = answered.wait(int(BiometricReaderProbe::kCallTimeout.count()) + 3000);
    if (hangs) gate.release();
    QVERIFY2(inTime, "no answer within the probe's time-out");
    QCOMPARE(answered.first().first().toBool(), reader);
    QCOMPARE(probe.available(), reader);
    onService([this] { m_manager->gate = nullptr; });
}

void tst_BiometricReaderLinux::answerFollowsTheDaemonComingAndGoing() {
    onService([this] { m_device->fingers.insert(m_user, {QStringLiteral("right-index-finger")}); });
    BiometricReaderProbe probe(m_bus->connect(QStringLiteral("client-%1").arg(m_round)));
    QSignalSpy changed(&probe, &BiometricReaderProbe::changed);
    QSignalSpy answered(&probe, &BiometricReaderProbe::answered);
    QVERIFY(waitForAnswer(answered));
    QVERIFY(!probe.available());

    QVERIFY(startFprintd());
    QTRY_COMPARE(changed.size(), 1);
    QVERIFY(probe.available());
    QCOMPARE(changed.first().first().toBool(), true);

    stopFprintd();
    QTRY_COMPARE(changed.size(), 2);
    QVERIFY(!probe.available());
}

void tst_BiometricReaderLinux::finishedEnrolmentIsAskedAgain() {
    QVERIFY(startFprintd());
    BiometricReaderProbe probe(m_bus->connect(QStringLiteral("client-%1").arg(m_round)));
    QSignalSpy answered(&probe, &BiometricReaderProbe::answered);
    QVERIFY(waitForAnswer(answered));
    QVERIFY(!probe.available());

    // A stage of an enrolment is no news; its end is.
    onService([this] {
        Q_EMIT m_device->EnrollStatus(QStringLiteral("enroll-stage-passed"), false);
        m_device->fingers.insert(m_user, {QStringLiteral("right-index-finger")});
        Q_EMIT m_device->EnrollStatus(QStringLiteral("enroll-completed"), true);
    });
    QVERIFY(waitForAnswer(answered, 2));
    QVERIFY(probe.available());
    QCOMPARE(answered.size(), 2);
}

// hasBiometricReader (the hello and the model read it, on any thread) takes the installed probe's
// answer and never asks the bus itself.
void tst_BiometricReaderLinux::sharedAnswerIsReadWithoutAsking() {
    onService([this] { m_device->fingers.insert(m_user, {QStringLiteral("right-index-finger")}); });
    QVERIFY(startFprintd());
    QVERIFY(!hasBiometricReader());
    {
        BiometricReaderProbe probe(m_bus->connect(QStringLiteral("client-%1").arg(m_round)));
        BiometricReaderProbe::installShared(&probe);
        QSignalSpy answered(&probe, &BiometricReaderProbe::answered);
        QVERIFY(waitForAnswer(answered));
        QStringList asked;
        onService([&] { asked = m_device->askedFor; });
        QCOMPARE(asked.size(), 1);
        bool fromAnotherThread = false;
        QThread *reader = QThread::create([&fromAnotherThread] { fromAnotherThread = hasBiometricReader(); });
        reader->start();
        reader->wait();
        delete reader;
        QVERIFY(fromAnotherThread);
        QVERIFY(hasBiometricReader());
        onService([&] { asked = m_device->askedFor; });
        QCOMPARE(asked.size(), 1);
    }
    // A probe that is gone answers nothing any more.
    QVERIFY(!hasBiometricReader());
}

ZK4_TEST_GUILESS_MAIN(tst_BiometricReaderLinux)
#include "tst_biometric_reader_linux.moc"
