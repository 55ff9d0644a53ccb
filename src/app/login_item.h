#pragma once

#include <QString>

#include <optional>

// The program's entry among the programs the desktop starts at login.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    [[nodiscard]] virtual bool isEnabled() const = 0;
    // Each answers none on success, else a description of the failure fit for the log.
    [[nodiscard]] virtual std::optional<QString> enable() = 0;
    [[nodiscard]] virtual std::optional<QString> disable() = 0;
};

// The XDG autostart entry: $XDG_CONFIG_HOME/autostart/zk4vpn.desktop, started by every desktop that
// follows the XDG Desktop Application Autostart standard. Enabled means the file exists and neither hides
// itself nor is switched off (Hidden=true, X-GNOME-Autostart-enabled=false: what the desktops' own start-up
// settings write). Enabling writes the whole file atomically; disabling removes it.
class XdgAutostart final : public LoginItem {
public:
    // `programPath` becomes the entry's Exec line.
    XdgAutostart(QString autostartFolder, QString programPath);

    [[nodiscard]] bool isEnabled() const override;
    [[nodiscard]] std::optional<QString> enable() override;
    [[nodiscard]] std::optional<QString> disable() override;

    [[nodiscard]] QString entryPath() const;
    // The user's autostart folder: $XDG_CONFIG_HOME/autostart.
    [[nodiscard]] static QString defaultFolder();
    // The entry's contents for a program path, with the path quoted as the desktop-entry format wants.
    [[nodiscard]] static QByteArray entryFor(const QString &programPath);

private:
    QString m_folder;
    QString m_programPath;
};
