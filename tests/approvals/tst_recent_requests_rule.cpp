/*
 * Checks the rules for the list of recent approval requests: how a new ending is merged into the
 * list, how the list survives being stored as JSON text, and how entries are counted, grouped by
 * day and labelled. The rule functions take a list and a time as arguments and return a result, so
 * those tests need no clock or window. The storage tests go through the shared UI settings and the
 * settings file, which is state that outlives a single test, so the in-memory list is reset before
 * each one. Tests with a matching _data function run once per row, with the expected result in the
 * row.
 */
#include "approvals/recent_requests_rule.h"

#include "doubles/test_home.h"
#include "support/ui_settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using RecentRequestsRule::Entry;
using RecentRequestsRule::Outcome;

namespace {

// Title, site and device are fixed, so two entries built here differ only in id, outcome, sentence
// and time. The default time of 100 is relied on by firstEndingWins, which checks that it survives
// a merge.
Entry entry(const QString &id, Outcome outcome, const QString &sentence, double at = 100) {
    return {id,
            at,
            outcome,
            QStringLiteral("card.title.login"),
            QStringLiteral("Mail"),
            QStringLiteral("Mac"),
            sentence};
}

} // namespace

class tst_RecentRequestsRule : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and before each data row. It clears only the
    // list held in memory; the settings file is left as it is.
    void init() { UiSettings::shared().recentRequests.reset(); }
    void firstEndingWins_data();
    void firstEndingWins();
    void mergeKeepsPlaceTimeAndKnownFields();
    void listIsCappedAndIdlessEntriesAlwaysAdded();
    void storedListRoundTrips();
    void badEntryIsSkipped_data();
    void badEntryIsSkipped();
    void recordingKeepsGoodEntriesThroughTheFile();
    void lastDayCount();
    void groupsByDay();
    void timeLabelsAndHeadlines();
    void outcomeForAnswer_data();
    void outcomeForAnswer();
};

// The column "changes" says whether the incoming outcome and sentence should end up in the list.
// An approval is final unless "replace" is set, while expired and other are provisional endings
// that a later report may correct.
void tst_RecentRequestsRule::firstEndingWins_data() {
    QTest::addColumn<Outcome>("recorded");
    QTest::addColumn<Outcome>("incoming");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<bool>("changes");

    QTest::newRow("approved stays without replace")
        << Outcome::approved << Outcome::expired << "card.msg.expired" << false << false;
    QTest::newRow("approved replaced when asked")
        << Outcome::approved << Outcome::rejected << "card.msg.rejected" << true << true;
    QTest::newRow("expired may be corrected")
        << Outcome::expired << Outcome::elsewhere << "card.msg.approved_elsewhere" << false << true;
    QTest::newRow("other may be corrected")
        << Outcome::other << Outcome::approved << "card.msg.approved" << false << true;
    // The outcome is the same on both sides, so this row shows that a new sentence alone is enough
    // to update a provisional ending.
    QTest::newRow("expired again with another sentence")
        << Outcome::expired << Outcome::expired << "card.msg.expired.new" << false << true;
}

void tst_RecentRequestsRule::firstEndingWins() {
    QFETCH(Outcome, recorded);
    QFETCH(Outcome, incoming);
    QFETCH(QString, sentence);
    QFETCH(bool, replace);
    QFETCH(bool, changes);
    // The recorded sentence is the same marker in each row, even where the outcome is approved.
    // Finding it after the merge proves the old entry was kept, and finding the row's sentence
    // proves the new one was taken.
    const QList<Entry> list{entry(QStringLiteral("a"), recorded, QStringLiteral("card.msg.expired.old"))};
    const QList<Entry> merged =
        RecentRequestsRule::record(list, entry(QStringLiteral("a"), incoming, sentence, 900), replace);
    QCOMPARE(merged.size(), 1);
    QCOMPARE(merged.first().outcome, changes ? incoming : recorded);
    QCOMPARE(merged.first().sentence, changes ? sentence : QStringLiteral("card.msg.expired.old"));
    // The incoming entry carries time 900, yet the stored time stays 100 whether or not the ending
    // changed: a correction does not make the request look newer.
    QCOMPARE(merged.first().at, 100.0);
}

// A late report about a known card is merged field by field into the entry already there. The
// match sits second in the list, so the test would notice if a merge moved it to the front, where
// new entries go.
void tst_RecentRequestsRule::mergeKeepsPlaceTimeAndKnownFields() {
    const QList<Entry> list{
        entry(QStringLiteral("b"), Outcome::approved, QStringLiteral("x")),
        entry(QStringLiteral("a"), Outcome::expired, QStringLiteral("card.msg.expired"), 50)};
    // Title and site are empty, which means "not known" and must not wipe the stored values. The
    // device is given, so "Linux" replaces "Mac", and time 999 must lose to the stored 50.
    Entry late{QStringLiteral("a"),
               999,
               Outcome::elsewhere,
               QString(),
               QString(),
               QStringLiteral("Linux"),
               QStringLiteral("card.msg.approved_elsewhere")};
    const QList<Entry> merged = RecentRequestsRule::record(list, late, false);
    QCOMPARE(merged.size(), 2);
    // The entry with another id has to come through unchanged.
    QCOMPARE(merged.at(0), list.at(0));
    const Entry expected{QStringLiteral("a"),
                         50,
                         Outcome::elsewhere,
                         QStringLiteral("card.title.login"),
                         QStringLiteral("Mail"),
                         QStringLiteral("Linux"),
                         QStringLiteral("card.msg.approved_elsewhere")};
    QCOMPARE(merged.at(1), expected);
}

// New entries go in front and the oldest fall off the end once the cap is reached. An entry
// without a card id can't be matched to an earlier one, so it is added each time.
void tst_RecentRequestsRule::listIsCappedAndIdlessEntriesAlwaysAdded() {
    QList<Entry> list;
    // Ids 0 to 99 fill the list exactly, leaving "99" first and "0" last.
    for (int i = 0; i < RecentRequestsRule::kMaxEntries; ++i)
        list = RecentRequestsRule::record(
            list, entry(QString::number(i), Outcome::approved, QStringLiteral("s"), i), false);
    QCOMPARE(list.size(), 100);
    list = RecentRequestsRule::record(
        list, entry(QStringLiteral("new"), Outcome::approved, QStringLiteral("s")), false);
    QCOMPARE(list.size(), 100);
    QCOMPARE(list.first().cardID, QStringLiteral("new"));
    // Adding "new" to the full list pushed out "0", the first one recorded, so "1" is now the
    // oldest.
    QCOMPARE(list.last().cardID, QStringLiteral("1"));

    // Both entries are equal in each field. Treating the empty id as a key would merge them into
    // one and lose a request.
    const QList<Entry> two =
        RecentRequestsRule::record({entry(QString(), Outcome::other, QStringLiteral("s"))},
                                   entry(QString(), Outcome::other, QStringLiteral("s")), false);
    QCOMPARE(two.size(), 2);
}

void tst_RecentRequestsRule::storedListRoundTrips() {
    QCOMPARE(loadRecentRequests(), QList<Entry>());
    // The time 1.25 has a fraction, which would be lost if times were stored as whole seconds. The
    // second entry checks that an empty id can be stored and read back too.
    const QList<Entry> list{
        entry(QStringLiteral("a"), Outcome::cancelled, QStringLiteral("card.msg.cancelled_on_page"), 1.25),
        entry(QString(), Outcome::reported, QStringLiteral("code:ZK4-E-X"))};
    saveRecentRequests(list);
    QVERIFY(UiSettings::shared().recentRequests);
    // The list is kept as one line of text.
    QVERIFY(!UiSettings::shared().recentRequests->contains(QLatin1Char('\n')));
    QCOMPARE(loadRecentRequests(), list);
    // Saving also writes the settings file: a fresh load from disk gives the same text as the one
    // in memory.
    QCOMPARE(loadUiSettings().recentRequests, UiSettings::shared().recentRequests);

    // A list that cannot be encoded keeps what was stored, in memory and in the file.
    const std::optional<QString> before = UiSettings::shared().recentRequests;
    // JSON has no number for NaN, which is what makes this list impossible to encode.
    saveRecentRequests({entry(QStringLiteral("nan"), Outcome::other, QStringLiteral("s"), qQNaN())});
    QCOMPARE(UiSettings::shared().recentRequests, before);
    QCOMPARE(loadUiSettings().recentRequests, before);
}

// One unreadable entry costs only itself, while text that isn't a JSON array gives an empty list.
// Each row mixes a complete entry with one kind of damage and states how many entries remain.
void tst_RecentRequestsRule::badEntryIsSkipped_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("count");
    const QString good = QStringLiteral(
        R"({"cardID":"a","at":1,"outcome":"approved","title":"t","site":"s","device":"d","sentence":"x"})");
    QTest::newRow("good list reads") << QStringLiteral("[%1]").arg(good) << 1;
    QTest::newRow("missing device")
        << QStringLiteral(
               R"([%1,{"cardID":"b","at":1,"outcome":"approved","title":"t","site":"s","sentence":"x"}])")
               .arg(good)
        << 1;
    // The bad entry comes first here, so reading has to go on past it to find the good one.
    QTest::newRow("unknown outcome, first")
        << QStringLiteral(
               R"([{"cardID":"b","at":1,"outcome":"maybe","title":"t","site":"s","device":"d","sentence":"x"},%1])")
               .arg(good)
        << 1;
    // A number written as text is not converted; the entry counts as damaged.
    QTest::newRow("at as text")
        << QStringLiteral(
               R"([%1,{"cardID":"b","at":"1","outcome":"approved","title":"t","site":"s","device":"d","sentence":"x"}])")
               .arg(good)
        << 1;
    // arg() fills both places with the same entry, so the id "a" occurs twice and the count is
    // still 2: loading skips bad entries but doesn't merge duplicates.
    QTest::newRow("not an object") << QStringLiteral(R"([7,%1,%1])").arg(good) << 2;
    QTest::newRow("not an array") << good << 0;
    QTest::newRow("not JSON") << QStringLiteral("[{") << 0;
}

void tst_RecentRequestsRule::badEntryIsSkipped() {
    QFETCH(QString, stored);
    UiSettings::shared().recentRequests = stored;
    // QTEST compares values of the same type, hence the cast from Qt's size type to the int of the
    // column.
    QTEST(int(loadRecentRequests().size()), "count");
}

// Follows the whole path of recording: load the list, add an entry, save it, and read the file
// again. A damaged entry in the file must not cost the good ones next to it.
void tst_RecentRequestsRule::recordingKeepsGoodEntriesThroughTheFile() {
    const QString good = QStringLiteral(
        R"({"cardID":"a","at":1,"outcome":"approved","title":"t","site":"s","device":"d","sentence":"x"})");
    UiSettings::shared().recentRequests = QStringLiteral(R"([{"cardID":"bad"},%1])").arg(good);
    saveUiSettings();
    // Replacing the shared settings with what the file holds makes the next steps depend on the
    // written text and not on what was still in memory.
    UiSettings::shared() = loadUiSettings();
    const Entry fresh = entry(QStringLiteral("n"), Outcome::expired, QStringLiteral("card.msg.expired"), 5);
    saveRecentRequests(RecentRequestsRule::record(loadRecentRequests(), fresh, false));
    UiSettings::shared() = loadUiSettings();
    const QList<Entry> stored = loadRecentRequests();
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.at(0), fresh);
    QCOMPARE(stored.at(1).cardID, QStringLiteral("a"));
    // The damaged entry was dropped on loading, so writing the list back also removed it from
    // storage.
    QVERIFY(!UiSettings::shared().recentRequests->contains(QStringLiteral("bad")));
}

// The window is the last 24 hours and its far end is excluded: 86,400 s ago is out, 86,340 s ago
// (one minute inside) is in, and so is the present moment, which makes 2.
void tst_RecentRequestsRule::lastDayCount() {
    const QDateTime now(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC);
    const double nowS = double(now.toSecsSinceEpoch());
    const QList<Entry> list{entry(QStringLiteral("a"), Outcome::other, QString(), nowS - 86'400),
                            entry(QStringLiteral("b"), Outcome::other, QString(), nowS - 86'340),
                            entry(QStringLiteral("c"), Outcome::other, QString(), nowS)};
    QCOMPARE(RecentRequestsRule::lastDayCount(list, now), 2);
    QCOMPARE(RecentRequestsRule::lastDayCount({}, now), 0);
}

// Days are calendar days in the given time zone. At 00:30 in Berlin it is still 23:30 of the 13th
// in UTC, so grouping by UTC day would put "today" and "yest" together.
void tst_RecentRequestsRule::groupsByDay() {
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime now(QDate(2026, 3, 14), QTime(0, 30), berlin);
    const auto atLocal = [&berlin](QDate day, QTime time) {
        return double(QDateTime(day, time, berlin).toMSecsSinceEpoch()) / 1000.0;
    };
    // Out of order on purpose; 23:50 yesterday in Berlin is the same UTC day as now.
    const QList<Entry> list{
        entry(QStringLiteral("old"), Outcome::other, QString(), atLocal({2026, 3, 11}, {9, 0})),
        entry(QStringLiteral("today"), Outcome::other, QString(), atLocal({2026, 3, 14}, {0, 5})),
        entry(QStringLiteral("yest"), Outcome::other, QString(), atLocal({2026, 3, 13}, {23, 50}))};
    const QList<RecentRequestsRule::Group> days = RecentRequestsRule::groups(list, now, false, berlin);
    QCOMPARE(days.size(), 3);
    QCOMPARE(days.at(0).day, RecentRequestsRule::Day::today);
    QCOMPARE(days.at(0).entries.first().cardID, QStringLiteral("today"));
    // A group's date is local midnight at the start of its day.
    QCOMPARE(days.at(0).date, QDateTime(QDate(2026, 3, 14), QTime(0, 0), berlin));
    QCOMPARE(days.at(1).day, RecentRequestsRule::Day::yesterday);
    QCOMPARE(days.at(2).day, RecentRequestsRule::Day::date);
    QVERIFY(RecentRequestsRule::groups({}, now, false, berlin).isEmpty());

    // The 25 entries are one second apart from midnight and appended oldest first, so they fall
    // into one day and "24" is the newest.
    QList<Entry> many;
    for (int i = 0; i < 25; ++i)
        many.append(entry(QString::number(i), Outcome::other, QString(), atLocal({2026, 3, 14}, {0, 0}) + i));
    const auto count = [](const QList<RecentRequestsRule::Group> &gs) {
        qsizetype n = 0;
        for (const auto &g : gs)
            n += g.entries.size();
        return n;
    };
    // Without the show-all flag at most 20 entries are returned, chosen after sorting: "24" leads
    // although it was appended last.
    const auto shown = RecentRequestsRule::groups(many, now, false, berlin);
    QCOMPARE(count(shown), 20);
    QCOMPARE(shown.first().entries.first().cardID, QStringLiteral("24"));
    QCOMPARE(count(RecentRequestsRule::groups(many, now, true, berlin)), 25);
}

// The flag in a time label marks yesterday by calendar day, not by hours passed: 23:59 is only
// about ten hours before 10:00 and is still yesterday.
void tst_RecentRequestsRule::timeLabelsAndHeadlines() {
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime now(QDate(2026, 3, 14), QTime(10, 0), berlin);
    const auto at = [&berlin](QDate day, QTime time) {
        return double(QDateTime(day, time, berlin).toMSecsSinceEpoch()) / 1000.0;
    };
    const Entry early = entry(QStringLiteral("a"), Outcome::other, QString(), at({2026, 3, 14}, {0, 5}));
    QCOMPARE(RecentRequestsRule::timeLabel(early, now, berlin),
             (RecentRequestsRule::TimeLabel{false, "00:05"}));
    const Entry late = entry(QStringLiteral("b"), Outcome::other, QString(), at({2026, 3, 13}, {23, 59}));
    QCOMPARE(RecentRequestsRule::timeLabel(late, now, berlin),
             (RecentRequestsRule::TimeLabel{true, "23:59"}));

    Entry e = entry(QString(), Outcome::other, QString(), 1.5);
    // Without a card id, the entry's time serves as its id.
    QCOMPARE(RecentRequestsRule::id(e), QStringLiteral("1.5"));
    QCOMPARE(RecentRequestsRule::headline(e, QStringLiteral("Sign-in")),
             QStringLiteral("Sign-in \u00B7 Mail \u00B7 Mac"));
    // An empty part is left out together with its separator, so no dangling dot remains.
    e.site.clear();
    QCOMPARE(RecentRequestsRule::headline(e, QStringLiteral("Sign-in")),
             QStringLiteral("Sign-in \u00B7 Mac"));
    e.device.clear();
    QCOMPARE(RecentRequestsRule::headline(e, QStringLiteral("Sign-in")), QStringLiteral("Sign-in"));
}

// A decision made here settles the outcome; the code is looked at when there is none. The first
// row sets the two against each other: "approve" with an expiry code is still approved.
void tst_RecentRequestsRule::outcomeForAnswer_data() {
    QTest::addColumn<QString>("decision");
    QTest::addColumn<QString>("code");
    QTest::addColumn<Outcome>("outcome");
    QTest::newRow("approve") << "approve"
                             << "ZK4-E-CARD-EXPIRED" << Outcome::approved;
    QTest::newRow("report") << "report"
                            << "" << Outcome::reported;
    QTest::newRow("reject") << "reject"
                            << "" << Outcome::rejected;
    QTest::newRow("expired code") << ""
                                  << "ZK4-E-CARD-EXPIRED" << Outcome::expired;
    // A "remeasure" answer without a code is recorded as settled elsewhere, the same outcome as
    // the code in the next row.
    QTest::newRow("remeasure, no code") << "remeasure"
                                        << "" << Outcome::elsewhere;
    QTest::newRow("answered elsewhere") << ""
                                        << "ZK4-E-CARD-ANSWERED-ELSEWHERE" << Outcome::elsewhere;
    // A code without a rule of its own ends as other, so an unfamiliar code still gives a usable
    // outcome.
    QTest::newRow("other code") << ""
                                << "ZK4-E-ODD" << Outcome::other;
}

void tst_RecentRequestsRule::outcomeForAnswer() {
    QFETCH(QString, decision);
    QFETCH(QString, code);
    QTEST(RecentRequestsRule::outcomeForAnswer(decision, code), "outcome");
}

ZK4_TEST_GUILESS_MAIN(tst_RecentRequestsRule)
#include "tst_recent_requests_rule.moc"
