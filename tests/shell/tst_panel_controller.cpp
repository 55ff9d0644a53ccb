/*
 * Checks how a PanelController places, shows, raises, hides and remembers the panel's window, with
 * real widgets on the test platform's screen and the model of a PanelRig. The window's frame goes
 * from the window to an ini file and from there to the next controller, so several tests write
 * that file first or read it afterwards. Each test starts without it and with the panel height set
 * once for the whole run; expected positions and log lines depend on both. Tray and menu are null
 * except where a test is about them.
 */
#include "doubles/file_size_limit.h"
#include "doubles/test_files.h"
#include "doubles/test_home.h"
#include "panel_rig.h"
#include "shell/header_bar.h"
#include "shell/menu_row.h"
#include "shell/panel_controller.h"
#include "shell/panel_metrics.h"
#include "shell/panel_view.h"
#include "shell/status_item_controller.h"
#include "shell/theme.h"
#include "shell/window_button.h"
#include "support/ui_settings.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QWindow>

#include <limits>

namespace {

// Used both for the path and for the directory listing that looks for leftovers after a failed
// write.
const QString kFrames = QStringLiteral("window-frames.ini");

// Tests seed this file through QSettings before they build a controller, and read back what a
// controller wrote.
QString framesFile() {
    return QDir(appSupportDirectory()).filePath(kFrames);
}

// The screen without the room reserved by the desktop; the default position is measured from this,
// not from the full geometry.
QRect available() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

class tst_PanelController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void placement_data();
    void placement();
    void firstShowGoesToTheTopRightWithoutATrayPosition();
    void showLogsEachTimeAndKeepsAVisibleWindowWhereItIs();
    void hideLogsSavesAndClosesTheFlyout();
    void closeButtonOnlyHides();
    void taskbarEntryOnlyWithoutATrayHost();
    void frameIsRestoredOnTheNextShow();
    void frameOffEveryScreenIsNotRestored();
    void frameValuesAreClampedToTheScreens_data();
    void frameValuesAreClampedToTheScreens();
    void fullDiskKeepsTheLastFrame();
    void bringToFrontFloatsUntilTheWindowTakesTheKeyboard();
    void trayClicksShowThePanel();
    void withoutATrayHostTheMenuIsInThePanel();
    void cardsRefreshedOnShowOnlyWithTheService();
    void liveLayoutHasTheWindowButtonsRoom();
    void draggingTheHeaderMovesTheWindow();
    void viewsAreMadeAtTheFirstShow();
};

void tst_PanelController::initTestCase() {
    // The offscreen screen is 800 × 600; a shorter panel fits on it with its margins.
    setPanelHeight(400);
}

// Qt Test calls this before each test and each data row. Without it a frame saved by one test
// would be restored by the next, and the tests of the default position would fail.
void tst_PanelController::init() {
    QFile::remove(framesFile());
}

// The panel is 400 × 640 in each row and keeps 8 points from the edges. Its left edge is the
// icon's middle less 200, held between 8 and 1920 - 400 - 8 = 1512.
void tst_PanelController::placement_data() {
    QTest::addColumn<QRect>("icon");
    QTest::addColumn<QPoint>("expected");
    const QRect screen(0, 0, 1920, 1080);
    QTest::newRow("no icon position: top right") << QRect() << QPoint(1920 - 400 - 8, 8);
    // The middle is x + width / 2 = 1000 + 12 = 1012, so the panel starts at 812. QRect::center()
    // would give 1011 for this even width.
    QTest::newRow("centred under the icon") << QRect(1000, 0, 24, 24) << QPoint(1012 - 200, 8);
    // The middle is 1902, so centring would give 1702; the right edge holds it at 1512.
    QTest::newRow("near the right edge") << QRect(1890, 0, 24, 24) << QPoint(1920 - 400 - 8, 8);
    // The middle is 22, so centring would give -178; the left edge holds it at 8.
    QTest::newRow("near the left edge") << QRect(10, 0, 24, 24) << QPoint(8, 8);
    // With the icon at the foot the panel sits 8 points above the foot of the area: 1080 - 640 - 8
    // = 432.
    QTest::newRow("tray at the foot of the screen")
        << QRect(1000, 1056, 24, 24) << QPoint(812, 1080 - 640 - 8);
}

void tst_PanelController::placement() {
    QFETCH(QRect, icon);
    QFETCH(QPoint, expected);
    QCOMPARE(PanelController::placement(icon, QRect(0, 0, 1920, 1080), QSize(400, 640)), expected);
    // A screen that does not start at the origin, and a top panel taking 32 points.
    const QRect shifted(1920, 32, 1280, 992);
    // The area's origin counts in both directions: x is 3200 - 408 = 2792 and y is 32 + 8 = 40.
    QCOMPARE(PanelController::placement(QRect(), shifted, QSize(400, 640)), QPoint(1920 + 1280 - 408, 40));
    // Taller than the room: its foot sits on the foot of the available area.
    QCOMPARE(PanelController::placement(QRect(), QRect(0, 0, 800, 600), QSize(400, 640)), QPoint(392, -40));
}

// There is neither a saved frame nor an icon, so the position comes from the available area alone.
void tst_PanelController::firstShowGoesToTheTopRightWithoutATrayPosition() {
    PanelRig rig;
    PanelController panel(rig.model, nullptr, nullptr);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.window()));
    const QRect v = available();
    QCOMPARE(panel.window()->pos(), QPoint(v.x() + v.width() - kPanelWidth - 8, v.y() + 8));
}

void tst_PanelController::showLogsEachTimeAndKeepsAVisibleWindowWhereItIs() {
    PanelRig rig;
    PanelController panel(rig.model, nullptr, nullptr);
    QVERIFY(!panel.isShown());
    const QString line = QStringLiteral("[ui] window show (frame 400×400, content 400)\n");
    // The log is shared by the tests of this program, so lines are compared with a count taken
    // here.
    const qsizetype before = logCount(line);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.window()));
    QVERIFY(panel.isShown());
    panel.window()->move(100, 90);
    QTRY_COMPARE(panel.window()->pos(), QPoint(100, 90));
    // A second show on an open panel logs its line again but must not put the window back to its
    // default place.
    panel.show();
    QCOMPARE(panel.window()->pos(), QPoint(100, 90));
    QCOMPARE(logCount(line), before + 2);
    QCOMPARE(panel.window()->size(), QSize(kPanelWidth, 400));
    QVERIFY(panel.window()->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(panel.window()->windowType(), Qt::Tool);
}

void tst_PanelController::hideLogsSavesAndClosesTheFlyout() {
    PanelRig rig;
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, twoNetworks())));
    PanelController panel(rig.model, nullptr, nullptr);
    int hides = 0;
    panel.onHide = [&hides] { ++hides; };
    panel.show();
    rig.model.setNetMenuOpen(true);
    // Removed so that finding the file after hide() proves that hide() wrote it.
    QFile::remove(uiSettingsURL());
    panel.hide();
    QVERIFY(!panel.isShown());
    QVERIFY(!rig.model.netMenuOpen());
    // The hide line has to be the last one, so nothing that hide() does may log after it.
    QVERIFY(uiLogText().endsWith(QStringLiteral("[ui] window hide\n")));
    QVERIFY(QFile::exists(uiSettingsURL()));
    QCOMPARE(hides, 1);
    // It comes back with the flyout closed.
    panel.show();
    QVERIFY(!panel.view()->flyout());
}

void tst_PanelController::closeButtonOnlyHides() {
    PanelRig rig;
    PanelController panel(rig.model, nullptr, nullptr);
    int hides = 0;
    panel.onHide = [&hides] { ++hides; };
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.window()));
    WindowButton *close = panel.view()->headerBar()->closeButton();
    QVERIFY(close);
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!panel.isShown());
    QCOMPARE(hides, 1);
    QVERIFY(uiLogText().endsWith(QStringLiteral("[ui] window hide\n")));
    // A close from the desktop does the same.
    panel.show();
    // QWidget::close() returns false when the close event is refused: the window is hidden by the
    // controller instead of being closed, and can be shown again.
    QVERIFY(!panel.window()->close());
    QVERIFY(!panel.isShown());
    QCOMPARE(hides, 2);
    panel.show();
    QVERIFY(panel.isShown());
}

// Without a tray host the panel is the only way in: a normal window with a taskbar entry and the
// program's icon, so a minimised panel can be brought back. With one it is a tool window.
void tst_PanelController::taskbarEntryOnlyWithoutATrayHost() {
    PanelRig rig;
    PanelController panel(rig.model, nullptr, nullptr);
    QWidget *window = panel.window();
    QVERIFY(!window->windowIcon().isNull());
    QCOMPARE(window->windowIcon().availableSizes().first(), QSize(16, 16));

    // Set before the first show, so the window is a normal one from the start.
    panel.setTrayHost(false);
    QCOMPARE(window->windowType(), Qt::Window);
    QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QPoint at = window->pos();

    // A host comes while the panel is open: it stays open where it is, now without a taskbar entry.
    panel.bringToFront(QStringLiteral("test"));
    // Qt hides a widget whose window flags are changed with setWindowFlags(). An open panel must
    // therefore be shown again at its old position, which the checks below cover.
    panel.setTrayHost(true);
    QCOMPARE(window->windowType(), Qt::Tool);
    QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(panel.isShown());
    QCOMPARE(window->pos(), at);
    // The new native window keeps the raised level the old one had.
    QVERIFY(panel.isFloating());
    // isFloating() is the controller's own answer; the native window's flag is checked as well,
    // since a new window could have lost it.
    QVERIFY(window->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    panel.setTrayHost(false);
    QCOMPARE(window->windowType(), Qt::Window);
    QVERIFY(panel.isShown());
}

// A program that only sits in the tray makes none of the panel's views.
void tst_PanelController::viewsAreMadeAtTheFirstShow() {
    PanelRig rig;
    PanelController panel(rig.model, nullptr, nullptr);
    // Applying the appearance has to work while there are no views yet, and must not make them.
    panel.applyAppearance();
    // Looked up with findChild() because view() can be used before the first show too, so asking
    // it would not tell whether the views were there already.
    QVERIFY(!panel.window()->findChild<PanelView *>());
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.window()));
    QCOMPARE(panel.window()->findChildren<PanelView *>().size(), 1);
    QCOMPARE(panel.view()->window(), panel.window());
    // Hiding keeps the views; the second show must reuse them and not add another set.
    panel.hide();
    panel.show();
    QCOMPARE(panel.window()->findChildren<PanelView *>().size(), 1);
}

void tst_PanelController::frameIsRestoredOnTheNextShow() {
    PanelRig rig;
    {
        // The block ends this controller, so whatever is found below has come through the file.
        PanelController panel(rig.model, nullptr, nullptr);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.window()));
        panel.window()->move(120, 60);
        QTRY_COMPARE(panel.window()->pos(), QPoint(120, 60));
        panel.hide();
        // Within one controller the moved position survives hiding as well.
        panel.show();
        QCOMPARE(panel.window()->pos(), QPoint(120, 60));
        panel.hide();
    }
    QVERIFY(QSettings(framesFile(), QSettings::IniFormat).contains(QStringLiteral("ZK4VeyraWindow")));
    // The next start finds it too.
    PanelController again(rig.model, nullptr, nullptr);
    // The frame is known before the window is shown; show() then only has to use it.
    QCOMPARE(again.savedFrame(), QRect(120, 60, kPanelWidth, 400));
    again.show();
    QCOMPARE(again.window()->pos(), QPoint(120, 60));
}

void tst_PanelController::frameOffEveryScreenIsNotRestored() {
    {
        // QSettings writes when it is destroyed, so the block ends before a controller reads the
        // file.
        QSettings frames(framesFile(), QSettings::IniFormat);
        frames.setValue(QStringLiteral("ZK4VeyraWindow"), QStringLiteral("5000 5000 400 400"));
    }
    PanelRig rig;
    PanelController panel(rig.model, nullptr, nullptr);
    QVERIFY(!panel.savedFrame());
    panel.show();
    const QRect v = available();
    QCOMPARE(panel.window()->pos(), QPoint(v.x() + v.width() - kPanelWidth - 8, v.y() + 8));
    // Nothing at all, too few numbers, no numbers, and an empty size: each counts as no saved
    // frame.
    for (const char *broken : {"", "1 2 3", "a b c d", "10 10 0 0"}) {
        QSettings(framesFile(), QSettings::IniFormat)
            .setValue(QStringLiteral("ZK4VeyraWindow"), QString::fromLatin1(broken));
        PanelController other(rig.model, nullptr, nullptr);
        QVERIFY2(!other.savedFrame(), broken);
    }
}

// A stored frame is "x y width height". Too large a size is cut to the screen, while an origin off
// the screen makes the whole frame void.
void tst_PanelController::frameValuesAreClampedToTheScreens_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QRect>("expected"); // empty: not restored
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    constexpr qint64 kMax = std::numeric_limits<int>::max();
    constexpr qint64 kMin = std::numeric_limits<int>::min();
    QTest::newRow("an ordinary frame") << QStringLiteral("120 60 400 400") << QRect(120, 60, 400, 400);
    // arg() replaces both %1 marks, so width and height are 2147483647. The origin stays at 100,
    // 100 and the size becomes that of the whole screen.
    QTest::newRow("largest size: cut to the screen")
        << QStringLiteral("100 100 %1 %1").arg(kMax) << QRect(QPoint(100, 100), screen);
    QTest::newRow("largest origin: off the screen") << QStringLiteral("%1 %1 400 400").arg(kMax) << QRect();
    QTest::newRow("smallest origin: off the screen") << QStringLiteral("%1 %1 400 400").arg(kMin) << QRect();
    QTest::newRow("largest origin and size") << QStringLiteral("%1 %1 %1 %1").arg(kMax) << QRect();
    // This number does not fit a 32-bit int, so it must be refused and not wrapped to some other
    // position.
    QTest::newRow("past the int range") << QStringLiteral("99999999999 0 400 400") << QRect();
    QTest::newRow("negative size") << QStringLiteral("10 10 %1 400").arg(kMin) << QRect();
}

// The file is anyone's to edit: values at the integer limits must not overflow QRect's arithmetic.
void tst_PanelController::frameValuesAreClampedToTheScreens() {
    QFETCH(QString, stored);
    QFETCH(QRect, expected);
    QSettings(framesFile(), QSettings::IniFormat).setValue(QStringLiteral("ZK4VeyraWindow"), stored);
    PanelRig rig;
    PanelController panel(rig.model, nullptr, nullptr);
    // A null QRect in the table stands for no frame, so it is turned into an empty optional here.
    QCOMPARE(panel.savedFrame(), expected.isNull() ? std::nullopt : std::optional(expected));
    panel.show();
    const QRect v = available();
    // A refused frame must lead to the default place at the top right, not merely to an empty
    // savedFrame().
    QCOMPARE(panel.window()->pos(),
             expected.isNull() ? QPoint(v.x() + v.width() - kPanelWidth - 8, v.y() + 8) : expected.topLeft());
}

void tst_PanelController::fullDiskKeepsTheLastFrame() {
    QSettings(framesFile(), QSettings::IniFormat)
        .setValue(QStringLiteral("ZK4VeyraWindow"), QStringLiteral("120 60 400 400"));
    // Kept byte for byte, so that even a partly written file would be noticed.
    const QByteArray good = readAll(framesFile());
    PanelRig rig;
    PanelController panel(rig.model, nullptr, nullptr);
    panel.show();
    panel.window()->move(200, 100);
    panel.saveFrame();
    {
        // No file may grow past 16 bytes while this object lives, which is less than the stored
        // entry needs, so the write fails as on a full disk. The limit ends with the block.
        const FileSizeLimit full(16);
        QVERIFY(full.isActive());
        // Called directly so that the write happens while the limit is in force.
        panel.writeFrame();
    }
    QCOMPARE(readAll(framesFile()), good);
    // Lists hidden files too: a failed write must not leave a temporary file beside the real one.
    QCOMPARE(
        QDir(appSupportDirectory()).entryList({QStringLiteral("window-frames*")}, QDir::Files | QDir::Hidden),
        QStringList{kFrames});

    // With room again the next move is written, in the form QSettings reads.
    panel.saveFrame();
    panel.writeFrame();
    // The window was moved to 200, 100 before the failed write; that position must not have been
    // lost.
    QCOMPARE(QSettings(framesFile(), QSettings::IniFormat).value(QStringLiteral("ZK4VeyraWindow")).toString(),
             QStringLiteral("200 100 %1 400").arg(kPanelWidth));
}

void tst_PanelController::bringToFrontFloatsUntilTheWindowTakesTheKeyboard() {
    PanelRig rig;
    PanelController panel(rig.model, nullptr, nullptr);
    // Matches just the start of the line, so a show with any frame size would be counted.
    const qsizetype shows = logCount(QStringLiteral("[ui] window show"));
    panel.bringToFront(QStringLiteral("approval link"));
    // No show line on this road.
    QCOMPARE(logCount(QStringLiteral("[ui] window show")), shows);
    QVERIFY(panel.isShown());
    QVERIFY(panel.isFloating());
    QVERIFY(panel.window()->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    // Writes the line at once, while the window still floats.
    panel.logFront(QStringLiteral("approval link"));
    QVERIFY(uiLogText().contains(QStringLiteral("[ui] window front (approval link): visible true, key ")));
    QVERIFY(uiLogText().endsWith(QStringLiteral(", level floating\n")));

    // Sent by hand, so the return to the normal level does not depend on the window system handing
    // over the keyboard.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(panel.window(), &activate);
    QVERIFY(!panel.isFloating());
    QVERIFY(!(panel.window()->windowHandle()->flags() & Qt::WindowStaysOnTopHint));
    // The delayed line comes by itself half a second later.
    const qsizetype lines = logCount(QStringLiteral("window front (approval link)"));
    QTRY_COMPARE(logCount(QStringLiteral("window front (approval link)")), lines + 1);
    QVERIFY(uiLogText().endsWith(QStringLiteral(", level normal\n")));

    // Hiding ends the raised level too, without the window ever being activated.
    panel.bringToFront(QStringLiteral("again"));
    panel.hide();
    QVERIFY(!panel.isFloating());
}

void tst_PanelController::trayClicksShowThePanel() {
    PanelRig rig;
    {
        // Without a tray item even a context click shows the panel: there is no menu to show.
        PanelController panel(rig.model, nullptr, nullptr);
        panel.clicked(QSystemTrayIcon::Context);
        QVERIFY(panel.isShown());
    }
    // Tray and menu are declared before the panel, so they are destroyed after it and its pointers
    // stay valid.
    QSystemTrayIcon tray;
    QMenu menu;
    PanelController panel(rig.model, &tray, &menu);
    // The tray host shows the menu itself; a context click leaves the panel alone.
    QCOMPARE(tray.contextMenu(), &menu);
    panel.clicked(QSystemTrayIcon::Context);
    QVERIFY(!panel.isShown());
    // Goes through the tray's signal rather than clicked(), so the connection is tested as well.
    Q_EMIT tray.activated(QSystemTrayIcon::Trigger);
    QVERIFY(panel.isShown());
    // A click never hides it.
    Q_EMIT tray.activated(QSystemTrayIcon::Trigger);
    QVERIFY(panel.isShown());
}

// The tray's menu is the only road to Quit; without a tray host the panel offers the same menu and its
// shortcut.
void tst_PanelController::withoutATrayHostTheMenuIsInThePanel() {
    PanelRig rig;
    StatusItemController status(rig.model, [] { return false; });
    int quits = 0;
    status.onQuit = [&quits] { ++quits; };
    // No tray, but the tray's menu: the panel gets it from the status item, which is declared
    // earlier and so outlives the panel.
    PanelController panel(rig.model, nullptr, status.menu());
    panel.setTrayHost(false);
    panel.show();
    // Qt acts on a shortcut only in an active window, so being exposed is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(panel.window()));

    // Keys go to the focused widget as they would for a user, or to the window if nothing has the
    // focus.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : panel.window();
    QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(quits, 1);
    QVERIFY(uiLogText().endsWith(QStringLiteral("[tray] tray quit\n")));

    // A context click anywhere on the header, also over its buttons, opens the tray's menu.
    HeaderBar *header = panel.view()->headerBar();
    QWidget *over = header->closeButton();
    QContextMenuEvent click(QContextMenuEvent::Mouse, over->rect().center(),
                            over->mapToGlobal(over->rect().center()));
    // The event is sent to the close button. Qt passes a context menu event that a widget ignores
    // on to its parent, which is how it can reach the header. The menu must open without blocking,
    // or this call would not return until it closes.
    QApplication::sendEvent(over, &click);
    QTRY_VERIFY(status.menu()->isVisible());
    // In the panel's look: its palette and font, drawn on the panel's surface, not the desktop's.
    const Theme &theme = Theme::of(header);
    QCOMPARE(status.menu()->palette().color(QPalette::Base), theme.surface);
    QCOMPARE(status.menu()->font().pixelSize(), MenuRow::kFontPx);
    const QImage drawn = status.menu()->grab().toImage();
    // A point near the right edge at mid height, to read the ground and not an item's text. The
    // tolerance on the lightness leaves room for small differences in drawing.
    const QColor ground = drawn.pixelColor(drawn.width() - 3, drawn.height() / 2);
    QVERIFY2(std::abs(ground.lightness() - theme.surface.lightness()) < 24, qPrintable(ground.name()));
    // Its last item is Quit, with the menu's own effect.
    QTest::keyClick(status.menu(), Qt::Key_Up);
    QCOMPARE(status.menu()->activeAction(), status.quitItem());
    QTest::keyClick(status.menu(), Qt::Key_Return);
    // One from the shortcut and one from the menu item.
    QCOMPARE(quits, 2);
}

void tst_PanelController::cardsRefreshedOnShowOnlyWithTheService() {
    PanelRig rig;
    {
        // Showing and raising must work without a service. This controller ends with the block, so
        // the requests counted later are not its own.
        PanelController down(rig.model, nullptr, nullptr);
        down.show();
        down.bringToFront(QStringLiteral("test"));
    }
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    // The model may have asked for the list while coming up, so only requests beyond this count
    // belong to the panel.
    const int lists = rig.service.requestCount(QStringLiteral("cards.list"));
    PanelController panel(rig.model, nullptr, nullptr);
    panel.show();
    std::optional<ReceivedRequest> list = rig.service.waitForRequest(QStringLiteral("cards.list"), lists + 1);
    QVERIFY(list);
    QCOMPARE(list->params.value(QStringLiteral("refresh")), QJsonValue(true));
    // Raising a panel that is already open asks for the list once more.
    panel.bringToFront(QStringLiteral("test"));
    QVERIFY(rig.service.waitForRequest(QStringLiteral("cards.list"), lists + 2));
}

// The inset has its live value as soon as a controller exists, and the header has both buttons
// before any show.
void tst_PanelController::liveLayoutHasTheWindowButtonsRoom() {
    PanelRig rig;
    PanelController panel(rig.model, nullptr, nullptr);
    QCOMPARE(titleBarInset(), kLiveTitleBarInset);
    QVERIFY(panel.view()->headerBar()->closeButton());
    QVERIFY(panel.view()->headerBar()->minimizeButton());
}

void tst_PanelController::draggingTheHeaderMovesTheWindow() {
    PanelRig rig;
    PanelController panel(rig.model, nullptr, nullptr);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.window()));
    panel.window()->move(100, 100);
    QTRY_COMPARE(panel.window()->pos(), QPoint(100, 100));
    // An empty stretch of the header, right of the network button.
    QWidget *header = panel.view()->headerBar();
    const QPoint grip(300, 20);
    // If a child lay under this point, a real press there would go to it and not drag the window.
    QVERIFY(header->childAt(grip) == nullptr);
    QTest::mousePress(header, Qt::LeftButton, {}, grip);
    // Built by hand so that it carries the held left button and a global position 30 right of and
    // 20 below the grip. The window has to follow that distance: 100 + 30 = 130 and 100 + 20 =
    // 120.
    QMouseEvent move(QEvent::MouseMove, QPointF(grip), header->mapToGlobal(QPointF(grip + QPoint(30, 20))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header, &move);
    QTest::mouseRelease(header, Qt::LeftButton, {}, grip);
    QTRY_COMPARE(panel.window()->pos(), QPoint(130, 120));
    // The move is remembered like any other.
    QCOMPARE(panel.savedFrame()->topLeft(), QPoint(130, 120));
}

// These tests make widgets, so they need a QApplication. The moc output follows because the class
// is declared in this .cpp.
ZK4_TEST_MAIN_WITH(QApplication, tst_PanelController)
#include "tst_panel_controller.moc"
