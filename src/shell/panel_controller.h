#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppModel;
class PanelView;
class PanelWindow;
class QMenu;
class QWidget;

// The one panel window: frameless, fixed kPanelWidth × panelHeight(), a tool window without a taskbar
// entry while a tray host shows the icon (a normal window with one otherwise), hosting PanelView with our own
// window buttons in the header's leading titleBarInset(). It opens under the tray icon (or at the top right
// of the screen when the tray says nothing about where it is), remembers its frame under "ZK4VeyraWindow" in
// the program's folder, follows the appearance setting and turns a click on the tray icon into showing the
// panel. Closing only hides it; the controller and its window live for the whole process. Main thread only.
class PanelController : public QObject {
    Q_OBJECT
public:
    static constexpr int kScreenMargin = 8;
    static constexpr std::chrono::milliseconds kFrontLogDelay{500};

    // button and menu may be null (no tray item); the button is held weakly, the menu is the caller's.
    PanelController(AppModel &model, QSystemTrayIcon *button, QMenu *menu, QObject *parent = nullptr);
    ~PanelController() override;

    std::function<void()> onHide;

    // Shows the panel as a normal window and gives it the keyboard; a hidden window comes back where
    // it was left.
    void show();
    // Shows the panel above other windows until it next takes the keyboard, and logs half a second
    // later how that went.
    void bringToFront(const QString &reason);
    void hide();
    // Palette from the UI setting "theme": "light", "dark", anything else follows the desktop.
    void applyAppearance();
    // Moves the window under the tray icon.
    void place();
    // The tray icon's activation: a left click shows the panel, a context click opens the menu.
    void clicked(QSystemTrayIcon::ActivationReason reason);
    // Whether a tray host shows the program's icon: without one the panel gets a taskbar entry. Asked
    // at start and whenever the host comes or goes.
    void setTrayHost(bool present);

    [[nodiscard]] bool isShown() const;
    // On screen and taking the keyboard (the model's hasKeyWindow).
    [[nodiscard]] bool isKey() const;
    // The panel's root view, made now when the panel has not been shown yet.
    [[nodiscard]] PanelView *view();
    [[nodiscard]] QWidget *window() const;
    // Whether the window stays above others now (after bringToFront, until it takes the keyboard).
    [[nodiscard]] bool isFloating() const { return m_floating; }

    // The delayed line of bringToFront; a plain method so it can be run without waiting.
    void logFront(const QString &reason);
    // Stores the window's frame under the autosave name; the window calls it on every move, and the file
    // is written once on the next turn of the event loop (writeFrame).
    void saveFrame();
    // Writes the frame saveFrame stored to window-frames.ini, whole or not at all; nothing when none is
    // waiting. The timer's work, so it can be run without waiting.
    void writeFrame();
    // The stored frame, none when nothing usable is stored.
    [[nodiscard]] std::optional<QRect> savedFrame() const;

    // Where the panel goes for a tray icon at `icon` (empty: unknown) on a screen whose available area
    // is `available`, for a window of `size`.
    [[nodiscard]] static QPoint placement(const QRect &icon, const QRect &available, const QSize &size);

private:
    void offerStatusMenu();
    void restoreOrPlace();
    void becameKey();
    void setFloating(bool floating);

    AppModel &m_model;
    QPointer<QSystemTrayIcon> m_button;
    QMenu *m_menu;
    std::unique_ptr<PanelWindow> m_window;
    QString m_unwrittenFrame; // stored by saveFrame, not yet in the file
    QTimer m_frameWrite;
    PanelView *m_view = nullptr;
    bool m_floating = false;
};
