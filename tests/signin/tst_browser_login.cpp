/*
 * Runs a table of addresses through a sign-in that asks for the system surface, then checks the
 * recorded opener and the log. An empty refusal selects the branch that expects one opened
 * address; any other text selects the branch that expects one new log line and nothing opened. Log
 * counts are relative to one taken before the rig exists, so earlier lines do not matter.
 */
#include "doubles/test_home.h"
#include "sign_in_rig.h"

#include <QApplication>

// The browser road on the model over the service double: what the service names as its sign-in page
// reaches the desktop's opener only when it is a web page.
class tst_BrowserLogin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void onlySignInPagesReachTheDesktop_data();
    void onlySignInPagesReachTheDesktop();
};

void tst_BrowserLogin::onlySignInPagesReachTheDesktop_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("refusal"); // empty: opened
    QTest::newRow("https") << "https://idp.example/login?login=1"
                           << "";
    QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8080/login?login=1"
                                       << "";
    QTest::newRow("http to 127.0.0.2") << "http://127.0.0.2/login?login=1"
                                       << "";
    QTest::newRow("http to [::1]") << "http://[::1]:8080/login?login=1"
                                   << "";
    // QUrl lowercases the host, so this row is why the opened address is compared without regard
    // to case.
    QTest::newRow("http to localhost") << "http://LocalHost/login?login=1"
                                       << "";
    QTest::newRow("file") << "file:///etc/passwd"
                          << "(scheme 'file') file:///etc/passwd";
    // A local host name excuses plain http only, not another scheme.
    QTest::newRow("file on localhost") << "file://localhost/etc/passwd"
                                       << "(scheme 'file') file://localhost/etc/passwd";
    QTest::newRow("javascript") << "javascript:alert(1)"
                                << "(scheme 'javascript') javascript:alert(1)";
    QTest::newRow("smb") << "smb://host/share/x.desktop"
                         << "(scheme 'smb') smb://host/share/x.desktop";
    QTest::newRow("mailto") << "mailto:help@example.com"
                            << "(scheme 'mailto') mailto:help@example.com";
    QTest::newRow("plain http to another host") << "http://idp.example/login?login=1"
                                                << "(plain http to idp.example) http://idp.example/login";
    // The host merely begins with "localhost", so a prefix match would wrongly let it through. The
    // expected text can stop at the reason because the log is searched for a substring.
    QTest::newRow("plain http to a look-alike") << "http://localhost.evil.example/login?login=1"
                                                << "(plain http to localhost.evil.example)";
    // With a single slash the URL parses to a path and an empty host, so an https scheme alone is
    // not enough.
    QTest::newRow("https without a host") << "https:/login?login=1"
                                          << "(no host)";
}

void tst_BrowserLogin::onlySignInPagesReachTheDesktop() {
    QFETCH(QString, url);
    QFETCH(QString, refusal);
    const QString line =
        QStringLiteral("[web] sign-in not opened: the address is not a sign-in page ") + refusal;
    const qsizetype before = uiLogText().count(line);
    SignInRig rig;
    const QJsonObject signIn{{QStringLiteral("login_url"), url},
                             {QStringLiteral("login_surface"), QStringLiteral("system")}};
    QVERIFY(rig.signingIn(signIn));
    if (refusal.isEmpty()) {
        QTRY_COMPARE(rig.opened.size(), 1);
        QVERIFY(rig.opened.first().toString().startsWith(url.section(QLatin1Char('?'), 0, 0),
                                                         Qt::CaseInsensitive));
        QCOMPARE(rig.browserLogin.url().isEmpty(), false);
        return;
    }
    // There is no waiting here: the refusal must be logged by the time signingIn() returns.
    QCOMPARE(uiLogText().count(line), before + 1);
    // Another status with the same address is not logged again, and nothing is ever opened.
    QJsonObject again = snapshot(QStringLiteral("authenticating"), 2);
    for (auto it = signIn.begin(); it != signIn.end(); ++it)
        again.insert(it.key(), it.value());
    QVERIFY(rig.pushState(again));
    // Gives a late opening or log line time to appear; otherwise the checks for their absence
    // could pass too early.
    QTest::qWait(50);
    QCOMPARE(rig.opened, QList<QUrl>());
    QCOMPARE(rig.browser.asked, 0);
    QCOMPARE(uiLogText().count(line), before + 1);
}

ZK4_SIGN_IN_TEST_MAIN(tst_BrowserLogin)
#include "tst_browser_login.moc"
