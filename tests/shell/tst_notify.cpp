/*
 * Drives Notify from connection states, sign-in prompts and approval cards to the text that
 * reaches a fake notification server on a private D-Bus daemon. A test puts a status snapshot into
 * the model, calls a toast method, then reads what the server received, the UI log or Notify's own
 * state. The pure choice of string keys is checked apart from the bus, as a table of state
 * changes. The bus daemon and the strings last for the whole run, while server, model, backend and
 * Notify are built anew around each test or data row. Posting is asynchronous, so checks wait for
 * a result, and a later message on the same connection proves that earlier calls sent nothing.
 */
#include "shell/notify.h"

#include "approvals/card_entry.h"
#include "doubles/test_home.h"
#include "model/model_rig.h"
#include "platform/desktop_notifications_linux.h"
#include "platform/fake_notification_server.h"
#include "platform/private_bus.h"
#include "support/ui_settings.h"

#include <QJsonArray>

namespace {

// cleanup() gives up this name and path after each round, so the next round's server can be
// published on the same daemon.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Texts with their keys in them, so a check names the key and the placeholder it was given.
QJsonObject testStrings() {
    // The values shorten their keys, so "sub.full Acme" shows both that state.sub.connected_full
    // was chosen and that {org} was filled in. A placeholder that survives into a notification
    // shows a lookup made without arguments, which deniedBodyAndOrgFallback() relies on for
    // posture.generic_deny.
    return {
        {QStringLiteral("label.your_org"), QStringLiteral("your org")},
        {QStringLiteral("toast.connected"), QStringLiteral("connected {org}")},
        {QStringLiteral("toast.disconnected"), QStringLiteral("disconnected {org}")},
        {QStringLiteral("toast.trusted"), QStringLiteral("trusted {org}")},
        {QStringLiteral("toast.denied"), QStringLiteral("denied {org}")},
        {QStringLiteral("toast.autoconnect_signin"), QStringLiteral("sign in {org}")},
        {QStringLiteral("state.sub.connected"), QStringLiteral("sub.connected {org}")},
        {QStringLiteral("state.sub.connected_full"), QStringLiteral("sub.full {org}")},
        {QStringLiteral("state.sub.connected_fullx"), QStringLiteral("sub.fullx {org}")},
        {QStringLiteral("state.sub.reconnecting"), QStringLiteral("sub.reconnecting {org}")},
        {QStringLiteral("state.sub.trusted_network"), QStringLiteral("sub.trusted {org}")},
        {QStringLiteral("posture.generic_deny"), QStringLiteral("generic deny {org}")},
        {QStringLiteral("svc.SVC-AUTOCONNECT-NEEDS-USER"), QStringLiteral("needs user {org}")},
        {QStringLiteral("card.login.question_web"), QStringLiteral("web question")},
        {QStringLiteral("card.notify.title"), QStringLiteral("card title")},
        {QStringLiteral("card.notify.body"), QStringLiteral("card body {org}")},
    };
}

// Builds the status that stateToast() draws its organisation and tunnel mode from. An empty mode
// is still written as an empty string, while an empty org leaves the branding object out
// altogether.
QJsonObject connectedSnapshot(qint64 seq, const QString &mode, const QString &org = QStringLiteral("Acme")) {
    QJsonObject s = snapshot(QStringLiteral("connected"), seq);
    s.insert(QStringLiteral("tunnel"), QJsonObject{{QStringLiteral("mode"), mode}});
    if (!org.isEmpty()) s.insert(QStringLiteral("branding"), QJsonObject{{QStringLiteral("org_name"), org}});
    return s;
}

// Sets just the fields that decide a card's text: "via" picks the title and the context's org
// fills the body. With via "web" the title is "web question"; with an empty via it is "card
// title".
CardEntry loginCard(const QString &id, const QString &via, const QString &org) {
    return CardEntry(CardRecord{{QStringLiteral("card_id"), id},
                                {QStringLiteral("type"), QStringLiteral("login")},
                                {QStringLiteral("challenge"), QJsonObject{{QStringLiteral("via"), via}}},
                                {QStringLiteral("context"), QJsonObject{{QStringLiteral("org"), org}}}},
                     QStringLiteral("approval"));
}

// Switches the "notifications" UI setting for one test and puts it back.
class ScopedNotifications {
public:
    // The old value is saved in the initializer list, before the body overwrites the shared
    // setting. Because the destructor restores it, a QVERIFY that fails and returns early can't
    // leave notifications switched for the tests that follow. Copying is deleted since a second
    // object would restore the setting a second time, at another moment.
    explicit ScopedNotifications(bool on)
        : m_was(UiSettings::shared().notifications) {
        UiSettings::shared().notifications = on;
    }
    ~ScopedNotifications() { UiSettings::shared().notifications = m_was; }
    ScopedNotifications(const ScopedNotifications &) = delete;
    ScopedNotifications &operator=(const ScopedNotifications &) = delete;

private:
    bool m_was;
};

} // namespace

// Qt Test calls initTestCase() once, and init() and cleanup() around each test function and each
// row of a _data table. No wasUp value or received post therefore carries over from one row to the
// next.
class tst_Notify : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void toastKeys_data();
    void toastKeys();
    void connectedBodyFollowsTunnelMode_data();
    void connectedBodyFollowsTunnelMode();
    void startUpConnectedThenDrop();
    void deniedBodyAndOrgFallback();
    void sameOrEmptyOldStatePostsNothing();
    void autoConnectToast();
    void cardToastPostedUnderItsIdAndWithdrawn();
    void switchedOffPostsNothingButWithdraws();
    void clickReachesTheResponse();
    void isCardResponse_data();
    void isCardResponse();
    void refusedPostIsLogged();
    void noServerSkipsAndLogs();

private:
    // Runs the event loop until enough posts have arrived, or gives up after 5 seconds. It is
    // satisfied by more posts than asked for, so a test that needs an exact number also compares
    // received.size().
    [[nodiscard]] bool waitForPosts(int count) {
        return QTest::qWaitFor([this, count] { return m_server->received.size() >= count; }, 5000);
    }
    // Has to come before the toast call, because the texts take org, tunnel mode and posture
    // decision from the model. Applying a status posts nothing by itself; the tests call the toast
    // methods directly.
    void setStatus(const QJsonObject &snapshot) { m_rig->model.applyStatus(snapshot); }

    // Members are destroyed in reverse order, so Notify goes before the backend and model it was
    // given by reference, and the bus daemon outlives its users. The strings directory is a member
    // because it is deleted with its QTemporaryDir and has to last for the whole run.
    QTemporaryDir m_strings;
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<FakeNotificationServer> m_server;
    std::unique_ptr<ModelRig> m_rig;
    std::unique_ptr<LinuxDesktopNotifications> m_backend;
    std::unique_ptr<Notify> m_notify;
    // QDBusConnection has no default constructor; an empty name gives an unconnected placeholder
    // until init() assigns a real connection.
    QDBusConnection m_serverBus{QString()};
    // Numbers the connection names. Qt keeps D-Bus connections by name, so a fresh number keeps
    // one round from picking up the connection of an earlier one.
    int m_round = 0;
};

void tst_Notify::initTestCase() {
    // The strings are in place before init() builds the first Notify.
    installTestStrings(m_strings, testStrings());
    m_bus = std::make_unique<PrivateBus>();
    // A failure here makes Qt Test skip the test functions, so none of them runs without a bus.
    QVERIFY2(m_bus->isUp(), "dbus-daemon did not start");
}

void tst_Notify::init() {
    ++m_round;
    m_serverBus = m_bus->connect(QStringLiteral("server-%1").arg(m_round));
    m_server = std::make_unique<FakeNotificationServer>();
    // The server owns its name on the bus before the backend connects, so the backend finds a
    // server from the start. noServerSkipsAndLogs() covers the opposite case.
    QVERIFY(m_server->publish(m_serverBus));
    m_rig = std::make_unique<ModelRig>();
    m_backend =
        std::make_unique<LinuxDesktopNotifications>(m_bus->connect(QStringLiteral("client-%1").arg(m_round)));
    m_notify = std::make_unique<Notify>(m_rig->model, *m_backend);
}

void tst_Notify::cleanup() {
    // Teardown runs against the order of init(): Notify first, as it uses both backend and model.
    // The name and object path are taken off the bus before the server object behind them is
    // deleted. After noServerSkipsAndLogs() the name is already gone, and the second unregister
    // merely returns false.
    m_notify.reset();
    m_backend.reset();
    m_rig.reset();
    m_serverBus.unregisterService(kService);
    m_serverBus.unregisterObject(kPath);
    m_server.reset();
}

// Each row is one state change: old state, new state, whether the tunnel counted as up, posture
// decision, then the expected keys and the new wasUp value. Title and body hold string keys, not
// texts, except for the body "deny", a marker that leads to the posture text. An empty body beside
// a title means a toast without body text.
void tst_Notify::toastKeys_data() {
    QTest::addColumn<QString>("oldState");
    QTest::addColumn<QString>("newState");
    QTest::addColumn<bool>("wasUp");
    QTest::addColumn<QString>("decision");
    QTest::addColumn<QString>("title"); // empty: no notification
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("wasUpAfter");

    const QString none = QStringLiteral("none");
    const QString deny = QStringLiteral("deny");
    QTest::newRow("connecting -> connected") << "connecting"
                                             << "connected" << false << none << "toast.connected"
                                             << "state.sub.connected" << true;
    QTest::newRow("authenticating -> connected") << "authenticating"
                                                 << "connected" << false << none << "toast.connected"
                                                 << "state.sub.connected" << true;
    QTest::newRow("reconnecting -> connected") << "reconnecting"
                                               << "connected" << true << none << "toast.connected"
                                               << "state.sub.connected" << true;
    // Only connecting, authenticating and reconnecting lead to a "connected" toast in this table.
    // Coming from disconnected or posture_checking is silent, yet still sets wasUp, so that a
    // later drop is announced.
    QTest::newRow("start-up already connected: silent, but up") << "disconnected"
                                                                << "connected" << false << none << ""
                                                                << "" << true;
    QTest::newRow("posture_checking -> connected is silent") << "posture_checking"
                                                             << "connected" << false << none << ""
                                                             << "" << true;
    // Leaving connected, disconnecting or reconnecting for a trusted network posts even with wasUp
    // false. From disconnected the toast depends on wasUp, as the two rows further down show. In
    // all of these wasUp ends up false.
    QTest::newRow("connected -> trusted") << "connected"
                                          << "trusted_network" << false << none << "toast.trusted"
                                          << "state.sub.trusted_network" << false;
    QTest::newRow("disconnecting -> trusted") << "disconnecting"
                                              << "trusted_network" << false << none << "toast.trusted"
                                              << "state.sub.trusted_network" << false;
    QTest::newRow("reconnecting -> trusted") << "reconnecting"
                                             << "trusted_network" << false << none << "toast.trusted"
                                             << "state.sub.trusted_network" << false;
    QTest::newRow("disconnected -> trusted, still up") << "disconnected"
                                                       << "trusted_network" << true << none << "toast.trusted"
                                                       << "state.sub.trusted_network" << false;
    QTest::newRow("disconnected -> trusted, never up") << "disconnected"
                                                       << "trusted_network" << false << none << ""
                                                       << "" << false;
    // A lost connection is announced once. Here connected -> reconnecting posts
    // "toast.disconnected" and leaves wasUp true; if the retry then fails, reconnecting ->
    // disconnected in a row below posts nothing and just clears wasUp.
    QTest::newRow("connected -> reconnecting") << "connected"
                                               << "reconnecting" << true << none << "toast.disconnected"
                                               << "state.sub.reconnecting" << true;
    QTest::newRow("connecting -> reconnecting keeps wasUp") << "connecting"
                                                            << "reconnecting" << true << none << ""
                                                            << "" << true;
    QTest::newRow("reconnecting -> disconnected is silent") << "reconnecting"
                                                            << "disconnected" << true << none << ""
                                                            << "" << false;
    QTest::newRow("connected -> disconnected") << "connected"
                                               << "disconnected" << true << none << "toast.disconnected"
                                               << "" << false;
    QTest::newRow("connecting -> disconnected, never up") << "connecting"
                                                          << "disconnected" << false << none << ""
                                                          << "" << false;
    // A denial replaces the plain "disconnected" toast. It needs either wasUp or posture_checking
    // as the old state: denied while connecting with wasUp false stays silent. Unlike a plain
    // drop, a denial after reconnecting does post, because it tells the user something the earlier
    // toast did not.
    QTest::newRow("denied after being up") << "connected"
                                           << "disconnected" << true << deny << "toast.denied"
                                           << "deny" << false;
    QTest::newRow("denied at the posture check, never up")
        << "posture_checking"
        << "disconnected" << false << deny << "toast.denied"
        << "deny" << false;
    QTest::newRow("denied while connecting, never up") << "connecting"
                                                       << "disconnected" << false << deny << ""
                                                       << "" << false;
    QTest::newRow("denied after reconnecting, was up") << "reconnecting"
                                                       << "disconnected" << true << deny << "toast.denied"
                                                       << "deny" << false;
    QTest::newRow("other state keeps wasUp") << "connected"
                                             << "disconnecting" << true << none << ""
                                             << "" << true;
    QTest::newRow("blocked keeps wasUp off") << "disconnected"
                                             << "blocked" << false << none << ""
                                             << "" << false;
}

void tst_Notify::toastKeys() {
    QFETCH(QString, oldState);
    QFETCH(QString, newState);
    QFETCH(bool, wasUp);
    QFETCH(QString, decision);
    QFETCH(QString, title);
    QFETCH(QString, body);
    QFETCH(bool, wasUpAfter);
    // The wasUp argument is both input and output: the call changes the local variable, which is
    // compared with the expected value at the end. A row that expects no toast still checks that
    // change.
    const std::optional<Notify::ToastKeys> keys = Notify::toastKeys(oldState, newState, wasUp, decision);
    QCOMPARE(keys.has_value(), !title.isEmpty());
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    if (keys) QCOMPARE(*keys, (Notify::ToastKeys{title, body}));
    QCOMPARE(wasUp, wasUpAfter);
}

// Both spellings, "full-except" and "full_exclude", must give the same text. Split and an empty
// mode share the plain connected text, which is also the body key that toastKeys() returns; the
// tunnel mode refines it afterwards.
void tst_Notify::connectedBodyFollowsTunnelMode_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("body");
    QTest::newRow("full") << "full"
                          << "sub.full Acme";
    QTest::newRow("full-except") << "full-except"
                                 << "sub.fullx Acme";
    QTest::newRow("full_exclude") << "full_exclude"
                                  << "sub.fullx Acme";
    QTest::newRow("split") << "split"
                           << "sub.connected Acme";
    QTest::newRow("no mode") << ""
                             << "sub.connected Acme";
}

void tst_Notify::connectedBodyFollowsTunnelMode() {
    QFETCH(QString, mode);
    QFETCH(QString, body);
    setStatus(connectedSnapshot(1, mode));
    m_notify->stateToast(QStringLiteral("connecting"), QStringLiteral("connected"));
    QVERIFY(waitForPosts(1));
    QCOMPARE(m_server->received.first().summary, QStringLiteral("connected Acme"));
    QCOMPARE(m_server->received.first().body, body);
    // Polled, since a post recorded by the server does not prove that the client has written its
    // log line yet.
    QTRY_VERIFY(uiLogText().contains(QStringLiteral("[notify] toast: connected Acme")));
}

void tst_Notify::startUpConnectedThenDrop() {
    setStatus(connectedSnapshot(1, QStringLiteral("split")));
    // Silent, but it marks the tunnel as up. The flag survives the step through disconnecting, and
    // only then does disconnected post, so three state changes give a single toast.
    m_notify->stateToast(QStringLiteral("disconnected"), QStringLiteral("connected"));
    QVERIFY(m_notify->wasUp());
    m_notify->stateToast(QStringLiteral("connected"), QStringLiteral("disconnecting"));
    m_notify->stateToast(QStringLiteral("disconnecting"), QStringLiteral("disconnected"));
    QVERIFY(waitForPosts(1));
    // A post made after them arrives after anything they posted (one bus connection, in order).
    m_notify->autoConnectToast();
    QVERIFY(waitForPosts(2));
    // waitForPosts() would also accept three, so the exact count is what proves that the first two
    // changes were silent.
    QCOMPARE(m_server->received.size(), 2);
    QCOMPARE(m_server->received.first().summary, QStringLiteral("disconnected Acme"));
    QCOMPARE(m_server->received.first().body, QString());
    QVERIFY(!m_notify->wasUp());
}

void tst_Notify::deniedBodyAndOrgFallback() {
    QJsonObject denied = snapshot(QStringLiteral("disconnected"), 1);
    denied.insert(QStringLiteral("posture"),
                  QJsonObject{{QStringLiteral("decision"), QStringLiteral("deny")}});
    setStatus(denied); // no branding: the organisation is "your org"
    // wasUp is still false here; the toast appears because the old state is posture_checking and
    // the model's decision is "deny".
    m_notify->stateToast(QStringLiteral("posture_checking"), QStringLiteral("disconnected"));
    QVERIFY(waitForPosts(1));
    QCOMPARE(m_server->received.first().summary, QStringLiteral("denied your org"));
    // The posture text is looked up without placeholders.
    QCOMPARE(m_server->received.first().body, QStringLiteral("generic deny {org}"));
}

void tst_Notify::sameOrEmptyOldStatePostsNothing() {
    setStatus(connectedSnapshot(1, QStringLiteral("full")));
    // An empty old state is ignored completely, not treated as disconnected: disconnected ->
    // connected would also be silent but would set wasUp, which the check below requires to stay
    // false.
    m_notify->stateToast(QString(), QStringLiteral("connected"));
    m_notify->stateToast(QStringLiteral("connected"), QStringLiteral("connected"));
    QVERIFY(!m_notify->wasUp());
    // A post that follows arrives alone: it would have come after theirs (one bus connection, in order).
    m_notify->autoConnectToast();
    QVERIFY(waitForPosts(1));
    QCOMPARE(m_server->received.size(), 1);
    QCOMPARE(m_server->received.first().summary, QStringLiteral("sign in Acme"));
}

void tst_Notify::autoConnectToast() {
    setStatus(connectedSnapshot(1, QStringLiteral("full")));
    m_notify->autoConnectToast();
    QVERIFY(waitForPosts(1));
    QCOMPARE(m_server->received.first().summary, QStringLiteral("sign in Acme"));
    QCOMPARE(m_server->received.first().body, QStringLiteral("needs user Acme"));
}

void tst_Notify::cardToastPostedUnderItsIdAndWithdrawn() {
    setStatus(connectedSnapshot(1, QStringLiteral("full"), QStringLiteral("Acme")));
    // The card names another organisation than the model's "Acme", so "card body Initech" shows
    // that the card's own org is used.
    m_notify->cardToast(loginCard(QStringLiteral("c-1"), QStringLiteral("web"), QStringLiteral("Initech")));
    m_notify->cardToast(loginCard(QStringLiteral("c-2"), QString(), QString()));
    QVERIFY(waitForPosts(2));
    QCOMPARE(m_server->received[0].summary, QStringLiteral("web question"));
    QCOMPARE(m_server->received[0].body, QStringLiteral("card body Initech"));
    QCOMPARE(m_server->received[1].summary, QStringLiteral("card title"));
    // The server's number for a notification is known only once its reply is back, which can be
    // later than the moment the server records the post. Withdrawing needs that number, so the
    // test waits for it under the backend's id, "card-" plus the card id.
    QTRY_VERIFY(m_backend->serverID(QStringLiteral("card-c-1")).has_value());
    QTRY_VERIFY(m_backend->serverID(QStringLiteral("card-c-2")).has_value());

    // Copied before the withdrawal, because the backend forgets the number when the card is
    // withdrawn.
    const uint first = *m_backend->serverID(QStringLiteral("card-c-1"));
    m_notify->withdrawCard(QStringLiteral("c-1"));
    QTRY_COMPARE(m_server->closeRequests, QList<uint>{first});
    // Two cards were shown and one was closed, so c-2 must still be on screen.
    QCOMPARE(m_server->shown.size(), 1);
    QCOMPARE(m_backend->serverID(QStringLiteral("card-c-1")), std::nullopt);
}

void tst_Notify::switchedOffPostsNothingButWithdraws() {
    setStatus(connectedSnapshot(1, QStringLiteral("full")));
    // Posted before the setting is switched off, so that there is something to withdraw
    // afterwards.
    m_notify->cardToast(loginCard(QStringLiteral("c-9"), QString(), QString()));
    QVERIFY(waitForPosts(1));
    QTRY_VERIFY(m_backend->serverID(QStringLiteral("card-c-9")).has_value());

    const ScopedNotifications off(false);
    // The setting suppresses the post, not the bookkeeping: wasUp goes true here and false again
    // on the drop below. Otherwise switching notifications back on would leave Notify with an
    // outdated idea of the tunnel.
    m_notify->stateToast(QStringLiteral("connecting"), QStringLiteral("connected"));
    QVERIFY(m_notify->wasUp());
    m_notify->autoConnectToast();
    m_notify->cardToast(loginCard(QStringLiteral("c-10"), QString(), QString()));
    m_notify->stateToast(QStringLiteral("connected"), QStringLiteral("disconnected"));
    QVERIFY(!m_notify->wasUp());
    m_notify->withdrawCard(QStringLiteral("c-9"));
    // The close went out after the posts that did not happen, on the same bus connection.
    QTRY_COMPARE(m_server->closeRequests.size(), 1);
    // The single post is c-9 from before the switch; the two state toasts, the sign-in toast and
    // c-10 left no trace.
    QCOMPARE(m_server->received.size(), 1);
}

void tst_Notify::clickReachesTheResponse() {
    // The spy has to be connected before the first click, as a signal emitted earlier would be
    // lost.
    QSignalSpy responses(m_notify.get(), &Notify::responseReceived);
    setStatus(connectedSnapshot(1, QStringLiteral("full")));
    m_notify->cardToast(loginCard(QStringLiteral("c-3"), QString(), QString()));
    m_notify->stateToast(QStringLiteral("connecting"), QStringLiteral("connected"));
    QVERIFY(waitForPosts(2));
    QTRY_VERIFY(m_backend->serverID(QStringLiteral("card-c-3")).has_value());
    m_server->click(*m_backend->serverID(QStringLiteral("card-c-3")));
    QTRY_COMPARE(responses.size(), 1);
    // takeFirst() also empties the spy, so the next wait for size 1 can only be met by the second
    // click.
    QVERIFY(Notify::isCardResponse(responses.takeFirst().first().value<DesktopNotificationResponse>()));
    // A click does not drop the card's number; withdrawCard() can still find it.
    QTRY_COMPARE(m_backend->serverID(QStringLiteral("card-c-3")).has_value(), true);
    // Posts arrive in call order, so entry 1 is the state toast. Its response comes through the
    // same signal but must not count as a card's.
    m_server->click(m_server->received[1].id);
    QTRY_COMPARE(responses.size(), 1);
    QVERIFY(!Notify::isCardResponse(responses.takeFirst().first().value<DesktopNotificationResponse>()));
}

void tst_Notify::isCardResponse_data() {
    QTest::addColumn<QVariantMap>("userInfo");
    QTest::addColumn<bool>("card");
    // The flag must be a real bool. QVariant would convert both the text "true" and the number 1
    // to true, so an implementation that just called toBool() would fail the last two rows.
    QTest::newRow("card true") << QVariantMap{{QStringLiteral("card"), true}} << true;
    QTest::newRow("card false") << QVariantMap{{QStringLiteral("card"), false}} << false;
    QTest::newRow("missing") << QVariantMap{} << false;
    QTest::newRow("text true") << QVariantMap{{QStringLiteral("card"), QStringLiteral("true")}} << false;
    QTest::newRow("number 1") << QVariantMap{{QStringLiteral("card"), 1}} << false;
}

void tst_Notify::isCardResponse() {
    QFETCH(QVariantMap, userInfo);
    // The id is "card-x" in all rows, including those that expect false, so the answer must come
    // from userInfo and not from the id's prefix.
    QTEST(Notify::isCardResponse({QStringLiteral("card-x"), userInfo}), "card");
}

void tst_Notify::refusedPostIsLogged() {
    // The server's error text contains a line break. The log must show it as a backslash and an n,
    // which keeps one failure on one log line.
    m_server->refuseWith = QStringLiteral("quota\nforged line");
    m_notify->autoConnectToast();
    QVERIFY(waitForPosts(0));
    QTRY_VERIFY(uiLogText().contains(QStringLiteral("[notify] toast failed: quota\\nforged line")));
}

void tst_Notify::noServerSkipsAndLogs() {
    m_notify->requestAuthorization();
    QTRY_VERIFY(m_notify->granted());
    // The line break right after "true" matters: a granted request adds no reason, while the
    // refusal further down is logged with one.
    QVERIFY(uiLogText().contains(QStringLiteral("[notify] authorization true\n")));

    // Notify goes before the backend it refers to. Only the bus name is dropped, not m_server, so
    // the fake can still be asked at the end whether anything reached it.
    m_notify.reset();
    m_backend.reset();
    m_serverBus.unregisterService(kService);
    // A new connection name is needed because "client-" with this round's number was already used
    // by init().
    m_backend =
        std::make_unique<LinuxDesktopNotifications>(m_bus->connect(QStringLiteral("lonely-%1").arg(m_round)));
    m_notify = std::make_unique<Notify>(m_rig->model, *m_backend);

    m_notify->requestAuthorization();
    QTRY_VERIFY(uiLogText().contains(QStringLiteral("[notify] authorization false no notification server")));
    QVERIFY(!m_notify->granted());
    QVERIFY(!m_notify->canNotify());
    setStatus(connectedSnapshot(1, QStringLiteral("full")));
    m_notify->stateToast(QStringLiteral("connecting"), QStringLiteral("connected"));
    // Checked without waiting: the skip is logged within stateToast() itself, since no bus reply
    // is involved.
    QVERIFY(uiLogText().contains(QStringLiteral("[notify] toast skipped (no bundle): connected Acme")));
    // Withdrawing a card that was not posted has to pass without a server too.
    m_notify->withdrawCard(QStringLiteral("c-1"));
    QVERIFY(m_server->received.isEmpty());
}

// The moc output has to be included below, because the Q_OBJECT class is defined in this source
// file and not in a header.
ZK4_TEST_GUILESS_MAIN(tst_Notify)
#include "tst_notify.moc"
