/*
 * Checks LinuxFingerprintReader end to end, with the reader and the test calling one fprintd over
 * separate connections to the same bus. initTestCase sets things up in order of need: the polkit
 * mock, whose bus the rest shares, then the permissions, the daemon, the device path and one
 * enrolled print. A typical test starts a verification whose callbacks fill a Seen, waits for the
 * prompt, sends a finger with scan, and then claims the device itself to prove that the reader
 * gave it back. The daemon and its stored prints are shared between tests, so init restores the
 * daemon and the permissions before the next one.
 */
#include "platform/fingerprint_reader_linux.h"

#include "doubles/mock_network_manager.h"
#include "doubles/test_home.h"

#include <QDBusPendingCallWatcher>
#include <QLocalSocket>
#include <QTemporaryDir>

namespace {

const QString kFprintService = QStringLiteral("net.reactivated.Fprint");
const QString kDeviceInterface = QStringLiteral("net.reactivated.Fprint.Device");
const QString kVerifyAction = QStringLiteral("net.reactivated.fprint.device.verify");
const QString kEnrollAction = QStringLiteral("net.reactivated.fprint.device.enroll");
const QString kFprintd = QStringLiteral("/usr/libexec/fprintd");
// The virtual device tells fingers apart by this text, so enrolling and matching must send the
// same string; "someone-else" counts as another finger.
const QString kEnrolled = QStringLiteral("print-of-the-user");

// What one verification reported.
struct Seen {
    QList<FingerState> states;
    std::optional<VerifyResult> result;
    // A running total of prompts, not the present state: swipe, tryAgain, swipe gives 2. Tests
    // wait for an exact total to know that the next scan is being asked for.
    [[nodiscard]] int waitingForFinger() const {
        return int(std::count_if(states.cbegin(), states.cend(), [](FingerState s) {
            return s == FingerState::touch || s == FingerState::swipe;
        }));
    }
};

} // namespace

// The enrolment's progress, seen from the test's own connection.
class EnrollLog : public QObject {
    Q_OBJECT
public:
    bool completed = false;
public Q_SLOTS:
    // Stage results come with done false and leave the flag alone. An enrolment that ends any
    // other way leaves it false too, so enrol reports failure.
    void enrollStatus(const QString &result, bool done) {
        if (done) completed = result == QLatin1String("enroll-completed");
    }
};

// The fingerprint road for real: fprintd started by the test with libfprint's virtual device, on a
// private bus named to it as the system bus, beside dbusmock's polkit. "SCAN <print>" on the virtual
// device's socket puts a finger on the reader. The user's finger is enrolled once, as the user would.
class tst_FingerprintReaderLinux : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void fprintdResultsReadAs_data();
    void fprintdResultsReadAs();
    void theEnrolledFingerMatches();
    void anotherFingerFailsAfterTheAttempts();
    void aClaimRefusedMeansNoReader_data();
    void aClaimRefusedMeansNoReader();
    void cancellingReleasesTheReader();
    void fprintdLeavingEndsAsDisconnected();
    void enrolledFingersAreAskedAfresh();

private:
    [[nodiscard]] bool startFprintd();
    void stopFprintd();
    [[nodiscard]] bool allow(const QStringList &actions);
    [[nodiscard]] bool scan(const QString &print);
    [[nodiscard]] QDBusMessage device(const QString &method, const QVariantList &args = {});
    [[nodiscard]] bool enrol(const QString &finger = QStringLiteral("right-index-finger"),
                             const QString &print = kEnrolled);
    [[nodiscard]] std::optional<QStringList> enrolledFingers();
    // Whether the test's own connection can claim the device now (and gives it back).
    [[nodiscard]] bool deviceIsFree();
    [[nodiscard]] std::shared_ptr<FingerprintScan> verify(Seen &seen);

    // Holds the reader's socket, the stored prints and fprintd's log. It is declared before the
    // process, so it is destroyed after it.
    QTemporaryDir m_dir;
    std::unique_ptr<DbusMock> m_polkit;
    QProcess m_fprintd;
    // Not connected until initTestCase assigns the mock's bus. Claims made through device belong
    // to this connection.
    QDBusConnection m_test{QString()};
    // Asked for once and used again after fprintd has been restarted.
    QString m_devicePath;
    std::unique_ptr<LinuxFingerprintReader> m_reader;
};

// A skip or failure in here keeps the test functions from running, so a machine without the needed
// packages skips the whole class.
void tst_FingerprintReaderLinux::initTestCase() {
    if (!QFile::exists(kFprintd)) QSKIP("fprintd is not installed (package fprintd)");
    if (!QFile::exists(QStringLiteral("/usr/lib/python3/dist-packages/dbusmock")))
        QSKIP("python3-dbusmock is not installed");
    m_polkit = std::make_unique<DbusMock>(QStringLiteral("polkitd"), QStringLiteral("{}"),
                                          QStringLiteral("org.freedesktop.PolicyKit1"));
    QVERIFY2(m_polkit->isUp(), "dbusmock's polkitd did not come up");
    m_test = m_polkit->bus();
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("state"))));
    // The reader's claims are its connection's, apart from the test's own.
    m_reader = std::make_unique<LinuxFingerprintReader>(
        QDBusConnection::connectToBus(m_polkit->address(), QStringLiteral("reader-main")),
        [] { return true; });
    // Has to come before enrol below, which needs the enrol permission.
    QVERIFY(allow({kVerifyAction, kEnrollAction}));
    QVERIFY2(startFprintd(), "fprintd did not come up on the private bus");
    const QDBusMessage found =
        m_test.call(QDBusMessage::createMethodCall(
                        kFprintService, QStringLiteral("/net/reactivated/Fprint/Manager"),
                        QStringLiteral("net.reactivated.Fprint.Manager"), QStringLiteral("GetDefaultDevice")),
                    QDBus::Block, 10'000);
    // An error here is taken as a libfprint without the virtual device, which is a reason to skip
    // rather than to fail.
    if (found.type() == QDBusMessage::ErrorMessage)
        QSKIP(qPrintable(QStringLiteral("libfprint offers no virtual device here: ") + found.errorMessage()));
    m_devicePath = found.arguments().value(0).value<QDBusObjectPath>().path();
    QVERIFY2(enrol(), "enrolling the user's finger on the virtual device failed");
}

// Runs before each test function and data row. A failed check returns from its test at once, so a
// test that withdrew the permissions may never reach its own line giving them back; hence they are
// set again here.
void tst_FingerprintReaderLinux::init() {
    if (m_fprintd.state() == QProcess::NotRunning) QVERIFY(startFprintd());
    QVERIFY(allow({kVerifyAction, kEnrollAction}));
}

// Takes things down in reverse: the daemon and the reader go while the bus still stands, the
// reader before its named connection, and the mock that provides the bus last.
void tst_FingerprintReaderLinux::cleanupTestCase() {
    stopFprintd();
    m_reader.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("reader-main"));
    m_polkit.reset();
}

bool tst_FingerprintReaderLinux::startFprintd() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_polkit->address());
    // The socket that scan connects to; both must use the same file name.
    env.insert(QStringLiteral("FP_VIRTUAL_DEVICE"), m_dir.filePath(QStringLiteral("reader")));
    // Enrolled prints go to the test's folder, not /var/lib/fprint; they outlive a restart of fprintd.
    env.insert(QStringLiteral("STATE_DIRECTORY"), m_dir.filePath(QStringLiteral("state")));
    m_fprintd.setProcessEnvironment(env);
    m_fprintd.setStandardOutputFile(QProcess::nullDevice());
    // Appending keeps the earlier output when a test stops the daemon and init starts it again.
    m_fprintd.setStandardErrorFile(m_dir.filePath(QStringLiteral("fprintd.log")), QIODevice::Append);
    // With -t fprintd does not exit when idle, so it leaves only when stopFprintd ends it.
    m_fprintd.start(kFprintd, {QStringLiteral("-t")});
    // A started process is not yet reachable, so this also waits until its name is on the bus.
    // Calls sent before that would fail.
    return m_fprintd.waitForStarted(10'000) &&
           QTest::qWaitFor([this] { return m_test.interface()->isServiceRegistered(kFprintService).value(); },
                           20'000);
}

// Asks the process to end and waits up to ten seconds, so that the service has normally left the
// bus on return. Does nothing when it is not running.
void tst_FingerprintReaderLinux::stopFprintd() {
    if (m_fprintd.state() == QProcess::NotRunning) return;
    m_fprintd.terminate();
    m_fprintd.waitForFinished(10'000);
}

// The list replaces the one set before, so an empty list refuses everything. The QVariant keeps
// the string list together as a single argument.
bool tst_FingerprintReaderLinux::allow(const QStringList &actions) {
    return m_polkit
               ->call(QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                      QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("SetAllowed"),
                      {QVariant(actions)})
               .type() == QDBusMessage::ReplyMessage;
}

// True means that the command was written to the socket, not that fprintd has acted on it; callers
// wait for the resulting state or signal.
bool tst_FingerprintReaderLinux::scan(const QString &print) {
    // The virtual device reads one command per connection.
    QLocalSocket socket;
    socket.connectToServer(m_dir.filePath(QStringLiteral("reader")));
    if (!socket.waitForConnected(5'000)) return false;
    socket.write((QStringLiteral("SCAN ") + print).toUtf8());
    const bool written = socket.waitForBytesWritten(5'000);
    socket.disconnectFromServer();
    return written;
}

// Failures, a timeout included, come back as an ErrorMessage, so callers have to look at the type.
// The event loop does not run during the call.
QDBusMessage tst_FingerprintReaderLinux::device(const QString &method, const QVariantList &args) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(kFprintService, m_devicePath, kDeviceInterface, method);
    message.setArguments(args);
    return m_test.call(message, QDBus::Block, 10'000);
}

// The signal is connected before EnrollStart so that no status is missed. The claim must succeed
// first; when it is refused there is nothing to give back and the method returns at once.
bool tst_FingerprintReaderLinux::enrol(const QString &finger, const QString &print) {
    EnrollLog log;
    m_test.connect(kFprintService, m_devicePath, kDeviceInterface, QStringLiteral("EnrollStatus"), &log,
                   SLOT(enrollStatus(QString, bool)));
    if (device(QStringLiteral("Claim"), {QString()}).type() == QDBusMessage::ErrorMessage) return false;
    bool ok = device(QStringLiteral("EnrollStart"), {finger}).type() != QDBusMessage::ErrorMessage;
    // One sample per stage of the enrolment, until it is complete.
    for (int i = 0; ok && !log.completed && i < 20; ++i) {
        ok = scan(print);
        // Waiting runs the event loop, which is what delivers EnrollStatus to the log. An
        // unfinished stage uses the full 300 ms, so twenty passes wait 6 seconds at most.
        std::ignore = QTest::qWaitFor([&log] { return log.completed; }, 300);
    }
    ok = ok && log.completed;
    // Stop and release also follow a failed enrolment, or the claim would stay with the test's
    // connection and block the reader. Their answers cannot change the result, which is already
    // settled.
    std::ignore = device(QStringLiteral("EnrollStop"));
    std::ignore = device(QStringLiteral("Release"));
    return ok;
}

// Tries repeatedly because the reader's release may still be under way; the event loop runs
// between tries and lets it finish.
bool tst_FingerprintReaderLinux::deviceIsFree() {
    return QTest::qWaitFor(
        [this] {
            if (device(QStringLiteral("Claim"), {QString()}).type() == QDBusMessage::ErrorMessage)
                return false;
            std::ignore = device(QStringLiteral("Release"));
            return true;
        },
        10'000);
}

// The callbacks hold a reference to seen, so it must outlive the scan: tests declare it before the
// handle. The handle must be kept as well, since dropping it cancels the verification.
std::shared_ptr<FingerprintScan> tst_FingerprintReaderLinux::verify(Seen &seen) {
    return m_reader->verify([&seen](FingerState s) { seen.states.append(s); },
                            [&seen](const VerifyResult &r) {
                                QVERIFY(!seen.result); // exactly once
                                seen.result = r;
                            });
}

// For a result name that is not known, done decides: "verify-something-new" reads as a retry while
// false, and as failed with biometryNotAvailable once true.
void tst_FingerprintReaderLinux::fprintdResultsReadAs_data() {
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("done");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("code");
    using Kind = FprintStatus::Kind;
    QTest::newRow("match") << "verify-match" << true << int(Kind::match) << 0;
    QTest::newRow("no match") << "verify-no-match" << true << int(Kind::noMatch)
                              << VerifyError::authenticationFailed;
    QTest::newRow("retry scan") << "verify-retry-scan" << false << int(Kind::retry) << 0;
    QTest::newRow("swipe too short") << "verify-swipe-too-short" << false << int(Kind::retry) << 0;
    QTest::newRow("not centred") << "verify-finger-not-centered" << false << int(Kind::retry) << 0;
    QTest::newRow("remove and retry") << "verify-remove-and-retry" << false << int(Kind::retry) << 0;
    QTest::newRow("disconnected") << "verify-disconnected" << true << int(Kind::failed)
                                  << VerifyError::biometryDisconnected;
    QTest::newRow("unknown error") << "verify-unknown-error" << true << int(Kind::failed)
                                   << VerifyError::biometryNotAvailable;
    QTest::newRow("a newer result that waits on") << "verify-something-new" << false << int(Kind::retry) << 0;
    QTest::newRow("a newer result that ends")
        << "verify-something-new" << true << int(Kind::failed) << VerifyError::biometryNotAvailable;
}

void tst_FingerprintReaderLinux::fprintdResultsReadAs() {
    QFETCH(QString, result);
    QFETCH(bool, done);
    const FprintStatus status = fprintVerifyStatus(result, done);
    QTEST(int(status.kind), "kind");
    // A retry ends nothing, so the 0 in its rows is only a filler and is not compared.
    if (status.kind != FprintStatus::Kind::retry) QTEST(status.code, "code");
    // A hint for the user comes with a retry and with no other kind.
    QCOMPARE(status.hint.has_value(), status.kind == FprintStatus::Kind::retry);
}

void tst_FingerprintReaderLinux::theEnrolledFingerMatches() {
    Seen seen;
    const auto handle = verify(seen);
    // The finger is sent only once the reader has asked for it.
    QVERIFY(QTest::qWaitFor([&seen] { return seen.waitingForFinger() == 1; }, 10'000));
    QCOMPARE(seen.states.first(), FingerState::swipe); // the virtual device is a swipe reader
    QVERIFY(scan(kEnrolled));
    QVERIFY(QTest::qWaitFor([&seen] { return seen.result.has_value(); }, 10'000));
    QVERIFY2(seen.result->ok, qPrintable(seen.result->message));
    QVERIFY(deviceIsFree());
}

// Each wrong finger but the last brings tryAgain and a new prompt. With three attempts that would
// be three prompts, two tryAgain states and then the failure.
void tst_FingerprintReaderLinux::anotherFingerFailsAfterTheAttempts() {
    Seen seen;
    const auto handle = verify(seen);
    for (int attempt = 1; attempt <= LinuxFingerprintReader::kAttempts; ++attempt) {
        QVERIFY(QTest::qWaitFor([&] { return seen.waitingForFinger() == attempt; }, 10'000));
        // No result may arrive while attempts are left.
        QVERIFY(!seen.result);
        QVERIFY(scan(QStringLiteral("someone-else")));
    }
    QVERIFY(QTest::qWaitFor([&seen] { return seen.result.has_value(); }, 10'000));
    QCOMPARE(seen.result->code, std::optional<int>(VerifyError::authenticationFailed));
    QCOMPARE(std::count(seen.states.cbegin(), seen.states.cend(), FingerState::tryAgain),
             LinuxFingerprintReader::kAttempts - 1);
    QVERIFY(deviceIsFree());
}

void tst_FingerprintReaderLinux::aClaimRefusedMeansNoReader_data() {
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("error");
    QTest::newRow("claimed by another program") << true << "AlreadyInUse";
    QTest::newRow("polkit refuses") << false << "PermissionDenied";
}

// Covers two refusals of Claim, by fprintd because the device is taken and by polkit. Both must
// end as biometryNotAvailable, with the D-Bus error's name in the message to tell them apart.
void tst_FingerprintReaderLinux::aClaimRefusedMeansNoReader() {
    QFETCH(bool, busy);
    QFETCH(QString, error);
    // The claim belongs to the connection that made it: another one holds it against the reader's.
    if (busy) {
        QDBusConnection other = QDBusConnection::connectToBus(m_polkit->address(), QStringLiteral("other"));
        QDBusMessage claim = QDBusMessage::createMethodCall(kFprintService, m_devicePath, kDeviceInterface,
                                                            QStringLiteral("Claim"));
        claim << QString();
        QCOMPARE(other.call(claim, QDBus::Block, 10'000).type(), QDBusMessage::ReplyMessage);
    } else {
        QVERIFY(allow({}));
    }
    // A separate reader on its own connection, so that closing it below leaves the shared m_reader
    // usable.
    auto readerOwn = std::make_unique<LinuxFingerprintReader>(
        QDBusConnection::connectToBus(m_polkit->address(), QStringLiteral("reader")), [] { return true; });
    Seen seen;
    const auto handle = readerOwn->verify([&seen](FingerState s) { seen.states.append(s); },
                                          [&seen](const VerifyResult &r) { seen.result = r; });
    QVERIFY(QTest::qWaitFor([&seen] { return seen.result.has_value(); }, 10'000));
    QCOMPARE(seen.result->code, std::optional<int>(VerifyError::biometryNotAvailable));
    QVERIFY2(seen.result->message.contains(error), qPrintable(seen.result->message));
    // The refusal comes before any prompt, so the user is never asked for a finger.
    QVERIFY(seen.states.isEmpty());
    // fprintd lets go of a claim whose connection has gone.
    if (busy) QDBusConnection::disconnectFromBus(QStringLiteral("other"));
    QDBusConnection::disconnectFromBus(QStringLiteral("reader"));
    // Must precede deviceIsFree, whose own Claim polkit would otherwise refuse.
    QVERIFY(allow({kVerifyAction, kEnrollAction}));
    QVERIFY(deviceIsFree());
}

void tst_FingerprintReaderLinux::cancellingReleasesTheReader() {
    Seen seen;
    auto handle = verify(seen);
    QVERIFY(QTest::qWaitFor([&seen] { return seen.waitingForFinger() == 1; }, 10'000));
    handle->cancel();
    // The next verification, started at once (as the password prompt after a failed finger is), gets
    // the reader once the cancelled one has let it go.
    Seen next;
    const auto nextHandle = verify(next);
    // Also stops on an early result, so a refused claim fails at once with its message instead of
    // after the timeout.
    QVERIFY(QTest::qWaitFor([&next] { return next.waitingForFinger() == 1 || next.result; }, 10'000));
    QVERIFY2(!next.result, qPrintable(next.result ? next.result->message : QString()));
    QVERIFY(scan(kEnrolled));
    QVERIFY(QTest::qWaitFor([&next] { return next.result.has_value(); }, 10'000));
    QVERIFY(next.result->ok);
    QVERIFY(deviceIsFree());
    // Checked only after a whole second verification, which gives a late callback time to show
    // itself.
    QVERIFY(!seen.result); // a cancelled verification reports nothing

    // Dropping the handle cancels as well, even while the claim is still on its way.
    Seen dropped;
    // The handle goes before the event loop has run again; deviceIsFree then runs it, so a stray
    // result would be seen.
    verify(dropped).reset();
    QVERIFY(deviceIsFree());
    QVERIFY(!dropped.result);
}

// Waits for the prompt first, so that the service vanishes in the middle of a running
// verification. The daemon stays stopped here; init starts it again for the next test.
void tst_FingerprintReaderLinux::fprintdLeavingEndsAsDisconnected() {
    Seen seen;
    const auto handle = verify(seen);
    QVERIFY(QTest::qWaitFor([&seen] { return seen.waitingForFinger() == 1; }, 10'000));
    stopFprintd();
    QVERIFY(QTest::qWaitFor([&seen] { return seen.result.has_value(); }, 10'000));
    QCOMPARE(seen.result->code, std::optional<int>(VerifyError::biometryDisconnected));
}

// The outer optional tells whether the callback came, the inner one is its answer. A timeout and
// an answer of "unknown" both return nullopt.
std::optional<QStringList> tst_FingerprintReaderLinux::enrolledFingers() {
    std::optional<std::optional<QStringList>> answer;
    m_reader->enrolledFingers([&answer](const std::optional<QStringList> &fingers) { answer = fingers; });
    std::ignore = QTest::qWaitFor([&answer] { return answer.has_value(); }, 10'000);
    return answer.value_or(std::nullopt);
}

void tst_FingerprintReaderLinux::enrolledFingersAreAskedAfresh() {
    const QString right = QStringLiteral("right-index-finger");
    const QString left = QStringLiteral("left-index-finger");
    QCOMPARE(enrolledFingers(), std::optional(QStringList{right}));
    // A second finger enrolled, then removed again, as the desktop's settings would.
    QVERIFY(enrol(left, QStringLiteral("print-of-another-finger")));
    // The comparison is ordered: left comes first although right was enrolled earlier.
    QCOMPARE(enrolledFingers(), std::optional(QStringList{left, right}));
    QVERIFY(device(QStringLiteral("Claim"), {QString()}).type() != QDBusMessage::ErrorMessage);
    const QDBusMessage deleted = device(QStringLiteral("DeleteEnrolledFinger"), {left});
    // Released before the deletion is checked, so a failed check does not leave the device
    // claimed.
    std::ignore = device(QStringLiteral("Release"));
    QVERIFY2(deleted.type() != QDBusMessage::ErrorMessage, qPrintable(deleted.errorMessage()));
    QCOMPARE(enrolledFingers(), std::optional(QStringList{right}));
    // Without fprintd nobody can tell.
    stopFprintd();
    // nullopt, not an empty list, which would say that no finger is enrolled.
    QCOMPARE(enrolledFingers(), std::nullopt);
}

ZK4_TEST_GUILESS_MAIN(tst_FingerprintReaderLinux)
#include "tst_fingerprint_reader_linux.moc"
