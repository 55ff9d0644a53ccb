/*
 * Runs LinuxColorScheme against a FakeSettingsPortal on a private bus, and FixedColorScheme
 * without a bus. One dbus-daemon serves the whole run, while init() makes a new portal object per
 * test that reaches the bus only through publishPortal(); a test that skips that call runs with no
 * portal. Portal answers and signals arrive through the event loop, so the tests first poll for
 * the value or signal they expect and then check prefersDark() and the number of changed signals.
 */
#include "platform/color_scheme_linux.h"

#include "doubles/test_home.h"
#include "platform/fake_settings_portal.h"
#include "platform/private_bus.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

} // namespace

class tst_ColorSchemeLinux : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void firstAnswer_data();
    void firstAnswer();
    void noPortalUsesFallback_data();
    void noPortalUsesFallback();
    void followsSettingChanged();
    void fallbackChangeIsSignalledOnlyWhenItMatters();
    void fixedSchemeSignalsFlips();

private:
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<FakeSettingsPortal> m_portal;
    // Starts as an unconnected handle so cleanup() can test it before any test has published. It
    // keeps the last published connection, so isConnected() says that some test has published, not
    // that the current one did.
    QDBusConnection m_service{QString()};
    // Goes into the connection names: connectToBus() hands back the existing connection when a
    // name is already in use, so a repeated name would share state between tests or data rows.
    int m_round = 0;

    bool publishPortal(uint scheme, bool hasReadOne = true);
};

void tst_ColorSchemeLinux::initTestCase() {
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY2(m_bus->isUp(), "dbus-daemon did not start");
}

void tst_ColorSchemeLinux::init() {
    ++m_round;
    m_portal = std::make_unique<FakeSettingsPortal>();
}

// Gives the service name back, because the connection itself stays open until PrivateBus is
// destroyed and registerService() fails in the next test while another connection owns the name.
void tst_ColorSchemeLinux::cleanup() {
    if (m_service.isConnected()) {
        m_service.unregisterObject(kPortalPath);
        m_service.unregisterService(kPortalService);
    }
    m_portal.reset();
}

// Sets the fake's fields before publishing, so even the first question from a client sees them.
// Returns false when the object or the name could not be registered.
bool tst_ColorSchemeLinux::publishPortal(uint scheme, bool hasReadOne) {
    m_portal->scheme = scheme;
    m_portal->hasReadOne = hasReadOne;
    m_service = m_bus->connect(QStringLiteral("portal-%1").arg(m_round));
    return m_portal->publish(m_service);
}

void tst_ColorSchemeLinux::firstAnswer_data() {
    QTest::addColumn<uint>("scheme");
    QTest::addColumn<bool>("hasReadOne");
    QTest::addColumn<bool>("fallbackDark");
    QTest::addColumn<bool>("dark");

    QTest::newRow("dark wins over a light palette") << 1u << true << false << true;
    QTest::newRow("light wins over a dark palette") << 2u << true << true << false;
    QTest::newRow("no preference asks the palette (dark)") << 0u << true << true << true;
    QTest::newRow("no preference asks the palette (light)") << 0u << true << false << false;
    // With hasReadOne false the fake answers ReadOne with UnknownMethod, so the value 1 can only
    // come through Read, wrapped in two variants.
    QTest::newRow("older portal answers through Read") << 1u << false << false << true;
}

void tst_ColorSchemeLinux::firstAnswer() {
    QFETCH(uint, scheme);
    QFETCH(bool, hasReadOne);
    QFETCH(bool, fallbackDark);
    QFETCH(bool, dark);
    QVERIFY(publishPortal(scheme, hasReadOne));

    LinuxColorScheme colors(m_bus->connect(QStringLiteral("client-%1").arg(m_round)),
                            [fallbackDark] { return fallbackDark; });
    // No event has been processed since the constructor, so the fallback still decides. In the row
    // "light wins over a dark palette" this reads true here and false once the portal's 2 is in.
    QCOMPARE(colors.prefersDark(), fallbackDark);
    // Waits on the portal's value and not on prefersDark(), which does not change in rows such as
    // "no preference", where portal and palette agree.
    QTRY_COMPARE(colors.portalValue(), std::optional<int>(int(scheme)));
    QCOMPARE(colors.prefersDark(), dark);
}

void tst_ColorSchemeLinux::noPortalUsesFallback_data() {
    QTest::addColumn<bool>("hasFallback");
    QTest::addColumn<bool>("fallbackDark");
    QTest::newRow("dark palette") << true << true;
    QTest::newRow("light palette") << true << false;
    // Here fallbackDark is only the expected result: the std::function stays empty and is passed
    // that way.
    QTest::newRow("no fallback means light") << false << false;
}

void tst_ColorSchemeLinux::noPortalUsesFallback() {
    QFETCH(bool, hasFallback);
    QFETCH(bool, fallbackDark);
    std::function<bool()> fallback;
    if (hasFallback) fallback = [fallbackDark] { return fallbackDark; };
    // Kept in a variable because the ping below has to travel on the same connection as the
    // backend's question.
    const QDBusConnection client = m_bus->connect(QStringLiteral("client-%1").arg(m_round));
    LinuxColorScheme colors(client, fallback);
    QSignalSpy changed(&colors, &ColorScheme::changed);
    // Replies on one connection come in order: once this round trip is back, so is the failed question.
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    QCOMPARE(QDBusConnection(client).call(ping).type(), QDBusMessage::ReplyMessage);
    // The blocking call() does not run this thread's event loop, so the handler of the failed
    // question may still be queued.
    QCoreApplication::processEvents();
    // An empty optional means no portal answered, as distinct from 0, which is a portal answering
    // "no preference".
    QCOMPARE(colors.portalValue(), std::nullopt);
    QCOMPARE(colors.prefersDark(), fallbackDark);
    QCOMPARE(changed.count(), 0);
}

void tst_ColorSchemeLinux::followsSettingChanged() {
    QVERIFY(publishPortal(2));
    LinuxColorScheme colors(m_bus->connect(QStringLiteral("client-%1").arg(m_round)), [] { return false; });
    QTRY_COMPARE(colors.portalValue(), std::optional<int>(2));
    QSignalSpy changed(&colors, &ColorScheme::changed);

    // Emitted directly because flip() can only send the matching pair. This one has a foreign
    // namespace, the next a foreign key, and only the third names both the appearance namespace
    // and color-scheme.
    Q_EMIT m_portal->SettingChanged(QStringLiteral("org.gnome.desktop.interface"), kColorScheme,
                                    QDBusVariant(QVariant::fromValue(1u)));
    Q_EMIT m_portal->SettingChanged(kAppearance, QStringLiteral("accent-color"),
                                    QDBusVariant(QVariant::fromValue(1u)));
    Q_EMIT m_portal->SettingChanged(kAppearance, kColorScheme, QDBusVariant(QVariant::fromValue(1u)));
    QTRY_COMPARE(changed.count(), 1);
    QVERIFY(colors.prefersDark());

    // Back to "no preference" with a light palette: light again, one more signal.
    Q_EMIT m_portal->SettingChanged(kAppearance, kColorScheme, QDBusVariant(QVariant::fromValue(0u)));
    QTRY_COMPARE(changed.count(), 2);
    QVERIFY(!colors.prefersDark());
    // Light to light (explicit) is no change.
    Q_EMIT m_portal->SettingChanged(kAppearance, kColorScheme, QDBusVariant(QVariant::fromValue(2u)));
    // No changed signal is expected, so the stored value is what shows that the message has
    // arrived; only then does the count of 2 mean something.
    QTRY_COMPARE(colors.portalValue(), std::optional<int>(2));
    QCOMPARE(changed.count(), 2);
}

void tst_ColorSchemeLinux::fallbackChangeIsSignalledOnlyWhenItMatters() {
    QVERIFY(publishPortal(0));
    // Captured by reference, so the test can change the palette under the running object and then
    // announce it with fallbackChanged().
    bool paletteDark = false;
    LinuxColorScheme colors(m_bus->connect(QStringLiteral("client-%1").arg(m_round)),
                            [&paletteDark] { return paletteDark; });
    QTRY_COMPARE(colors.portalValue(), std::optional<int>(0));
    QSignalSpy changed(&colors, &ColorScheme::changed);
    paletteDark = true;
    colors.fallbackChanged();
    // Checked without waiting: the signal is emitted inside fallbackChanged(), with no bus
    // involved.
    QCOMPARE(changed.count(), 1);
    QVERIFY(colors.prefersDark());

    // Once the portal says dark explicitly, the palette no longer matters.
    Q_EMIT m_portal->SettingChanged(kAppearance, kColorScheme, QDBusVariant(QVariant::fromValue(1u)));
    // The portal goes from 0 to 1 while the palette is dark, so the result stays dark and the
    // count stays at 1.
    QTRY_COMPARE(colors.portalValue(), std::optional<int>(1));
    paletteDark = false;
    colors.fallbackChanged();
    QCOMPARE(changed.count(), 1);
    QVERIFY(colors.prefersDark());
}

void tst_ColorSchemeLinux::fixedSchemeSignalsFlips() {
    FixedColorScheme colors(false);
    QSignalSpy changed(&colors, &ColorScheme::changed);
    // Setting the value it already has must stay silent; only the flip to true below counts.
    colors.setDark(false);
    QCOMPARE(changed.count(), 0);
    colors.setDark(true);
    QCOMPARE(changed.count(), 1);
    QVERIFY(colors.prefersDark());
}

ZK4_TEST_GUILESS_MAIN(tst_ColorSchemeLinux)
#include "tst_color_scheme_linux.moc"
