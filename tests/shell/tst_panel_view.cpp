/*
 * Drives a real PanelView over the model of a PanelRig and checks what the view shows after each
 * change. A test builds the rig, feeds it a service snapshot if it needs networks, builds the view
 * on rig.model, then changes the model or clicks in the window and reads back pages, geometry,
 * pixels or the requests the service received. Most checks follow the change directly, so the view
 * has to react within the call; the QTRY macros mark what may take a turn of the event loop.
 * Theme, panel height, inset and page makers are shared by the whole process, so settings that
 * differ from the default have to be in place before the view is built and put back afterwards.
 */
#include "doubles/test_home.h"
#include "panel_rig.h"
#include "shell/header_bar.h"
#include "shell/network_flyout.h"
#include "shell/pane_switch.h"
#include "shell/panel_metrics.h"
#include "shell/panel_view.h"
#include "shell/status_pane.h"
#include "shell/tab_bar.h"
#include "shell/theme.h"
#include "support/ui_settings.h"

#include <QApplication>

using Pane = AppModel::Pane;
// QFETCH and addColumn carry values through QVariant, which needs these enums known as metatypes.
// The declarations have to stand outside the unnamed namespace and before the first use as a
// column type.
Q_DECLARE_METATYPE(AppModel::Pane)
Q_DECLARE_METATYPE(PaneSwitch::Page)

namespace {

// Sets the UI theme setting for one test and puts the previous one back.
class ScopedTheme {
public:
    // The old value is copied in the initialiser list, before the body overwrites it. An object of
    // this class has to be declared ahead of the PanelView, so that the view is built under the
    // new setting and destroyed before the old one returns.
    explicit ScopedTheme(const QString &theme)
        : m_previous(UiSettings::shared().theme) {
        UiSettings::shared().theme = theme;
    }
    ~ScopedTheme() { UiSettings::shared().theme = m_previous; }

private:
    QString m_previous;
};

// A click as a person makes it: at a point of the window, to whichever widget lies there.
void clickAt(QWidget *window, const QPoint &pos) {
    // The event goes to the QWindow and not to a widget, so Qt itself looks up the receiver and an
    // overlay can take the click. windowHandle() is null until the window has been created, so
    // callers show the view and wait for its exposure first.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, pos);
}

QPoint centreIn(QWidget *window, QWidget *widget) {
    // mapTo needs window to be an ancestor of widget. The result is in the coordinates clickAt
    // expects.
    return widget->mapTo(window, widget->rect().center());
}

// grab() renders the widget and its children even if it was never shown, so the colour tests need
// no window on screen. The point counts image pixels, which match widget coordinates at a device
// pixel ratio of 1.
QColor pixel(QWidget *widget, const QPoint &at) {
    return widget->grab().toImage().pixelColor(at);
}

} // namespace

class tst_PanelView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void alwaysThePanelSize();
    void tabBarVisibility_data();
    void tabBarVisibility();
    void paneSwitch_data();
    void paneSwitch();
    void loginShowsTheFormWhileOneIsAsked();
    void aPaneShownAgainStartsAfresh();
    void flyoutPlacement_data();
    void flyoutPlacement();
    void clickOutsideTheFlyoutOnlyClosesIt();
    void clickInsideTheFlyoutReachesItsRows();
    void fixedThemeWinsOverTheDesktop_data();
    void fixedThemeWinsOverTheDesktop();
    void systemThemeFollowsTheDesktopLive();
};

void tst_PanelView::alwaysThePanelSize() {
    // The size is read without show() or a layout pass, so it has to be settled by the constructor
    // and must not move when the pane changes.
    PanelRig rig;
    PanelView view(rig.model);
    QCOMPARE(view.size(), QSize(kPanelWidth, kDefaultPanelHeight));
    rig.model.setPane(Pane::settings);
    QCOMPARE(view.size(), QSize(kPanelWidth, kDefaultPanelHeight));
    setPanelHeight(700);
    PanelView tall(rig.model);
    // The default goes back before the comparison, because a failing QCOMPARE returns at once and
    // would leave 700 to the tests that follow. It also shows that a view keeps the height it was
    // built with.
    setPanelHeight(kDefaultPanelHeight);
    QCOMPARE(tall.size(), QSize(kPanelWidth, 700));
}

void tst_PanelView::tabBarVisibility_data() {
    QTest::addColumn<Pane>("pane");
    QTest::addColumn<bool>("serviceOk");
    QTest::addColumn<bool>("hasNetworks");
    QTest::addColumn<bool>("shown");
    QTest::newRow("status") << Pane::status << true << true << true;
    // Without networks the status pane loses its tabs while the service answers, but keeps them
    // when the service is down, as the next row has it. The settings row below has no network
    // either and stays without tabs.
    QTest::newRow("status, service up, no network") << Pane::status << true << false << false;
    QTest::newRow("status, service down, no network") << Pane::status << false << false << true;
    QTest::newRow("history") << Pane::history << true << true << true;
    QTest::newRow("record") << Pane::historyItem << true << true << true;
    QTest::newRow("authenticator") << Pane::authenticator << true << true << true;
    QTest::newRow("settings, no network") << Pane::settings << true << false << false;
    QTest::newRow("enroll") << Pane::enroll << false << true << false;
    QTest::newRow("manual") << Pane::manual << true << true << false;
    QTest::newRow("edit network") << Pane::editNetwork << true << true << false;
    QTest::newRow("trust") << Pane::trust << true << true << false;
    QTest::newRow("login") << Pane::login << true << true << false;
}

void tst_PanelView::tabBarVisibility() {
    QFETCH(Pane, pane);
    QFETCH(bool, serviceOk);
    QFETCH(bool, hasNetworks);
    QFETCH(bool, shown);
    // The static rule is checked on its own first; the rest of the test brings a live view into
    // the same situation and expects the same answer.
    QCOMPARE(PanelView::showsTabBar(pane, serviceOk, hasNetworks), shown);

    PanelRig rig;
    // Three ways to the starting state: a running service with one or no network, a snapshot
    // loaded straight into the model when the service is to count as down but networks exist (the
    // enroll row), and an untouched rig when there is neither.
    if (serviceOk)
        QVERIFY(rig.up(
            snapshotWith(QStringLiteral("disconnected"), 1, hasNetworks ? oneNetwork() : QJsonArray())));
    else if (hasNetworks)
        rig.model.loadReview(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork()), false);
    PanelView view(rig.model);
    rig.model.setPane(pane);
    // The view is never shown, so isVisible() would be false in every row. isVisibleTo asks
    // whether the bar would show if the view did.
    QCOMPARE(view.tabBar()->isVisibleTo(&view), shown);
}

void tst_PanelView::paneSwitch_data() {
    QTest::addColumn<Pane>("pane");
    QTest::addColumn<PaneSwitch::Page>("page");
    // Login maps to the web page here since no form has been asked for. Status has no row: it is
    // the page the test starts from and returns to, and it is not replaced by a maker.
    QTest::newRow("history") << Pane::history << PaneSwitch::Page::history;
    QTest::newRow("record") << Pane::historyItem << PaneSwitch::Page::historyItem;
    QTest::newRow("enroll") << Pane::enroll << PaneSwitch::Page::enroll;
    QTest::newRow("manual") << Pane::manual << PaneSwitch::Page::manual;
    QTest::newRow("edit network") << Pane::editNetwork << PaneSwitch::Page::editNetwork;
    QTest::newRow("trust") << Pane::trust << PaneSwitch::Page::trust;
    QTest::newRow("login") << Pane::login << PaneSwitch::Page::loginWeb;
    QTest::newRow("authenticator") << Pane::authenticator << PaneSwitch::Page::authenticator;
    QTest::newRow("settings") << Pane::settings << PaneSwitch::Page::settings;
}

void tst_PanelView::paneSwitch() {
    QFETCH(Pane, pane);
    QFETCH(PaneSwitch::Page, page);
    // The panes of the areas above the shell come through their makers; each time the page is shown,
    // a fresh one.
    int made = 0;
    // The maker is registered before the view exists and counts its calls through a reference to
    // the local counter. The widget gets the parent handed in, which then owns it, and its object
    // name tells it from a page built elsewhere.
    PaneSwitch::setMaker(page, [&made](AppModel &, QWidget *parent) {
        ++made;
        auto *shown = new QWidget(parent);
        shown->setObjectName(QStringLiteral("made"));
        return shown;
    });
    PanelRig rig;
    PanelView view(rig.model);
    QVERIFY(qobject_cast<StatusPane *>(view.paneSwitch()->current()));
    rig.model.setPane(pane);
    QCOMPARE(view.paneSwitch()->page(), page);
    QCOMPARE(view.paneSwitch()->current()->objectName(), QStringLiteral("made"));
    rig.model.setPane(Pane::status);
    QVERIFY(qobject_cast<StatusPane *>(view.paneSwitch()->current()));
    rig.model.setPane(pane);
    // One call for the first visit and one for the return after status. A count of 1 would mean
    // the page had been kept, a higher one that it was built without being shown anew.
    QCOMPARE(made, 2);
    // An empty maker replaces the one holding a reference to made, which ends with this function,
    // and leaves the page without a test double for later tests.
    PaneSwitch::setMaker(page, {});
}

void tst_PanelView::loginShowsTheFormWhileOneIsAsked() {
    QCOMPARE(PaneSwitch::pageFor(Pane::login, true), PaneSwitch::Page::loginForm);
    QCOMPARE(PaneSwitch::pageFor(Pane::login, false), PaneSwitch::Page::loginWeb);

    PanelRig rig;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("authenticating"), 1, oneNetwork(QStringLiteral("manual")))));
    PanelView view(rig.model);
    rig.model.setPane(Pane::login);
    QCOMPARE(view.paneSwitch()->page(), PaneSwitch::Page::loginWeb);
    // The event carries a form with one password field. No setPane follows: the pane stays login,
    // and the page has to change from loginWeb to loginForm because the model now has a form to
    // ask.
    rig.model.handleEvent(
        QStringLiteral("form"),
        {{QStringLiteral("form"),
          QJsonObject{{QStringLiteral("form_id"), 3},
                      {QStringLiteral("fields"),
                       QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("password")},
                                              {QStringLiteral("type"), QStringLiteral("password")}}}}}}});
    QTRY_VERIFY(rig.model.formAsk());
    QCOMPARE(view.paneSwitch()->page(), PaneSwitch::Page::loginForm);
}

void tst_PanelView::aPaneShownAgainStartsAfresh() {
    PanelRig rig;
    PanelView view(rig.model);
    // QPointer turns null when the widget is destroyed, so the test can watch the old pane go
    // without owning it or touching freed memory.
    const QPointer<QWidget> first = view.paneSwitch()->current();
    rig.model.setPane(Pane::history);
    rig.model.setPane(Pane::status);
    QVERIFY(view.paneSwitch()->current() != first.data());
    // The pane left goes on the next turn of the event loop, not under its own feet.
    QTRY_VERIFY(first.isNull());
}

void tst_PanelView::flyoutPlacement_data() {
    addInsetRows();
}

void tst_PanelView::flyoutPlacement() {
    QFETCH(int, inset);
    const ScopedInset scoped(inset);
    PanelRig rig;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, twoNetworks())));
    PanelView view(rig.model);
    QVERIFY(!view.flyout());
    rig.model.setNetMenuOpen(true);
    QVERIFY(qobject_cast<NetworkFlyout *>(view.flyout()));
    // The inset shifts the flyout sideways and leaves its top alone: x is the inset plus
    // kFlyoutLeading, y is kFlyoutTop in every row.
    QCOMPARE(view.flyout()->pos(), QPoint(inset + PanelView::kFlyoutLeading, PanelView::kFlyoutTop));
    QCOMPARE(view.clickCatcher()->geometry(), view.rect());
    rig.model.setNetMenuOpen(false);
    // Both accessors have to be null right after the model closes the menu, with no event loop
    // turn between.
    QVERIFY(!view.flyout());
    QVERIFY(!view.clickCatcher());
}

void tst_PanelView::clickOutsideTheFlyoutOnlyClosesIt() {
    PanelRig rig;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, twoNetworks())));
    PanelView view(rig.model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Settings may have been requested before this point, so the count so far is the baseline and
    // the last check waits for one request more.
    const int asked = rig.service.requestCount(QStringLiteral("settings.get"));

    rig.model.setNetMenuOpen(true);
    // The point lies on the settings tab, but the catcher covers the whole view and takes the
    // click. The menu closes and the pane stays status, so the tab never saw it.
    clickAt(&view, centreIn(&view, view.tabBar()->item(TabBar::settings)));
    QVERIFY(!rig.model.netMenuOpen());
    QCOMPARE(rig.model.pane(), Pane::status);
    QTRY_VERIFY(!view.clickCatcher());

    // A second click on the network button while open lies under the catcher too: it only closes.
    rig.model.setNetMenuOpen(true);
    clickAt(&view, centreIn(&view, view.headerBar()->leadWidget()));
    QVERIFY(!rig.model.netMenuOpen());

    // With the flyout closed the same tab click does its work.
    clickAt(&view, centreIn(&view, view.tabBar()->item(TabBar::settings)));
    QCOMPARE(rig.model.pane(), Pane::settings);
    QVERIFY(rig.service.waitForRequest(QStringLiteral("settings.get"), asked + 1));
}

void tst_PanelView::clickInsideTheFlyoutReachesItsRows() {
    PanelRig rig;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, twoNetworks())));
    PanelView view(rig.model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    rig.model.setNetMenuOpen(true);
    const QList<FlyoutRow *> rows = view.flyout()->findChildren<FlyoutRow *>();
    QCOMPARE(rows.size(), 2);
    // Rows that have not been laid out yet have no height, and a click at their centre would land
    // elsewhere. The wait lets the layout settle first.
    QTRY_VERIFY(rows.at(1)->isVisible() && rows.at(1)->height() > 0);
    clickAt(&view, centreIn(&view, rows.at(1)));
    QVERIFY(!rig.model.netMenuOpen());
    // The other network's row hands it to the selection logic.
    const std::optional<ReceivedRequest> select =
        rig.service.waitForRequest(QStringLiteral("networks.select"));
    QVERIFY(select);
    // findChildren lists the rows in the order they were added, so index 1 is the second network,
    // and its profile id is what the service must receive.
    QCOMPARE(select->params.value(QStringLiteral("profile_id")),
             QJsonValue(QStringLiteral("prof-bbbb-2222")));
}

void tst_PanelView::fixedThemeWinsOverTheDesktop_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("desktopDark");
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark on a light desktop") << "dark" << false << true;
    QTest::newRow("light on a dark desktop") << "light" << true << false;
    QTest::newRow("system, dark desktop") << "system" << true << true;
    QTest::newRow("system, light desktop") << "system" << false << false;
    // The value is matched with its case: "Dark" is not "dark". On a light desktop the result is
    // light, whereas a match that ignored case would give dark and fail this row.
    QTest::newRow("unknown value follows the desktop") << "Dark" << false << false;
}

void tst_PanelView::fixedThemeWinsOverTheDesktop() {
    QFETCH(QString, setting);
    QFETCH(bool, desktopDark);
    QFETCH(bool, dark);
    const ScopedTheme theme(setting);
    PanelRig rig;
    rig.scheme.setDark(desktopDark);
    PanelView view(rig.model);
    const Theme &expected = dark ? Theme::dark() : Theme::light();
    // The theme is looked up from a tab item deep inside the view, so this also shows that the
    // view's theme reaches its descendants.
    QCOMPARE(Theme::of(view.tabBar()->item(TabBar::connection)).headBg, expected.headBg);
    // What matters on screen: the panel's background under the pane and the header's colour.
    rig.model.setPane(Pane::settings);
    QCOMPARE(pixel(&view, QPoint(8, 200)), expected.bg);
    QCOMPARE(pixel(&view, QPoint(395, 20)), expected.headBg);
    // The header fills rows 0 to kRowHeight - 1, so y = kRowHeight is the first row beneath it,
    // where the separating line is drawn.
    QCOMPARE(pixel(&view, QPoint(395, HeaderBar::kRowHeight)), expected.line);
}

void tst_PanelView::systemThemeFollowsTheDesktopLive() {
    const ScopedTheme theme(QStringLiteral("system"));
    PanelRig rig;
    PanelView view(rig.model);
    view.show();
    QCOMPARE(Theme::of(view.headerBar()).headBg, Theme::light().headBg);
    rig.scheme.setDark(true);
    // Compared straight after setDark, with no event loop turn, so the scheme change has to pass
    // through to the widgets within the call. The pixel below shows that the header also paints
    // with the new colours.
    QCOMPARE(Theme::of(view.headerBar()).headBg, Theme::dark().headBg);
    QCOMPARE(pixel(&view, QPoint(395, 20)), Theme::dark().headBg);
    rig.scheme.setDark(false);
    QCOMPARE(Theme::of(view.headerBar()).headBg, Theme::light().headBg);
}

// Widgets need a QApplication. The moc output is included at the end because the Q_OBJECT class is
// defined in this source file and has no header for moc to read.
ZK4_TEST_MAIN_WITH(QApplication, tst_PanelView)
#include "tst_panel_view.moc"
