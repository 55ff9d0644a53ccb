#include "doubles/test_home.h"
#include "panel_rig.h"
#include "shell/status_item_controller.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {

QString text(const char *key) {
    return localized(QString::fromLatin1(key));
}

QString pngDataUrl() {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

QJsonObject branded(QJsonObject snap, const QString &logo) {
    snap.insert(QStringLiteral("branding"), QJsonObject{{QStringLiteral("org_name"), QStringLiteral("Acme")},
                                                        {QStringLiteral("logo"), logo}});
    return snap;
}

} // namespace

class tst_StatusItemController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void menuFollowsTheModel_data();
    void menuFollowsTheModel();
    void serviceDownDisablesBothConnectionItems();
    void iconRedrawnAndLoggedOncePerKey();
    void logoMakesABrandedKeyOnlyWhenItDecodes_data();
    void logoMakesABrandedKeyOnlyWhenItDecodes();
    void actionsLogThenAct();
    void openingTheMenuAsksForStatusOnlyWithALiveService();
    void worksWithoutATrayHost();
};

void tst_StatusItemController::menuFollowsTheModel_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("hasNetwork");
    QTest::addColumn<bool>("connectOn");
    QTest::addColumn<bool>("disconnectOn");
    QTest::addColumn<QString>("disconnectKey");
    QTest::newRow("disconnected") << "disconnected" << true << true << false << "btn.cancel";
    QTest::newRow("disconnected without a network")
        << "disconnected" << false << false << false << "btn.cancel";
    QTest::newRow("trusted network") << "trusted_network" << true << true << false << "btn.cancel";
    QTest::newRow("connecting: cancel") << "connecting" << true << false << true << "btn.cancel";
    QTest::newRow("authenticating") << "authenticating" << true << false << true << "btn.cancel";
    QTest::newRow("posture checking") << "posture_checking" << true << false << true << "btn.cancel";
    QTest::newRow("reconnecting") << "reconnecting" << true << false << true << "btn.cancel";
    QTest::newRow("connected: disconnect") << "connected" << true << false << true << "btn.disconnect";
    QTest::newRow("disconnecting: neither") << "disconnecting" << true << false << false << "btn.cancel";
}

void tst_StatusItemController::menuFollowsTheModel() {
    QFETCH(QString, state);
    QFETCH(bool, hasNetwork);
    QFETCH(bool, connectOn);
    QFETCH(bool, disconnectOn);
    QFETCH(QString, disconnectKey);
    PanelRig rig;
    StatusItemController item(rig.model, [] { return true; });
    QVERIFY(rig.up(snapshotWith(state, 1, hasNetwork ? oneNetwork() : QJsonArray())));
    item.refresh();

    QCOMPARE(item.menu()->actions().size(), 7);
    QCOMPARE(item.stateLine()->text(), rig.model.stateHeadline());
    QVERIFY(!item.stateLine()->isEnabled());
    QCOMPARE(item.connectItem()->text(), text("btn.connect"));
    QCOMPARE(item.connectItem()->isEnabled(), connectOn);
    QCOMPARE(item.disconnectItem()->text(), localized(disconnectKey));
    QCOMPARE(item.disconnectItem()->isEnabled(), disconnectOn);
    QCOMPARE(item.showItem()->text(), text("tray.show"));
    QCOMPARE(item.quitItem()->text(), text("btn.quit"));
    QVERIFY(item.showItem()->isEnabled() && item.quitItem()->isEnabled());
    QCOMPARE(item.trayIcon()->toolTip(),
             rig.model.productTitle() + QStringLiteral(" \u2014 ") + rig.model.stateHeadline());
}

void tst_StatusItemController::serviceDownDisablesBothConnectionItems() {
    PanelRig rig;
    StatusItemController item(rig.model, [] { return true; });
    QCOMPARE(item.stateLine()->text(), text("state.no_service"));
    QVERIFY(!item.connectItem()->isEnabled());
    QVERIFY(!item.disconnectItem()->isEnabled());
    QVERIFY(item.showItem()->isEnabled() && item.quitItem()->isEnabled());
    QVERIFY(item.lastIcon().endsWith(QLatin1String("-svc")));
    QCOMPARE(item.trayIcon()->toolTip(), QStringLiteral("ZK4 Veyra \u2014 ") + text("state.no_service"));
}

void tst_StatusItemController::iconRedrawnAndLoggedOncePerKey() {
    PanelRig rig;
    const qsizetype before = logCount(QStringLiteral("[tray] icon "));
    StatusItemController item(rig.model, [] { return true; });
    QCOMPARE(item.lastIcon(), QStringLiteral("err-svc"));
    item.refresh();
    item.refresh();
    QCOMPARE(logCount(QStringLiteral("[tray] icon ")), before + 1);
    QVERIFY(!item.trayIcon()->icon().isNull());

    QVERIFY(rig.up(snapshotWith(QStringLiteral("connecting"), 1, oneNetwork())));
    item.refresh();
    item.refresh();
    QCOMPARE(item.lastIcon(), QStringLiteral("busy"));
    QCOMPARE(logCount(QStringLiteral("[tray] icon ")), before + 2);
    QVERIFY(uiLogText().endsWith(QStringLiteral("[tray] icon busy\n")));
}

void tst_StatusItemController::logoMakesABrandedKeyOnlyWhenItDecodes_data() {
    QTest::addColumn<QString>("logo");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("line");
    QTest::newRow("PNG data URL") << pngDataUrl() << "on+logo"
                                  << "[tray] icon on (branded)";
    // The model keeps any data URL's bytes; a picture that does not decode must not claim a logo.
    QTest::newRow("GIF data URL") << "data:image/gif;base64,R0lGODlhAQABAAAAACw="
                                  << "on"
                                  << "[tray] icon on\n";
}

void tst_StatusItemController::logoMakesABrandedKeyOnlyWhenItDecodes() {
    QFETCH(QString, logo);
    QFETCH(QString, key);
    QFETCH(QString, line);
    PanelRig rig;
    StatusItemController item(rig.model, [] { return true; });
    QVERIFY(rig.up(branded(snapshotWith(QStringLiteral("connected"), 1, oneNetwork()), logo)));
    item.refresh();
    QCOMPARE(item.lastIcon(), key);
    QVERIFY(uiLogText().contains(line));
}

void tst_StatusItemController::actionsLogThenAct() {
    PanelRig rig;
    StatusItemController item(rig.model, [] { return true; });
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    item.refresh();
    int shown = 0;
    int quits = 0;
    item.onShowWindow = [&shown] { ++shown; };
    item.onQuit = [&quits] { ++quits; };

    item.connectItem()->trigger();
    QVERIFY(uiLogText().contains(QStringLiteral("[tray] tray connect\n")));
    QVERIFY(rig.service.waitForRequest(QStringLiteral("connect")));

    item.disconnect(); // its item is off while disconnected; the action itself still logs and sends

    QVERIFY(uiLogText().contains(QStringLiteral("[tray] tray disconnect\n")));
    QVERIFY(rig.service.waitForRequest(QStringLiteral("disconnect")));

    item.showItem()->trigger();
    item.quitItem()->trigger();
    QCOMPARE(shown, 1);
    QCOMPARE(quits, 1);
    QVERIFY(uiLogText().contains(QStringLiteral("[tray] tray show\n")));
    QVERIFY(uiLogText().contains(QStringLiteral("[tray] tray quit\n")));

    // Without callbacks only the lines are written.
    item.onShowWindow = nullptr;
    item.onQuit = nullptr;
    const qsizetype lines = logCount(QStringLiteral("[tray] tray show"));
    item.showWindow();
    item.quit();
    QCOMPARE(logCount(QStringLiteral("[tray] tray show")), lines + 1);
}

void tst_StatusItemController::openingTheMenuAsksForStatusOnlyWithALiveService() {
    PanelRig rig;
    StatusItemController item(rig.model, [] { return true; });
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    const int asked = rig.service.requestCount(QStringLiteral("status"));
    Q_EMIT item.menu()->aboutToShow();
    QVERIFY(rig.service.waitForRequest(QStringLiteral("status"), asked + 1));

    rig.model.setReviewMode(true);
    Q_EMIT item.menu()->aboutToShow();
    QVERIFY(rig.fence());
    QCOMPARE(rig.service.requestCount(QStringLiteral("status")), asked + 1);
}

void tst_StatusItemController::worksWithoutATrayHost() {
    PanelRig rig;
    bool host = false;
    StatusItemController item(rig.model, [&host] { return host; });
    QVERIFY(!item.hasTrayHost());
    // The menu, the icon and its line are kept up to date all the same, ready for a host that comes.
    QCOMPARE(item.stateLine()->text(), text("state.no_service"));
    QCOMPARE(item.lastIcon(), QStringLiteral("err-svc"));
    QVERIFY(!item.trayIcon()->icon().isNull());
    QVERIFY(rig.up(snapshotWith(QStringLiteral("connected"), 1, oneNetwork())));
    item.refresh();
    QCOMPARE(item.disconnectItem()->text(), text("btn.disconnect"));
    QCOMPARE(item.lastIcon(), QStringLiteral("on"));
    host = true;
    QVERIFY(item.hasTrayHost());
}

ZK4_TEST_MAIN_WITH(QApplication, tst_StatusItemController)
#include "tst_status_item_controller.moc"
