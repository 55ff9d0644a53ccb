#pragma once

#include "networks/shaped_pane.h"

class AppModel;
class MenuRow;
class QVBoxLayout;
class ToggleSwitch;

// The settings screen: add a network; start at login, notifications, automatic connection and the
// organisation's traffic block; what the device checks read; confirming connections with the fingerprint
// (only where a reader exists); the diagnostics package; language, theme, version, update and licence.
// It keeps no state: which rows exist follows the model (rebuilt when that changes), and every value is
// read again at each change.
class SettingsPane : public ShapedPane {
    Q_OBJECT
public:
    explicit SettingsPane(AppModel &model, QWidget *parent = nullptr);

    // Which rows the pane has: a change of any of these rebuilds it.
    struct Shape {
        bool enrolled = false;
        bool alwaysOn = false;
        bool killSwitchKnown = false;
        bool biometric = false;
        bool biometricUserChoice = false;
        bool diagNote = false;
        bool autostartError = false;
        bool update = false;
        bool operator==(const Shape &) const = default;
    };
    [[nodiscard]] static Shape shapeOf(const AppModel &model);

    // The switch state under each biometric policy: "user" shows the user's choice, "off" off, any other
    // policy on.
    [[nodiscard]] static bool biometricSwitchOn(const QString &policy, bool userChoice);
    [[nodiscard]] static QString biometricHintKey(const QString &policy);
    // The organisation's name where a text names the network; "label.your_org" when it has none.
    [[nodiscard]] static QString orgText(const AppModel &model);

    // The controls, for tests (null when the row is absent).
    [[nodiscard]] ToggleSwitch *autostartSwitch() const { return m_autostart; }
    [[nodiscard]] ToggleSwitch *notificationsSwitch() const { return m_notifications; }
    [[nodiscard]] ToggleSwitch *autoconnectSwitch() const { return m_autoconnect; }
    [[nodiscard]] ToggleSwitch *killSwitch() const { return m_killSwitch; }
    [[nodiscard]] ToggleSwitch *biometricSwitch() const { return m_biometric; }
    [[nodiscard]] MenuRow *languageRow() const { return m_language; }
    [[nodiscard]] MenuRow *themeRow() const { return m_theme; }

private:
    bool takeShape() override;
    QWidget *build() override;
    void nameControls();
    void addBehaviour(QVBoxLayout *column);
    void addPrivacy(QVBoxLayout *column);
    void addBiometric(QVBoxLayout *column);
    void addDiagnostics(QVBoxLayout *column);
    void addAppearance(QVBoxLayout *column);
    void openUpdatePage();
    void openEula();

    Shape m_shape;
    ToggleSwitch *m_autostart = nullptr;
    ToggleSwitch *m_notifications = nullptr;
    ToggleSwitch *m_autoconnect = nullptr;
    ToggleSwitch *m_killSwitch = nullptr;
    ToggleSwitch *m_biometric = nullptr;
    MenuRow *m_language = nullptr;
    MenuRow *m_theme = nullptr;
};
