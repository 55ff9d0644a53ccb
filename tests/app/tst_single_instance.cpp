/*
 * Plays several launches of the program inside one process, each a SingleInstance, and checks
 * which becomes primary and what reaches it. Instances given the same folder compete for one
 * place: the first claim() wins and listens on a socket, while a later claim() hands its request
 * over and does not. A request is a line ended by a newline and comes out as a requested signal,
 * which a QSignalSpy collects. The primary reads on the test's thread, so a check on what has
 * arrived must let the event loop run first. The last test covers the choice of folder.
 */
#include "app/single_instance.h"
#include "doubles/test_files.h"
#include "doubles/test_home.h"

#include <QDir>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// One running program per user: the lock, the hand-over of a later launch's request, and what the
// running program accepts from its socket.
class tst_SingleInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void laterLaunchHandsOverItsRequest();
    void leftoverSocketFileDoesNotBlock();
    void overlongRequestIsDropped();
    void longestLinkIsHandedOverWhole();
    void surplusConnectionsAreClosed();
    void idleConnectionIsClosed();
    void withoutFolderEveryLaunchRuns();
    void runtimeFolderIsTheUsersOwn_data();
    void runtimeFolderIsTheUsersOwn();
};

void tst_SingleInstance::laterLaunchHandsOverItsRequest() {
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    QCOMPARE(first.claim(QStringLiteral("show")), SingleInstance::Role::primary);
    QVERIFY(first.isListening());
    QSignalSpy requests(&first, &SingleInstance::requested);

    SingleInstance later(folder.path());
    QCOMPARE(later.claim(QStringLiteral("show")), SingleInstance::Role::handedOver);
    QVERIFY(!later.isListening());
    // QTRY_COMPARE turns the event loop while it waits, and first needs that to accept the
    // connection and read the line.
    QTRY_COMPARE(requests.size(), 1);
    QCOMPARE(requests.first().first().toString(), QStringLiteral("show"));
    // The socket is the user's alone.
    QCOMPARE(QFileInfo(first.socketPath()).permissions() &
                 (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
             QFile::Permissions());
}

void tst_SingleInstance::leftoverSocketFileDoesNotBlock() {
    QTemporaryDir folder;
    // probe never calls claim(); it only tells the path, so the place is still free for first.
    SingleInstance probe(folder.path());
    // A plain file at the socket's path is enough to make a bind there fail, so first can listen
    // only if the path is cleared on the way.
    writeFile(probe.socketPath(), "left by a program that crashed");
    SingleInstance first(folder.path());
    QCOMPARE(first.claim(QStringLiteral("show")), SingleInstance::Role::primary);
    QVERIFY(first.isListening());
}

void tst_SingleInstance::overlongRequestIsDropped() {
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    QCOMPARE(first.claim(QStringLiteral("show")), SingleInstance::Role::primary);
    QSignalSpy requests(&first, &SingleInstance::requested);

    QLocalSocket socket;
    socket.connectToServer(first.socketPath());
    QVERIFY(socket.waitForConnected(3000));
    // The first line is 10 bytes over the limit. The well-formed "show" behind it must be lost
    // too, because the whole connection is closed and not just the long line skipped.
    socket.write(QByteArray(SingleInstance::kMaxRequest + 10, 'x') + "\nshow\n");
    QVERIFY(socket.waitForBytesWritten(3000));
    // The close has to be seen before the count is checked: straight after the write it would be
    // zero simply because first had not read yet.
    QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
    QVERIFY(requests.isEmpty());

    QLocalSocket good;
    good.connectToServer(first.socketPath());
    QVERIFY(good.waitForConnected(3000));
    // Two lines in one write make two requests: the newline separates them, not the write.
    good.write("show\nshow\n");
    QTRY_COMPARE(requests.size(), 2);
}

void tst_SingleInstance::longestLinkIsHandedOverWhole() {
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    QCOMPARE(first.claim(QStringLiteral("show")), SingleInstance::Role::primary);
    QSignalSpy requests(&first, &SingleInstance::requested);
    const QString request =
        QStringLiteral("open zk4vpn://login?token=") + QString(64 * 1024 - 21, QLatin1Char('t'));
    QVERIFY(request.size() <= SingleInstance::kMaxRequest);
    // The later launch blocks while it hands over, so it runs on a thread of its own.
    std::optional<SingleInstance::Role> role;
    QThread *later = QThread::create([&] {
        SingleInstance second(folder.path());
        role = second.claim(request);
    });
    later->start();
    // This comes before wait(), which blocks the thread first reads on: a request larger than the
    // socket's buffer could then not drain.
    QTRY_COMPARE(requests.size(), 1);
    QVERIFY(later->wait(5000));
    delete later;
    // role is written on the other thread and may be read only now that wait() has returned.
    QCOMPARE(role, std::optional(SingleInstance::Role::handedOver));
    QCOMPARE(requests.first().first().toString(), request);
}

void tst_SingleInstance::surplusConnectionsAreClosed() {
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    QCOMPARE(first.claim(QStringLiteral("show")), SingleInstance::Role::primary);
    QSignalSpy requests(&first, &SingleInstance::requested);

    std::vector<std::unique_ptr<QLocalSocket>> open;
    for (int i = 0; i < SingleInstance::kMaxConnections; ++i) {
        open.push_back(std::make_unique<QLocalSocket>());
        open.back()->connectToServer(first.socketPath());
        QVERIFY(open.back()->waitForConnected(3000));
    }
    QLocalSocket surplus;
    surplus.connectToServer(first.socketPath());
    QTRY_COMPARE_WITH_TIMEOUT(surplus.state(), QLocalSocket::UnconnectedState, 2000);
    // The limit must turn the newcomer away, not make room by dropping a connection that is
    // already open.
    for (const auto &socket : open)
        QCOMPARE(socket->state(), QLocalSocket::ConnectedState);

    // One leaves, and a launch gets through again.
    open.front()->disconnectFromServer();
    // The server frees the place when it sees the close, on a turn of its event loop; it shows
    // nothing a test could wait for instead.
    QTest::qWait(50);
    SingleInstance later(folder.path());
    QCOMPARE(later.claim(QStringLiteral("show")), SingleInstance::Role::handedOver);
    QTRY_COMPARE(requests.size(), 1);
}

void tst_SingleInstance::idleConnectionIsClosed() {
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    // Set before claim(), so the limit holds from the first connection on. The 200 ms leave a wide
    // margin under the 3000 ms waited below.
    first.setIdleLimit(std::chrono::milliseconds(200));
    QCOMPARE(first.claim(QStringLiteral("show")), SingleInstance::Role::primary);
    QSignalSpy requests(&first, &SingleInstance::requested);

    QLocalSocket silent;
    silent.connectToServer(first.socketPath());
    QVERIFY(silent.waitForConnected(3000));
    QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QLocalSocket::UnconnectedState, 3000);

    // A connection that talks is served as before.
    QLocalSocket talking;
    talking.connectToServer(first.socketPath());
    QVERIFY(talking.waitForConnected(3000));
    talking.write("show\n");
    QTRY_COMPARE(requests.size(), 1);
}

void tst_SingleInstance::withoutFolderEveryLaunchRuns() {
    // The braces matter: SingleInstance first(QString()) would declare a function, not an object.
    SingleInstance first{QString()};
    SingleInstance second{QString()};
    QCOMPARE(first.claim(QStringLiteral("show")), SingleInstance::Role::primary);
    QCOMPARE(second.claim(QStringLiteral("show")), SingleInstance::Role::primary);
    QVERIFY(!first.isListening());
}

void tst_SingleInstance::runtimeFolderIsTheUsersOwn_data() {
    QTest::addColumn<QString>("runtime"); // XDG_RUNTIME_DIR: "unset", "foreign" or "open"
    // With XDG_RUNTIME_DIR unset, Qt falls back to runtime-<user> in the temporary folder, a name
    // another user can take first.
    QTest::newRow("unset, another user's /tmp/runtime-<user>") << "unset";
    QTest::newRow("another user's") << "foreign";
    QTest::newRow("open to others") << "open";
}

void tst_SingleInstance::runtimeFolderIsTheUsersOwn() {
    QFETCH(QString, runtime);
    const bool foreignOwner = runtime != QLatin1String("open");
    if (foreignOwner && ::geteuid() != 0) QSKIP("only root can give a folder to another user");
    QTemporaryDir tmp;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTmp = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        qputenv("TMPDIR", savedTmp);
    });
    // What the other user (or a careless set-up) made first.
    const QString planted = runtime == QLatin1String("unset")
                                ? tmp.filePath(QStringLiteral("runtime-") +
                                               QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name))
                                : tmp.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(planted));
    // Each row has a single flaw: a foreign folder gets the tight mode 0700, an open one stays the
    // user's own but gets 0777. chmod sets the mode exactly, where the umask would cut what mkpath
    // makes.
    QCOMPARE(::chmod(QFile::encodeName(planted).constData(), foreignOwner ? 0700 : 0777), 0);
    if (foreignOwner) QCOMPARE(::chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
    // Qt takes the temporary folder from TMPDIR, so the fallback name lands on the planted folder
    // and not in the real /tmp.
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    if (runtime == QLatin1String("unset"))
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(planted));

    const QString folder = SingleInstance::defaultFolder();
    QVERIFY2(!folder.isEmpty(), "the single-instance rule would lapse");
    QVERIFY(folder != planted);
    QFileInfo info(folder);
    QCOMPARE(info.ownerId(), ::geteuid());
    // In Qt's permission flags each hex digit is one class of user, so 0x0077 picks the group and
    // the others: ReadGroup is 0x0040, ReadOther 0x0004.
    QCOMPARE(QFile::permissions(folder) & 0x0077, QFile::Permissions());
    // The rule holds: a later launch hands its request over.
    SingleInstance first(folder);
    QCOMPARE(first.claim(QStringLiteral("show")), SingleInstance::Role::primary);
    SingleInstance second(folder);
    QCOMPARE(second.claim(QStringLiteral("show")), SingleInstance::Role::handedOver);
    // Neither a lock nor a socket may have been put in the planted folder on the way.
    QCOMPARE(QDir(planted).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
}

ZK4_TEST_GUILESS_MAIN(tst_SingleInstance)
#include "tst_single_instance.moc"
