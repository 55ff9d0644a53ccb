/*
 * Runs LinuxSecretStore's store, find and remove against the Secret Service on the session bus,
 * then once more in a process whose bus cannot be reached. For that second part
 * failsCleanlyWithoutSecretService starts this same executable again, and ZK4_SECRET_CHILD in the
 * environment tells the two runs apart. The tests of one run share one keyring and some leave
 * their items behind, so each works with account names of its own.
 */
#include "platform/secret_store_linux.h"

#include "doubles/test_home.h"

#include <QProcess>

namespace {

const QString kService = QStringLiteral("com.zk4.veyra.manual");

// How many items the Secret Service holds for these attributes, asked with the desktop's own tool so
// the count does not go through the code under test.
int itemCount(const QString &service, const QString &account) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"), service,
                QStringLiteral("account"), account});
    // A count of -1 equals no expected count, so a tool that is missing or hangs fails the test
    // instead of passing for "no items".
    if (!tool.waitForFinished(10'000)) return -1;
    const QString out = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    // Each item is counted by the line that opens with its bracketed object path. Without
    // MultilineOption the ^ would match only at the very start of the output, and two items would
    // count as one.
    return int(out.count(QRegularExpression(QStringLiteral("^\\[/"), QRegularExpression::MultilineOption)));
}

} // namespace

class tst_SecretStoreLinux : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void storeReplacesAndRemoves();
    void missingItemIsNoFailure();
    void itemsAreKeptApart();
    void unicodeSecretRoundTrips();
    void foreignItemWithoutOurSchemaIsNotFound();
    void failsCleanlyWithoutSecretService();
    void childWithoutSecretService();
};

void tst_SecretStoreLinux::initTestCase() {
    // The child's bus address leads nowhere on purpose, so the demand for a running keyring is not
    // meant for it.
    if (qEnvironmentVariableIsSet("ZK4_SECRET_CHILD")) return;
    QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "run through run_with_keyring.sh");
}

void tst_SecretStoreLinux::storeReplacesAndRemoves() {
    LinuxSecretStore store;
    const QString account = QStringLiteral("net-replace");
    QVERIFY(store.store(kService, account, QStringLiteral("first")).ok);
    QCOMPARE(store.find(kService, account).secret, QStringLiteral("first"));

    const SecretStoreStatus second = store.store(kService, account, QStringLiteral("second"));
    QVERIFY2(second.ok, qPrintable(second.error));
    const SecretLookup found = store.find(kService, account);
    QCOMPARE(found.secret, QStringLiteral("second"));
    QVERIFY(found.error.isEmpty());
    // find would look the same if the second store had added an item beside the first; only the
    // count shows that it replaced it.
    QCOMPARE(itemCount(kService, account), 1);

    QVERIFY(store.remove(kService, account).ok);
    // Comparing with nullopt keeps "no item" apart from an item whose secret is empty.
    QCOMPARE(store.find(kService, account).secret, std::nullopt);
    QCOMPARE(itemCount(kService, account), 0);
    QVERIFY2(store.remove(kService, account).ok, "removing twice is harmless");
}

void tst_SecretStoreLinux::missingItemIsNoFailure() {
    LinuxSecretStore store;
    const SecretLookup found = store.find(kService, QStringLiteral("never-stored"));
    // Neither a secret nor an error means that the item is absent. When the service cannot be
    // asked the secret is missing too, but the error is filled; childWithoutSecretService checks
    // that side.
    QCOMPARE(found.secret, std::nullopt);
    QVERIFY2(found.error.isEmpty(), qPrintable(found.error));
    QVERIFY(store.remove(kService, QStringLiteral("never-stored")).ok);
}

void tst_SecretStoreLinux::itemsAreKeptApart() {
    LinuxSecretStore store;
    const QString other = QStringLiteral("com.zk4.veyra.other");
    // The three items overlap in one attribute at a time: net-a exists under two services, and
    // kService has two accounts. A store that ignored either attribute would overwrite one of
    // them.
    QVERIFY(store.store(kService, QStringLiteral("net-a"), QStringLiteral("alpha")).ok);
    QVERIFY(store.store(kService, QStringLiteral("net-b"), QStringLiteral("beta")).ok);
    QVERIFY(store.store(other, QStringLiteral("net-a"), QStringLiteral("gamma")).ok);

    QCOMPARE(store.find(kService, QStringLiteral("net-a")).secret, QStringLiteral("alpha"));
    QCOMPARE(store.find(kService, QStringLiteral("net-b")).secret, QStringLiteral("beta"));
    QCOMPARE(store.find(other, QStringLiteral("net-a")).secret, QStringLiteral("gamma"));

    // Removing by service alone would also take "beta", and by account alone "gamma", so both are
    // read again below.
    QVERIFY(store.remove(kService, QStringLiteral("net-a")).ok);
    QCOMPARE(store.find(kService, QStringLiteral("net-a")).secret, std::nullopt);
    QCOMPARE(store.find(kService, QStringLiteral("net-b")).secret, QStringLiteral("beta"));
    QCOMPARE(store.find(other, QStringLiteral("net-a")).secret, QStringLiteral("gamma"));
}

void tst_SecretStoreLinux::unicodeSecretRoundTrips() {
    LinuxSecretStore store;
    // The characters take two, three and four bytes in UTF-8, and the last one is a surrogate pair
    // in a QString, so a conversion that handles only Latin-1 or single code units shows up here.
    const QString secret = QStringLiteral("p\u00e4ss w\u00f6rd \u2713 \U0001F511");
    QVERIFY(store.store(kService, QStringLiteral("net-unicode"), secret).ok);
    QCOMPARE(store.find(kService, QStringLiteral("net-unicode")).secret, secret);
}

void tst_SecretStoreLinux::foreignItemWithoutOurSchemaIsNotFound() {
    // Another program's item with the same two attributes is not ours to read.
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("store"), QStringLiteral("--label=foreign"), QStringLiteral("service"),
                kService, QStringLiteral("account"), QStringLiteral("net-foreign")});
    QVERIFY(tool.waitForStarted());
    tool.write("theirs");
    // secret-tool reads the secret from its standard input up to the end; with the channel left
    // open it would go on waiting.
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(10'000));
    QCOMPARE(tool.exitCode(), 0);

    LinuxSecretStore store;
    QCOMPARE(store.find(kService, QStringLiteral("net-foreign")).secret, std::nullopt);
}

void tst_SecretStoreLinux::failsCleanlyWithoutSecretService() {
    QTemporaryDir nowhere;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the child's environment changes. The socket path lies in a fresh, empty directory, so
    // nothing can be listening there.
    env.insert(QStringLiteral("ZK4_SECRET_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + nowhere.path() + QStringLiteral("/no-bus"));
    QProcess child;
    child.setProcessEnvironment(env);
    // Qt Test runs just the functions named on its command line, with initTestCase before them.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("childWithoutSecretService")});
    QVERIFY(child.waitForFinished(60'000));
    const QByteArray out = child.readAllStandardOutput();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
    // A skipped test also exits with 0, so the exit code alone would hide a child that never saw
    // ZK4_SECRET_CHILD. The PASS line proves that the body ran.
    QVERIFY2(out.contains("PASS   : tst_SecretStoreLinux::childWithoutSecretService()"), out.constData());
}

void tst_SecretStoreLinux::childWithoutSecretService() {
    if (!qEnvironmentVariableIsSet("ZK4_SECRET_CHILD"))
        QSKIP("run in a child process by failsCleanlyWithoutSecretService");
    LinuxSecretStore store;
    // A text that would not turn up in an error by chance, so finding it there means that the
    // secret leaked into the message.
    const QString secret = QStringLiteral("do-not-echo-me");
    const SecretStoreStatus stored = store.store(kService, QStringLiteral("net-x"), secret);
    QVERIFY(!stored.ok);
    QVERIFY(!stored.error.isEmpty());
    QVERIFY(!stored.error.contains(secret));
    const SecretLookup found = store.find(kService, QStringLiteral("net-x"));
    QCOMPARE(found.secret, std::nullopt);
    QVERIFY(!found.error.isEmpty());
    const SecretStoreStatus removed = store.remove(kService, QStringLiteral("net-x"));
    QVERIFY(!removed.ok);
    QVERIFY(!removed.error.isEmpty());
}

ZK4_TEST_GUILESS_MAIN(tst_SecretStoreLinux)
#include "tst_secret_store_linux.moc"
