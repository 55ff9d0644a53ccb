/*
 * Plays a scripted service scenario against the application's model and checks one whole connect
 * and disconnect from the outside. The player is attached to the rig's service double and started
 * before the rig links up, so the script is in place when the model sends its first requests. A
 * callback collects the states in order, and each stage compares that list, the tray icon and the
 * two poll timers.
 */
#include "doubles/scenario_player.h"
#include "doubles/test_home.h"
#include "model_rig.h"
#include "support/ui_settings.h"

// The demo scenario the double ships with, played against the model as the program wires it: a whole
// connect and disconnect, step by step, through the real RPC client and socket.
class tst_AppModelScenario : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void connectAndDisconnectWalkThroughTheStates() {
        // The settings object is shared by the whole process, so it goes back to its defaults
        // before the rig builds a model.
        UiSettings::shared() = UiSettings();
        ModelRig rig;
        ScenarioPlayer player(rig.service);
        QVERIFY2(player.loadFile(qEnvironmentVariable("ZK4_SOURCE_DIR") +
                                 QStringLiteral("/tests/doubles/scenarios/demo.json")),
                 qPrintable(player.errorString()));
        player.setSpeed(20);
        player.start();
        QStringList states;
        // Installed before the link starts, so the list holds every transition from the first one
        // on.
        rig.model.onStateChange = [&](const QString &, const QString &to) { states << to; };
        QVERIFY(rig.startUp());

        QTRY_COMPARE(rig.model.orgName(), QStringLiteral("Northwind Logistics"));
        QCOMPARE(rig.model.pane(), AppModel::Pane::status);
        QCOMPARE(rig.model.connectTitle(),
                 localized(QStringLiteral("btn.connect_org"),
                           {{QStringLiteral("org"), QStringLiteral("Northwind Logistics")}}));
        QCOMPARE(rig.model.iconMode(), QStringLiteral("off"));
        QVERIFY(!rig.model.biometricReaderPresent());

        rig.model.connect();
        QTRY_COMPARE_WITH_TIMEOUT(rig.model.state(), QStringLiteral("connected"), 10000);
        QCOMPARE(states, (QStringList{QStringLiteral("posture_checking"), QStringLiteral("connecting"),
                                      QStringLiteral("connected")}));
        QCOMPARE(rig.model.iconMode(), QStringLiteral("on"));
        QVERIFY(rig.model.statusPollRunning());
        QVERIFY(rig.model.trafficPollRunning());
        QTRY_VERIFY_WITH_TIMEOUT(rig.model.sessionStart().has_value(), 10000);

        rig.model.disconnect();
        QTRY_COMPARE_WITH_TIMEOUT(rig.model.state(), QStringLiteral("disconnected"), 10000);
        // Skips the three states of the connect: of five entries, indexes 3 and 4 belong to the
        // disconnect.
        QCOMPARE(states.mid(3),
                 (QStringList{QStringLiteral("disconnecting"), QStringLiteral("disconnected")}));
        QVERIFY(!rig.model.statusPollRunning());
        QVERIFY(!rig.model.trafficPollRunning());
        QVERIFY(rig.model.lastError().isEmpty());
        QTRY_VERIFY(player.isFinished());
    }
};

ZK4_TEST_GUILESS_MAIN(tst_AppModelScenario)
#include "tst_app_model_scenario.moc"
