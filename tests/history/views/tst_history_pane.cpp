/*
 * Drives HistoryPane as a real widget on a ModelRig, whose clock and service replies the tests
 * control. Most tests load the week fixture in review mode, show the pane and read back its rows,
 * section titles and visible parts. One test starts the model against the scripted service
 * instead, to see what the pane requests when shown. The rig is declared before the pane in each
 * test, because the pane works on rig.model and locals are destroyed in reverse order.
 */
#include "doubles/fake_file_dialogs.h"
#include "doubles/test_home.h"
#include "history/views/history_pane.h"
#include "history/views/history_row_view.h"
#include "history/views/week_summary.h"
#include "model/file_dialogs.h"
#include "model/model_rig.h"
#include "review_fixture.h"
#include "shell/kit_label.h"
#include "shell/status_cards.h"
#include "view_strings.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Builds the titles from each row's item in the order of pane.rows(), so it checks content and
// order, not what is painted.
QStringList rowTitles(const HistoryPane &pane) {
    QStringList titles;
    for (const HistoryRowView *row : pane.rows())
        titles.append(HistoryRowView::rowTitle(row->item()));
    return titles;
}

} // namespace

class tst_HistoryPane : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init before each test function, so the strings are in place before any pane is
    // built.
    void init() { installHistoryViewStrings(m_strings); }

    // The week of the review fixture: days newest first, rows in the history's order, the week card.
    void aWeekOfSessionsByDay() {
        ModelRig rig;
        // Set before the pane is built, since "[today]" and "[yesterday]" depend on the clock.
        rig.clock.set(fixtureNoon());
        rig.model.loadReview(readFixture(QStringLiteral("history_week")), true);
        HistoryPane pane(rig.model);
        pane.resize(400, 560);
        // isVisible() is true only when the parents are shown too, so the visibility checks below
        // need the pane on screen.
        pane.show();
        QCOMPARE(pane.orgLine(), QStringLiteral("Northwind Logistics"));
        QCOMPARE(pane.sectionTitles(), (QStringList{"[today]", "[yesterday]", "Dec 17, 2026", "Dec 16, 2026",
                                                    "Dec 15, 2026", "Dec 14, 2026", "Dec 13, 2026"}));
        // The session across midnight is listed on the day it started; the running one first.
        QCOMPARE(rowTitles(pane).first(), QStringLiteral("02:30 \u2013"));
        // A running session has no end yet, which is why its title above stops after the dash.
        QVERIFY(pane.rows().first()->item().ongoing);
        QVERIFY(rowTitles(pane).contains(QStringLiteral("23:30 \u2013 02:15")));
        // Eight rows under seven day titles: one today, two yesterday and one on each of the other
        // five days.
        QCOMPARE(pane.rows().size(), 8);
        QCOMPARE(pane.hairlinesIn(0), 0); // one row: no separator
        QCOMPARE(pane.hairlinesIn(1), 1); // two rows: one
        QVERIFY(pane.weekSummary()->isVisible());
        QCOMPARE(pane.weekSummary()->tileValues().at(2), QStringLiteral("5/8"));
        QVERIFY(pane.exportRow()->isVisible());
        QVERIFY(!pane.emptyText()->isVisible());
        QVERIFY(!pane.exportError()->isVisible());
    }

    void aRowOpensItsRecord() {
        ModelRig rig;
        rig.clock.set(fixtureNoon());
        rig.model.loadReview(readFixture(QStringLiteral("history_week")), true);
        // The model must be on the history pane before the click, because recordFrom() is expected
        // to name it afterwards.
        rig.model.setPane(AppModel::Pane::history);
        HistoryPane pane(rig.model);
        pane.resize(400, 560);
        pane.show();
        HistoryRowView *failed = pane.rows().at(1);
        // Makes sure the second row is the failed record, so a changed fixture is noticed here and
        // not in the checks after the click.
        QCOMPARE(failed->item().kind, QStringLiteral("failed"));
        QTest::mouseClick(failed, Qt::LeftButton);
        QCOMPARE(rig.model.pane(), AppModel::Pane::historyItem);
        QCOMPARE(rig.model.recordFrom(), AppModel::Pane::history);
        // Checked first because the next line dereferences the pick.
        QVERIFY(rig.model.historyPick());
        QCOMPARE(rig.model.historyPick()->id, failed->item().id);
    }

    // A published change that leaves the records be (a status snapshot) repaints, never rebuilds;
    // midnight moves "today" to "yesterday" on the next redraw.
    void rowsAreBuiltOnlyWhenTheyChange() {
        ModelRig rig;
        rig.clock.set(fixtureNoon());
        rig.model.loadReview(readFixture(QStringLiteral("history_week")), true);
        HistoryPane pane(rig.model);
        pane.resize(400, 560);
        pane.show();
        QCOMPARE(pane.builds(), 1);
        HistoryRowView *first = pane.rows().first();
        const QString before = first->trailingText();
        rig.clock.advanceMs(3 * 60 * 1000);
        // Sent by hand, with the records untouched. The count and the row pointer must stay the
        // same while the trailing text moves on by three minutes.
        Q_EMIT rig.model.changed();
        QCOMPARE(pane.builds(), 1);
        QCOMPARE(pane.rows().first(), first);
        QVERIFY(first->trailingText() != before);
        auto *scroll = pane.findChild<QScrollArea *>();
        // Scrolling to the end and handling the events that follow must not build the rows again
        // either.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        QCOMPARE(pane.builds(), 1);

        // In a local time ahead of UTC, such as Berlin's, this is already 00:30 on December 20.
        // The 19th becomes "[yesterday]" and the 18th gets a written date, so a rebuild is due.
        rig.clock.set(parseInternetDateTime(QStringLiteral("2026-12-19T23:30:00Z")).value());
        Q_EMIT rig.model.changed();
        QCOMPARE(pane.builds(), 2);
        QCOMPARE(pane.sectionTitles().mid(0, 2), (QStringList{"[yesterday]", "Dec 18, 2026"}));
    }

    void emptyHistory() {
        ModelRig rig;
        QJsonObject fixture = readFixture(QStringLiteral("history_week"));
        // Only the records go. The organisation stays in the fixture and is still named in the
        // empty text.
        fixture.remove(QStringLiteral("_history"));
        rig.model.loadReview(fixture, true);
        HistoryPane pane(rig.model);
        pane.show();
        QVERIFY(pane.rows().isEmpty());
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
            // The events are moved to the profile the request below is expected to name, so that
            // they count for the network in view.
            event.insert(QStringLiteral("profile_id"), QStringLiteral("prof-aaaa-1111"));
            events.append(event);
        }
        rig.service.setReply(QStringLiteral("history.get"),
                             ScriptedReply::withResult(QJsonObject{{QStringLiteral("events"), events}}));
        // Counted before the pane exists, because starting up may have asked already. The waits
        // below are relative to this number.
        const int before = rig.service.requestCount(QStringLiteral("history.get"));
        HistoryPane pane(rig.model);
        pane.show();
        const auto request = rig.service.waitForRequest(QStringLiteral("history.get"), before + 1);
        QVERIFY(request);
        QCOMPARE(request->params,
                 (QJsonObject{{QStringLiteral("profile_id"), QStringLiteral("prof-aaaa-1111")}}));
        // The reply arrives through the event loop, so the rows are polled for instead of compared
        // at once.
        QTRY_COMPARE(pane.rows().size(), 8);
        // Hiding and showing again must send a second request, not reuse the first answer.
        pane.hide();
        pane.show();
        QVERIFY(rig.service.waitForRequest(QStringLiteral("history.get"), before + 2));

        ModelRig review;
        review.model.loadReview(fixture, true);
        HistoryPane reviewPane(review.model);
        reviewPane.show();
        // Gives a queued request the chance to go out, so that the zero below means something.
        QCoreApplication::processEvents();
        QCOMPARE(review.service.requestCount(QStringLiteral("history.get")), 0);
    }

    void exportRowWritesTheFileOrShowsTheFailure() {
        ModelRig rig;
        rig.clock.set(fixtureNoon());
        FakeFileDialogs dialogs;
        rig.model.fileDialogs = &dialogs;
        rig.model.loadReview(readFixture(QStringLiteral("history_week")), true);
        HistoryPane pane(rig.model);
        pane.resize(400, 560);
        pane.show();
        QTemporaryDir out;
        // The directory "missing" is not there, so the file cannot be created and the export has
        // to fail.
        dialogs.answer = out.filePath(QStringLiteral("missing/history.csv"));
        QTest::mouseClick(pane.exportRow(), Qt::LeftButton);
        QVERIFY(pane.exportError()->isVisible());
        QVERIFY(!pane.exportError()->text().isEmpty());
        // The same pane then exports to a path that works, which must also clear the earlier
        // error.
        dialogs.answer = out.filePath(QStringLiteral("history.csv"));
        QTest::mouseClick(pane.exportRow(), Qt::LeftButton);
        QVERIFY(QFile::exists(*dialogs.answer));
        QVERIFY(!pane.exportError()->isVisible());
    }

private:
    QTemporaryDir m_strings;
};

// The pane is a widget, so this test needs a QApplication.
ZK4_TEST_MAIN_WITH(QApplication, tst_HistoryPane)
#include "tst_history_pane.moc"
