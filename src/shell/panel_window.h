#pragma once

#include <QWidget>

#include <functional>

// The panel's top-level window: frameless, fixed to its content's size, with the program's icon. While a
// tray host shows the program's icon it is a tool window (no taskbar entry); without one it is a normal
// window with a taskbar entry, the only way back to a minimised panel. Its window buttons are drawn by the
// header bar in the room titleBarInset() keeps free. Closing the window only asks the owner to hide it.
class PanelWindow : public QWidget {
    Q_OBJECT
public:
    explicit PanelWindow(QWidget *parent = nullptr);

    // The window type for a desktop with or without a tray host; a shown window stays shown and in
    // place.
    void setTaskbarEntry(bool entry);
    [[nodiscard]] bool hasTaskbarEntry() const { return windowType() == Qt::Window; }

    // Makes content the window's only child and fits the window to it.
    void setContent(QWidget *content);
    [[nodiscard]] QWidget *content() const { return m_content; }

    std::function<void()> onCloseRequest;
    std::function<void()> onMoved;
    std::function<void()> onActivated;

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool event(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QWidget *m_content = nullptr;
};
