/*
 * Runs the UI log against real files: a test calls uiLog with a tag and a text, reads the file at
 * uiLogURL() back and compares its bytes or the parts that kLineShape captures. init() removes the
 * support folder first, so a test has to build on disk whatever state it needs before it logs. The
 * tests go from the form of a line through appending, rotation, cutting and concurrent writers to
 * paths blocked by a folder, a file or a link. logSafe is checked last, alone and then inside a
 * logged line, where it keeps outside text to one line.
 */
#include "doubles/test_files.h"
#include "doubles/test_home.h"
#include "support/ui_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

namespace {

QString olderLog() {
    return logsDirectory() + QStringLiteral("/ui.log.1");
}

// Capture 1 is the stamp, 2 the tag and 3 the text. The dot does not match a line feed, so a text
// that runs over two lines does not match as one.
const QRegularExpression
    kLineShape(QStringLiteral(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) \[([a-z]+)\] (.*)$)"));

} // namespace

// QtTest runs the private slots in the order declared. A slot ending in _data fills the rows for
// the slot of the same name, and init() runs again before each row.
class tst_UiLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void firstLineCreatesFoldersAndOneLine();
    void lineShape_data();
    void lineShape();
    void appendsToExistingLog();
    void rotation_data();
    void rotation();
    void openFailureKeepsTheLog();
    void longTextIsCut_data();
    void longTextIsCut();
    void concurrentWritersWriteWholeLines();
    void fileInTheWayOfTheFolder();
    void logIsTheUsersAlone();
    void linkInPlaceOfTheLogIsNotFollowed();
    void logSafe_data();
    void logSafe();
    void logSafeValueCannotForgeALine();
};

void tst_UiLog::init() {
    // The folder lies under XDG_DATA_HOME, so that variable must point to a place made for the
    // tests, because all logs and settings below it go. A folder that does not exist is no error.
    QDir(appSupportDirectory()).removeRecursively();
}

void tst_UiLog::firstLineCreatesFoldersAndOneLine() {
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    QCOMPARE(appSupportDirectory(), dataHome + QStringLiteral("/ZK4 Veyra"));
    QCOMPARE(uiLogURL(), dataHome + QStringLiteral("/ZK4 Veyra/logs/ui.log"));
    QVERIFY(!QFileInfo::exists(appSupportDirectory()));

    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    uiLog(QStringLiteral("ui"), QStringLiteral("pane enroll"));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    QVERIFY(QFileInfo(logsDirectory()).isDir());
    const QString content = QString::fromUtf8(readAll(uiLogURL()));
    QVERIFY(content.endsWith(QLatin1Char('\n')));
    QCOMPARE(content.count(QLatin1Char('\n')), 1);
    const auto match = kLineShape.match(content.chopped(1));
    QVERIFY2(match.hasMatch(), qPrintable(content));
    QCOMPARE(match.captured(2), QStringLiteral("ui"));
    QCOMPARE(match.captured(3), QStringLiteral("pane enroll"));
    // The stamp is local time: it lies between the local times taken around the call.
    const QDateTime stamp =
        QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    QVERIFY(stamp.isValid());
    QVERIFY2(before <= stamp && stamp <= after, qPrintable(match.captured(1)));
}

void tst_UiLog::lineShape_data() {
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("text");
    // Expected bytes start at the space after the stamp. They are bytes, not text, so that the
    // encoding is checked too: the arrow U+2192 has to become e2 86 92.
    QTest::addColumn<QByteArray>("afterStamp");
    QTest::newRow("plain") << "rpc"
                           << "→ connect" << QByteArray(" [rpc] \xe2\x86\x92 connect\n");
    QTest::newRow("empty text ends with bracket, space, line feed") << "ui"
                                                                    << "" << QByteArray(" [ui] \n");
    // uiLog does not escape the text, so a caller with text from outside has to pass it through
    // logSafe first.
    QTest::newRow("line feed written unchanged") << "app"
                                                 << "first\nsecond" << QByteArray(" [app] first\nsecond\n");
    QTest::newRow("control characters written unchanged") << "web"
                                                          << "a\tb\rc" << QByteArray(" [web] a\tb\rc\n");
    // The expected literal is split after a7 because a hex escape takes in all hex digits that
    // follow, and the next letter, e, is one.
    QTest::newRow("text in UTF-8") << "ui"
                                   << "Türkçe 日本語"
                                   << QByteArray(" [ui] T\xc3\xbcrk\xc3\xa7"
                                                 "e "
                                                 "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\n");
}

void tst_UiLog::lineShape() {
    QFETCH(QString, tag);
    QFETCH(QString, text);
    QFETCH(QByteArray, afterStamp);
    uiLog(tag, text);
    const QByteArray content = readAll(uiLogURL());
    // The stamp takes 23 bytes: 10 for the date, 1 for the space and 12 for the time with
    // milliseconds.
    QCOMPARE(content.size(), qsizetype(23) + afterStamp.size());
    QCOMPARE(content.mid(23), afterStamp);
}

void tst_UiLog::appendsToExistingLog() {
    writeFile(uiLogURL(), "earlier line\n");
    uiLog(QStringLiteral("ui"), QStringLiteral("one"));
    uiLog(QStringLiteral("ui"), QStringLiteral("two"));
    const QList<QByteArray> lines = readAll(uiLogURL()).split('\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QByteArray("earlier line"));
    QVERIFY(lines[1].endsWith(" [ui] one"));
    QVERIFY(lines[2].endsWith(" [ui] two"));
    QCOMPARE(lines[3], QByteArray());
}

void tst_UiLog::rotation_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("olderExists");
    QTest::addColumn<bool>("rotates");
    // The size is compared before the new line is added: at 2,000,000 bytes the line still goes
    // into the old file, which then ends up past the limit; at 2,000,001 the file is moved first.
    QTest::newRow("exactly the limit is appended to") << qsizetype(2'000'000) << false << false;
    QTest::newRow("one byte past the limit rotates") << qsizetype(2'000'001) << false << true;
    QTest::newRow("rotation replaces an older ui.log.1") << qsizetype(2'000'001) << true << true;
    QTest::newRow("no rotation keeps ui.log.1") << qsizetype(2'000'000) << true << false;
}

void tst_UiLog::rotation() {
    QFETCH(qsizetype, size);
    QFETCH(bool, olderExists);
    QFETCH(bool, rotates);
    const QByteArray big(size, 'x');
    writeFile(uiLogURL(), big);
    if (olderExists) writeFile(olderLog(), "previous generation\n");

    uiLog(QStringLiteral("ui"), QStringLiteral("after"));

    const QByteArray log = readAll(uiLogURL());
    if (rotates) {
        QCOMPARE(readAll(olderLog()), big);
        QVERIFY(log.endsWith(" [ui] after\n"));
        QCOMPARE(log.count('\n'), 1);
        QVERIFY(kLineShape.match(QString::fromUtf8(log.chopped(1))).hasMatch());
    } else {
        QCOMPARE(log.first(size), big);
        QVERIFY(log.mid(size).endsWith(" [ui] after\n"));
        // Counts on readAll giving an empty array when ui.log.1 does not exist.
        QCOMPARE(readAll(olderLog()), olderExists ? QByteArray("previous generation\n") : QByteArray());
    }
    QCOMPARE(QDir(logsDirectory()).entryList(QDir::Files | QDir::NoDotAndDotDot),
             rotates || olderExists ? QStringList({"ui.log", "ui.log.1"}) : QStringList({"ui.log"}));
}

void tst_UiLog::openFailureKeepsTheLog() {
    // A folder where ui.log should be fails the open for every user, root included (a read-only file
    // does not stop root).
    writeFile(uiLogURL() + QStringLiteral("/kept"), "kept line\n");
    // Shows that a failed open does not push ui.log into the older log's place.
    writeFile(olderLog(), "older line\n");
    uiLog(QStringLiteral("ui"), QStringLiteral("lost"));
    QVERIFY(QFileInfo(uiLogURL()).isDir());
    QCOMPARE(readAll(uiLogURL() + QStringLiteral("/kept")), QByteArray("kept line\n"));
    QCOMPARE(readAll(olderLog()), QByteArray("older line\n"));
    QCOMPARE(QDir(logsDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList({"ui.log", "ui.log.1"}));
}

void tst_UiLog::longTextIsCut_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");
    const QString full(kMaxLogTextChars, QLatin1Char('a'));
    // The ellipsis counts towards the limit: with a limit of N, a text of N + 1 characters becomes
    // N - 1 characters and U+2026, N in all.
    const QString cut = full.left(kMaxLogTextChars - 1) + QChar(0x2026);
    QTest::newRow("at the limit: whole") << full << full;
    QTest::newRow("one more: cut") << full + QLatin1Char('b') << cut;
    QTest::newRow("15 MiB: cut") << QString(15 * 1024 * 1024, QLatin1Char('a')) << cut;
    // An emoji across the cut is dropped whole rather than halved into an invalid character.
    const QString emoji = QStringLiteral("\U0001F600");
    // The emoji is two UTF-16 units, and a cut after N - 1 units would keep just the first. The
    // cut moves back to N - 2, so with the ellipsis the result is one short of the limit.
    QTest::newRow("no half character")
        << full.left(kMaxLogTextChars - 2) + emoji + full << full.left(kMaxLogTextChars - 2) + QChar(0x2026);
}

void tst_UiLog::longTextIsCut() {
    QFETCH(QString, text);
    QFETCH(QString, written);
    uiLog(QStringLiteral("ui"), text);
    const QString content = QString::fromUtf8(readAll(uiLogURL()));
    QCOMPARE(content.count(QLatin1Char('\n')), 1);
    const auto match = kLineShape.match(content.chopped(1));
    QVERIFY(match.hasMatch());
    QCOMPARE(match.captured(3), written);
}

void tst_UiLog::concurrentWritersWriteWholeLines() {
    constexpr int kLinesEach = 400;
    const QString padding(300, QLatin1Char('p'));
    // Each line has its own first word, such as rpc-17, followed by padding without spaces. Lines
    // torn, mixed, lost or doubled then show up in the checks below.
    QThread *rpc = QThread::create([&] {
        for (int i = 0; i < kLinesEach; ++i)
            uiLog(QStringLiteral("rpc"), QStringLiteral("rpc-%1 ").arg(i) + padding);
    });
    rpc->setObjectName(QStringLiteral("com.zk4.veyra.rpc"));
    rpc->start();
    for (int i = 0; i < kLinesEach; ++i)
        uiLog(QStringLiteral("ui"), QStringLiteral("main-%1 ").arg(i) + padding);
    QVERIFY(rpc->wait(60'000));
    delete rpc;

    const QStringList lines = QString::fromUtf8(readAll(uiLogURL())).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2 * kLinesEach + 1);
    QCOMPARE(lines.last(), QString());
    QSet<QString> seen;
    for (const QString &line : lines.first(2 * kLinesEach)) {
        const auto match = kLineShape.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line.left(80)));
        const QStringList words = match.captured(3).split(QLatin1Char(' '));
        QCOMPARE(words.size(), 2);
        QCOMPARE(words[1], padding);
        QCOMPARE(match.captured(2),
                 words[0].startsWith(QLatin1String("rpc")) ? QStringLiteral("rpc") : QStringLiteral("ui"));
        seen.insert(words[0]);
    }
    // 800 different first words in 800 lines: none is lost or written twice.
    QCOMPARE(seen.size(), 2 * kLinesEach);
}

void tst_UiLog::fileInTheWayOfTheFolder() {
    writeFile(logsDirectory(), "not a folder");
    uiLog(QStringLiteral("ui"), QStringLiteral("nowhere to go"));
    uiLog(QStringLiteral("ui"), QStringLiteral("still nowhere"));
    QVERIFY(QFileInfo(logsDirectory()).isFile());
    QCOMPARE(readAll(logsDirectory()), QByteArray("not a folder"));
    QCOMPARE(QDir(appSupportDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"logs"});
}

void tst_UiLog::logIsTheUsersAlone() {
    // A folder an earlier version made with the umask's mode is closed too.
    QVERIFY(QDir().mkpath(logsDirectory()));
    // Mode 0705, open to others for reading and entering; uiLog has to narrow it although it did
    // not create the folder.
    QVERIFY(QFile::setPermissions(appSupportDirectory(), QFile::ReadOwner | QFile::WriteOwner |
                                                             QFile::ExeOwner | QFile::ReadOther |
                                                             QFile::ExeOther));
    uiLog(QStringLiteral("ui"), QStringLiteral("pane enroll"));
    // Qt reports the owner's rights twice, as Owner and as User for the current user, so both sets
    // are needed for an exact match. That makes 0600 for the file and 0700 for the folders.
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    const auto folder = ownerOnly | QFile::ExeOwner | QFile::ExeUser;
    QCOMPARE(QFile::permissions(uiLogURL()), ownerOnly);
    QCOMPARE(QFile::permissions(logsDirectory()), folder);
    QCOMPARE(QFile::permissions(appSupportDirectory()), folder);
}

void tst_UiLog::linkInPlaceOfTheLogIsNotFollowed() {
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("victim"));
    writeFile(target, "someone else's\n");
    QVERIFY(QDir().mkpath(logsDirectory()));
    QVERIFY(QFile::link(target, uiLogURL()));
    uiLog(QStringLiteral("ui"), QStringLiteral("first"));
    // The second line proves that the file now in place of the link is appended to, not replaced
    // again.
    uiLog(QStringLiteral("ui"), QStringLiteral("second"));
    QCOMPARE(readAll(target), QByteArray("someone else's\n"));
    QVERIFY(!QFileInfo(uiLogURL()).isSymLink());
    const QString content = QString::fromUtf8(readAll(uiLogURL()));
    QCOMPARE(content.count(QLatin1Char('\n')), 2);
    QVERIFY(content.contains(QStringLiteral("[ui] first\n")) &&
            content.endsWith(QStringLiteral("[ui] second\n")));
}

void tst_UiLog::logSafe_data() {
    QTest::addColumn<QString>("outside");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain text unchanged") << "SVC-NO-SERVICE: socket gone"
                                          << "SVC-NO-SERVICE: socket gone";
    QTest::newRow("letters of every script unchanged") << "Ошибка — 日本語 ü"
                                                       << "Ошибка — 日本語 ü";
    // A backslash is not doubled, so the escaping cannot be undone: a backslash and n in the log
    // may stand for a line feed or for themselves.
    QTest::newRow("backslash unchanged") << R"(C:\path)"
                                         << R"(C:\path)";
    QTest::newRow("CR LF") << "a\r\nb"
                           << R"(a\r\nb)";
    QTest::newRow("tab") << "a\tb"
                         << R"(a\tb)";
    QTest::newRow("escape") << "\x1b[31mred"
                            << R"(\u001b[31mred)";
    // Built from a QChar because a string literal would be read only up to its NUL.
    QTest::newRow("NUL") << QString(QChar(0)) + "x"
                         << R"(\u0000x)";
    QTest::newRow("DEL") << "a\x7f"
                         << R"(a\u007f)";
    QTest::newRow("C1 next line") << QString(QChar(0x85)) << R"(\u0085)";
    QTest::newRow("line separator") << QString(QChar(0x2028)) << R"(\u2028)";
    QTest::newRow("paragraph separator") << QString(QChar(0x2029)) << R"(\u2029)";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_UiLog::logSafe() {
    QFETCH(QString, outside);
    // The :: is needed because the test method of the same name hides the function.
    QTEST(::logSafe(outside), "expected");
}

void tst_UiLog::logSafeValueCannotForgeALine() {
    // After the line feed comes a complete line in the log's own form; written raw, it would match
    // kLineShape as an entry of its own.
    const QString forged = QStringLiteral("bad\n2026-03-14 09:26:53.589 [app] app start");
    uiLog(QStringLiteral("rpc"), QStringLiteral("← connect error : ") + ::logSafe(forged));
    const QByteArray content = readAll(uiLogURL());
    QCOMPARE(content.count('\n'), 1);
    QVERIFY(content.endsWith("bad\\n2026-03-14 09:26:53.589 [app] app start\n"));
}

ZK4_TEST_GUILESS_MAIN(tst_UiLog)
#include "tst_ui_log.moc"
