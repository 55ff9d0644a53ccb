/*
 * Clicks and keys drive theme rows in a small shown window, and the tests check which options the
 * menu marks and which callback a choice reaches. Opening a row's menu puts that row's pick
 * callback into the one handler of MenuTarget::shared(), and a triggered item passes its key to
 * that handler. The handler is shared state that stays after the menu has closed, so a test opens
 * its own row, or sets the handler itself, before it calls it. A row's menu is reached through
 * openMenu(), which is null while none is open.
 */
#include "shell/menu_row.h"
#include "shell/theme.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Each pair is a key and a title. The key is what the pick callback receives, while the row's
// value and the check marks go by the title.
const MenuOptions kThemes{{QStringLiteral("system"), QStringLiteral("System")},
                          {QStringLiteral("light"), QStringLiteral("Light")},
                          {QStringLiteral("dark"), QStringLiteral("Dark")}};

// A shown window of the panel's width holding rows, so clicks land as in the panel.
class Window {
public:
    Window() {
        m_layout = new QVBoxLayout(&m_window);
        m_window.setFixedSize(368, 200);
        Theme::install(&m_window, Theme::Scheme::light);
    }
    // The layout gives the row to the window, which deletes it. `picks` is held by pointer, so the
    // list must live as long as a choice can still reach the callback.
    MenuRow *add(const QString &value, MenuOptions options, QStringList *picks) {
        auto *row = new MenuRow(QStringLiteral("Theme"), value, std::move(options),
                                [picks](const QString &key) { picks->append(key); });
        m_layout->addWidget(row);
        return row;
    }
    // Call this before clicking a row: the click point is worked out from the row's size, which
    // the layout sets for the shown window.
    bool show() {
        m_window.show();
        return QTest::qWaitForWindowExposed(&m_window);
    }
    QWidget &widget() { return m_window; }

private:
    QWidget m_window;
    QVBoxLayout *m_layout;
};

// The menu is already there when the click returns, so opening it does not block. The result is
// null if no menu opened, which is why callers verify it first.
QMenu *openedBy(MenuRow *row) {
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
    return row->openMenu();
}

QList<bool> shownMarks(const QMenu *menu) {
    QList<bool> marks;
    for (const QAction *item : menu->actions())
        marks.append(item->isChecked());
    return marks;
}

} // namespace

class tst_MenuRow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void checkMarks_data();
    void checkMarks();
    void clickAnywhereOpensTheMenuAndAChoiceReachesPick();
    void dismissingCallsNothingAndKeepsTheHandler();
    void emptyListStillTakesOverTheHandler();
    void aRowOutsideAWindowShowsNoMenuButTakesTheHandler();
    void theRowOpenedLastGetsTheChoice();
    void keyboardOpensTheMenu();
    void itemWithoutTextKeyPicksNothing();
};

// The marks come from comparing the value with the titles. With the value "Light" only the second
// title is equal, which gives false, true, false.
void tst_MenuRow::checkMarks_data() {
    QTest::addColumn<MenuOptions>("options");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QList<bool>>("expected");
    QTest::newRow("the shown title is marked") << kThemes << "Light" << QList<bool>{false, true, false};
    // "light" is the key of the second option, but its title is "Light", so nothing matches.
    QTest::newRow("a raw code marks nothing") << kThemes << "light" << QList<bool>{false, false, false};
    // The comparison does not stop at the first match: "Same" marks items 0 and 2.
    QTest::newRow("equal titles are all marked") << MenuOptions{{"a", "Same"}, {"b", "Other"}, {"c", "Same"}}
                                                 << "Same" << QList<bool>{true, false, true};
    QTest::newRow("no options") << MenuOptions{} << "Light" << QList<bool>{};
}

void tst_MenuRow::checkMarks() {
    QFETCH(MenuOptions, options);
    QFETCH(QString, value);
    // QTEST compares with the "expected" column of the current data row, so that column is not
    // fetched above.
    QTEST(MenuRow::checkMarks(options, value), "expected");
}

void tst_MenuRow::clickAnywhereOpensTheMenuAndAChoiceReachesPick() {
    Window window;
    QStringList picks;
    MenuRow *row = window.add(QStringLiteral("Dark"), kThemes, &picks);
    QVERIFY(window.show());
    QCOMPARE(row->height(), MenuRow::kHeight);
    // Between the label and the value there is only empty row: it opens the menu as well.
    QMenu *menu = openedBy(row);
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menu->actions().size(), 3);
    QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("System"));
    QCOMPARE(shownMarks(menu), (QList<bool>{false, false, true}));
    // Choosing the item already marked picks it again.
    menu->actions().at(2)->trigger();
    QCOMPARE(picks, QStringList{QStringLiteral("dark")});
    // trigger() fires the action without a click in the menu, so the test closes the menu itself
    // and waits until the row has let go of it before opening the next.
    menu->close();
    QTRY_VERIFY(!row->openMenu());
    QMenu *again = openedBy(row);
    QVERIFY(again);
    again->actions().at(1)->trigger();
    QCOMPARE(picks, (QStringList{QStringLiteral("dark"), QStringLiteral("light")}));
    again->close();
}

void tst_MenuRow::dismissingCallsNothingAndKeepsTheHandler() {
    Window window;
    QStringList picks;
    MenuRow *row = window.add(QStringLiteral("Light"), kThemes, &picks);
    QVERIFY(window.show());
    QMenu *menu = openedBy(row);
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(!row->openMenu());
    QVERIFY(picks.isEmpty());
    // Escape drops the menu but not the handler. Calling it directly shows that it still leads to
    // this row's list.
    QVERIFY(MenuTarget::shared().handler);
    MenuTarget::shared().handler(QStringLiteral("system"));
    QCOMPARE(picks, QStringList{QStringLiteral("system")});
}

void tst_MenuRow::emptyListStillTakesOverTheHandler() {
    Window window;
    QStringList before;
    QStringList picks;
    // The first row sets its handler beforehand. Without it the test could not tell a handler that
    // was replaced from one that was never there.
    window.add(QStringLiteral("Light"), kThemes, &before)->showOptionsMenu();
    MenuRow *empty = window.add(QStringLiteral("Light"), {}, &picks);
    QVERIFY(window.show());
    QMenu *menu = openedBy(empty);
    QVERIFY(menu);
    QVERIFY(menu->actions().isEmpty());
    // There is no item to trigger, so the handler is called by hand. It passes on whatever key it
    // gets, even one that is in no list.
    MenuTarget::shared().handler(QStringLiteral("x"));
    QCOMPARE(picks, QStringList{QStringLiteral("x")});
    QVERIFY(before.isEmpty());
    menu->close();
}

// The row has no parent and is not shown. Asking for its menu opens no popup, yet the handler is
// replaced all the same.
void tst_MenuRow::aRowOutsideAWindowShowsNoMenuButTakesTheHandler() {
    QStringList picks;
    MenuRow row(QStringLiteral("Theme"), QStringLiteral("Light"), kThemes,
                [&picks](const QString &key) { picks.append(key); });
    row.showOptionsMenu();
    QVERIFY(!row.openMenu());
    QVERIFY(!QApplication::activePopupWidget());
    MenuTarget::shared().handler(QStringLiteral("dark"));
    QCOMPARE(picks, QStringList{QStringLiteral("dark")});
}

void tst_MenuRow::theRowOpenedLastGetsTheChoice() {
    Window window;
    QStringList first;
    QStringList second;
    MenuRow *a = window.add(QStringLiteral("Light"), kThemes, &first);
    MenuRow *b = window.add(QStringLiteral("Light"), kThemes, &second);
    QVERIFY(window.show());
    // Opening the first row puts its handler in place, so an empty `first` at the end proves that
    // the second row replaced it.
    QMenu *menuA = openedBy(a);
    QVERIFY(menuA);
    menuA->close();
    QTRY_VERIFY(!a->openMenu());
    QMenu *menuB = openedBy(b);
    QVERIFY(menuB);
    menuB->actions().at(0)->trigger();
    QVERIFY(first.isEmpty());
    QCOMPARE(second, QStringList{QStringLiteral("system")});
    menuB->close();
}

void tst_MenuRow::keyboardOpensTheMenu() {
    Window window;
    QStringList picks;
    MenuRow *row = window.add(QStringLiteral("Light"), kThemes, &picks);
    QVERIFY(window.show());
    // A widget has the focus only in the active window, so the window is activated before the row
    // takes the focus and gets the key.
    window.widget().activateWindow();
    row->setFocus(Qt::TabFocusReason);
    QVERIFY(row->hasFocus());
    QTest::keyClick(row, Qt::Key_Space);
    QVERIFY(row->openMenu());
    row->openMenu()->close();
}

void tst_MenuRow::itemWithoutTextKeyPicksNothing() {
    QStringList picks;
    MenuTarget::shared().handler = [&picks](const QString &key) { picks.append(key); };
    QAction number;
    // A QVariant holding 7 could be converted to the text "7", so pick() has to look at the type
    // of the data and not at whether it converts.
    number.setData(7);
    MenuTarget::shared().pick(&number);
    QAction none;
    MenuTarget::shared().pick(&none);
    QVERIFY(picks.isEmpty());
    QAction text;
    text.setData(QStringLiteral("de"));
    MenuTarget::shared().pick(&text);
    QCOMPARE(picks, QStringList{QStringLiteral("de")});
    // With the handler cleared even a text key goes nowhere, and the count stays at the one pick
    // made before.
    MenuTarget::shared().handler = nullptr;
    MenuTarget::shared().pick(&text);
    QCOMPARE(picks.size(), 1);
}

QTEST_MAIN(tst_MenuRow)
#include "tst_menu_row.moc"
