/*
 * Checks XdgAutostart with real files in temporary folders: the text entryFor() builds from a
 * program path, the contents isEnabled() accepts, and a round of enabling and disabling. QtTest
 * runs execLine() and enabled() once for each row of their _data methods. The later tests take the
 * text of entryFor() as given, so the form of its Exec line is pinned down by execLine() alone.
 */
#include "app/login_item.h"
#include "doubles/test_files.h"
#include "doubles/test_home.h"

// The XDG autostart entry: the Exec line of any program path, and what counts as enabled.
class tst_LoginItem : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void execLine_data();
    void execLine();
    void enabled_data();
    void enabled();
    void enableThenDisable();
};

void tst_LoginItem::execLine_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("exec"); // empty: no entry can be written

    QTest::newRow("plain") << "/usr/bin/zk4vpn" << QByteArray(R"(Exec="/usr/bin/zk4vpn")");
    QTest::newRow("blank") << "/opt/zk4 vpn/bin/zk4vpn" << QByteArray(R"(Exec="/opt/zk4 vpn/bin/zk4vpn")");
    QTest::newRow("percent is doubled") << "/opt/100%/zk4vpn" << QByteArray(R"(Exec="/opt/100%%/zk4vpn")");
    // Two layers of escaping meet here: quoting the Exec argument puts one backslash before the
    // dollar, and the desktop file's string rules double that backslash. The file therefore holds
    // two.
    QTest::newRow("dollar is no variable")
        << "/opt/$HOME/zk4vpn" << QByteArray(R"(Exec="/opt/\\$HOME/zk4vpn")");
    QTest::newRow("quote and backtick")
        << "/opt/a\"b`c/zk4vpn" << QByteArray(R"(Exec="/opt/a\\"b\\`c/zk4vpn")");
    // The path has one backslash, since this is an ordinary literal; quoting makes it two and the
    // string rules four, as the raw literal shows.
    QTest::newRow("backslash twice escaped")
        << "/opt/a\\b/zk4vpn" << QByteArray(R"(Exec="/opt/a\\\\b/zk4vpn")");
    // Written as it stands, the line break would end the Exec line and start a second one with
    // another command.
    QTest::newRow("line break cannot be written") << "/opt/a\nExec=evil/zk4vpn" << QByteArray();
}

void tst_LoginItem::execLine() {
    QFETCH(QString, path);
    QFETCH(QByteArray, exec);
    const QByteArray entry = XdgAutostart::entryFor(path);
    if (exec.isEmpty()) {
        QVERIFY(entry.isEmpty());
        QTemporaryDir dir;
        XdgAutostart item(dir.path(), path);
        // enable() returns a value on failure and nullopt on success; a refused path must also
        // leave no file behind.
        QVERIFY(item.enable().has_value());
        QVERIFY(!QFile::exists(item.entryPath()));
        return;
    }
    QVERIFY(entry.startsWith("[Desktop Entry]\n"));
    QCOMPARE(entry.count("\nExec="), 1);
    // The line breaks on both sides make this a match of the whole line.
    QVERIFY2(entry.contains("\n" + exec + "\n"), entry.constData());
}

void tst_LoginItem::enabled_data() {
    QTest::addColumn<QByteArray>("contents"); // empty: no file
    QTest::addColumn<bool>("enabled");

    const QByteArray ours = XdgAutostart::entryFor(QStringLiteral("/usr/bin/zk4vpn"));
    QTest::newRow("no file") << QByteArray() << false;
    QTest::newRow("ours") << ours << true;
    QTest::newRow("hidden by the desktop") << ours + "Hidden=true\n" << false;
    // replace() edits in place, so it works on a copy. It needs the exact key text in the entry:
    // without it nothing changes and the row fails.
    QTest::newRow("switched off in GNOME")
        << QByteArray(ours).replace("X-GNOME-Autostart-enabled=true", "X-GNOME-Autostart-enabled=false")
        << false;
    QTest::newRow("Hidden in another group does not count") << ours + "[Desktop Action other]\nHidden=true\n"
                                                            << true;
    QTest::newRow("Hidden=false") << ours + "Hidden = false\n" << true;
}

void tst_LoginItem::enabled() {
    QFETCH(QByteArray, contents);
    QTemporaryDir dir;
    XdgAutostart item(dir.path(), QStringLiteral("/usr/bin/zk4vpn"));
    if (!contents.isEmpty()) writeFile(item.entryPath(), contents);
    QTEST(item.isEnabled(), "enabled");
}

void tst_LoginItem::enableThenDisable() {
    QTemporaryDir dir;
    // Neither folder exists yet in the fresh temporary one, so enable() has to create both.
    XdgAutostart item(dir.filePath(QStringLiteral("config/autostart")), QStringLiteral("/usr/bin/zk4vpn"));
    QCOMPARE(item.entryPath(), dir.filePath(QStringLiteral("config/autostart/zk4vpn.desktop")));
    QCOMPARE(item.enable(), std::nullopt);
    QVERIFY(item.isEnabled());
    QCOMPARE(readAll(item.entryPath()), XdgAutostart::entryFor(QStringLiteral("/usr/bin/zk4vpn")));
    QCOMPARE(item.disable(), std::nullopt);
    QVERIFY(!QFile::exists(item.entryPath()));
    // Disabling with the entry already gone counts as success.
    QCOMPARE(item.disable(), std::nullopt);
    QCOMPARE(XdgAutostart::defaultFolder(),
             qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart"));
}

ZK4_TEST_GUILESS_MAIN(tst_LoginItem)
#include "tst_login_item.moc"
