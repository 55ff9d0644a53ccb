#include "doubles/test_home.h"
#include "history/internet_date_time.h"
#include "history_views/week_summary.h"
#include "shell/kit_label.h"
#include "support/clock.h"
#include "view_strings.h"

#include <QAccessible>
#include <QApplication>
#include <QScopeGuard>

#include <ctime>
#include <limits>

namespace {

QDateTime at(const char *iso) {
    return parseInternetDateTime(QString::fromLatin1(iso)).value();
}

HistoryItem record(const char *kind, const char *start, std::optional<qint64> secs = std::nullopt) {
    HistoryItem item;
    item.kind = QString::fromLatin1(kind);
    item.at = at(start);
    item.durationS = secs;
    return item;
}

// Saturday 19 December 2026, 13:00 in Berlin: the window runs from Sunday the 13th, 00:00 Berlin time.
const char *const kNow = "2026-12-19T12:00:00Z";

QList<qint64> secsOf(const WeekSummary::Stats &stats) {
    QList<qint64> secs;
    for (const WeekSummary::Day &day : stats.days)
        secs.append(day.secs);
    return secs;
}

// The names of the items under `item` that a screen reader reads as text, depth first.
void collectTextNames(QAccessibleInterface *item, QStringList &names) {
    if (!item) return;
    if (item->role() == QAccessible::StaticText) names.append(item->text(QAccessible::Name));
    for (int i = 0; i < item->childCount(); ++i)
        collectTextNames(item->child(i), names);
}

QList<int> failsOf(const WeekSummary::Stats &stats) {
    QList<int> fails;
    for (const WeekSummary::Day &day : stats.days)
        fails.append(day.fails);
    return fails;
}

} // namespace

class tst_WeekSummary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installHistoryViewStrings(m_strings); }

    void emptyWeek() {
        const WeekSummary::Stats stats = WeekSummary::weekStats({}, at(kNow));
        QCOMPARE(stats.sessions, 0);
        QCOMPARE(stats.failed, 0);
        QCOMPARE(stats.seconds, 0);
        QCOMPARE(stats.days.size(), 7);
        QCOMPARE(secsOf(stats), QList<qint64>(7, 0));
        QCOMPARE(WeekSummary::successText(stats), QStringLiteral("\u2013"));
        // Narrow weekday letters, oldest first: Sunday the 13th to Saturday the 19th.
        QStringList labels;
        for (const WeekSummary::Day &day : stats.days)
            labels.append(day.label);
        QCOMPARE(labels, (QStringList{"S", "M", "T", "W", "T", "F", "S"}));
    }

    void figuresAndDays() {
        HistoryItem running = record("connected", "2026-12-19T10:30:00Z");
        running.ongoing = true;
        const HistoryItems items{
            running,                                             // 5400 s today
            record("failed", "2026-12-19T09:00:00Z"),            // today's dot
            record("connected", "2026-12-17T08:00:00Z", 3600),   // Thursday
            record("connected", "2026-12-17T09:00:00Z"),         // no length, not running: no time
            record("dropped", "2026-12-16T08:00:00Z", 999),      // no figure
            record("disconnected", "2026-12-16T08:00:00Z", 999), // no figure
            record("failed", "2026-12-14T08:00:00Z"),            // Monday: only a dot
            record("connected", "2026-12-12T22:59:59Z", 100),    // the last second before the window
            record("connected", "2026-12-12T23:00:00Z", 7),      // its first instant (Berlin midnight)
            record("connected", "2026-12-20T08:00:00Z", 60),     // tomorrow: figures, no bar
        };
        const WeekSummary::Stats stats = WeekSummary::weekStats(items, at(kNow));
        QCOMPARE(stats.sessions, 5);
        QCOMPARE(stats.failed, 2);
        QCOMPARE(stats.seconds, 5400 + 3600 + 7 + 60);
        QCOMPARE(secsOf(stats), (QList<qint64>{7, 0, 0, 0, 3600, 0, 5400}));
        QCOMPARE(failsOf(stats), (QList<int>{0, 1, 0, 0, 0, 0, 1}));
        QCOMPARE(WeekSummary::successText(stats), QStringLiteral("5/7"));
    }

    // Days whose midnight does not exist (the clocks jump from 24:00 to 01:00): the window and the day
    // start at the first instant of the day.
    void dayWithoutMidnight_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("firstInstant"); // of the window's oldest day
        // Santiago, Sunday 8 September 2024, 00:00 -04 -> 01:00 -03.
        QTest::newRow("Santiago") << QByteArray("America/Santiago") << "2024-09-14T15:00:00Z"
                                  << "2024-09-08T04:00:00Z";
        // Asuncion, Sunday 6 October 2024, 00:00 -04 -> 01:00 -03.
        QTest::newRow("Asuncion") << QByteArray("America/Asuncion") << "2024-10-12T15:00:00Z"
                                  << "2024-10-06T04:00:00Z";
    }
    void dayWithoutMidnight() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, now);
        QFETCH(QString, firstInstant);
        const QByteArray before = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
        const auto restore = qScopeGuard([&before] {
            qputenv("TZ", before);
            tzset();
        });
        const QDateTime first = at(firstInstant.toLatin1().constData());
        QCOMPARE(first.toLocalTime().time(), QTime(1, 0)); // the zone's rule is as the case says
        const HistoryItems items{
            record("connected", "2024-09-01T12:00:00Z", 500), // long before the window: nowhere
            record("connected", first.addSecs(-1).toString(Qt::ISODate).toLatin1().constData(), 50),
            record("connected", first.toString(Qt::ISODate).toLatin1().constData(), 7),
            record("failed", first.addSecs(3600).toString(Qt::ISODate).toLatin1().constData()),
        };
        const WeekSummary::Stats stats = WeekSummary::weekStats(items, at(now.toLatin1().constData()));
        QCOMPARE(stats.sessions, 1);
        QCOMPARE(stats.failed, 1);
        QCOMPARE(stats.seconds, 7);
        QCOMPARE(secsOf(stats), (QList<qint64>{7, 0, 0, 0, 0, 0, 0}));
        QCOMPARE(failsOf(stats), (QList<int>{1, 0, 0, 0, 0, 0, 0}));
    }

    // The service's durations are summed without overflow: the figure stops at the largest count.
    void durationsSaturate() {
        constexpr qint64 kMax = std::numeric_limits<qint64>::max();
        const HistoryItems items{record("connected", "2026-12-19T08:00:00Z", kMax),
                                 record("connected", "2026-12-19T09:00:00Z", kMax),
                                 record("connected", "2026-12-18T09:00:00Z", 60)};
        const WeekSummary::Stats stats = WeekSummary::weekStats(items, at(kNow));
        QCOMPARE(stats.seconds, kMax);
        QCOMPARE(secsOf(stats), (QList<qint64>{0, 0, 0, 0, 0, 60, kMax}));
    }

    void barHeights_data() {
        QTest::addColumn<qint64>("secs");
        QTest::addColumn<qint64>("scale");
        QTest::addColumn<double>("height");
        QTest::newRow("empty day") << qint64(0) << qint64(36000) << 3.0;
        QTest::newRow("busiest day") << qint64(36000) << qint64(36000) << 30.0;
        QTest::newRow("one second is still visible") << qint64(1) << qint64(36000) << 5.0;
        QTest::newRow("half the busiest") << qint64(18000) << qint64(36000) << 15.0;
    }
    void barHeights() {
        QFETCH(qint64, secs);
        QFETCH(qint64, scale);
        QTEST(WeekSummary::barHeight(secs, scale), "height");
    }

    void scaleIsAtLeastOne() { QCOMPARE(WeekSummary::barScale(QList<WeekSummary::Day>(7)), 1); }

    // The widget: the three tiles, the success tile in `warn` only when an attempt failed, and the
    // figures moving with the clock for a running session.
    void tilesFollowTheRecordsAndTheClock() {
        FakeClock clock(at(kNow));
        Clock::install(&clock);
        HistoryItem running = record("connected", "2026-12-19T10:30:00Z");
        running.ongoing = true;
        WeekSummary summary;
        summary.setItems({running, record("connected", "2026-12-18T10:00:00Z", 60)});
        QCOMPARE(summary.tileValues(), (QStringList{"2", "1 h 31 min", "2/2"}));
        QVERIFY(!summary.successWarns());
        clock.advanceMs(10 * 60 * 1000);
        summary.refresh();
        QCOMPARE(summary.tileValues().at(1), QStringLiteral("1 h 41 min"));
        summary.setItems({running, record("failed", "2026-12-18T10:00:00Z")});
        QCOMPARE(summary.tileValues().at(2), QStringLiteral("1/2"));
        QVERIFY(summary.successWarns());
        const QList<KitLabel *> labels = summary.findChildren<KitLabel *>();
        const auto warned = std::count_if(labels.cbegin(), labels.cend(),
                                          [](const KitLabel *l) { return l->tint() == Tint(&Theme::warn); });
        QCOMPARE(warned, 1);
        Clock::install(nullptr);
    }

    // Each day's bar is a text item for screen readers: the day in words, its connected time and, on a
    // day with a failed attempt, that it failed.
    void barsReadAsText() {
        FakeClock clock(at(kNow));
        Clock::install(&clock);
        const auto uninstall = qScopeGuard([] { Clock::install(nullptr); });
        WeekSummary summary;
        summary.setItems(
            {record("connected", "2026-12-19T08:00:00Z", 5400), record("failed", "2026-12-17T08:00:00Z")});
        summary.show();
        QStringList names;
        collectTextNames(QAccessible::queryAccessibleInterface(&summary), names);
        const QStringList bars = names.mid(names.indexOf(QStringLiteral("Sunday, December 13 \u00B7 0 s")));
        QCOMPARE(bars, (QStringList{
                           "Sunday, December 13 \u00B7 0 s",
                           "Monday, December 14 \u00B7 0 s",
                           "Tuesday, December 15 \u00B7 0 s",
                           "Wednesday, December 16 \u00B7 0 s",
                           "Thursday, December 17 \u00B7 0 s \u00B7 [failed]",
                           "Friday, December 18 \u00B7 0 s",
                           "Saturday, December 19 \u00B7 1 h 30 min",
                       }));
        // Where the reader points, the bar is: its rectangle is the column's.
        QAccessibleInterface *first = QAccessible::queryAccessibleInterface(summary.bars().first());
        QCOMPARE(first->rect(),
                 QRect(summary.bars().first()->mapToGlobal(QPoint()), summary.bars().first()->size()));
    }

private:
    QTemporaryDir m_strings;
};

ZK4_TEST_MAIN_WITH(QApplication, tst_WeekSummary)
#include "tst_week_summary.moc"
