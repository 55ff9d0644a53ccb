// The settings pane on the model over the service double, clicked offscreen: every switch and picker,
// the rows that come and go with the organisation's settings, the diagnostics note, and start at login
// toggled through the real XDG autostart entry in a temporary config folder.

#include "app/login_item.h"
#include "doubles/test_files.h"
#include "doubles/test_home.h"
#include "networks/settings_pane.h"
#include "pane_rig.h"
#include "shell/bordered_button.h"
#include "shell/kit_label.h"
#include "shell/menu_row.h"
#include "shell/toggle_switch.h"
#include "support/ui_settings.h"

#include <QAction>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>

namespace {

// Each key in extra replaces the whole top-level value and is not merged into it: {"device":
// {"enrolled": false}} leaves a device object with that one field. Keys not named keep what
// snapshotWith() gave them.
QJsonObject enrolledSnapshot(const QJsonObject &extra = {}) {
    QJsonObject snap = snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork());
    for (auto it = extra.begin(); it != extra.end(); ++it)
        snap.insert(it.key(), it.value());
    return snap;
}

// Opens the row's menu and answers the item with this key.
QAction *menuItem(MenuRow *row, const QString &key) {
    // The menu is left open on return, so a caller that wants the choice made still has to trigger
    // the item. A null answer means either that no menu opened or that no item carries the key,
    // which is why callers check it first.
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    QMenu *menu = row->openMenu();
    if (!menu) return nullptr;
    for (QAction *item : menu->actions())
        if (item->data().toString() == key) return item;
    return nullptr;
}

// Reads the settings file itself, so a test sees what was written and not just what UiSettings
// holds in memory. Text that does not parse gives an empty object; its missing values are
// undefined, which does not equal QJsonValue(false), so a setting that was never stored cannot
// pass as "off".
QJsonObject storedSettings() {
    return QJsonDocument::fromJson(readAll(uiSettingsURL())).object();
}

} // namespace

// Each pane test builds its own PanelRig, scripts the service or the model's callbacks, and then
// opens a PaneWindow on it. After a click the effect is looked for where that setting lives: the
// settings file for local choices, a settings.set request for those the service keeps.
class tst_SettingsPane : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before every test function and every data row, so a choice left in the
    // shared settings by one does not decide how the next one starts.
    void init() { UiSettings::shared() = UiSettings(); }

    void biometricRule_data() {
        QTest::addColumn<QString>("policy");
        QTest::addColumn<bool>("choice");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("hint");
        QTest::newRow("user, off") << "user" << false << false << "label.biometric_on_connect_hint_desktop";
        QTest::newRow("user, on") << "user" << true << true << "label.biometric_on_connect_hint_desktop";
        // The rows for "off" and "on" carry the opposite choice on purpose: an answer that merely
        // echoed the user's choice would fail both. Only "user" lets the choice through.
        QTest::newRow("off") << "off" << true << false << "label.biometric_policy_off";
        QTest::newRow("on") << "on" << false << true << "label.biometric_policy_on";
        // A policy name without a rule of its own counts as on, even with the choice off, and gets
        // the passcode hint.
        QTest::newRow("any other policy")
            << "on_or_passcode" << false << true << "label.biometric_policy_passcode";
    }
    void biometricRule() {
        QFETCH(QString, policy);
        QFETCH(bool, choice);
        // Here "on" names the data column holding the expected value, not the policy of the same
        // name.
        QTEST(SettingsPane::biometricSwitchOn(policy, choice), "on");
        QTEST(SettingsPane::biometricHintKey(policy), "hint");
    }

    void behaviourSwitches() {
        PanelRig rig;
        QVERIFY(rig.up(enrolledSnapshot()));
        QList<bool> registered;
        rig.model.setLoginItem = [&registered](bool on) -> std::optional<QString> {
            registered.append(on);
            // No value means the registration succeeded; a string would be the error to show, as
            // in aFailedRegistrationIsShown().
            return std::nullopt;
        };
        PaneWindow<SettingsPane> window(rig);
        QVERIFY(window.exposed());
        SettingsPane *pane = window.pane();
        QVERIFY2(pane->autostartSwitch()->isOn(), "never written: on");
        click(pane->autostartSwitch());
        // Comparing the whole list also proves that one click registers exactly once.
        QCOMPARE(registered, QList<bool>{false});
        QCOMPARE(storedSettings().value(QStringLiteral("autostart")), QJsonValue(false));
        QVERIFY(!pane->autostartSwitch()->isOn());

        QVERIFY(pane->notificationsSwitch()->isOn());
        click(pane->notificationsSwitch());
        QCOMPARE(UiSettings::shared().notifications, false);
        QCOMPARE(storedSettings().value(QStringLiteral("notifications")), QJsonValue(false));

        QVERIFY(pane->autoconnectSwitch());
        QVERIFY(pane->autoconnectSwitch()->isEnabled());
        click(pane->autoconnectSwitch());
        const auto set = rig.service.waitForRequest(QStringLiteral("settings.set"));
        QVERIFY(set);
        // The whole params object is compared, so the request must carry the changed key alone.
        // True is expected because the switch starts off.
        QCOMPARE(set->params, (QJsonObject{{QStringLiteral("autoconnect"), true}}));
        QVERIFY2(!pane->killSwitch(), "no posture decision: no switch");
    }

    void aFailedRegistrationIsShown() {
        PanelRig rig;
        rig.model.setLoginItem = [](bool) -> std::optional<QString> {
            return QStringLiteral("read-only folder");
        };
        PaneWindow<SettingsPane> window(rig);
        QVERIFY(window.exposed());
        click(window.pane()->autostartSwitch());
        // The choice is stored although the registration failed: the error is reported, but the
        // setting is not rolled back.
        QCOMPARE(storedSettings().value(QStringLiteral("autostart")), QJsonValue(false));
        // Collects the labels anew at each call, so the retrying check below also sees labels that
        // appear after the click.
        const auto shown = [&] {
            QStringList all;
            // The texts as set: a wrapping label shows them with word joiners.
            for (const KitLabel *label : window.pane()->findChildren<KitLabel *>())
                if (label->isVisible()) all.append(label->text());
            return all.join(u'|');
        };
        QTRY_VERIFY2(shown().contains(QStringLiteral("read-only folder")), qPrintable(shown()));
    }

    // extra goes over the snapshot, settings is the reply to settings.get. The locked and on
    // columns are read only when their row is expected; elsewhere their false is a filler.
    void organisationRows_data() {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<QJsonObject>("settings");
        QTest::addColumn<bool>("autoconnectRow");
        QTest::addColumn<bool>("autoconnectLocked");
        QTest::addColumn<bool>("killSwitchRow");
        QTest::addColumn<bool>("killSwitchOn");
        QTest::newRow("not enrolled: no automatic connection")
            << QJsonObject{{"device", QJsonObject{{"enrolled", false}}}} << QJsonObject{} << false << false
            << false << false;
        QTest::newRow("always on: locked on")
            << QJsonObject{} << QJsonObject{{"always_on", true}} << true << true << false << false;
        QTest::newRow("a decision brings the kill switch")
            << QJsonObject{{"posture", QJsonObject{{"decision", "pass"}, {"kill_switch", true}}}}
            << QJsonObject{} << true << false << true << true;
        // kill_switch is true here as in the row above, so only the decision can account for the
        // missing switch.
        QTest::newRow("decision none: no switch")
            << QJsonObject{{"posture", QJsonObject{{"decision", "none"}, {"kill_switch", true}}}}
            << QJsonObject{} << true << false << false << false;
    }
    void organisationRows() {
        QFETCH(QJsonObject, extra);
        QFETCH(QJsonObject, settings);
        QFETCH(bool, autoconnectRow);
        QFETCH(bool, autoconnectLocked);
        QFETCH(bool, killSwitchRow);
        QFETCH(bool, killSwitchOn);
        PanelRig rig;
        // The reply has to be scripted before the rig comes up and the settings tab is shown, so
        // that no earlier request gets a different answer.
        rig.service.setReply(QStringLiteral("settings.get"), ScriptedReply::withResult(settings));
        QVERIFY(rig.up(enrolledSnapshot(extra)));
        rig.model.showSettingsTab();
        // Waits until the model has taken in the reply, before the pane is built on it. Rows
        // without always_on expect false, since a missing value converts to false.
        QTRY_COMPARE(rig.model.alwaysOn(), settings.value(QStringLiteral("always_on")).toBool());
        PaneWindow<SettingsPane> window(rig);
        QVERIFY(window.exposed());
        SettingsPane *pane = window.pane();
        QCOMPARE(pane->autoconnectSwitch() != nullptr, autoconnectRow);
        if (autoconnectRow) {
            QCOMPARE(pane->autoconnectSwitch()->isEnabled(), !autoconnectLocked);
            if (autoconnectLocked) {
                QVERIFY(pane->autoconnectSwitch()->isOn());
                click(pane->autoconnectSwitch());
                // Requests reach the service with a delay, so a count taken right after the click
                // could be 0 simply because it came too early.
                fence(rig);
                QCOMPARE(rig.service.requestCount(QStringLiteral("settings.set")), 0);
            }
        }
        QCOMPARE(pane->killSwitch() != nullptr, killSwitchRow);
        if (killSwitchRow) {
            // The kill switch only displays what the posture says; it is disabled whether it is on
            // or off.
            QVERIFY(!pane->killSwitch()->isEnabled());
            QCOMPARE(pane->killSwitch()->isOn(), killSwitchOn);
        }
    }

    void biometricRowOnlyWithAReader() {
        PanelRig rig;
        rig.localReader = false;
        QVERIFY(rig.up(enrolledSnapshot()));
        {
            // The inner scope destroys this window before the reader appears. The second window
            // then builds a fresh pane on the same rig, without bringing it up again.
            PaneWindow<SettingsPane> window(rig);
            QVERIFY(window.exposed());
            QVERIFY(!window.pane()->biometricSwitch());
        }
        rig.localReader = true;
        PaneWindow<SettingsPane> window(rig);
        QVERIFY(window.exposed());
        ToggleSwitch *toggle = window.pane()->biometricSwitch();
        QVERIFY(toggle);
        QVERIFY(toggle->isEnabled());
        click(toggle);
        const auto set = rig.service.waitForRequest(QStringLiteral("settings.set"));
        QVERIFY(set);
        QCOMPARE(set->params, (QJsonObject{{QStringLiteral("biometric_on_connect"), true}}));
    }

    // The rig is never brought up here: both pickers have to work without a snapshot from the
    // service.
    void pickersStoreTheChoice() {
        PanelRig rig;
        PaneWindow<SettingsPane> window(rig);
        QVERIFY(window.exposed());
        int themes = 0;
        rig.model.onThemeChange = [&themes] { ++themes; };
        MenuRow *theme = window.pane()->themeRow();
        QCOMPARE(theme->value(), localized(QStringLiteral("theme.dark")));
        QAction *light = menuItem(theme, QStringLiteral("light"));
        QVERIFY(light);
        light->trigger();
        QCOMPARE(UiSettings::shared().theme, QStringLiteral("light"));
        QCOMPARE(themes, 1);
        // The row is fetched from the pane at each try, not through the earlier pointer, because
        // the pane may have rebuilt its rows after the change.
        QTRY_COMPARE(window.pane()->themeRow()->value(), localized(QStringLiteral("theme.light")));

        QAction *german = menuItem(window.pane()->languageRow(), QStringLiteral("de"));
        QVERIFY(german);
        QVERIFY(german->text() == languageName(QStringLiteral("de")));
        german->trigger();
        QCOMPARE(UiSettings::shared().language, QStringLiteral("de"));
        QCOMPARE(uiLanguage(), QStringLiteral("de"));
        QCOMPARE(storedSettings().value(QStringLiteral("language")).toString(), QStringLiteral("de"));
        // The language in use is kept apart from the stored setting, so both are put back. Later
        // tests find buttons by their localized text.
        setLanguage(QStringLiteral("en"));
        UiSettings::shared().language.reset();
    }

    void diagnosticsAndAddNetwork() {
        PanelRig rig;
        QVERIFY(rig.up(enrolledSnapshot()));
        PaneWindow<SettingsPane> window(rig);
        QVERIFY(window.exposed());
        QTemporaryDir out;
        window.dialogs.answer = out.filePath(QStringLiteral("d.zip"));
        QStringList revealed;
        // Records the path instead of opening a file manager; the test later expects exactly the
        // path the save dialog answered.
        rig.model.revealInFileManager = [&revealed](const QString &path) { revealed.append(path); };
        BorderedButton *save = nullptr;
        for (BorderedButton *button : window.pane()->findChildren<BorderedButton *>())
            if (button->text() == localized(QStringLiteral("btn.save_diag"))) save = button;
        click(save);
        QTRY_VERIFY(!rig.model.diagNote().isEmpty());
        QTRY_COMPARE(revealed, QStringList{*window.dialogs.answer});
        // The pane shows the note at its next rebuild, which may come after the model's change.
        const auto noteShown = [&window, &rig] {
            for (const KitLabel *label : window.pane()->findChildren<KitLabel *>())
                if (label->isVisible() && label->text() == rig.model.diagNote()) return true;
            return false;
        };
        QTRY_VERIFY(noteShown());

        // Takes the first button in child order; the text check below makes sure it is the one
        // that adds a network. startsWith() leaves room for more text after the label.
        auto *add = window.pane()->findChildren<QAbstractButton *>().first();
        QVERIFY(add->text().startsWith(localized(QStringLiteral("nav.add_network"))));
        click(add);
        QCOMPARE(rig.model.pane(), AppModel::Pane::enroll);
    }

    void loginItemThroughTheAutostartEntry() {
        QTemporaryDir config;
        // The real autostart code runs, but on a temporary folder, so the login items of the user
        // running the test stay untouched.
        XdgAutostart autostart(config.filePath(QStringLiteral("autostart")),
                               QStringLiteral("/opt/zk4/bin/zk4vpn"));
        PanelRig rig;
        rig.model.setLoginItem = [&autostart](bool on) {
            return on ? autostart.enable() : autostart.disable();
        };
        // Must be set before the pane is built. A setting never written shows as on, and the first
        // click would then disable the entry instead of creating it.
        UiSettings::shared().autostart = false;
        PaneWindow<SettingsPane> window(rig);
        QVERIFY(window.exposed());
        QVERIFY(!window.pane()->autostartSwitch()->isOn());
        click(window.pane()->autostartSwitch());
        QVERIFY(autostart.isEnabled());
        QVERIFY(readAll(autostart.entryPath()).contains("Exec=\"/opt/zk4/bin/zk4vpn\""));
        click(window.pane()->autostartSwitch());
        // Switching off removes the entry file altogether; an entry left behind but marked as
        // disabled would fail here.
        QVERIFY(!QFile::exists(autostart.entryPath()));
        QCOMPARE(storedSettings().value(QStringLiteral("autostart")), QJsonValue(false));
    }
};

ZK4_TEST_MAIN_WITH(QApplication, tst_SettingsPane)
#include "tst_settings_pane.moc"
