/*
 * Drives the tray item's controller against a model and checks its menu, icon, tooltip, log lines
 * and requests. Most tests build a rig and then the controller with a function that says whether a
 * tray host exists, bring the rig up with a snapshot, call refresh() and read the result. The UI
 * log serves as evidence of redraws and actions, and is often compared with a count taken
 * beforehand. The last test replaces the rig with a private message bus and a fake settings
 * portal, to follow a change of colour scheme from the desktop to the drawn ink.
 */
#include "doubles/test_home.h"
#include "panel_rig.h"
#include "platform/color_scheme_linux.h"
#include "platform/fake_settings_portal.h"
#include "platform/private_bus.h"
#include "shell/status_icon.h"
#include "shell/status_item_controller.h"
#include "shell/theme.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>

namespace {

QString text(const char *key) {
    return localized(QString::fromLatin1(key));
}

// Encodes a real 8x8 picture in memory, so the logo is one that surely decodes. The buffer writes
// straight into the byte array, which is therefore complete once save() returns.
QString pngDataUrl() {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Works on its own copy of the snapshot and replaces the whole "branding" object, so the caller's
// snapshot stays as it was.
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
    void trayHostComingAndGoingIsSignalledOnce();
    void symbolIsRedrawnWhenTheDesktopSchemeFlips();
};

// Connect and disconnect are never enabled together. The second item reads "disconnect" only when
// connected and "cancel" otherwise, even where it is disabled. Being disconnected without a
// network, or disconnecting, leaves both off.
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

    // QMenu counts separators as actions too, so this number covers more than the five items
    // checked below, and any entry added to the menu changes it.
    QCOMPARE(item.menu()->actions().size(), 7);
    QCOMPARE(item.stateLine()->text(), rig.model.stateHeadline());
    // The state line is there to be read, not clicked, so it is disabled in every state.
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

// The rig is never brought up here, and refresh() is not called either: the constructor alone must
// leave the menu, icon and tooltip in the state for a missing service. Show and quit stay usable,
// as they do not depend on the connection.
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
    // Counted before the controller exists, because its constructor already draws the first icon
    // and writes the first line.
    const qsizetype before = logCount(QStringLiteral("[tray] icon "));
    StatusItemController item(rig.model, [] { return true; });
    QCOMPARE(item.lastIcon(), QStringLiteral("err-svc"));
    item.refresh();
    item.refresh();
    // Two refreshes with an unchanged key add nothing to the constructor's one line. The change to
    // "busy" below brings the total to two, again however often refresh() is called.
    QCOMPARE(logCount(QStringLiteral("[tray] icon ")), before + 1);
    QVERIFY(!item.trayIcon()->icon().isNull());

    QVERIFY(rig.up(snapshotWith(QStringLiteral("connecting"), 1, oneNetwork())));
    item.refresh();
    item.refresh();
    QCOMPARE(item.lastIcon(), QStringLiteral("busy"));
    QCOMPARE(logCount(QStringLiteral("[tray] icon ")), before + 2);
    QVERIFY(uiLogText().endsWith(QStringLiteral("[tray] icon busy\n")));
}

// The key and the log line spell a logo differently: "on+logo" in the key, "on (branded)" in the
// log. The line break at the end of the second expected line rules out a match with the branded
// form.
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
    // Both counters are captured by reference; the callbacks are cleared further down, before the
    // counters go out of scope.
    item.onShowWindow = [&shown] { ++shown; };
    item.onQuit = [&quits] { ++quits; };

    item.connectItem()->trigger();
    QVERIFY(uiLogText().contains(QStringLiteral("[tray] tray connect\n")));
    QVERIFY(rig.service.waitForRequest(QStringLiteral("connect")));

    // Triggering a disabled QAction emits nothing, so the controller's method is called directly.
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
    // The count must still rise by one, which shows that the log line does not depend on a
    // callback being set.
    item.showWindow();
    item.quit();
    QCOMPARE(logCount(QStringLiteral("[tray] tray show")), lines + 1);
}

void tst_StatusItemController::openingTheMenuAsksForStatusOnlyWithALiveService() {
    PanelRig rig;
    StatusItemController item(rig.model, [] { return true; });
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    const int asked = rig.service.requestCount(QStringLiteral("status"));
    // Emitting the menu's own signal stands for opening it, so no popup appears and nothing blocks
    // the test.
    Q_EMIT item.menu()->aboutToShow();
    QVERIFY(rig.service.waitForRequest(QStringLiteral("status"), asked + 1));

    rig.model.setReviewMode(true);
    Q_EMIT item.menu()->aboutToShow();
    // A request that must not come cannot be waited for, so the count is read after the rig's
    // fence. It still stands at the one request from the first opening.
    QVERIFY(rig.fence());
    QCOMPARE(rig.service.requestCount(QStringLiteral("status")), asked + 1);
}

void tst_StatusItemController::worksWithoutATrayHost() {
    PanelRig rig;
    bool host = false;
    // The function reads the local flag through a reference, so changing the flag later plays a
    // tray host that appears.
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
    // No recheck is made in between: hasTrayHost() asks the function at the time of the call and
    // does not return an older answer.
    QVERIFY(item.hasTrayHost());
}

// Only a change is signalled. The first recheck finds the same missing host as at construction and
// stays silent, the second of two equal rechecks adds nothing, and the signal's argument carries
// the new state, true for a host that came and false for one that went.
void tst_StatusItemController::trayHostComingAndGoingIsSignalledOnce() {
    PanelRig rig;
    bool host = false;
    StatusItemController item(rig.model, [&host] { return host; });
    QSignalSpy changed(&item, &StatusItemController::trayHostChanged);
    item.recheckTrayHost();
    QCOMPARE(changed.count(), 0);
    host = true;
    item.recheckTrayHost();
    item.recheckTrayHost();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.last().value(0).toBool(), true);
    host = false;
    item.recheckTrayHost();
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.last().value(0).toBool(), false);
    QVERIFY(uiLogText().contains(QStringLiteral("[tray] tray host gone\n")));
}

namespace {

// The colour of the icon's most opaque pixel at a tray's size: the symbol's ink.
QColor inkOf(const QIcon &icon) {
    const QImage image = icon.pixmap(22).toImage();
    // Starts invalid so that the first pixel is taken whatever its alpha. After that only a
    // strictly more opaque pixel replaces it, which keeps blended edge pixels from being mistaken
    // for the ink.
    QColor ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor c = image.pixelColor(x, y); !ink.isValid() || c.alpha() > ink.alpha()) ink = c;
    return ink;
}

} // namespace

// The desktop switches between light and dark (the settings portal says so): the symbol is drawn
// again in the ink that reads on the desktop's panels, and only then.
void tst_StatusItemController::symbolIsRedrawnWhenTheDesktopSchemeFlips() {
    // The bus comes first because the portal and the scheme both connect to it; locals are
    // destroyed in reverse order, so it also outlives them.
    PrivateBus bus;
    QVERIFY2(bus.isUp(), "dbus-daemon did not start");
    FakeSettingsPortal portal;
    portal.scheme = 2; // light
    const QDBusConnection desktop = bus.connect(QStringLiteral("portal"));
    QVERIFY(portal.publish(desktop));
    LinuxColorScheme scheme(bus.connect(QStringLiteral("client")), [] { return false; });
    // The value arrives over the bus and not within the constructor, so it is polled for. Without
    // this wait the controller could be built before the light scheme is known.
    QTRY_COMPARE(scheme.portalValue(), std::optional<int>(2));
    QTemporaryDir folder;
    // Nothing in the test creates this socket, so the model has no service and the icon key
    // remains "err-svc" throughout.
    RpcClient rpc(folder.filePath(QStringLiteral("none.sock")));
    AppModel model(rpc, nullptr, &scheme);

    const qsizetype lines = logCount(QStringLiteral("[tray] icon "));
    StatusItemController item(model, [] { return true; });
    QCOMPARE(item.lastTint(), templateTint(false));
    QCOMPARE(inkOf(item.trayIcon()->icon()).rgb(), Theme::light().ink.rgb());

    portal.flip(1); // dark
    QTRY_COMPARE(item.lastTint(), templateTint(true));
    QCOMPARE(inkOf(item.trayIcon()->icon()).rgb(), Theme::dark().ink.rgb());
    QCOMPARE(item.lastIcon(), QStringLiteral("err-svc"));
    // One line comes from the constructor in light ink and one from the flip. The key is the same
    // both times, so a changed tint alone is enough to redraw and log.
    QCOMPARE(logCount(QStringLiteral("[tray] icon ")), lines + 2);
    // Light and dark differ enough to be told apart on either panel.
    QVERIFY(templateTint(false).lightness() < 80 && templateTint(true).lightness() > 200);

    // The same scheme again, or a refresh without a change, draws nothing new.
    item.refresh();
    portal.flip(1);
    // Gives a redraw caused by the repeated scheme time to show up; without the wait the count
    // could be read before the signal has crossed the bus.
    QTest::qWait(50);
    QCOMPARE(logCount(QStringLiteral("[tray] icon ")), lines + 2);
}

ZK4_TEST_MAIN_WITH(QApplication, tst_StatusItemController)
#include "tst_status_item_controller.moc"
