#include "shell/panel_window.h"

#include "shell/app_icon.h"
#include "shell/panel_view.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QVBoxLayout>

PanelWindow::PanelWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
    setWindowTitle(QStringLiteral("ZK4 Veyra"));
    // The program's icon as main() set it for every window; drawn here only where nobody did (tests).
    const QIcon programIcon = QGuiApplication::windowIcon();
    setWindowIcon(programIcon.isNull() ? AppIcon::icon() : programIcon);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void PanelWindow::setTaskbarEntry(bool entry) {
    const Qt::WindowFlags type = entry ? Qt::Window : Qt::Tool;
    const Qt::WindowFlags flags = (windowFlags() & ~Qt::WindowType_Mask) | type;
    if (flags == windowFlags()) return;
    // A new window type takes a new native window, which Qt hides; it comes back where it was.
    const bool shown = isVisible();
    const QPoint at = pos();
    setWindowFlags(flags);
    if (!shown) return;
    move(at);
    show();
}

void PanelWindow::setContent(QWidget *content) {
    m_content = content;
    layout()->addWidget(content);
    setFixedSize(content->size());
}

void PanelWindow::closeEvent(QCloseEvent *event) {
    // The window lives for the whole process; a close from the desktop only hides it.
    event->ignore();
    if (onCloseRequest) onCloseRequest();
}

void PanelWindow::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    if (isVisible() && onMoved) onMoved();
}

bool PanelWindow::focusNextPrevChild(bool next) {
    // The panel walks its controls in reading order, also when the window itself holds the focus.
    if (auto *view = qobject_cast<PanelView *>(m_content)) return view->moveFocus(next);
    return QWidget::focusNextPrevChild(next);
}

bool PanelWindow::event(QEvent *event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate && onActivated) onActivated();
    return handled;
}
