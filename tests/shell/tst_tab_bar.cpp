/*
 * Drives a tab bar over a panel model in both directions: setting the model's pane must light the
 * right tab, and a left click on a tab must move the model to its pane. The rig is built before
 * the bar, which holds on to its model, so the bar is destroyed first. The settings tests also
 * script the service's answer to settings.get and count requests from a baseline taken just before
 * the first click.
 */
#include "doubles/test_home.h"
#include "panel_rig.h"
#include "shell/tab_bar.h"

#include <QApplication>

#include <atomic>
#include <memory>

using Pane = AppModel::Pane;
// Lets the enum travel through the test data columns; the alias Pane above is the same type, so it
// is covered too.
Q_DECLARE_METATYPE(AppModel::Pane)
Q_DECLARE_METATYPE(TabBar::Tab)

class tst_TabBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void activeTabFollowsThePane_data();
    void activeTabFollowsThePane();
    void tooltipsAreTheTitles();
    void connectionTabSkipsTheBackRules();
    void settingsTabAsksEveryTime();
    void settingsTabKeepsTheLastSettingsOnFailure();
    void settingsTabWithTheServiceDownStillSwitches();
    void authenticatorTabOpensTheAuthenticator();
};

// Four panes share the connection tab; only the authenticator and the settings have a tab of their
// own.
void tst_TabBar::activeTabFollowsThePane_data() {
    QTest::addColumn<Pane>("pane");
    QTest::addColumn<TabBar::Tab>("tab");
    QTest::newRow("status") << Pane::status << TabBar::connection;
    QTest::newRow("history list") << Pane::history << TabBar::connection;
    QTest::newRow("history record") << Pane::historyItem << TabBar::connection;
    QTest::newRow("trust") << Pane::trust << TabBar::connection;
    QTest::newRow("authenticator") << Pane::authenticator << TabBar::authenticator;
    QTest::newRow("settings") << Pane::settings << TabBar::settings;
}

void tst_TabBar::activeTabFollowsThePane() {
    QFETCH(Pane, pane);
    QFETCH(TabBar::Tab, tab);
    PanelRig rig;
    TabBar bar(rig.model);
    // Set after the bar is built, so a bar that read the pane only in its constructor would fail.
    rig.model.setPane(pane);
    QCOMPARE(bar.activeTab(), tab);
    // Checks the other two tabs as well, so a tab left lit from the pane before is caught.
    for (const TabBar::Tab each : {TabBar::connection, TabBar::authenticator, TabBar::settings})
        QCOMPARE(bar.item(each)->isActive(), each == tab);
}

void tst_TabBar::tooltipsAreTheTitles() {
    PanelRig rig;
    TabBar bar(rig.model);
    const QStringList keys = {QStringLiteral("tab.connection"), QStringLiteral("tab.authenticator"),
                              QStringLiteral("tab.settings")};
    const QStringList symbols = {QStringLiteral("power"), QStringLiteral("shield"),
                                 QStringLiteral("gearshape")};
    for (int i = 0; i < keys.size(); ++i) {
        // The index is cast to a tab, so both lists must keep the order of the enum's values,
        // counted from 0.
        TabItem *item = bar.item(TabBar::Tab(i));
        QCOMPARE(item->text(), localized(keys.at(i)));
        QCOMPARE(item->toolTip(), item->text());
        QCOMPARE(item->symbol(), symbols.at(i));
    }
}

void tst_TabBar::connectionTabSkipsTheBackRules() {
    PanelRig rig;
    TabBar bar(rig.model);
    HistoryItem item;
    item.kind = QStringLiteral("connected");
    rig.model.openHistoryItem(item, Pane::history);
    // Log and publish count start here, after the record is open, so the checks below see only
    // what the click adds.
    const QString log = uiLogText();
    rig.countPublishes();
    QTest::mouseClick(bar.item(TabBar::connection), Qt::LeftButton);
    // Straight to status, not back to the list it was opened from; nothing logged.
    QCOMPARE(rig.model.pane(), Pane::status);
    QCOMPARE(rig.publishes, 1);
    QCOMPARE(uiLogText(), log);
}

void tst_TabBar::settingsTabAsksEveryTime() {
    PanelRig rig;
    rig.service.setReply(QStringLiteral("settings.get"),
                         ScriptedReply::withResult(QJsonObject{{QStringLiteral("autoconnect"), true}}));
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    TabBar bar(rig.model);
    // Coming up may already have asked for the settings. If it asked once, the baseline is 1 and
    // the two clicks must bring the count to 2 and then 3.
    const int asked = rig.service.requestCount(QStringLiteral("settings.get"));
    QTest::mouseClick(bar.item(TabBar::settings), Qt::LeftButton);
    QCOMPARE(rig.model.pane(), Pane::settings);
    QVERIFY(rig.service.waitForRequest(QStringLiteral("settings.get"), asked + 1));
    QTRY_COMPARE(rig.model.serviceSettings().value(QStringLiteral("autoconnect")), QJsonValue(true));
    // Choosing the active tab runs its action again.
    QTest::mouseClick(bar.item(TabBar::settings), Qt::LeftButton);
    QVERIFY(rig.service.waitForRequest(QStringLiteral("settings.get"), asked + 2));
}

void tst_TabBar::settingsTabKeepsTheLastSettingsOnFailure() {
    PanelRig rig;
    const QJsonObject known{{QStringLiteral("autoconnect"), true}};
    rig.service.setReply(QStringLiteral("settings.get"), ScriptedReply::withResult(known));
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    // The settings arrive on connecting, with no click. They must be in before the reply is
    // swapped for an error, or there would be nothing to keep.
    QTRY_COMPARE(rig.model.serviceSettings(), known);
    rig.service.setReply(QStringLiteral("settings.get"),
                         ScriptedReply::withError(-32000, QStringLiteral("busy")));
    TabBar bar(rig.model);
    const int asked = rig.service.requestCount(QStringLiteral("settings.get"));
    QTest::mouseClick(bar.item(TabBar::settings), Qt::LeftButton);
    // Checked without waiting: the pane switches on the click, whatever the service answers later.
    QCOMPARE(rig.model.pane(), Pane::settings);
    QVERIFY(rig.service.waitForRequest(QStringLiteral("settings.get"), asked + 1));
    // The fence's answer comes after the failed one, whose hop to the main thread is then queued already.
    auto fenced = std::make_shared<std::atomic<bool>>(false);
    // The callback shares ownership of the flag, so it stays valid even if the wait below fails
    // and the test returns early.
    rig.model.rpc().call(QStringLiteral("test.fence"), {}, [fenced](const RpcOutcome &) { *fenced = true; });
    QTRY_VERIFY(fenced->load());
    // Runs the queued handling of the failed answer; without it the comparison could pass before
    // the model had seen the failure.
    QCoreApplication::processEvents();
    QCOMPARE(rig.model.serviceSettings(), known);
}

void tst_TabBar::settingsTabWithTheServiceDownStillSwitches() {
    // The rig is never brought up here, so the click has no service to ask.
    PanelRig rig;
    TabBar bar(rig.model);
    QTest::mouseClick(bar.item(TabBar::settings), Qt::LeftButton);
    QCOMPARE(rig.model.pane(), Pane::settings);
    QCOMPARE(bar.activeTab(), TabBar::settings);
}

void tst_TabBar::authenticatorTabOpensTheAuthenticator() {
    PanelRig rig;
    TabBar bar(rig.model);
    QTest::mouseClick(bar.item(TabBar::authenticator), Qt::LeftButton);
    QCOMPARE(rig.model.pane(), Pane::authenticator);
    // The newline is part of the match, so this must be the last whole entry in the log.
    QVERIFY(uiLogText().endsWith(QStringLiteral("[ui] pane authenticator\n")));
    QCOMPARE(bar.activeTab(), TabBar::authenticator);
}

ZK4_TEST_MAIN_WITH(QApplication, tst_TabBar)
#include "tst_tab_bar.moc"
