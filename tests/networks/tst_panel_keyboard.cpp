#include "app/pane_makers.h"
#include "pane_rig.h"
#include "shell/back_button.h"
#include "shell/focus_ring.h"
#include "shell/header_bar.h"
#include "shell/main_button.h"
#include "shell/network_flyout.h"
#include "shell/pane_switch.h"
#include "shell/panel_metrics.h"
#include "shell/panel_view.h"
#include "shell/panel_window.h"
#include "shell/status_cards.h"
#include "shell/status_pane.h"
#include "shell/tab_bar.h"
#include "shell/theme.h"
#include "shell/window_button.h"

#include "doubles/test_home.h"
#include "networks/settings_pane.h"
#include "shell/menu_row.h"
#include "support/localization.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>

using Pane = AppModel::Pane;
Q_DECLARE_METATYPE(AppModel::Pane)

namespace {

// The live panel in its window: window buttons in the header, the pane makers of the program.
class LivePanel {
public:
    explicit LivePanel(AppModel &model)
        : m_inset(titleBarInset()) {
        setTitleBarInset(kLiveTitleBarInset);
        view = new PanelView(model);
        window.setContent(view);
        window.show();
        window.activateWindow();
    }
    ~LivePanel() { setTitleBarInset(m_inset); }

    PanelWindow window;
    PanelView *view = nullptr;

private:
    int m_inset;
};

QString accessibleName(QWidget *widget) {
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

QRect rectIn(QWidget *view, QWidget *widget) {
    return QRect(widget->mapTo(view, QPoint(0, 0)), widget->size());
}

QScrollArea *scrollAbove(QWidget *widget) {
    for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(up)) return scroll;
    return nullptr;
}

// Where the widget lies in the panel with the scroll view above it scrolled to its top.
QRect unscrolledRect(QWidget *view, QWidget *widget) {
    QRect rect = rectIn(view, widget);
    if (QScrollArea *scroll = scrollAbove(widget))
        rect.translate(scroll->horizontalScrollBar()->value(), scroll->verticalScrollBar()->value());
    return rect;
}

// Pixels of the accent colour in a picture of the panel, over the control and the ring's room
// around it.
int accentPixels(const QImage &panel, QWidget *view, QWidget *control) {
    const QColor accent = Theme::of(view).accent;
    const QRect area = rectIn(view, control)
                           .adjusted(-kOutsideRingGap, -kOutsideRingGap, kOutsideRingGap, kOutsideRingGap)
                           .intersected(panel.rect());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = panel.pixelColor(x, y);
            if (std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                    std::abs(c.blue() - accent.blue()) <
                30)
                ++count;
        }
    return count;
}

// A panel so short that a day's second history row lies below the fold.
constexpr int kShortPanel = 420;

// A ring 2 points wide round even the smallest control (a 14-point window button) takes this many.
constexpr int kRingPixels = 40;

QWidget *focused() {
    return QApplication::focusWidget();
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget *target = focused();
    QVERIFY(target);
    QTest::keyClick(target, key, modifiers);
}

// Presses Tab until the focus comes round to the first stop it met; the stops in the order met, and
// where each lay in the panel when it took the focus (Tab scrolls the pane).
struct Round {
    QList<QWidget *> stops;
    QList<QRect> shown;   // in the panel
    QList<QRect> reading; // in the pane scrolled to its top
    QList<QScrollArea *> scrolls;
};
Round tabRound(QWidget *view) {
    Round round;
    // From the top: the panel's first stop, placed there by the program, takes the first Tab.
    if (auto *panel = qobject_cast<PanelView *>(view)) {
        const QList<QWidget *> stops = panel->tabStops();
        if (!stops.isEmpty() && !stops.first()->hasFocus()) stops.first()->setFocus(Qt::OtherFocusReason);
    }
    for (int i = 0; i < 80; ++i) {
        QTest::keyClick(focused(), Qt::Key_Tab);
        QWidget *now = focused();
        if (!round.stops.isEmpty() && now == round.stops.first()) break;
        round.stops.append(now);
        round.shown.append(rectIn(view, now));
        round.reading.append(unscrolledRect(view, now));
        round.scrolls.append(scrollAbove(now));
    }
    return round;
}

// Each stop in reading order from the one before it, and on screen when it took the focus.
void checkReadingOrder(const Round &round, QWidget *view) {
    for (qsizetype i = 0; i < round.stops.size(); ++i) {
        const QString name = accessibleName(round.stops.at(i));
        QVERIFY2(!name.isEmpty(), round.stops.at(i)->metaObject()->className());
        QVERIFY2(view->rect().contains(round.shown.at(i)), qPrintable(name));
        // Inside one scroll view by the places in it, else by the places on screen.
        const bool oneView = i > 0 && round.scrolls.at(i) == round.scrolls.at(i - 1);
        const QList<QRect> &rects = oneView ? round.reading : round.shown;
        if (i > 0)
            QVERIFY2(PanelView::readsBefore(rects.at(i - 1), rects.at(i), Qt::LeftToRight),
                     qPrintable(accessibleName(round.stops.at(i - 1)) + QStringLiteral(" → ") + name));
    }
}

} // namespace

class tst_PanelKeyboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installPaneMakers(); }
    void statusPaneInReadingOrderWithRingsAndNames();
    void clickFocusesWithoutRingAndTabGoesOnFromThere();
    void spaceAndReturnPress();
    void settingsPaneInReadingOrder();
    void escapeClosesTheListThenGoesBack();
    void everyPaneInReadingOrder_data();
    void everyPaneInReadingOrder();
    void openingPanelFocusesThePane();
    void paneChangesMoveTheFocusIntoTheNewPane();
    void backReturnsToTheOpenerScrolledAsItWas();
    void pickerChoiceGivesTheFocusBackToItsRow_data();
    void pickerChoiceGivesTheFocusBackToItsRow();
};

void tst_PanelKeyboard::statusPaneInReadingOrderWithRingsAndNames() {
    PanelRig rig;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, twoNetworks())));
    LivePanel panel(rig.model);
    QVERIFY(QTest::qWaitForWindowActive(&panel.window));
    // The rings drawn around a control lie in the window.
    const QImage before = panel.window.grab().toImage();

    const Round round = tabRound(panel.view);
    const QList<QWidget *> &stops = round.stops;
    HeaderBar *header = panel.view->headerBar();
    TabBar *tabs = panel.view->tabBar();
    auto *status = qobject_cast<StatusPane *>(panel.view->paneSwitch()->current());
    QVERIFY(status);
    QVERIFY2(stops.size() >= 8, qPrintable(QString::number(stops.size())));
    // The header from the leading edge, the pane from the top, the tab bar last.
    QCOMPARE(stops.at(0), static_cast<QWidget *>(header->closeButton()));
    QCOMPARE(stops.at(1), static_cast<QWidget *>(header->minimizeButton()));
    QCOMPARE(stops.at(2), header->leadWidget());
    QCOMPARE(stops.mid(stops.size() - 3),
             (QList<QWidget *>{tabs->item(TabBar::connection), tabs->item(TabBar::authenticator),
                               tabs->item(TabBar::settings)}));
    QVERIFY(stops.contains(status->mainButton()->findChild<QAbstractButton *>()));
    const qsizetype history = stops.indexOf(status->helpCard()->historyRow());
    QVERIFY(history > 3);
    QCOMPARE(stops.at(history + 1), status->helpCard()->editRow());
    checkReadingOrder(round, panel.view);

    // Each stop shows the ring while the keyboard holds it.
    for (QWidget *stop : stops) {
        stop->setFocus(Qt::TabFocusReason);
        QVERIFY(showsFocusRing(stop));
        const QImage ringed = panel.window.grab().toImage();
        QVERIFY2(accentPixels(ringed, panel.view, stop) >=
                     accentPixels(before, panel.view, stop) + kRingPixels,
                 qPrintable(accessibleName(stop)));
    }
}

void tst_PanelKeyboard::clickFocusesWithoutRingAndTabGoesOnFromThere() {
    PanelRig rig;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, twoNetworks())));
    LivePanel panel(rig.model);
    QVERIFY(QTest::qWaitForWindowActive(&panel.window));
    TabItem *connection = panel.view->tabBar()->item(TabBar::connection);
    const QImage before = panel.window.grab().toImage();

    QTest::mouseClick(connection, Qt::LeftButton);
    QCOMPARE(focused(), connection);
    QVERIFY(!showsFocusRing(connection));
    QCOMPARE(accentPixels(panel.window.grab().toImage(), panel.view, connection),
             accentPixels(before, panel.view, connection));

    press(Qt::Key_Tab);
    TabItem *authenticator = panel.view->tabBar()->item(TabBar::authenticator);
    QCOMPARE(focused(), authenticator);
    QVERIFY(showsFocusRing(authenticator));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focused(), connection);
    QVERIFY(showsFocusRing(connection));
}

void tst_PanelKeyboard::spaceAndReturnPress() {
    PanelRig rig;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, twoNetworks())));
    LivePanel panel(rig.model);
    QVERIFY(QTest::qWaitForWindowActive(&panel.window));
    TabBar *tabs = panel.view->tabBar();

    tabs->item(TabBar::settings)->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    QCOMPARE(rig.model.pane(), Pane::settings);
    tabs->item(TabBar::connection)->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    QCOMPARE(rig.model.pane(), Pane::status);
    tabs->item(TabBar::settings)->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(rig.model.pane(), Pane::settings);
}

void tst_PanelKeyboard::settingsPaneInReadingOrder() {
    PanelRig rig;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, twoNetworks())));
    rig.model.showSettingsTab();
    LivePanel panel(rig.model);
    QVERIFY(QTest::qWaitForWindowActive(&panel.window));
    HeaderBar *header = panel.view->headerBar();
    // The bare title is no stop.
    QVERIFY(qobject_cast<BackButton *>(header->leadWidget())->titleOnly());

    const Round round = tabRound(panel.view);
    const QList<QWidget *> &stops = round.stops;
    QVERIFY(stops.size() > 6);
    QCOMPARE(stops.at(0), static_cast<QWidget *>(header->closeButton()));
    QCOMPARE(stops.at(1), static_cast<QWidget *>(header->minimizeButton()));
    QVERIFY(!stops.contains(header->leadWidget()));
    QCOMPARE(stops.last(), panel.view->tabBar()->item(TabBar::settings));
    // The pane is longer than the panel: Tab scrolls each control into view.
    checkReadingOrder(round, panel.view);
}

void tst_PanelKeyboard::escapeClosesTheListThenGoesBack() {
    PanelRig rig;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, twoNetworks())));
    LivePanel panel(rig.model);
    QVERIFY(QTest::qWaitForWindowActive(&panel.window));
    QWidget *networkButton = panel.view->headerBar()->leadWidget();

    networkButton->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    QVERIFY(rig.model.netMenuOpen());
    auto *flyout = qobject_cast<NetworkFlyout *>(panel.view->flyout());
    QVERIFY(flyout);
    // The list takes the focus at the network in view; Tab stays inside it, Down walks it.
    FlyoutRow *selected = flyout->rows().first();
    QVERIFY(selected->data().selected);
    QCOMPARE(focused(), selected);
    QVERIFY(showsFocusRing(selected));
    QCOMPARE(tabRound(panel.view).stops,
             (QList<QWidget *>{flyout->rows().at(1), flyout->addRow(), selected}));
    QCOMPARE(focused(), flyout->rows().at(1));
    press(Qt::Key_Up);
    QCOMPARE(focused(), selected);
    press(Qt::Key_Down);
    QCOMPARE(focused(), flyout->rows().at(1));
    QVERIFY(!accessibleName(flyout->rows().at(1)).isEmpty());

    press(Qt::Key_Escape);
    QVERIFY(!rig.model.netMenuOpen());
    QVERIFY(!panel.view->flyout());
    QCOMPARE(focused(), networkButton);
    QVERIFY(showsFocusRing(networkButton));
    QCOMPARE(rig.model.pane(), Pane::status);
    // Nothing to go back to from the status pane.
    press(Qt::Key_Escape);
    QCOMPARE(rig.model.pane(), Pane::status);

    // Then Escape goes back as the back button does; not from a pane the tab bar reaches.
    rig.model.showHistoryPane();
    QCOMPARE(rig.model.pane(), Pane::history);
    QTRY_VERIFY(qobject_cast<BackButton *>(panel.view->headerBar()->leadWidget()));
    panel.view->headerBar()->leadWidget()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Escape);
    QCOMPARE(rig.model.pane(), Pane::status);
    rig.model.showSettingsTab();
    panel.view->tabBar()->item(TabBar::settings)->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Escape);
    QCOMPARE(rig.model.pane(), Pane::settings);
}

void tst_PanelKeyboard::everyPaneInReadingOrder_data() {
    QTest::addColumn<Pane>("pane");
    QTest::newRow("history") << Pane::history;
    QTest::newRow("enrolment") << Pane::enroll;
    QTest::newRow("manual network") << Pane::manual;
    QTest::newRow("edit network") << Pane::editNetwork;
    QTest::newRow("authenticator") << Pane::authenticator;
}

// Whatever the pane, its stops are named, on screen when they hold the focus, and met in reading order.
void tst_PanelKeyboard::everyPaneInReadingOrder() {
    QFETCH(Pane, pane);
    PanelRig rig;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, twoNetworks())));
    rig.model.setPane(pane);
    LivePanel panel(rig.model);
    QVERIFY(QTest::qWaitForWindowActive(&panel.window));
    const Round round = tabRound(panel.view);
    QVERIFY(round.stops.size() >= 3);
    checkReadingOrder(round, panel.view);
}

// The panel opens, and opens again, with the focus on its pane's first control: the first Tab rings
// that control instead of landing on the window's Close button.
void tst_PanelKeyboard::openingPanelFocusesThePane() {
    PanelRig rig;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, twoNetworks())));
    LivePanel panel(rig.model);
    QVERIFY(QTest::qWaitForWindowActive(&panel.window));
    QWidget *pane = panel.view->paneSwitch()->current();
    QTRY_VERIFY(focused() && pane->isAncestorOf(focused()));
    QWidget *first = focused();
    QVERIFY(!showsFocusRing(first));
    press(Qt::Key_Tab);
    QCOMPARE(focused(), first);
    QVERIFY(showsFocusRing(first));

    // Closed from its Close button and opened again: the pane again, not Close.
    HeaderBar *header = panel.view->headerBar();
    header->closeButton()->setFocus(Qt::TabFocusReason);
    panel.window.hide();
    QTRY_VERIFY(!panel.window.isActiveWindow());
    panel.window.show();
    // The offscreen platform does not make a window shown again the application's active one.
    QApplication::setActiveWindow(&panel.window);
    QVERIFY(QTest::qWaitForWindowActive(&panel.window));
    QTRY_COMPARE(focused(), first);
    QVERIFY(!showsFocusRing(first));
    press(Qt::Key_Tab);
    QCOMPARE(focused(), first);
}

// Opening a pane from one of its controls takes the focus into the new pane, ringed when the keyboard
// opened it; the next Tab goes on from there.
void tst_PanelKeyboard::paneChangesMoveTheFocusIntoTheNewPane() {
    PanelRig rig;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, twoNetworks())));
    LivePanel panel(rig.model);
    QVERIFY(QTest::qWaitForWindowActive(&panel.window));
    HeaderBar *header = panel.view->headerBar();
    const QList<QWidget *> windowButtons{header->closeButton(), header->minimizeButton()};

    auto *status = qobject_cast<StatusPane *>(panel.view->paneSwitch()->current());
    QVERIFY(status);
    status->helpCard()->historyRow()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    QCOMPARE(rig.model.pane(), Pane::history);
    // The pane's first control; this history is empty, so it has none and the back button takes it.
    QWidget *history = panel.view->paneSwitch()->current();
    QList<QWidget *> historyStops = panel.view->tabStops();
    historyStops.removeIf([history](QWidget *stop) { return !history->isAncestorOf(stop); });
    QCOMPARE(focused(), historyStops.isEmpty() ? header->leadWidget() : historyStops.first());
    QVERIFY(showsFocusRing(focused()));

    // Back by the keyboard: the row that opened the pane, ringed; Tab goes on to the next row.
    press(Qt::Key_Escape);
    QCOMPARE(rig.model.pane(), Pane::status);
    status = qobject_cast<StatusPane *>(panel.view->paneSwitch()->current());
    QCOMPARE(focused(), status->helpCard()->historyRow());
    QVERIFY(showsFocusRing(focused()));
    press(Qt::Key_Tab);
    QCOMPARE(focused(), status->helpCard()->editRow());

    // Settings by its tab: the focus stays on the tab. Its first control opens the enrolment pane.
    TabItem *settingsTab = panel.view->tabBar()->item(TabBar::settings);
    settingsTab->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    QCOMPARE(rig.model.pane(), Pane::settings);
    QCOMPARE(focused(), settingsTab);
    QWidget *settings = panel.view->paneSwitch()->current();
    settings->findChildren<QAbstractButton *>().first()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    QCOMPARE(rig.model.pane(), Pane::enroll);
    QVERIFY(focused() && panel.view->paneSwitch()->current()->isAncestorOf(focused()));
    QVERIFY(!windowButtons.contains(focused()));
    // Back from there goes to the status pane: its first control.
    press(Qt::Key_Escape);
    QCOMPARE(rig.model.pane(), Pane::status);
    QVERIFY(focused() && panel.view->paneSwitch()->current()->isAncestorOf(focused()));

    // Opened by a click: the focus goes into the new pane without a ring; the first Tab rings it.
    status = qobject_cast<StatusPane *>(panel.view->paneSwitch()->current());
    QTRY_VERIFY(status->helpCard()->historyRow()->isVisible());
    QTest::mouseClick(status->helpCard()->historyRow(), Qt::LeftButton);
    QCOMPARE(rig.model.pane(), Pane::history);
    QWidget *placed = focused();
    QCOMPARE(placed, historyStops.isEmpty() ? header->leadWidget() : placed);
    QVERIFY(!windowButtons.contains(placed));
    QVERIFY(!showsFocusRing(placed));
    press(Qt::Key_Tab);
    QCOMPARE(focused(), placed);
    QVERIFY(showsFocusRing(placed));
}

// A record opened from the history list and closed again: the focus is back on its row, and the list
// is scrolled as it was. A short panel, so the second row of a day already scrolls the pane.
void tst_PanelKeyboard::backReturnsToTheOpenerScrolledAsItWas() {
    const int height = panelHeight();
    setPanelHeight(kShortPanel);
    const auto restore = qScopeGuard([height] { setPanelHeight(height); });
    PanelRig rig;
    QFile fixture(qEnvironmentVariable("ZK4_SOURCE_DIR") +
                  QStringLiteral("/tests/fixtures/history_week.json"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    rig.model.loadReview(QJsonDocument::fromJson(fixture.readAll()).object(), true);
    rig.model.setPane(Pane::history);
    LivePanel panel(rig.model);
    QVERIFY(QTest::qWaitForWindowActive(&panel.window));

    // Down the list by the keyboard until the pane has scrolled and the ring is past a day's first row,
    // so a list that starts again at the top is seen.
    QWidget *history = panel.view->paneSwitch()->current();
    QScrollArea *scroll = history->findChild<QScrollArea *>();
    QVERIFY(scroll);
    QWidget *list = nullptr;
    const auto further = [&list, scroll] {
        return !list || scroll->verticalScrollBar()->value() < 100 ||
               focused()->property("currentRow").toInt() < 1;
    };
    for (int i = 0; i < 40 && further(); ++i) {
        press(i == 0 || !list ? Qt::Key_Tab : Qt::Key_Down);
        if (!list && QByteArray(focused()->metaObject()->className()) == "HistoryRowList") list = focused();
    }
    QVERIFY(list);
    const int scrolled = scroll->verticalScrollBar()->value();
    QVERIFY(scrolled >= 40);
    QWidget *listShown = focused();
    const int row = listShown->property("currentRow").toInt();
    QVERIFY(row > 0);
    const qsizetype stop = panel.view->tabStops().indexOf(listShown);

    press(Qt::Key_Return);
    QCOMPARE(rig.model.pane(), Pane::historyItem);
    // The record's first control, or its back button when the record has none (this one has none).
    QVERIFY(panel.view->paneSwitch()->current()->isAncestorOf(focused()) ||
            focused() == panel.view->headerBar()->leadWidget());
    QVERIFY(showsFocusRing(focused()));

    press(Qt::Key_Escape);
    QCOMPARE(rig.model.pane(), Pane::history);
    scroll = panel.view->paneSwitch()->current()->findChild<QScrollArea *>();
    QCOMPARE(panel.view->tabStops().indexOf(focused()), stop);
    QCOMPARE(focused()->property("currentRow").toInt(), row);
    QVERIFY(showsFocusRing(focused()));
    QTRY_COMPARE(scroll->verticalScrollBar()->value(), scrolled);
}

void tst_PanelKeyboard::pickerChoiceGivesTheFocusBackToItsRow_data() {
    QTest::addColumn<bool>("language");
    QTest::addColumn<bool>("choose");
    QTest::newRow("language, chosen") << true << true;
    QTest::newRow("language, dismissed") << true << false;
    QTest::newRow("theme, chosen") << false << true;
    QTest::newRow("theme, dismissed") << false << false;
}

// After a choice in the language or theme menu, or none, the focus is on the row that opened it, with
// its ring; the next Tab goes on from there, not to the window's Close button.
void tst_PanelKeyboard::pickerChoiceGivesTheFocusBackToItsRow() {
    QFETCH(bool, language);
    QFETCH(bool, choose);
    PanelRig rig;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, twoNetworks())));
    rig.model.showSettingsTab();
    LivePanel panel(rig.model);
    QVERIFY(QTest::qWaitForWindowActive(&panel.window));
    auto *settings = qobject_cast<SettingsPane *>(panel.view->paneSwitch()->current());
    QVERIFY(settings);
    MenuRow *row = language ? settings->languageRow() : settings->themeRow();
    row->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    QMenu *menu = row->openMenu();
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, choose ? Qt::Key_Return : Qt::Key_Escape);
    QTRY_VERIFY(!row->openMenu());

    settings = qobject_cast<SettingsPane *>(panel.view->paneSwitch()->current());
    row = language ? settings->languageRow() : settings->themeRow();
    QTRY_COMPARE(focused(), static_cast<QWidget *>(row));
    QVERIFY(showsFocusRing(row));
    press(Qt::Key_Tab);
    QWidget *next = focused();
    QVERIFY(next != static_cast<QWidget *>(panel.view->headerBar()->closeButton()));
    QVERIFY(settings->isAncestorOf(next));
    setLanguage(QStringLiteral("en"));
}

ZK4_TEST_MAIN_WITH(QApplication, tst_PanelKeyboard)
#include "tst_panel_keyboard.moc"
