/*
 * Runs the UI settings code against a real ui.json: a typical test writes a file, assigns
 * loadUiSettings() to UiSettings::shared(), edits and saves that value, then looks at the folder,
 * the JSON and the log. Loading takes a file whole or refuses it for the defaults, and the save
 * that follows moves a refused file aside, so the order of load and save matters. Session counters
 * go through saveUiSettingsLater(), which holds them back until a minute after the last write,
 * unless a save or flush takes them along. SharedSettingsGuard and ScopedFakeClock undo a test's
 * process-wide changes.
 */
#include "doubles/file_size_limit.h"
#include "doubles/test_files.h"
#include "doubles/test_home.h"
#include "support/clock.h"
#include "support/ui_log.h"
#include "support/ui_settings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

Q_DECLARE_METATYPE(UiSettings)

namespace {

// The reason for the refusal follows this text on the same line; rejectedFiles() cuts it off
// there.
const QString kUnreadable = QStringLiteral("[settings] ui.json unreadable, defaults used: ");

// Lines come back whole, stamp included, so callers count or search them instead of comparing. A
// log that does not exist gives an empty list.
QStringList logLinesWith(const QString &needle) {
    QStringList found;
    for (const QString &line : QString::fromUtf8(readAll(uiLogURL())).split(QLatin1Char('\n')))
        if (line.contains(needle)) found.append(line);
    return found;
}

// Reads the file with Qt's own parser and not through loadUiSettings(), so that a mistake shared
// by saving and loading cannot hide. A missing or broken file gives an empty object, which makes
// the caller's comparison fail.
QJsonObject savedObject() {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(readAll(uiSettingsURL()), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
    return document.object();
}

// Finds files only; the tests whose copy may be a folder or a dangling link list the folder
// themselves with wider filters.
QStringList unreadableCopies() {
    return QDir(appSupportDirectory()).entryList({QStringLiteral("ui.json.unreadable-*")}, QDir::Files);
}

// Restores the process-wide settings value, so no test depends on another's leftovers.
class SharedSettingsGuard {
public:
    SharedSettingsGuard()
        : m_saved(UiSettings::shared()) {}
    // Also runs when a failed QCOMPARE or QVERIFY returns from the test early.
    ~SharedSettingsGuard() { UiSettings::shared() = m_saved; }

private:
    UiSettings m_saved;
};

// A fake clock in force for one test.
class ScopedFakeClock {
public:
    ScopedFakeClock() { Clock::install(&clock); }
    // Clock was given a pointer to the member, which is destroyed right after this body, so the
    // pointer has to go first.
    ~ScopedFakeClock() { Clock::install(nullptr); }
    FakeClock clock;
};

// Reads through loadUiSettings(). No file, no session_totals and no entry for since all give {-1,
// -1}, a pair the tests never store.
std::pair<qint64, qint64> totalsOnDisk(const QString &since) {
    return loadUiSettings().sessionTotals.value_or(SessionTotalsMap()).value(since, {-1, -1});
}

UiSettings make(const std::function<void(UiSettings &)> &edit) {
    UiSettings settings;
    edit(settings);
    return settings;
}

} // namespace

namespace QTest {
// QCOMPARE prints this text when two settings differ. The specialization has to stand before the
// first such QCOMPARE, or the general template would already be in use.
template<> char *toString(const UiSettings &s) {
    QStringList parts{QStringLiteral("theme=") + s.theme,
                      QStringLiteral("notifications=") + QString::number(s.notifications)};
    // An optional shows up only if it is set, so absent and zero or empty look different in a
    // failure.
    if (s.language) parts << QStringLiteral("language=") + *s.language;
    if (s.windowX) parts << QStringLiteral("window_x=") + QString::number(*s.windowX);
    if (s.windowY) parts << QStringLiteral("window_y=") + QString::number(*s.windowY);
    if (s.autostart) parts << QStringLiteral("autostart=") + QString::number(*s.autostart);
    if (s.approvalKeys)
        parts << QStringLiteral("approval_keys=") +
                     QStringList(s.approvalKeys->keys()).join(QLatin1Char(','));
    if (s.recentRequests) parts << QStringLiteral("recent_requests=") + *s.recentRequests;
    if (s.sessionTotals) {
        QStringList totals;
        for (auto it = s.sessionTotals->cbegin(); it != s.sessionTotals->cend(); ++it)
            totals << QStringLiteral("%1:%2/%3").arg(it.key()).arg(it.value().first).arg(it.value().second);
        parts << QStringLiteral("session_totals=") + totals.join(QLatin1Char(','));
    }
    // QtTest frees the text with delete[], and qstrdup allocates it with new[] to match.
    return qstrdup(qPrintable(parts.join(QStringLiteral("; "))));
}
} // namespace QTest

// The code under test keeps state besides the shared value: how the file looked when last loaded,
// when it was last written and whether counters are held back. A test sets up the parts it relies
// on with a load, a save or the fake clock.
class tst_UiSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void missingFileGivesDefaultsAndFirstSaveCreatesIt();
    void minimalFileRoundTrips();
    void rejectedFiles_data();
    void rejectedFiles();
    void acceptedFiles_data();
    void acceptedFiles();
    void savedFileIsSortedOneMemberPerLine();
    void carriedFieldsSurviveAndUnknownKeysGo();
    void unreadableFileIsMovedAsideOnce();
    void failedWriteIsLoggedAndKeepsTheValue();
    void unreadableFileIsKeptAside_data();
    void unreadableFileIsKeptAside();
    void linkInPlaceOfTheFileIsKeptAside_data();
    void linkInPlaceOfTheFileIsKeptAside();
    void fullDiskKeepsTheOldFile();
    void trimSessionTotals_data();
    void trimSessionTotals();
    void counterChangesWaitForTheMinute();
    void firstCounterChangeAfterAQuietMinuteGoesOnTheNextTurn();
    void flushWritesOnlyWhatIsHeldBack();
};

void tst_UiSettings::init() {
    QDir(appSupportDirectory()).removeRecursively();
    (void)loadUiSettings(); // forget what an earlier test's file looked like
}

void tst_UiSettings::missingFileGivesDefaultsAndFirstSaveCreatesIt() {
    QCOMPARE(uiSettingsURL(), appSupportDirectory() + QStringLiteral("/ui.json"));
    // A first start is no fault: the defaults come without a log line, and nothing is created
    // until something is saved.
    QCOMPARE(loadUiSettings(), UiSettings());
    QVERIFY2(!QFileInfo::exists(appSupportDirectory()), "loading wrote something (a log line?)");

    const SharedSettingsGuard guard;
    UiSettings::shared() = UiSettings();
    saveUiSettings();
    QCOMPARE(savedObject(),
             QJsonObject({{QStringLiteral("notifications"), true}, {QStringLiteral("theme"), "dark"}}));
    QVERIFY(!QFileInfo::exists(uiLogURL()));
}

void tst_UiSettings::minimalFileRoundTrips() {
    writeFile(uiSettingsURL(), R"({"theme": "light", "notifications": false})");
    const UiSettings loaded = loadUiSettings();
    QCOMPARE(loaded, make([](UiSettings &s) {
                 s.theme = QStringLiteral("light");
                 s.notifications = false;
             }));

    const SharedSettingsGuard guard;
    UiSettings::shared() = loaded;
    saveUiSettings();
    QCOMPARE(savedObject(),
             QJsonObject({{QStringLiteral("notifications"), false}, {QStringLiteral("theme"), "light"}}));
}

// One bad member refuses the whole file, even if the rest could be read. The reason is a part of
// the logged text, not all of it.
void tst_UiSettings::rejectedFiles_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    const QByteArray base = R"("theme": "dark", "notifications": true)";
    QTest::newRow("not JSON") << QByteArray("theme=dark") << "";
    // An empty file is refused, while an absent one gives the defaults silently.
    QTest::newRow("empty file") << QByteArray() << "";
    QTest::newRow("truncated") << QByteArray(R"({"theme": "dark", "notif)") << "";
    QTest::newRow("array at the top")
        << QByteArray(R"([{"theme": "dark", "notifications": true}])") << "object";
    QTest::newRow("no theme") << QByteArray(R"({"notifications": true})") << "\"theme\" is missing";
    QTest::newRow("theme null") << QByteArray(R"({"theme": null, "notifications": true})") << "\"theme\"";
    QTest::newRow("theme a number") << QByteArray(R"({"theme": 1, "notifications": true})") << "\"theme\"";
    QTest::newRow("no notifications") << QByteArray(R"({"theme": "dark"})") << "\"notifications\" is missing";
    QTest::newRow("notifications a text")
        << QByteArray(R"({"theme": "dark", "notifications": "true"})") << "\"notifications\" is not a Bool";
    QTest::newRow("notifications a number")
        << QByteArray(R"({"theme": "dark", "notifications": 1})") << "\"notifications\"";
    QTest::newRow("language a number") << "{" + base + R"(, "language": 7})"
                                       << "\"language\"";
    QTest::newRow("autostart a text") << "{" + base + R"(, "autostart": "yes"})"
                                      << "\"autostart\"";
    // Only whole values count as integers: 1.5 is refused, while acceptedFiles_data() has 5.0 read
    // as 5.
    QTest::newRow("window_x with a fraction") << "{" + base + R"(, "window_x": 1.5})"
                                              << "\"window_x\"";
    QTest::newRow("window_y a text") << "{" + base + R"(, "window_y": "10"})"
                                     << "\"window_y\"";
    // 2^63 is one more than the largest qint64, 9223372036854775807, so it has to be refused
    // rather than wrapped or clamped.
    QTest::newRow("window_x at 2^63") << "{" + base + R"(, "window_x": 9223372036854775808})"
                                      << "\"window_x\"";
    QTest::newRow("window_x 1e300") << "{" + base + R"(, "window_x": 1e300})"
                                    << "\"window_x\"";
    QTest::newRow("approval_keys a list") << "{" + base + R"(, "approval_keys": ["bio/x"]})"
                                          << "\"approval_keys\"";
    QTest::newRow("approval key with a number") << "{" + base + R"(, "approval_keys": {"k": 1}})"
                                                << "\"approval_keys\"";
    // The field is a text that holds JSON, not JSON itself. Its content is not looked at, as the
    // row with "not json" in acceptedFiles_data() shows.
    QTest::newRow("recent_requests as a real array")
        << "{" + base + R"(, "recent_requests": [{"cardID": "c"}]})"
        << "\"recent_requests\"";
    QTest::newRow("session_totals a list") << "{" + base + R"(, "session_totals": [[1, 2]]})"
                                           << "\"session_totals\"";
    QTest::newRow("session total not a list") << "{" + base + R"(, "session_totals": {"t": 5}})"
                                              << "\"session_totals\"";
    // Elements of the wrong type refuse the file, whereas a list of the wrong length is just
    // dropped; see acceptedFiles_data().
    QTest::newRow("session total with a text") << "{" + base + R"(, "session_totals": {"t": [1, "2"]}})"
                                               << "\"session_totals\"";
    QTest::newRow("session total with a fraction") << "{" + base + R"(, "session_totals": {"t": [1, 2.5]}})"
                                                   << "\"session_totals\"";
    QTest::newRow("session total past int64") << "{" + base + R"(, "session_totals": {"t": [1, 1e19]}})"
                                              << "\"session_totals\"";
}

void tst_UiSettings::rejectedFiles() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    writeFile(uiSettingsURL(), content);

    QCOMPARE(loadUiSettings(), UiSettings());

    const QStringList lines = logLinesWith(kUnreadable);
    QCOMPARE(lines.size(), 1);
    const QString description = lines.first().mid(lines.first().indexOf(kUnreadable) + kUnreadable.size());
    QVERIFY(!description.isEmpty());
    QVERIFY2(description.contains(reason), qPrintable(description));
    // Loading must leave a refused file where it is; moving it aside is left to the next save.
    QCOMPARE(readAll(uiSettingsURL()), content);
}

void tst_UiSettings::acceptedFiles_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<UiSettings>("expected");
    const QByteArray base = R"("theme": "system", "notifications": true)";
    const UiSettings system = make([](UiSettings &s) { s.theme = QStringLiteral("system"); });
    // Null counts as absent for the optional members only; a null theme is refused.
    QTest::newRow("null optionals read as absent")
        << "{" + base +
               R"(, "language": null, "window_x": null, "autostart": null, "approval_keys": null,
                  "recent_requests": null, "session_totals": null})"
        << system;
    // Names are case-sensitive: Theme is an unknown key here, so its number does no harm.
    QTest::newRow("unknown keys ignored")
        << "{" + base + R"(, "extra": {"deep": [1]}, "Theme": 3})" << system;
    QTest::newRow("every field")
        << "{" + base +
               R"(, "language": "de", "window_x": -120, "window_y": 0,
                   "autostart": false, "approval_keys": {"k1": "bio/0f"},
                   "approval_keys_unconfirmed": {"k2": "pwd/1e"},
                   "recent_requests": "[]", "session_totals": {"2026-03-14T09:00:00Z": [10, 20]}})"
        << make([](UiSettings &s) {
               s.theme = QStringLiteral("system");
               s.language = QStringLiteral("de");
               s.windowX = -120;
               s.windowY = 0;
               s.autostart = false;
               s.approvalKeys = QMap<QString, QString>{{"k1", "bio/0f"}};
               s.unconfirmedApprovalKeys = QMap<QString, QString>{{"k2", "pwd/1e"}};
               s.recentRequests = QStringLiteral("[]");
               s.sessionTotals = SessionTotalsMap{{"2026-03-14T09:00:00Z", {10, 20}}};
           });
    // 9007199254740993 is 2^53 + 1, which a double rounds to 9007199254740992, so integers must
    // not pass through a double. The other two large values are the ends of the qint64 range.
    QTest::newRow("integers past 2^53 kept exactly")
        << "{" + base + R"(, "window_x": 9007199254740993, "window_y": -9223372036854775808,
                   "session_totals": {"t": [9223372036854775807, 0]}})"
        << make([](UiSettings &s) {
               s.theme = QStringLiteral("system");
               s.windowX = 9007199254740993;
               s.windowY = std::numeric_limits<qint64>::min();
               s.sessionTotals = SessionTotalsMap{{"t", {std::numeric_limits<qint64>::max(), 0}}};
           });
    QTest::newRow("whole numbers written with a fraction or exponent")
        << "{" + base + R"(, "window_x": 5.0, "window_y": 1e3})" << make([](UiSettings &s) {
               s.theme = QStringLiteral("system");
               s.windowX = 5;
               s.windowY = 1000;
           });
    QTest::newRow("recent_requests text that is not JSON is still a text")
        << "{" + base + R"(, "recent_requests": "not json"})" << make([](UiSettings &s) {
               s.theme = QStringLiteral("system");
               s.recentRequests = QStringLiteral("not json");
           });
    // A present but empty map is not the same as an unset optional.
    QTest::newRow("empty maps stay present")
        << "{" + base + R"(, "approval_keys": {}, "session_totals": {}})" << make([](UiSettings &s) {
               s.theme = QStringLiteral("system");
               s.approvalKeys = QMap<QString, QString>();
               s.sessionTotals = SessionTotalsMap();
           });
    // An entry needs exactly two numbers: a has three and c none, so both go and only b stays,
    // without refusing the file.
    QTest::newRow("session total of another length dropped")
        << "{" + base + R"(, "session_totals": {"a": [1, 2, 3], "b": [4, 5], "c": []}})"
        << make([](UiSettings &s) {
               s.theme = QStringLiteral("system");
               s.sessionTotals = SessionTotalsMap{{"b", {4, 5}}};
           });
}

void tst_UiSettings::acceptedFiles() {
    QFETCH(QByteArray, content);
    writeFile(uiSettingsURL(), content);
    QTEST(loadUiSettings(), "expected");
    QVERIFY(logLinesWith(kUnreadable).isEmpty());
}

void tst_UiSettings::savedFileIsSortedOneMemberPerLine() {
    const SharedSettingsGuard guard;
    const UiSettings full = make([](UiSettings &s) {
        s.language = QStringLiteral("ja");
        s.theme = QStringLiteral("light");
        s.windowX = 12;
        s.windowY = -7;
        s.autostart = true;
        s.notifications = false;
        // Set but empty, so it has to be written as an empty object and not left out.
        s.approvalKeys = QMap<QString, QString>();
        s.recentRequests = QStringLiteral(R"([{"cardID":"c1","at":1.5}])");
        s.sessionTotals = SessionTotalsMap{{"2026-03-14T09:00:00Z", {std::numeric_limits<qint64>::max(), 3}}};
    });
    UiSettings::shared() = full;
    saveUiSettings();

    const QString text = QString::fromUtf8(readAll(uiSettingsURL()));
    QStringList topLevel;
    // Exactly four spaces before the quote mean a top-level member; nested ones are indented
    // further and do not match.
    static const QRegularExpression member(QStringLiteral(R"re(^    "([a-z_]+)": )re"));
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (const auto match = member.match(line); match.hasMatch()) topLevel << match.captured(1);
    }
    QCOMPARE(topLevel, QStringList({"approval_keys", "autostart", "language", "notifications",
                                    "recent_requests", "session_totals", "theme", "window_x", "window_y"}));
    QVERIFY(savedObject().value(QStringLiteral("approval_keys")).isObject());
    // Searched in the raw text, because a trip through double would turn this number into
    // 9223372036854775808.
    QVERIFY(text.contains(QStringLiteral("9223372036854775807")));
    QCOMPARE(loadUiSettings(), full);

    // Absent optionals are left out, never written as null.
    UiSettings::shared() = make([](UiSettings &s) { s.windowX = 1; });
    saveUiSettings();
    QCOMPARE(QStringList(savedObject().keys()), QStringList({"notifications", "theme", "window_x"}));
    QVERIFY(!readAll(uiSettingsURL()).contains("null"));
}

void tst_UiSettings::carriedFieldsSurviveAndUnknownKeysGo() {
    writeFile(uiSettingsURL(), R"({"theme": "dark", "notifications": true, "window_x": -120,
                                   "window_y": 9007199254740993, "legacy": "x"})");
    const SharedSettingsGuard guard;
    UiSettings::shared() = loadUiSettings();
    for (const char *theme : {"light", "system", "dark"}) {
        UiSettings::shared().theme = QString::fromLatin1(theme);
        saveUiSettings();
        UiSettings::shared() = loadUiSettings();
    }
    const QByteArray saved = readAll(uiSettingsURL());
    QVERIFY(saved.contains(R"("window_x": -120)"));
    QVERIFY(saved.contains(R"("window_y": 9007199254740993)"));
    QVERIFY(!saved.contains("legacy"));
    QCOMPARE(UiSettings::shared().windowY, std::optional<qint64>(9007199254740993));
}

void tst_UiSettings::unreadableFileIsMovedAsideOnce() {
    // Only the theme is wrong, yet the approval key is refused with it; after the save, the copy
    // set aside is the one place that still has it.
    const QByteArray bad = R"({"theme": 5, "notifications": true, "approval_keys": {"k1": "bio/abc"}})";
    writeFile(uiSettingsURL(), bad);
    const SharedSettingsGuard guard;
    UiSettings::shared() = loadUiSettings();
    QCOMPARE(readAll(uiSettingsURL()), bad);
    QVERIFY(unreadableCopies().isEmpty());

    UiSettings::shared().theme = QStringLiteral("light");
    saveUiSettings();

    const QStringList copies = unreadableCopies();
    QCOMPARE(copies.size(), 1);
    // The suffix is date and time to the second, for example ui.json.unreadable-20260314-092653.
    static const QRegularExpression name(QStringLiteral(R"(^ui\.json\.unreadable-\d{8}-\d{6}$)"));
    QVERIFY2(name.match(copies.first()).hasMatch(), qPrintable(copies.first()));
    QCOMPARE(readAll(appSupportDirectory() + QLatin1Char('/') + copies.first()), bad);
    QCOMPARE(savedObject().value(QStringLiteral("theme")).toString(), QStringLiteral("light"));
    QCOMPARE(logLinesWith(QStringLiteral("[settings] ui.json unreadable, kept as ") + copies.first()).size(),
             1);

    UiSettings::shared().theme = QStringLiteral("dark");
    saveUiSettings();
    // The file on disk is now the program's own, so a second save makes no second copy and leaves
    // the first alone.
    QCOMPARE(unreadableCopies(), copies);
    QCOMPARE(readAll(appSupportDirectory() + QLatin1Char('/') + copies.first()), bad);
    QCOMPARE(savedObject().value(QStringLiteral("theme")).toString(), QStringLiteral("dark"));
}

void tst_UiSettings::failedWriteIsLoggedAndKeepsTheValue() {
    // init() loaded while no file was there, so the folder is not known as unreadable and the save
    // tries to write in its place. unreadableFileIsKeptAside() loads first, and there a folder is
    // moved aside.
    QVERIFY(QDir().mkpath(uiSettingsURL())); // a folder where the file should go
    const SharedSettingsGuard guard;
    UiSettings::shared() = make([](UiSettings &s) { s.theme = QStringLiteral("light"); });
    saveUiSettings();
    QCOMPARE(logLinesWith(QStringLiteral("[settings] ui.json write failed: ")).size(), 1);
    QVERIFY(QFileInfo(uiSettingsURL()).isDir());
    // A failed write does not roll back the value in memory, so the same value can be saved once
    // the way is clear.
    QCOMPARE(UiSettings::shared().theme, QStringLiteral("light"));

    QVERIFY(QDir(uiSettingsURL()).removeRecursively());
    saveUiSettings();
    QCOMPARE(savedObject().value(QStringLiteral("theme")).toString(), QStringLiteral("light"));
}

void tst_UiSettings::unreadableFileIsKeptAside_data() {
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("locked"); // no read permission
    // Both fail to read for root too; a file without read permission takes the same road, but only for
    // a user whom permissions stop.
    QTest::newRow("a folder in its place") << true << QByteArray("inside") << false;
    // Root reads a file whatever its mode, so the load would succeed and the row fail.
    if (::geteuid() != 0)
        QTest::newRow("no read permission")
            << false << QByteArray(R"({"theme": "light", "notifications": true})") << true;
    // Valid settings, but far beyond what the program writes: not loaded, not rewritten whole.
    QTest::newRow("over 4 MiB") << false
                                << R"({"theme": "light", "notifications": true})" +
                                       QByteArray(4 * 1024 * 1024, ' ')
                                << false;
}

void tst_UiSettings::unreadableFileIsKeptAside() {
    QFETCH(bool, folder);
    QFETCH(QByteArray, content);
    QFETCH(bool, locked);
    // For a folder, the content sits in a note inside it; checking the note later proves that the
    // folder was moved with what it held.
    const QString inside = folder ? uiSettingsURL() + QStringLiteral("/note") : uiSettingsURL();
    writeFile(inside, content);
    // Write-only stops reading but not renaming, which needs rights on the folder and not on the
    // file.
    if (locked) QVERIFY(QFile::setPermissions(uiSettingsURL(), QFile::WriteOwner));

    const SharedSettingsGuard guard;
    UiSettings::shared() = loadUiSettings();
    QCOMPARE(UiSettings::shared(), UiSettings());
    QCOMPARE(logLinesWith(kUnreadable).size(), 1);

    UiSettings::shared().theme = QStringLiteral("light");
    saveUiSettings();
    const QStringList copies =
        QDir(appSupportDirectory()).entryList({QStringLiteral("ui.json.unreadable-*")}, QDir::AllEntries);
    QCOMPARE(copies.size(), 1);
    const QString kept = appSupportDirectory() + QLatin1Char('/') + copies.first();
    // The move keeps the write-only mode, so the test has to restore reading before it can
    // compare.
    if (locked) QVERIFY(QFile::setPermissions(kept, QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(readAll(folder ? kept + QStringLiteral("/note") : kept), content);
    QCOMPARE(savedObject().value(QStringLiteral("theme")).toString(), QStringLiteral("light"));
}

void tst_UiSettings::linkInPlaceOfTheFileIsKeptAside_data() {
    QTest::addColumn<bool>("dangling");
    // A link to nothing looks like an absent file to an exists check, and writing through it would
    // create the target.
    QTest::newRow("to nothing") << true;
    QTest::newRow("to a file") << false;
}

void tst_UiSettings::linkInPlaceOfTheFileIsKeptAside() {
    QFETCH(bool, dangling);
    // Another user's link points out of the program's folder: neither read, nor written through.
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("planted.json"));
    const QByteArray planted = R"({"theme": "light", "notifications": false})";
    if (!dangling) writeFile(target, planted);
    QVERIFY(QDir().mkpath(appSupportDirectory()));
    QVERIFY(QFile::link(target, uiSettingsURL()));

    const QString refused = kUnreadable + QStringLiteral("it is a symbolic link");
    const qsizetype before = logLinesWith(refused).size();
    const SharedSettingsGuard guard;
    UiSettings::shared() = loadUiSettings();
    QCOMPARE(UiSettings::shared(), UiSettings());
    QCOMPARE(logLinesWith(refused).size(), before + 1);
    UiSettings::shared().theme = QStringLiteral("light");
    saveUiSettings();

    // With a dangling link the target must still be absent; a write through the link would have
    // made it.
    QCOMPARE(QFileInfo::exists(target), !dangling);
    if (!dangling) QCOMPARE(readAll(target), planted);
    // QDir::System is needed to list a link whose target does not exist.
    const QStringList copies =
        QDir(appSupportDirectory())
            .entryList({QStringLiteral("ui.json.unreadable-*")}, QDir::AllEntries | QDir::System);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(QFileInfo(appSupportDirectory() + QLatin1Char('/') + copies.first()).symLinkTarget(), target);
    QVERIFY(!QFileInfo(uiSettingsURL()).isSymLink());
    QCOMPARE(savedObject().value(QStringLiteral("theme")).toString(), QStringLiteral("light"));
    // The settings are the user's alone.
    QCOMPARE(QFile::permissions(uiSettingsURL()),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    // mkpath above made this folder with the umask's mode, so the save has to narrow it to 0700.
    QCOMPARE(QFile::permissions(appSupportDirectory()), QFile::ReadOwner | QFile::WriteOwner |
                                                            QFile::ExeOwner | QFile::ReadUser |
                                                            QFile::WriteUser | QFile::ExeUser);
}

void tst_UiSettings::fullDiskKeepsTheOldFile() {
    const QByteArray old = R"({"theme": "light", "notifications": true, "approval_keys": {"k1": "bio/abc"}})";
    writeFile(uiSettingsURL(), old);
    const SharedSettingsGuard guard;
    UiSettings::shared() = loadUiSettings();
    // A few KiB: written through the file's buffer, whose failed flush Qt would report as success.
    SessionTotalsMap totals;
    // Padding i to two digits gives 60 different keys of 20 characters; the keys alone make 1200
    // bytes, past the 1024 allowed below.
    for (int i = 0; i < 60; ++i)
        totals.insert(QStringLiteral("2026-01-01T00:00:%1Z").arg(i, 2, 10, QLatin1Char('0')), {i, i});
    UiSettings::shared().sessionTotals = totals;
    QFile::remove(uiLogURL()); // the log line must fit below the limit too

    {
        // The limit lasts to the end of this block, so the checks and the second save run without
        // it.
        const FileSizeLimit limit(1024);
        QVERIFY(limit.isActive());
        saveUiSettings();
    }
    // The old bytes, approval key included, must still be there, so the new content cannot be
    // written straight over them.
    QCOMPARE(readAll(uiSettingsURL()), old);
    QCOMPARE(logLinesWith(QStringLiteral("[settings] ui.json write failed: ")).size(), 1);
    // No half-written temporary file may stay; ui.log is in the logs subfolder and does not show
    // here.
    QCOMPARE(QDir(appSupportDirectory()).entryList(QDir::Files), QStringList{QStringLiteral("ui.json")});

    saveUiSettings();
    QVERIFY(savedObject().contains(QStringLiteral("session_totals")));
}

void tst_UiSettings::trimSessionTotals_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("removed");
    QStringList hundred;
    // Keys run from 2026-03-14T00:00:00Z a minute apart to 01:39:00Z. All parts have a fixed
    // width, so text order is also time order.
    for (int i = 0; i < 100; ++i)
        hundred << QDateTime(QDate(2026, 3, 14), QTime(0, 0), Qt::UTC).addSecs(i * 60).toString(Qt::ISODate);
    QTest::newRow("100 stay") << hundred << QStringList();
    // The order of insertion does not count: this key comes last but sorts first, so it goes.
    QTest::newRow("the 101st removes the oldest")
        << hundred + QStringList{"2026-03-13T23:59:00Z"} << QStringList{"2026-03-13T23:59:00Z"};
    QTest::newRow("a newer 101st removes the first of the old")
        << hundred + QStringList{"2026-03-15T00:00:00Z"} << QStringList{hundred.first()};
    QStringList numbered;
    // These are 101 keys. As text s10 sorts before s100 and s11, and all of them before s2, so s10
    // goes although s2 has the smallest number.
    for (int i = 2; i <= 102; ++i)
        numbered << QStringLiteral("s%1").arg(i);
    QTest::newRow("plain text order, not numeric") << numbered << QStringList{"s10"};
    QTest::newRow("many extra") << hundred + QStringList{"2026-01-01T00:00:00Z", "2026-01-02T00:00:00Z"}
                                << QStringList{"2026-01-01T00:00:00Z", "2026-01-02T00:00:00Z"};
}

void tst_UiSettings::trimSessionTotals() {
    QFETCH(QStringList, keys);
    QFETCH(QStringList, removed);
    SessionTotalsMap totals;
    for (const QString &key : keys)
        totals.insert(key, {1, 2});
    ::trimSessionTotals(totals);
    QCOMPARE(totals.size(), qMin(qsizetype(kMaxSessionTotals), keys.size()));
    for (const QString &key : keys)
        QCOMPARE(totals.contains(key), !removed.contains(key));
}

void tst_UiSettings::counterChangesWaitForTheMinute() {
    const SharedSettingsGuard guard;
    ScopedFakeClock fake;
    UiSettings::shared() = UiSettings();
    // The fake clock has to be installed by now, because the minute is counted from this write.
    saveUiSettings(); // the last write is now

    UiSettings::shared().sessionTotals = SessionTotalsMap{{QStringLiteral("s"), {1, 2}}};
    saveUiSettingsLater();
    QVERIFY(uiSettingsHeldBack());
    fake.clock.advanceMs(59'000);
    // Called by hand instead of waiting for a timer; 59 seconds after the last write it must leave
    // the counters held back.
    writeHeldBackUiSettings();
    QCOMPARE(totalsOnDisk(QStringLiteral("s")), (std::pair<qint64, qint64>(-1, -1)));
    // Newer counters in the meantime replace the held-back ones; still one write.
    UiSettings::shared().sessionTotals = SessionTotalsMap{{QStringLiteral("s"), {3, 4}}};
    saveUiSettingsLater();
    // 59 + 1 seconds make the full minute since the last write, so the second
    // saveUiSettingsLater() did not start the wait anew.
    fake.clock.advanceMs(1'000);
    writeHeldBackUiSettings();
    QCOMPARE(totalsOnDisk(QStringLiteral("s")), (std::pair<qint64, qint64>(3, 4)));
    QVERIFY(!uiSettingsHeldBack());

    // A setting the user changes is written at once, and takes the held-back counters with it.
    UiSettings::shared().sessionTotals = SessionTotalsMap{{QStringLiteral("s"), {5, 6}}};
    saveUiSettingsLater();
    UiSettings::shared().theme = QStringLiteral("light");
    saveUiSettings();
    QVERIFY(!uiSettingsHeldBack());
    QCOMPARE(loadUiSettings().theme, QStringLiteral("light"));
    QCOMPARE(totalsOnDisk(QStringLiteral("s")), (std::pair<qint64, qint64>(5, 6)));
    // Nothing is held back any more: the minute passing writes nothing.
    QFile::remove(uiSettingsURL());
    fake.clock.advanceMs(60'000);
    writeHeldBackUiSettings();
    QVERIFY(!QFileInfo::exists(uiSettingsURL()));
}

void tst_UiSettings::firstCounterChangeAfterAQuietMinuteGoesOnTheNextTurn() {
    const SharedSettingsGuard guard;
    ScopedFakeClock fake;
    UiSettings::shared() = UiSettings();
    saveUiSettings();
    // A full minute since the last write means the next counter change need not wait for the
    // clock.
    fake.clock.advanceMs(60'000);
    QFile::remove(uiSettingsURL());
    UiSettings::shared().sessionTotals = SessionTotalsMap{{QStringLiteral("s"), {7, 8}}};
    saveUiSettingsLater();
    saveUiSettingsLater(); // a burst of snapshots in one turn: one write
    // Even then the call itself does not write; the write comes from the event loop, which
    // QTRY_COMPARE runs between its tries.
    QVERIFY(!QFileInfo::exists(uiSettingsURL()));
    QTRY_COMPARE(totalsOnDisk(QStringLiteral("s")), (std::pair<qint64, qint64>(7, 8)));
    QVERIFY(!uiSettingsHeldBack());
}

void tst_UiSettings::flushWritesOnlyWhatIsHeldBack() {
    const SharedSettingsGuard guard;
    ScopedFakeClock fake;
    UiSettings::shared() = UiSettings();
    saveUiSettings();
    QFile::remove(uiSettingsURL());
    // With nothing held back, a flush must not create the file.
    flushUiSettings();
    QVERIFY(!QFileInfo::exists(uiSettingsURL()));

    UiSettings::shared().sessionTotals = SessionTotalsMap{{QStringLiteral("s"), {9, 10}}};
    saveUiSettingsLater();
    // The fake clock has not moved, so only the flush can have written the counters.
    flushUiSettings();
    QCOMPARE(totalsOnDisk(QStringLiteral("s")), (std::pair<qint64, qint64>(9, 10)));
    QVERIFY(!uiSettingsHeldBack());
}

ZK4_TEST_GUILESS_MAIN(tst_UiSettings)
#include "tst_ui_settings.moc"
