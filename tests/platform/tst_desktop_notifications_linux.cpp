/*
 * Runs LinuxDesktopNotifications against a FakeNotificationServer, each on its own connection to a
 * private bus. A post becomes a Notify call, and the number the server returns is kept under the
 * notification's identifier, where serverID() shows it. From there a withdraw leads to
 * CloseNotification, a click comes back as responseReceived, and a close by the server drops the
 * entry. The fake lives in the test's thread, so it serves calls only while the event loop runs,
 * which is why the tests wait with postAndWait() or the QTRY macros.
 */
#include "platform/desktop_notifications_linux.h"

#include "doubles/test_home.h"
#include "fake_notification_server.h"
#include "private_bus.h"

namespace {

// The card flag goes into the user info, which a click has to hand back unchanged;
// clickIsAResponseWithItsUserInfo tells its two notifications apart by it.
DesktopNotification note(const QString &identifier, const QString &title, bool card = false,
                         const QString &body = QStringLiteral("body")) {
    return {identifier, title, body, {{QStringLiteral("card"), card}}};
}

} // namespace

class tst_DesktopNotificationsLinux : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void postsAClickableNotificationWithoutSound();
    void repostReplaces();
    void withdrawClosesAndForgets();
    void withdrawWhilePostingClosesOnArrival();
    void closedByServerIsForgotten();
    void clickIsAResponseWithItsUserInfo();
    void onlyTheServerIsBelieved();
    void bodyEscapedOnlyForMarkup_data();
    void bodyEscapedOnlyForMarkup();
    void newServerStartsAfresh();
    void noServer();
    void noBus();

private:
    // Posts and waits for the outcome; the error text, empty on success.
    QString postAndWait(LinuxDesktopNotifications &backend, const DesktopNotification &notification);

    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<FakeNotificationServer> m_server;
    // Server and client have separate connections, so they have different unique names on the bus
    // and their messages pass through the daemon as between two processes. Both handles are
    // unconnected until init() assigns them.
    QDBusConnection m_serverBus{QString()};
    QDBusConnection m_clientBus{QString()};
    // Keeps connection names unique per test and data row, since connectToBus() returns the old
    // connection for a name already in use.
    int m_round = 0;
};

void tst_DesktopNotificationsLinux::initTestCase() {
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY2(m_bus->isUp(), "dbus-daemon did not start");
}

// Leaves each test with a published server that has seen nothing and numbers from 1. A test that
// needs no server, or another one, calls cleanup() itself first.
void tst_DesktopNotificationsLinux::init() {
    ++m_round;
    m_serverBus = m_bus->connect(QStringLiteral("server-%1").arg(m_round));
    m_clientBus = m_bus->connect(QStringLiteral("client-%1").arg(m_round));
    QVERIFY(m_serverBus.isConnected() && m_clientBus.isConnected());
    m_server = std::make_unique<FakeNotificationServer>();
    QVERIFY(m_server->publish(m_serverBus));
}

// Also called in the middle of newServerStartsAfresh and noServer, so it can run twice for one
// test. The second run finds the name and path already gone from m_serverBus and deletes whatever
// server m_server then holds. Giving up the name is what lets the next init() publish, as the
// connection stays open.
void tst_DesktopNotificationsLinux::cleanup() {
    m_serverBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    m_serverBus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    m_server.reset();
}

QString tst_DesktopNotificationsLinux::postAndWait(LinuxDesktopNotifications &backend,
                                                   const DesktopNotification &notification) {
    // An optional, because success is reported as an empty error: without it, "no callback yet"
    // and "posted" would look the same.
    std::optional<QString> outcome;
    backend.post(notification, [&outcome](const QString &error) { outcome = error; });
    // Spins the event loop, which both delivers the Notify call to the fake and brings its reply
    // back to the backend.
    if (!QTest::qWaitFor([&outcome] { return outcome.has_value(); }, 5000))
        return QStringLiteral("no answer");
    return *outcome;
}

void tst_DesktopNotificationsLinux::postsAClickableNotificationWithoutSound() {
    LinuxDesktopNotifications backend(m_clientBus, QStringLiteral("Test App"), QStringLiteral("zk4vpn"),
                                      QStringLiteral("zk4vpn"));
    QCOMPARE(postAndWait(backend, note(QStringLiteral("n-1"), QStringLiteral("Connected to Acme"))),
             QString());
    QCOMPARE(m_server->received.size(), 1);
    const FakeNotificationServer::Received &got = m_server->received.first();
    QCOMPARE(got.appName, QStringLiteral("Test App"));
    QCOMPARE(got.appIcon, QStringLiteral("zk4vpn"));
    QCOMPARE(got.summary, QStringLiteral("Connected to Acme"));
    QCOMPARE(got.body, QStringLiteral("body"));
    // In the protocol 0 asks for a new notification instead of replacing one.
    QCOMPARE(got.replacesID, 0u);
    // The action list alternates key and label, hence the even size below. The key "default" is
    // the one a click on the notification's body invokes, and the one click() sends.
    QCOMPARE(got.actions.value(0), QStringLiteral("default"));
    QCOMPARE(got.actions.size() % 2, 0);
    QCOMPARE(got.hints.value(QStringLiteral("suppress-sound")).toBool(), true);
    QCOMPARE(got.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("zk4vpn"));
    // The number kept by the backend must be the one the server returned, since later closes and
    // clicks refer to it.
    QCOMPARE(backend.serverID(QStringLiteral("n-1")), std::optional<uint>(got.id));
    QVERIFY(backend.available());
}

void tst_DesktopNotificationsLinux::repostReplaces() {
    // Made without application name, icon or desktop entry, which the checks on the third
    // notification below rely on.
    LinuxDesktopNotifications backend(m_clientBus);
    QCOMPARE(postAndWait(backend, note(QStringLiteral("card-7"), QStringLiteral("first"), true)), QString());
    QCOMPARE(postAndWait(backend, note(QStringLiteral("card-7"), QStringLiteral("second"), true)), QString());
    QCOMPARE(postAndWait(backend, note(QStringLiteral("other"), QStringLiteral("third"))), QString());
    QCOMPARE(m_server->received.size(), 3);
    // The fake numbers the first post 1. The second passes 1 as replacesID and keeps that number,
    // and the third passes 0 and gets 2, so three calls leave two notifications shown.
    QCOMPARE(m_server->received[1].replacesID, m_server->received[0].id);
    QCOMPARE(m_server->received[2].replacesID, 0u);
    QVERIFY(!m_server->received[2].hints.contains(QStringLiteral("desktop-entry")));
    QCOMPARE(m_server->received[2].appIcon, QString());
    QCOMPARE(m_server->shown.size(), 2);
}

void tst_DesktopNotificationsLinux::withdrawClosesAndForgets() {
    LinuxDesktopNotifications backend(m_clientBus);
    QCOMPARE(postAndWait(backend, note(QStringLiteral("card-1"), QStringLiteral("t"), true)), QString());
    const uint id = m_server->received.first().id;
    backend.withdraw(QStringLiteral("card-1"));
    // The close request crosses the bus, so it is waited for. The fake records it and removes the
    // notification in the same call, so shown can be checked straight after.
    QTRY_COMPARE(m_server->closeRequests, QList<uint>{id});
    QVERIFY(m_server->shown.isEmpty());
    QCOMPARE(backend.serverID(QStringLiteral("card-1")), std::nullopt);
    // Unknown and already withdrawn identifiers send nothing.
    backend.withdraw(QStringLiteral("card-1"));
    backend.withdraw(QStringLiteral("card-2"));
    // Serves as a fence: calls on one connection arrive in order, so a CloseNotification sent by
    // either withdraw above would have been recorded before this post was answered.
    QCOMPARE(postAndWait(backend, note(QStringLiteral("x"), QStringLiteral("t"))), QString());
    QCOMPARE(m_server->closeRequests.size(), 1);
}

void tst_DesktopNotificationsLinux::withdrawWhilePostingClosesOnArrival() {
    LinuxDesktopNotifications backend(m_clientBus);
    std::optional<QString> outcome;
    backend.post(note(QStringLiteral("card-9"), QStringLiteral("t"), true),
                 [&outcome](const QString &error) { outcome = error; });
    // Called before the event loop has run, so the server has not assigned a number yet and there
    // is nothing to close. The backend has to remember the withdrawal and send the close when the
    // Notify reply brings the number.
    backend.withdraw(QStringLiteral("card-9"));
    // The withdrawn post still reports its outcome to the callback.
    QTRY_VERIFY(outcome.has_value());
    QTRY_COMPARE(m_server->closeRequests.size(), 1);
    QCOMPARE(m_server->closeRequests.first(), m_server->received.first().id);
    QVERIFY(m_server->shown.isEmpty());
    QCOMPARE(backend.serverID(QStringLiteral("card-9")), std::nullopt);
}

void tst_DesktopNotificationsLinux::closedByServerIsForgotten() {
    LinuxDesktopNotifications backend(m_clientBus);
    QCOMPARE(postAndWait(backend, note(QStringLiteral("card-3"), QStringLiteral("t"), true)), QString());
    // Closed from the server's side, with no request from the backend; only the NotificationClosed
    // signal can tell it.
    m_server->dismiss(m_server->received.first().id);
    QTRY_COMPARE(backend.serverID(QStringLiteral("card-3")), std::nullopt);
    // The server may hand the number out again; withdrawing the old card must not close the new one.
    backend.withdraw(QStringLiteral("card-3"));
    // The same fence as in withdrawClosesAndForgets: once this post is answered, a close request
    // from the withdraw above would be in the list.
    QCOMPARE(postAndWait(backend, note(QStringLiteral("x"), QStringLiteral("t"))), QString());
    QVERIFY(m_server->closeRequests.isEmpty());
}

void tst_DesktopNotificationsLinux::clickIsAResponseWithItsUserInfo() {
    LinuxDesktopNotifications backend(m_clientBus);
    QSignalSpy responses(&backend, &DesktopNotifications::responseReceived);
    QCOMPARE(postAndWait(backend, note(QStringLiteral("card-5"), QStringLiteral("card"), true)), QString());
    QCOMPARE(postAndWait(backend, note(QStringLiteral("uuid"), QStringLiteral("state"), false)), QString());
    // The later notification is clicked first, so the response has to be found by its number and
    // not by the order of posting.
    m_server->click(m_server->received[1].id);
    QTRY_COMPARE(responses.size(), 1);
    // Taking the entry out empties the spy, so the next wait for size 1 is about the next click
    // alone.
    auto response = responses.takeFirst().first().value<DesktopNotificationResponse>();
    QCOMPARE(response.identifier, QStringLiteral("uuid"));
    QCOMPARE(response.userInfo.value(QStringLiteral("card")), QVariant(false));
    m_server->click(m_server->received[0].id);
    QTRY_COMPARE(responses.size(), 1);
    response = responses.takeFirst().first().value<DesktopNotificationResponse>();
    QCOMPARE(response.identifier, QStringLiteral("card-5"));
    QCOMPARE(response.userInfo.value(QStringLiteral("card")), QVariant(true));
    // Another action than the click on the notification itself is none of ours. The server's signals
    // come in the order it sent them: once the click after it has come, the other action has been seen.
    Q_EMIT m_server->ActionInvoked(m_server->received[0].id, QStringLiteral("dismiss"));
    m_server->click(m_server->received[1].id);
    QTRY_COMPARE(responses.size(), 1);
    // The "dismiss" action was sent for card-5, before the click on uuid. A response to it would
    // therefore stand first with the other identifier.
    QCOMPARE(responses.first().first().value<DesktopNotificationResponse>().identifier,
             QStringLiteral("uuid"));
}

void tst_DesktopNotificationsLinux::onlyTheServerIsBelieved() {
    LinuxDesktopNotifications backend(m_clientBus);
    QSignalSpy responses(&backend, &DesktopNotifications::responseReceived);
    QCOMPARE(postAndWait(backend, note(QStringLiteral("card-5"), QStringLiteral("card"), true)), QString());
    const uint id = m_server->received.first().id;

    // Any client on the bus can send the protocol's signals from the same path; none of them counts.
    QDBusConnection rogue = m_bus->connect(QStringLiteral("rogue-%1").arg(m_round));
    QDBusMessage click = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                    QStringLiteral("org.freedesktop.Notifications"),
                                                    QStringLiteral("ActionInvoked"));
    // Carries the same arguments as the fake's click(), with the number of a notification that is
    // really shown.
    click << id << QStringLiteral("default");
    QVERIFY(rogue.send(click));
    QDBusMessage closed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("NotificationClosed"));
    closed << id << 2u;
    QVERIFY(rogue.send(closed));
    // Aimed at our connection directly, past the bus's match on the sender.
    QDBusMessage aimed = QDBusMessage::createTargetedSignal(
        m_clientBus.baseService(), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    aimed << id << QStringLiteral("default");
    QVERIFY(rogue.send(aimed));
    // A call from the same connection is answered once the messages sent before it were taken in;
    // their handlers were queued for this thread by then and run before the events after them.
    const QDBusMessage ping =
        QDBusMessage::createMethodCall(m_clientBus.baseService(), QStringLiteral("/"),
                                       QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    QCOMPARE(rogue.call(ping).type(), QDBusMessage::ReplyMessage);
    // The ping was a blocking call, so handlers queued for this thread have not run yet; they must
    // run before the zero below means anything.
    QCoreApplication::processEvents();
    QCOMPARE(responses.size(), 0);
    // The forged NotificationClosed would have removed this entry had it been believed.
    QCOMPARE(backend.serverID(QStringLiteral("card-5")), std::optional<uint>(id));

    // The same signal from the real server does get through, so the silence above is not just a
    // missing subscription.
    m_server->click(id);
    QTRY_COMPARE(responses.size(), 1);
}

void tst_DesktopNotificationsLinux::bodyEscapedOnlyForMarkup_data() {
    QTest::addColumn<bool>("markup");
    QTest::addColumn<QString>("expected");
    // The ampersand is escaped as well as the brackets: "A&B" becomes "A&amp;B", so a server that
    // parses markup shows the text exactly as it was given.
    QTest::newRow("markup server gets escaped text") << true << QStringLiteral("&lt;b&gt;A&amp;B&lt;/b&gt;");
    QTest::newRow("plain server gets the text") << false << QStringLiteral("<b>A&B</b>");
}

void tst_DesktopNotificationsLinux::bodyEscapedOnlyForMarkup() {
    QFETCH(bool, markup);
    QFETCH(QString, expected);
    // Added before the backend exists, so it finds the final list whenever it asks for the
    // capabilities. The fake's default list has no body-markup, which makes the other row the
    // plain server.
    if (markup) m_server->capabilities.append(QStringLiteral("body-markup"));
    LinuxDesktopNotifications backend(m_clientBus);
    QCOMPARE(postAndWait(backend, note(QStringLiteral("n"), QStringLiteral("<i>title</i>"), false,
                                       QStringLiteral("<b>A&B</b>"))),
             QString());
    QCOMPARE(m_server->received.first().body, expected);
    // The title goes out unescaped in both rows; only the body depends on the capability.
    QCOMPARE(m_server->received.first().summary, QStringLiteral("<i>title</i>"));
}

void tst_DesktopNotificationsLinux::newServerStartsAfresh() {
    LinuxDesktopNotifications backend(m_clientBus);
    QCOMPARE(postAndWait(backend, note(QStringLiteral("card-1"), QStringLiteral("t"), true)), QString());

    // The desktop restarts its notification server: the old numbers mean nothing to the new one.
    cleanup();
    // A further connection, so the service name gets an owner with another unique name, as after a
    // real restart.
    QDBusConnection next = m_bus->connect(QStringLiteral("server-next-%1").arg(m_round));
    m_server = std::make_unique<FakeNotificationServer>();
    QVERIFY(m_server->publish(next));
    // The backend learns of the new owner through the event loop. Posting before that could still
    // send the old number as replacesID.
    QTRY_COMPARE(backend.serverID(QStringLiteral("card-1")), std::nullopt);
    QCOMPARE(postAndWait(backend, note(QStringLiteral("card-1"), QStringLiteral("t"), true)), QString());
    // The new server counts from 1 again, the number the old card had, so a leftover entry could
    // point at a notification that is not its own.
    QCOMPARE(m_server->received.first().replacesID, 0u);
    QSignalSpy responses(&backend, &DesktopNotifications::responseReceived);
    // Shows that the backend now accepts signals from the new owner of the name.
    m_server->click(m_server->received.first().id);
    QVERIFY(responses.wait(5000));
    // cleanup() only unregisters on m_serverBus. Without this the name would stay with this
    // connection, and publish() in the next init() would fail.
    next.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    next.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
}

void tst_DesktopNotificationsLinux::noServer() {
    // Takes down the server that init() published; the client's connection to the bus stays up.
    cleanup();
    LinuxDesktopNotifications backend(m_clientBus);
    std::optional<std::pair<bool, QString>> answer;
    backend.requestAuthorization([&answer](bool granted, const QString &error) {
        answer = {granted, error};
    });
    // With a bus but no server the answer is waited for, unlike in noBus, where it is there when
    // the call returns.
    QTRY_VERIFY(answer.has_value());
    QCOMPARE(answer->first, false);
    QVERIFY(!answer->second.isEmpty());
    QVERIFY(!backend.available());
    QVERIFY(!postAndWait(backend, note(QStringLiteral("n"), QStringLiteral("t"))).isEmpty());
    // Nothing was ever shown under this identifier, and there is no server to tell.
    backend.withdraw(QStringLiteral("n"));
}

void tst_DesktopNotificationsLinux::noBus() {
    // Refers to a connection name that was never opened, so the handle is unconnected although the
    // test's private bus is running.
    LinuxDesktopNotifications backend(QDBusConnection(QStringLiteral("never-connected")));
    QVERIFY(!backend.available());
    std::optional<bool> granted;
    backend.requestAuthorization([&granted](bool g, const QString &) { granted = g; });
    // Checked without running the event loop: with no connection the refusal has to come before
    // requestAuthorization() returns.
    QCOMPARE(granted, std::optional<bool>(false));
    QVERIFY(!postAndWait(backend, note(QStringLiteral("n"), QStringLiteral("t"))).isEmpty());
}

ZK4_TEST_GUILESS_MAIN(tst_DesktopNotificationsLinux)
#include "tst_desktop_notifications_linux.moc"
