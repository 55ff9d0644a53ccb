#include "platform/biometric_reader.h"

#include "doubles/test_home.h"
#include "private_bus.h"

#include <QDBusContext>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString kFprintService = QStringLiteral("net.reactivated.Fprint");
const QString kManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString kDevicePath = QStringLiteral("/net/reactivated/Fprint/Device/0");

} // namespace

// fprintd's manager: the default device, or its NoSuchDevice error when there is no reader.
class FakeFprintManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Manager")
public:
    bool hasDevice = true;

public Q_SLOTS:
    QDBusObjectPath GetDefaultDevice() {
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
};

class tst_BiometricReaderLinux : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void noServiceMeansNoReader();
    void answersByDeviceAndFingers_data();
    void answersByDeviceAndFingers();

private:
    std::unique_ptr<PrivateBus> m_bus;
    // The fakes answer on a thread of their own: hasBiometricReader blocks the calling thread.
    QThread m_serviceThread;
    FakeFprintManager *m_manager = nullptr;
    FakeFprintDevice *m_device = nullptr;
    QString m_user;
};

void tst_BiometricReaderLinux::initTestCase() {
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY2(m_bus->isUp(), "dbus-daemon did not start");
    const passwd *entry = getpwuid(geteuid());
    QVERIFY(entry);
    m_user = QString::fromLocal8Bit(entry->pw_name);
    m_serviceThread.start();
}

void tst_BiometricReaderLinux::cleanupTestCase() {
    m_serviceThread.quit();
    m_serviceThread.wait();
    delete m_manager;
    delete m_device;
}

void tst_BiometricReaderLinux::noServiceMeansNoReader() {
    QVERIFY(!hasBiometricReader(m_bus->connect(QStringLiteral("client-none"))));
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

    if (!m_manager) {
        m_manager = new FakeFprintManager;
        m_device = new FakeFprintDevice;
        m_manager->moveToThread(&m_serviceThread);
        m_device->moveToThread(&m_serviceThread);
        QDBusConnection service = m_bus->connect(QStringLiteral("fprintd"));
        QVERIFY(service.registerObject(kManagerPath, m_manager, QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerObject(kDevicePath, m_device, QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(kFprintService));
    }
    // Set while the service thread is idle: no call is in flight between test rows.
    m_manager->hasDevice = hasDevice;
    m_device->fingers = {{m_user, fingers}, {QStringLiteral("someone-else"), {QStringLiteral("left-thumb")}}};
    m_device->emptyListInsteadOfError = emptyListInsteadOfError;
    m_device->askedFor.clear();

    QCOMPARE(hasBiometricReader(m_bus->connect(QStringLiteral("client"))), reader);
    if (hasDevice) QCOMPARE(m_device->askedFor, QStringList{m_user});
}

ZK4_TEST_GUILESS_MAIN(tst_BiometricReaderLinux)
#include "tst_biometric_reader_linux.moc"
