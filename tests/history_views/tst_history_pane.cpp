#include "doubles/fake_file_dialogs.h"
#include "doubles/test_home.h"
#include "history_views/history_pane.h"
#include "history_views/history_row_list.h"
#include "history_views/history_row_view.h"
#include "history_views/week_summary.h"
#include "model/file_dialogs.h"
#include "model/model_rig.h"
#include "review_fixture.h"
#include "shell/kit_label.h"
#include "shell/status_cards.h"
#include "view_strings.h"

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

namespace {

QStringList rowTitles(const HistoryPane &pane) {
    QStringList titles;
    for (const HistoryRowList *list : pane.rowLists())
        for (const HistoryRowView &row : list->rows())
            titles.append(HistoryRowView::rowTitle(row.item()));
    return titles;
}

// The records the pane lists, in order, across its day sections.
HistoryItems shownRecords(const HistoryPane &pane) {
    HistoryItems records;
    for (const HistoryRowList *list : pane.rowLists())
        for (const HistoryRowView &row : list->rows())
            records.append(row.item());
    return records;
}

QRect panelRect(const QWidget *widget, const QRect &rect) {
    return QRect(widget->mapTo(widget->window(), rect.topLeft()), rect.size());
}

// The history pane over the week's review fixture at noon of its last day, shown at the pane's size;
// `selected`: the history is the model's pane.
class WeekPane {
public:
    explicit WeekPane(bool selected = false) {
        rig.clock.set(fixtureNoon());
        rig.model.loadReview(readFixture(QStringLiteral("history_week")), true);
        if (selected) rig.model.setPane(AppModel::Pane::history);
        pane = std::make_unique<HistoryPane>(rig.model);
        pane->resize(400, 560);
        pane->show();
    }
    ModelRig rig;
    std::unique_ptr<HistoryPane> pane;
};

} // namespace

class tst_HistoryPane : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { installHistoryViewStrings(m_strings); }

    // The week of the review fixture: days newest first, rows in the history's order, the week card.
    void aWeekOfSessionsByDay() {
        WeekPane week;
        HistoryPane &pane = *week.pane;
        QCOMPARE(pane.orgLine(), QStringLiteral("Northwind Logistics"));
        QCOMPARE(pane.sectionTitles(), (QStringList{"[today]", "[yesterday]", "Dec 17, 2026", "Dec 16, 2026",
                                                    "Dec 15, 2026", "Dec 14, 2026", "Dec 13, 2026"}));
        // The session across midnight is listed on the day it started; the running one first.
        QCOMPARE(rowTitles(pane).first(), QStringLiteral("02:30 \u2013"));
        QVERIFY(shownRecords(pane).first().ongoing);
        QVERIFY(rowTitles(pane).contains(QStringLiteral("23:30 \u2013 02:15")));
        QCOMPARE(shownRecords(pane).size(), 8);
        QCOMPARE(pane.hairlinesIn(0), 0); // one row: no separator
        QCOMPARE(pane.hairlinesIn(1), 1); // two rows: one
        QVERIFY(pane.weekSummary()->isVisible());
        QCOMPARE(pane.weekSummary()->tileValues().at(2), QStringLiteral("5/8"));
        QVERIFY(pane.exportRow()->isVisible());
        QVERIFY(!pane.emptyText()->isVisible());
        QVERIFY(!pane.exportError()->isVisible());
    }

    void aRowOpensItsRecord() {
        WeekPane week(true);
        ModelRig &rig = week.rig;
        HistoryPane &pane = *week.pane;
        HistoryRowList *yesterday = pane.rowLists().at(1);
        const HistoryItem failed = yesterday->rows().first().item();
        QCOMPARE(failed.kind, QStringLiteral("failed"));
        // A press on one row and a release on another is no click.
        QTest::mousePress(yesterday, Qt::LeftButton, {}, yesterday->rowRect(0).center());
        QTest::mouseRelease(yesterday, Qt::LeftButton, {}, yesterday->rowRect(1).center());
        QCOMPARE(rig.model.pane(), AppModel::Pane::history);
        // Anywhere on the row, its edge too.
        QTest::mouseClick(yesterday, Qt::LeftButton, {}, yesterday->rowRect(0).topLeft() + QPoint(2, 2));
        QCOMPARE(rig.model.pane(), AppModel::Pane::historyItem);
        QCOMPARE(rig.model.recordFrom(), AppModel::Pane::history);
        QVERIFY(rig.model.historyPick());
        QCOMPARE(rig.model.historyPick()->id, failed.id);
        QVERIFY(!yesterday->showsFocusRing()); // a click focuses without the keyboard's ring
    }

    // A published change that leaves the records be (a status snapshot) repaints, never rebuilds;
    // midnight moves "today" to "yesterday" on the next redraw.
    void rowsAreBuiltOnlyWhenTheyChange() {
        WeekPane week;
        ModelRig &rig = week.rig;
        HistoryPane &pane = *week.pane;
        QCOMPARE(pane.builds(), 1);
        HistoryRowList *first = pane.rowLists().first();
        const QString before = first->rows().first().trailingText();
        rig.clock.advanceMs(3 * 60 * 1000);
        Q_EMIT rig.model.changed();
        QCOMPARE(pane.builds(), 1);
        QCOMPARE(pane.rowLists().first(), first);
        QVERIFY(first->rows().first().trailingText() != before);
        auto *scroll = pane.findChild<QScrollArea *>();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        QCOMPARE(pane.builds(), 1);

        rig.clock.set(parseInternetDateTime(QStringLiteral("2026-12-19T23:30:00Z")).value());
        Q_EMIT rig.model.changed();
        QCOMPARE(pane.builds(), 2);
        QCOMPARE(pane.sectionTitles().mid(0, 2), (QStringList{"[yesterday]", "Dec 18, 2026"}));
    }

    void emptyHistory() {
        ModelRig rig;
        QJsonObject fixture = readFixture(QStringLiteral("history_week"));
        fixture.remove(QStringLiteral("_history"));
        rig.model.loadReview(fixture, true);
        HistoryPane pane(rig.model);
        pane.show();
        QVERIFY(pane.rowLists().isEmpty());
        QVERIFY(pane.sectionTitles().isEmpty());
        QVERIFY(!pane.weekSummary()->isVisible());
        QVERIFY(!pane.exportRow()->isVisible());
        QCOMPARE(pane.emptyText()->text(), QStringLiteral("[empty Northwind Logistics]"));
        QVERIFY(pane.emptyText()->isVisible());
    }

    // Each time the pane comes on screen it asks for the history of the network in view; the reply
    // lands in the list. In review mode nothing is sent.
    void showingThePaneAsksForTheHistory() {
        ModelRig rig;
        QVERIFY(rig.startUp());
        QVERIFY(rig.pushState(snapshot(QStringLiteral("disconnected"), 1)));
        const QJsonObject fixture = readFixture(QStringLiteral("history_week"));
        QJsonArray events;
        for (const QJsonValue &e : fixture.value(QStringLiteral("_history")).toArray()) {
            QJsonObject event = e.toObject();
            event.insert(QStringLiteral("profile_id"), QStringLiteral("prof-aaaa-1111"));
            events.append(event);
        }
        rig.service.setReply(QStringLiteral("history.get"),
                             ScriptedReply::withResult(QJsonObject{{QStringLiteral("events"), events}}));
        const int before = rig.service.requestCount(QStringLiteral("history.get"));
        HistoryPane pane(rig.model);
        pane.show();
        const auto request = rig.service.waitForRequest(QStringLiteral("history.get"), before + 1);
        QVERIFY(request);
        QCOMPARE(request->params,
                 (QJsonObject{{QStringLiteral("profile_id"), QStringLiteral("prof-aaaa-1111")}}));
        QTRY_COMPARE(shownRecords(pane).size(), 8);
        pane.hide();
        pane.show();
        QVERIFY(rig.service.waitForRequest(QStringLiteral("history.get"), before + 2));

        ModelRig review;
        review.model.loadReview(fixture, true);
        HistoryPane reviewPane(review.model);
        reviewPane.show();
        QCoreApplication::processEvents();
        QCOMPARE(review.service.requestCount(QStringLiteral("history.get")), 0);
    }

    // The painted rows take the keyboard like a list's items: Tab and the arrows walk them, across the
    // days, with the focus ring on the row and the row scrolled into view; Return opens it.
    void keyboardWalksTheRows() {
        WeekPane week(true);
        ModelRig &rig = week.rig;
        HistoryPane &pane = *week.pane;
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        const QList<HistoryRowList *> lists = pane.rowLists();
        QCOMPARE(lists.at(0)->rows().size(), 1); // today: the running session
        QCOMPARE(lists.at(1)->rows().size(), 2); // yesterday
        const auto focusedAt = [](HistoryRowList *list, int row) {
            return list->hasFocus() && list->currentRow() == row && list->showsFocusRing();
        };

        lists.at(0)->setFocus(Qt::TabFocusReason);
        QVERIFY(focusedAt(lists.at(0), 0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); // past today's only row: yesterday
        QVERIFY(focusedAt(lists.at(1), 0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QVERIFY(focusedAt(lists.at(1), 1));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up); // back into today, at its last row
        QVERIFY(focusedAt(lists.at(0), 0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(focusedAt(lists.at(1), 0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); // Tab walks the rows of a day…
        QVERIFY(focusedAt(lists.at(1), 1));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); // …and then on to the next day
        QVERIFY(focusedAt(lists.at(2), 0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(focusedAt(lists.at(1), 1));

        // The ring is drawn on the current row and on no other.
        const Theme &theme = Theme::of(lists.at(1));
        const QImage image = lists.at(1)->grab().toImage();
        const auto accentIn = [&](const QRect &rect) {
            int hits = 0;
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = rect.left(); x <= rect.right(); ++x)
                    if (image.pixelColor(x * image.devicePixelRatio(), y * image.devicePixelRatio()) ==
                        theme.accent)
                        ++hits;
            return hits;
        };
        QVERIFY(accentIn(lists.at(1)->rowRect(1)) > 20);
        QCOMPARE(accentIn(lists.at(1)->rowRect(0)), 0);

        // The last day's last row lies below the fold: the arrows bring it into view.
        auto *scroll = pane.findChild<QScrollArea *>();
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);
        for (int i = 0; i < 10; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        HistoryRowList *last = lists.constLast();
        QVERIFY(focusedAt(last, int(last->rows().size()) - 1));
        QVERIFY(scroll->verticalScrollBar()->value() > 0);
        const QRect shown = panelRect(last, last->rowRect(last->currentRow()));
        QVERIFY(panelRect(scroll->viewport(), scroll->viewport()->rect()).contains(shown));
        // The arrows stop at the last row; they never jump to the export row.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QVERIFY(focusedAt(last, int(last->rows().size()) - 1));

        const HistoryItem opened = last->rows().at(last->currentRow()).item();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(rig.model.pane(), AppModel::Pane::historyItem);
        QCOMPARE(rig.model.historyPick()->id, opened.id);
    }

    // A screen reader sees each day as a list and each row as an item with its name, the focused row
    // as the list's focus, and a press action that opens the record.
    void rowsAreAccessibleItems() {
        WeekPane week(true);
        ModelRig &rig = week.rig;
        HistoryPane &pane = *week.pane;
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        HistoryRowList *yesterday = pane.rowLists().at(1);
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(yesterday);
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("[yesterday]"));
        QCOMPARE(list->childCount(), 2);
        QAccessibleInterface *second = list->child(1);
        QVERIFY(second && second->isValid());
        QCOMPARE(second->role(), QAccessible::ListItem);
        const HistoryRowView &row = yesterday->rows().at(1);
        QVERIFY(second->text(QAccessible::Name).startsWith(row.title()));
        QVERIFY(second->text(QAccessible::Name).contains(row.subtitle()));
        QCOMPARE(second->parent(), list);
        QCOMPARE(list->indexOfChild(second), 1);
        QCOMPARE(list->child(1), second); // one item per row, not a new one on each question
        const QRect global(yesterday->mapToGlobal(yesterday->rowRect(1).topLeft()),
                           yesterday->rowRect(1).size());
        QCOMPARE(second->rect(), global);
        QCOMPARE(list->childAt(global.center().x(), global.center().y()), second);

        QVERIFY(!second->state().focused);
        yesterday->setFocus(Qt::TabFocusReason);
        QTest::keyClick(yesterday, Qt::Key_Down);
        QVERIFY(second->state().focused);
        QCOMPARE(list->focusChild(), second);

        QAccessibleActionInterface *actions = second->actionInterface();
        QVERIFY(actions && actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(rig.model.pane(), AppModel::Pane::historyItem);
        QCOMPARE(rig.model.historyPick()->id, row.item().id);
    }

    void exportRowWritesTheFileOrShowsTheFailure() {
        WeekPane week;
        HistoryPane &pane = *week.pane;
        FakeFileDialogs dialogs;
        week.rig.model.fileDialogs = &dialogs;
        QTemporaryDir out;
        dialogs.answer = out.filePath(QStringLiteral("missing/history.csv"));
        QTest::mouseClick(pane.exportRow(), Qt::LeftButton);
        QVERIFY(pane.exportError()->isVisible());
        QVERIFY(!pane.exportError()->text().isEmpty());
        dialogs.answer = out.filePath(QStringLiteral("history.csv"));
        QTest::mouseClick(pane.exportRow(), Qt::LeftButton);
        QVERIFY(QFile::exists(*dialogs.answer));
        QVERIFY(!pane.exportError()->isVisible());
    }

private:
    QTemporaryDir m_strings;
};

ZK4_TEST_MAIN_WITH(QApplication, tst_HistoryPane)
#include "tst_history_pane.moc"
