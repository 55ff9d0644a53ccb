#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AppModel;
class QAction;
class QMenu;
class QSystemTrayIcon;

// The program's tray item: an icon showing the connection, its tool tip, and a small menu with the
// state line, Connect, Disconnect (Cancel while connecting), Show and Quit. Lives for the whole process;
// the owner calls refresh() after every change of the model. Clicks on the icon belong to the panel
// controller; the menu is handed to it and not attached to the icon here.
//
// Desktops without a tray host exist: the icon object is made either way (it appears once a host
// does), the menu and its titles are kept up to date, and hasTrayHost() tells the owner to offer
// another way to the panel; trayHostChanged() says when that answer changed.
//
// Tray hosts do not tint template pictures as a menu bar does: the symbol is drawn in the ink of the
// desktop's own light or dark scheme (the model's colour scheme), and drawn again when that flips.
class StatusItemController : public QObject {
    Q_OBJECT
public:
    explicit StatusItemController(AppModel &model, QObject *parent = nullptr);
    // trayHost answers whether a tray host is there now; the tests give their own.
    StatusItemController(AppModel &model, std::function<bool()> trayHost, QObject *parent = nullptr);
    ~StatusItemController() override;

    std::function<void()> onShowWindow;
    std::function<void()> onQuit;

    // Titles, enabling, tool tip and icon in line with the model.
    void refresh();

    [[nodiscard]] QSystemTrayIcon *trayIcon() const { return m_item.get(); }
    [[nodiscard]] QMenu *menu() const { return m_menu.get(); }
    [[nodiscard]] bool hasTrayHost() const;

    [[nodiscard]] QAction *stateLine() const { return m_stateLine; }
    [[nodiscard]] QAction *connectItem() const { return m_connectItem; }
    [[nodiscard]] QAction *disconnectItem() const { return m_disconnectItem; }
    [[nodiscard]] QAction *showItem() const { return m_showItem; }
    [[nodiscard]] QAction *quitItem() const { return m_quitItem; }
    // The key of the icon now drawn (mode, logo, service link); empty before the first refresh. The tint
    // of a template symbol is part of what is compared too.
    [[nodiscard]] QString lastIcon() const { return m_lastIcon; }
    [[nodiscard]] QColor lastTint() const { return m_lastTint; }
    // Whether the desktop's panels are dark now, by the model's colour scheme (light without one).
    [[nodiscard]] bool darkDesktop() const;

    // Asks again whether a tray host is there; trayHostChanged() when the answer differs from the last.
    void recheckTrayHost();

    // The menu's actions and the call just before it opens.
    void connect();
    void disconnect();
    void showWindow();
    void quit();
    void menuWillOpen();

Q_SIGNALS:
    void trayHostChanged(bool present);

private:
    [[nodiscard]] const std::optional<QImage> &logoImage();

    AppModel &m_model;
    std::function<bool()> m_trayHost;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_item;
    QAction *m_stateLine = nullptr;
    QAction *m_connectItem = nullptr;
    QAction *m_disconnectItem = nullptr;
    QAction *m_showItem = nullptr;
    QAction *m_quitItem = nullptr;
    QString m_lastIcon;
    QColor m_lastTint;
    bool m_lastTrayHost = false;
    // The logo decoded from the model's branding text, kept until that text changes.
    QString m_logoSource;
    std::optional<QImage> m_logoImage;
};
