#include "shell/panel_controller.h"

#include "approvals/cards_model.h"
#include "model/app_model.h"
#include "shell/header_bar.h"
#include "shell/menu_row.h"
#include "shell/panel_metrics.h"
#include "shell/panel_view.h"
#include "shell/panel_window.h"
#include "support/atomic_file.h"
#include "support/private_files.h"
#include "support/ui_log.h"
#include "support/ui_settings.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

const QString kUiTag = QStringLiteral("ui");
const QString kFrameName = QStringLiteral("ZK4VeyraWindow");
// The file of window frames in the program's folder, keyed by autosave name.
const QString kFrameFile = QStringLiteral("window-frames.ini");

QString framesPath() {
    return QDir(appSupportDirectory()).filePath(kFrameFile);
}

// The text stored under the autosave name in the INI form QSettings also reads ("[General]",
// "name=value"); empty when there is none.
QString readFrameText() {
    QFile file(framesPath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray prefix = kFrameName.toLatin1() + '=';
    for (const QByteArray &line : file.read(64 * 1024).split('\n')) {
        if (!line.startsWith(prefix)) continue;
        QByteArray value = line.mid(prefix.size()).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1).chopped(1);
        return QString::fromUtf8(value);
    }
    return {};
}

QString yesNo(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The area all screens together span.
QRect desktopArea() {
    QRect area;
    for (const QScreen *screen : QGuiApplication::screens())
        area = area.united(screen->geometry());
    return area;
}

// A stored frame's values brought into the range of the screens' area: the size at most the area's,
// the origin no farther outside than the frame is big (none for an empty area).
std::optional<QRect> clampedFrame(qint64 x, qint64 y, qint64 width, qint64 height, const QRect &desktop) {
    if (desktop.isEmpty()) return std::nullopt;
    // The file is anyone's to edit: values near the integer limits would overflow QRect's arithmetic
    // (its right edge is x + width − 1). Within these bounds every sum stays far from the limits, and a
    // frame off the screens stays off them.
    const qint64 w = std::clamp<qint64>(width, 0, desktop.width());
    const qint64 h = std::clamp<qint64>(height, 0, desktop.height());
    const qint64 left =
        std::clamp<qint64>(x, qint64(desktop.left()) - w, qint64(desktop.left()) + desktop.width());
    const qint64 top =
        std::clamp<qint64>(y, qint64(desktop.top()) - h, qint64(desktop.top()) + desktop.height());
    return QRect(int(left), int(top), int(w), int(h));
}

QScreen *screenAt(const QRect &icon) {
    if (!icon.isEmpty())
        if (QScreen *screen = QGuiApplication::screenAt(icon.center())) return screen;
    return QGuiApplication::primaryScreen();
}

} // namespace

PanelController::PanelController(AppModel &model, QSystemTrayIcon *button, QMenu *menu, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_button(button)
    , m_menu(menu)
    , m_window(std::make_unique<PanelWindow>()) {
    // A drag moves the window many times; the file is written once per turn of the event loop.
    m_frameWrite.setSingleShot(true);
    m_frameWrite.setInterval(0);
    QObject::connect(&m_frameWrite, &QTimer::timeout, this, &PanelController::writeFrame);
    // The header keeps the window buttons' room from now on; it must be set before the views exist.
    setTitleBarInset(kLiveTitleBarInset);
    m_window->onCloseRequest = [this] { hide(); };
    m_window->onMoved = [this] { saveFrame(); };
    m_window->onActivated = [this] { becameKey(); };
    // Without a tray host the tray's menu is nowhere else: its shortcuts (Ctrl+Q) work in the panel.
    if (m_menu) m_window->addActions(m_menu->actions());

    if (m_button) {
        // Tray hosts draw the menu themselves (a D-Bus menu); a click that reaches us is the panel's.
        if (m_menu) m_button->setContextMenu(m_menu);
        QObject::connect(m_button, &QSystemTrayIcon::activated, this, &PanelController::clicked);
    }
}

void PanelController::offerStatusMenu() {
    if (!m_menu) return;
    // And a context click on the header (or the keyboard's menu key there) opens it.
    HeaderBar *header = m_view->headerBar();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint &at) {
        // Opened here it is the panel's menu: in the panel's look, the theme of now.
        dressLikePanel(m_menu, header);
        m_menu->popup(header->mapToGlobal(at));
    });
}

PanelController::~PanelController() {
    writeFrame();
}

PanelView *PanelController::view() {
    // Most runs sit in the tray for a long time, some for good: the panel's views (and the shaping of
    // every text in them) are made when the panel is first needed, not at start.
    if (!m_view) {
        m_view = new PanelView(m_model);
        m_window->setContent(m_view);
        m_view->applyAppearance();
        offerStatusMenu();
    }
    return m_view;
}

QWidget *PanelController::window() const {
    return m_window.get();
}

bool PanelController::isShown() const {
    return m_window->isVisible() && !m_window->isMinimized();
}

bool PanelController::isKey() const {
    return isShown() && m_window->isActiveWindow();
}

void PanelController::show() {
    const int content = view()->height();
    uiLog(kUiTag, QStringLiteral("window show (frame %1×%2, content %3)")
                      .arg(m_window->frameGeometry().width())
                      .arg(m_window->frameGeometry().height())
                      .arg(content));
    applyAppearance();
    if (!m_window->isVisible()) restoreOrPlace();
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
    if (m_model.serviceOk()) m_model.cards().refresh(true);
}

void PanelController::bringToFront(const QString &reason) {
    (void)view();
    applyAppearance();
    if (!m_window->isVisible()) restoreOrPlace();
    setFloating(true);
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
    if (m_model.serviceOk()) m_model.cards().refresh(true);
    QTimer::singleShot(kFrontLogDelay, this, [this, reason] { logFront(reason); });
}

void PanelController::logFront(const QString &reason) {
    uiLog(kUiTag, QStringLiteral("window front (%1): visible %2, key %3, app active %4, level %5")
                      .arg(reason, yesNo(m_window->isVisible()), yesNo(m_window->isActiveWindow()),
                           yesNo(QGuiApplication::applicationState() == Qt::ApplicationActive),
                           m_floating ? QStringLiteral("floating") : QStringLiteral("normal")));
}

void PanelController::hide() {
    m_model.setNetMenuOpen(false);
    uiLog(kUiTag, QStringLiteral("window hide"));
    saveUiSettings();
    if (m_window->isVisible()) saveFrame();
    setFloating(false);
    m_window->hide();
    if (onHide) onHide();
}

void PanelController::applyAppearance() {
    if (m_view) m_view->applyAppearance();
}

void PanelController::becameKey() {
    if (m_floating) setFloating(false);
}

void PanelController::setTrayHost(bool present) {
    if (m_window->hasTaskbarEntry() == !present) return;
    m_window->setTaskbarEntry(!present);
    // The native window is new: what was set on the old one is set again.
    if (m_floating) setFloating(true);
}

void PanelController::setFloating(bool floating) {
    m_floating = floating;
    // Through the native window, so a shown panel keeps its place: QWidget::setWindowFlags would hide it.
    m_window->winId();
    if (QWindow *handle = m_window->windowHandle()) handle->setFlag(Qt::WindowStaysOnTopHint, floating);
}

void PanelController::clicked(QSystemTrayIcon::ActivationReason reason) {
    // The menu of a context click is shown by the tray host from setContextMenu; without a tray item
    // there is no menu to show and the click shows the panel.
    if (reason == QSystemTrayIcon::Context && m_button && m_menu) return;
    show();
}

QPoint PanelController::placement(const QRect &icon, const QRect &available, const QSize &size) {
    const int w = size.width();
    const int h = size.height();
    const int left = available.x() + kScreenMargin;
    const int right = available.x() + available.width() - w - kScreenMargin;
    int x = icon.isEmpty() ? right : qRound(icon.x() + icon.width() * 0.5 - w * 0.5);
    if (x <= left) x = left;
    x = std::min(right, x);

    const int top = available.y();
    const int bottom = available.y() + available.height();
    // A tray in a panel at the foot of the screen gets the window above it; anywhere else the window
    // hangs from the top of the screen.
    const bool trayBelow = !icon.isEmpty() && icon.center().y() > available.center().y();
    int y = trayBelow ? bottom - h - kScreenMargin : top + kScreenMargin;
    if (y + h >= bottom) y = bottom - h;
    if (trayBelow && y < top) y = top;
    return {x, y};
}

void PanelController::place() {
    const QRect icon = m_button ? m_button->geometry() : QRect();
    QScreen *screen = screenAt(icon);
    if (!screen) return;
    m_window->move(placement(icon, screen->availableGeometry(), m_window->frameGeometry().size()));
}

void PanelController::restoreOrPlace() {
    if (const std::optional<QRect> frame = savedFrame())
        m_window->move(frame->topLeft());
    else
        place();
}

void PanelController::saveFrame() {
    const QRect frame = m_window->frameGeometry();
    m_unwrittenFrame =
        QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
    m_frameWrite.start();
}

void PanelController::writeFrame() {
    if (m_unwrittenFrame.isEmpty()) return;
    const QString text = std::exchange(m_unwrittenFrame, QString());
    makePrivateFolder(appSupportDirectory());
    // Through the shared writer: on a full disk the last good frame stays.
    const QByteArray content = "[General]\n" + kFrameName.toLatin1() + '=' + text.toLatin1() + '\n';
    if (const std::optional<QString> error = writeFileAtomically(framesPath(), content))
        uiLog(kUiTag, QStringLiteral("window frame not saved: ") + logSafe(*error));
}

std::optional<QRect> PanelController::savedFrame() const {
    const QString text = m_unwrittenFrame.isEmpty() ? readFrameText() : m_unwrittenFrame;
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() != 4) return std::nullopt;
    qint64 values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts.at(i).toLongLong(&ok);
        if (!ok) return std::nullopt;
    }
    const std::optional<QRect> frame =
        clampedFrame(values[0], values[1], values[2], values[3], desktopArea());
    if (!frame || frame->isEmpty()) return std::nullopt;
    // A frame left on a screen that is gone would put the panel where nobody sees it.
    for (const QScreen *screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(*frame)) return frame;
    return std::nullopt;
}
