// The recent-requests timeline: its wording and looks by table, and the real view built offscreen with
// lists of entries around the first-twenty cut, equal times, yesterday's times and the header's count.
// Local time is Berlin's, so a mix-up of UTC and local days shows.

#include "authenticator/recent_timeline_view.h"
#include "doubles/scoped_ui_language.h"
#include "doubles/test_home.h"
#include "shell/kit_label.h"
#include "support/localization.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QtTest>

using RecentRequestsRule::Entry;
using RecentRequestsRule::Outcome;

namespace {

// Saturday 14 March 2026, 16:00 in Berlin.
const QDateTime kNow(QDate(2026, 3, 14), QTime(15, 0), Qt::UTC);

// The time is stored in seconds, with the milliseconds kept as the fraction. Title and sentence
// are message keys, not words, so expected texts go through localized(). The empty default id is
// what entryWithoutCardID() relies on.
Entry entryAt(const QDateTime &at, const QString &id = {}, Outcome outcome = Outcome::approved) {
    return {id,
            double(at.toMSecsSinceEpoch()) / 1000.0,
            outcome,
            QStringLiteral("card.title.login"),
            QStringLiteral("Portal"),
            QStringLiteral("Windows · Edge"),
            QStringLiteral("card.msg.approved")};
}

// `count` entries a minute apart, the newest a minute before now.
QList<Entry> entries(int count) {
    QList<Entry> list;
    // Newest first: "c0" lies one minute before kNow, "c19" twenty minutes. Even 25 entries reach
    // back only to 15:35 in Berlin, so they all share one day.
    for (int i = 0; i < count; ++i)
        list.append(entryAt(kNow.addSecs(-60 * (i + 1)), QStringLiteral("c%1").arg(i)));
    return list;
}

} // namespace

// Qt Test runs the private slots in this order and feeds a slot from its _data twin where there is
// one. Each view gets kNow passed in, so the results do not depend on the day the tests run.
class tst_RecentTimelineView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sentenceText_data();
    void sentenceText();
    void badges();
    void rail_data();
    void rail();
    void rowsOfTheFirstTwentyAndShowAll_data();
    void rowsOfTheFirstTwentyAndShowAll();
    void headerCountsTheLastDay();
    void equalTimesKeepListOrder();
    void yesterdayAndOlderDays();
    void entryWithoutCardID();
};

// The expected column is built with localized() too, so the rows check which message is chosen and
// not its wording in one language.
void tst_RecentTimelineView::sentenceText_data() {
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a service code") << "code:ZK4-E-POSTURE-DENY"
                                    << localized(QStringLiteral("posture.generic_deny"));
    // The "code:" prefix is cut off before the code goes into the generic message:
    // "code:ZK4-E-NEW" must fill in "ZK4-E-NEW".
    QTest::newRow("an unknown code") << "code:ZK4-E-NEW"
                                     << localized(QStringLiteral("err.generic"),
                                                  {{QStringLiteral("code"), "ZK4-E-NEW"}});
    QTest::newRow("a message key") << "card.msg.approved" << localized(QStringLiteral("card.msg.approved"));
    QTest::newRow("plain words") << "Approved on the phone"
                                 << "Approved on the phone";
    // "hist.today" does have a translation, which the day titles use, but as a sentence it must
    // come back untouched.
    QTest::newRow("a key of another family stays") << "hist.today"
                                                   << "hist.today";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_RecentTimelineView::sentenceText() {
    QFETCH(QString, sentence);
    // Only the sentence is set, since the text must not depend on the entry's other fields.
    Entry entry;
    entry.sentence = sentence;
    QTEST(recentSentenceText(entry), "expected");
}

// Cancelled and other share the grey of expired but carry an empty symbol name, so these two
// badges differ from it by the symbol alone.
void tst_RecentTimelineView::badges() {
    const QColor grey(138, 143, 152);
    const QList<std::pair<Outcome, RecentBadge>> table{
        {Outcome::approved, {QColor(46, 158, 91), QStringLiteral("checkmark")}},
        {Outcome::rejected, {QColor(214, 69, 69), QStringLiteral("xmark")}},
        {Outcome::reported, {QColor(232, 102, 61), QStringLiteral("exclamationmark")}},
        {Outcome::expired, {grey, QStringLiteral("clock")}},
        {Outcome::cancelled, {grey, QString()}},
        {Outcome::elsewhere, {QColor(59, 130, 246), QStringLiteral("arrow.up.right")}},
        {Outcome::other, {grey, QString()}},
    };
    for (const auto &[outcome, badge] : table)
        QCOMPARE(recentBadge(outcome), badge);
}

// The numbers belong to a row 50 high with a badge of 18: the badge's middle is at 18 / 2 = 9, and
// the line runs between 0, 9 and 50.
void tst_RecentTimelineView::rail_data() {
    QTest::addColumn<bool>("first");
    QTest::addColumn<bool>("last");
    QTest::addColumn<qreal>("from");
    QTest::addColumn<qreal>("to");
    // Equal ends give a span of length zero, which is how "no line" is expressed.
    QTest::newRow("alone: no line") << true << true << 9.0 << 9.0;
    QTest::newRow("first of a day: from the badge down") << true << false << 9.0 << 50.0;
    QTest::newRow("middle: through") << false << false << 0.0 << 50.0;
    QTest::newRow("last: down to the badge") << false << true << 0.0 << 9.0;
}

void tst_RecentTimelineView::rail() {
    QFETCH(bool, first);
    QFETCH(bool, last);
    QFETCH(qreal, from);
    QFETCH(qreal, to);
    QCOMPARE(railSpan(first, last, 50, 18), (RailSpan{from, to}));
}

// Twenty is the last count shown whole; 21 is the first that leaves an entry out and so needs the
// button.
void tst_RecentTimelineView::rowsOfTheFirstTwentyAndShowAll_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("more");
    QTest::newRow("20: all, no button") << 20 << 20 << false;
    QTest::newRow("21: twenty and the button") << 21 << 20 << true;
    QTest::newRow("25: twenty and the button") << 25 << 20 << true;
}

void tst_RecentTimelineView::rowsOfTheFirstTwentyAndShowAll() {
    QFETCH(int, count);
    const QList<Entry> list = entries(count);
    RecentTimelineView view;
    bool all = false;
    // The test plays the view's owner: when asked for everything, it hands the same list back with
    // the last argument true. `all` is captured by reference, so the test can see afterwards that
    // the signal came.
    connect(&view, &RecentTimelineView::showAllRequested, &view, [&] {
        all = true;
        view.setContent(list, kNow, true, all);
    });
    view.setContent(list, kNow, true, all);
    view.resize(360, 2000);
    // isVisible() is true only when the parents are shown as well, so the view must be on screen
    // before the button is checked and clicked. Tests that use isHidden() can do without this.
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTEST(int(view.rows().size()), "rows");
    QTEST(view.moreButton()->isVisible(), "more");
    QCOMPARE(view.rows().first()->data().entry.cardID, QStringLiteral("c0"));
    // With 20 entries the test ends here, as there is no button to press.
    if (!view.moreButton()->isVisible()) return;
    QTest::mouseClick(view.moreButton(), Qt::LeftButton);
    // The click is delivered directly and the handler runs within it, so no waiting is needed
    // before these checks.
    QVERIFY(all);
    QCOMPARE(int(view.rows().size()), count);
    QVERIFY(view.moreButton()->isHidden());
}

void tst_RecentTimelineView::headerCountsTheLastDay() {
    RecentTimelineView view;
    // The two entries sit on either side of the limit: 86,399 seconds ago still counts, exactly
    // 86,400 (24 hours) no longer does. Hence the count of 1.
    const QList<Entry> list{entryAt(kNow.addSecs(-86'399), QStringLiteral("in")),
                            entryAt(kNow.addSecs(-86'400), QStringLiteral("out"))};
    view.setContent(list, kNow, false, false);
    QCOMPARE(view.header()->count(), 1);
    QCOMPARE(view.header()->accessibleName(), RecentTimelineView::headerAccessibleName(1));
    QCOMPARE(view.header()->toolTip(), localized(QStringLiteral("approval.recent.open")));
    // The third argument is false here, so the view is closed: the tooltip offers to open it and
    // the list part is hidden.
    QVERIFY(view.expanded()->isHidden());

    // Nothing in the last day: no count, but still the latest sentence.
    view.setContent({entryAt(kNow.addDays(-3))}, kNow, false, false);
    QCOMPARE(view.header()->count(), 0);
    QCOMPARE(view.header()->subtitle(), localized(QStringLiteral("card.msg.approved")));
    // An empty list in an open view: there is no latest sentence to show, and the tooltip now
    // offers to close.
    view.setContent({}, kNow, true, false);
    QVERIFY(view.header()->subtitle().isEmpty());
    QCOMPARE(view.header()->toolTip(), localized(QStringLiteral("approval.recent.close")));
    // The view has just gone from closed to open, so the animation is brought to its end before
    // the open part is checked.
    view.finishAnimation();
    QVERIFY(!view.emptyText()->isHidden());
    QVERIFY(view.rows().isEmpty());
}

void tst_RecentTimelineView::equalTimesKeepListOrder() {
    Entry first = entryAt(kNow.addSecs(-30), QStringLiteral("first"));
    first.sentence = QStringLiteral("first said");
    Entry second = entryAt(kNow.addSecs(-30), QStringLiteral("second"));
    second.sentence = QStringLiteral("second said");
    // The oldest entry comes first in the list, so the expected order can only come from sorting
    // by time. The sort must be stable: "first" and "second" share a time and have to keep their
    // places.
    const QList<Entry> list{entryAt(kNow.addSecs(-90), QStringLiteral("older")), first, second};
    // Among equal newest times the earlier one in the list wins, so the header's sentence belongs
    // to the same entry as the top row.
    QCOMPARE(RecentTimelineView::latest(list)->cardID, QStringLiteral("first"));
    RecentTimelineView view;
    view.setContent(list, kNow, true, false);
    QCOMPARE(view.header()->subtitle(), QStringLiteral("first said"));
    QStringList order;
    for (const RecentRowView *row : view.rows())
        order.append(row->data().entry.cardID);
    QCOMPARE(order, (QStringList{"first", "second", "older"}));
}

void tst_RecentTimelineView::yesterdayAndOlderDays() {
    // 00:30 in Berlin on the 14th is still the 13th in UTC; 23:30 on the 13th is yesterday.
    const QList<Entry> list{
        entryAt(QDateTime(QDate(2026, 3, 13), QTime(23, 30), Qt::UTC), QStringLiteral("today")),
        entryAt(QDateTime(QDate(2026, 3, 13), QTime(22, 30), Qt::UTC), QStringLiteral("yest")),
        entryAt(QDateTime(QDate(2026, 3, 9), QTime(8, 5), Qt::UTC), QStringLiteral("old"))};
    // Set before the view is filled and before the expected texts are looked up, so both are in
    // German; "9. März" below is the German form of the date.
    const ScopedUiLanguage german(QStringLiteral("de"));
    RecentTimelineView view;
    view.setContent(list, kNow, true, false);
    QCOMPARE(view.dayTitles(),
             (QStringList{localized(QStringLiteral("hist.today")),
                          localized(QStringLiteral("hist.yesterday")), QStringLiteral("9. März")}));
    // Berlin is one hour ahead of UTC on these dates, so 23:30, 22:30 and 08:05 UTC read 00:30,
    // 23:30 and 09:05. Only yesterday's row names its day; the older one shows the bare time under
    // its dated title.
    QStringList times;
    for (const RecentRowView *row : view.rows())
        times.append(row->timeText());
    QCOMPARE(times, (QStringList{"00:30",
                                 localized(QStringLiteral("approval.recent.yesterday_at"),
                                           {{QStringLiteral("time"), QStringLiteral("23:30")}}),
                                 "09:05"}));
    QCOMPARE(view.rows().first()->headline(),
             localized(QStringLiteral("card.title.login")) + QStringLiteral(" · Portal · Windows · Edge"));
    // Screen readers hear each day title as a heading, and each row as one element.
    const QList<QLabel *> days = view.findChildren<QLabel *>(QStringLiteral("recent-day"));
    QCOMPARE(days.size(), 3);
    // The query can return null, so it is verified before use. Qt keeps ownership of the
    // interface, so it is not deleted here.
    QAccessibleInterface *heading = QAccessible::queryAccessibleInterface(days.last());
    QVERIFY(heading);
    QCOMPARE(heading->role(), QAccessible::Heading);
    QCOMPARE(heading->text(QAccessible::Name), QStringLiteral("9. März"));
    QCOMPARE(view.rows().first()->objectName(), QStringLiteral("recent-row"));
    QVERIFY(view.rows().first()->accessibleName().startsWith(QStringLiteral("00:30, ")));
}

void tst_RecentTimelineView::entryWithoutCardID() {
    Entry first = entryAt(kNow.addSecs(-10));
    first.site.clear();
    Entry second = entryAt(kNow.addSecs(-20));
    RecentTimelineView view;
    view.setContent({first, second}, kNow, true, false);
    QCOMPARE(view.rows().size(), 2);
    // Without a card ID the time serves as the id. Seventeen significant digits keep different
    // doubles apart; here kNow is 1773500400, so ten seconds earlier gives "1773500390".
    QCOMPARE(RecentRequestsRule::id(view.rows().first()->data().entry), QString::number(first.at, 'g', 17));
    // A title key, no site, a device: the site drops out of the headline.
    QCOMPARE(view.rows().first()->headline(),
             localized(QStringLiteral("card.title.login")) + QStringLiteral(" · Windows · Edge"));
    // Both entries fall on the same day, so the upper row is first but not last, and the lower one
    // closes the day. These flags tell the rail where to start and stop.
    QVERIFY(view.rows().first()->data().first);
    QVERIFY(!view.rows().first()->data().last);
    QVERIFY(view.rows().last()->data().last);
    // What the service and the card said is shown as written, never read as markup.
    Entry marked = entryAt(kNow.addSecs(-5));
    // The site holds a tag and an entity, the sentence a link. As rich text the tags would vanish
    // and "&amp;" would turn into "&".
    marked.site = QStringLiteral("<b>Portal</b> &amp;");
    marked.sentence = QStringLiteral("<a href=\"x\">look</a>");
    view.setContent({marked}, kNow, true, false);
    QVERIFY(view.rows().first()->headline().contains(QStringLiteral("<b>Portal</b> &amp;")));
    // A QLabel guesses the format by default and would take such text for markup, so every label
    // in the view must be set to plain text, not just those showing this entry.
    for (const QLabel *label : view.findChildren<QLabel *>())
        QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(view.header()->subtitle(), marked.sentence);
}

// The view is made of widgets, which need a QApplication; a QCoreApplication would not do.
ZK4_TEST_MAIN_WITH(QApplication, tst_RecentTimelineView)
#include "tst_recent_timeline_view.moc"
