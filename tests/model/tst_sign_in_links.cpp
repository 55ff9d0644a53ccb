/*
 * Checks the helpers that read and build sign-in addresses, page answers and log text, mostly with
 * tables of input and expected output. A slot ending in _data fills the table, and its namesake
 * runs once per row, so rows do not depend on one another. Input that is turned down gives an
 * empty string, false or no value, while decoration hands the address back unchanged.
 */
#include "model/sign_in_links.h"
#include "service/return_address.h"

#include <QUrlQuery>
#include <QtTest>

// Columns are looked up by name and type at run time, so a renamed column has to be changed in
// both slots of a pair. Qt Test turns plain literals in a row into QString.
class tst_SignInLinks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decoration_data();
    void decoration();
    void handOff_data();
    void handOff();
    void stepUpGrant_data();
    void stepUpGrant();
    void pageStep_data();
    void pageStep();
    void endReason_data();
    void endReason();
    void redaction_data();
    void redaction();
    void themeScriptForDark();
    void returnAddress_data();
    void returnAddress();
};

// The two result columns differ in the return address: the embedded form replaces rt with the
// app's own address, while the system form keeps the one that came.
void tst_SignInLinks::decoration_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("embedded");
    QTest::addColumn<QString>("system");
    const QString mixed = QStringLiteral("https://idp.example/s?login=x&theme=old&rt=a&lang=fr&id=7");
    // For the embedded page, theme=old, rt=a and lang=fr are taken out, login=x and id=7 keep
    // their order, and the three new items go to the end. The system form leaves rt=a where it
    // was.
    QTest::newRow("reserved items replaced, order kept")
        << mixed
        << QStringLiteral("https://idp.example/s?login=x&id=7&rt=zk4vpn://embedded&theme=dark&lang=de")
        << QStringLiteral("https://idp.example/s?login=x&rt=a&id=7&theme=dark&lang=de");
    QTest::newRow("already decorated: replaced, not doubled")
        << QStringLiteral("https://idp.example/s?login=x&rt=zk4vpn://embedded&theme=dark&lang=de")
        << QStringLiteral("https://idp.example/s?login=x&rt=zk4vpn://embedded&theme=dark&lang=de")
        << QStringLiteral("https://idp.example/s?login=x&rt=zk4vpn://embedded&theme=dark&lang=de");
    // Without a login item even the theme stays as it is, and %2b keeps its lower-case letter, so
    // the address is not rebuilt at all.
    QTest::newRow("no login item: byte for byte") << QStringLiteral("https://idp.example/s?a=%2b&theme=x")
                                                  << QStringLiteral("https://idp.example/s?a=%2b&theme=x")
                                                  << QStringLiteral("https://idp.example/s?a=%2b&theme=x");
    // The open bracket starts an IPv6 host that never closes, so there is no valid address to add
    // items to.
    QTest::newRow("does not parse: unchanged")
        << QStringLiteral("http://[bad/?login=1") << QStringLiteral("http://[bad/?login=1")
        << QStringLiteral("http://[bad/?login=1");
    // Re-encoding from decoded values would turn %26 into a separator, %3D into "=" and "+" into a blank.
    QTest::newRow("retained items keep their encoding")
        << QStringLiteral("https://idp.example/s?login=a%26b&sig=x%3Dy+z&c=1%2B1#frag")
        << QStringLiteral("https://idp.example/s?login=a%26b&sig=x%3Dy+z&c=1%2B1&rt=zk4vpn://"
                          "embedded&theme=dark&lang=de#frag")
        << QStringLiteral("https://idp.example/s?login=a%26b&sig=x%3Dy+z&c=1%2B1&theme=dark&lang=de#frag");
    // The name alone decides. The item also stays without an equals sign in the result.
    QTest::newRow("login with no value still counts")
        << QStringLiteral("https://idp.example/?login")
        << QStringLiteral("https://idp.example/?login&rt=zk4vpn://embedded&theme=dark&lang=de")
        << QStringLiteral("https://idp.example/?login&theme=dark&lang=de");
    QTest::newRow("Login in capitals is not login")
        << QStringLiteral("https://idp.example/?Login=1") << QStringLiteral("https://idp.example/?Login=1")
        << QStringLiteral("https://idp.example/?Login=1");
}

void tst_SignInLinks::decoration() {
    QFETCH(QString, url);
    QTEST(decorateLoginURL(url, true, QStringLiteral("de")), "embedded");
    QTEST(decorateSystemLoginURL(url, true, QStringLiteral("de")), "system");
}

void tst_SignInLinks::handOff_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("isHandOff");
    QTest::addColumn<QString>("via");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("stepup");
    const QString uuid = QStringLiteral("0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D");
    // Schemes are compared without regard to case, but a token is not: changing "AbC" would make
    // it another token.
    QTest::newRow("app link in capitals keeps the token's case")
        << QStringLiteral("ZK4VPN://login?token=AbC") << true << "app-link"
        << "AbC" << QString();
    // The step-up value is not a UUID, so it is dropped while the token is still handed over.
    QTest::newRow("localhost with port and path, bad step-up")
        << QStringLiteral("http://localhost:8123/cb/x?token=t&stepup_tx=123") << true << "loopback"
        << "t" << QString();
    // The address alone makes it a hand-off. The token can be empty, so a caller has to check it
    // before use.
    QTest::newRow("[::1] without a query") << QStringLiteral("http://[::1]/") << true << "loopback"
                                           << "" << QString();
    QTest::newRow("127.0.0.1 with an upper-case grant")
        << (QStringLiteral("http://127.0.0.1:9/?token=t&stepup_tx=") + uuid) << true << "loopback"
        << "t" << uuid;
    QTest::newRow("first token counts")
        << QStringLiteral("zk4vpn://embedded?token=a&token=b") << true << "app-link"
        << "a" << QString();
    QTest::newRow("https to loopback is not a hand-off")
        << QStringLiteral("https://127.0.0.1/?token=t") << false << ""
        << "" << QString();
    QTest::newRow("a host that only begins like localhost")
        << QStringLiteral("http://localhost.evil.example/?token=t") << false << ""
        << "" << QString();
    // The text before the "@" is user info, so the real host is evil.example. A comparison of the
    // address's beginning would get this wrong.
    QTest::newRow("user info before a loopback-looking host")
        << QStringLiteral("http://127.0.0.1@evil.example/?token=t") << false << ""
        << "" << QString();
    // The whole host has to match, although this address also belongs to the loopback range.
    QTest::newRow("127.0.0.10 is another host") << QStringLiteral("http://127.0.0.10/?token=t") << false << ""
                                                << "" << QString();
    QTest::newRow("an ordinary page") << QStringLiteral("https://idp.example/login") << false << ""
                                      << "" << QString();
}

void tst_SignInLinks::handOff() {
    QFETCH(QString, url);
    QFETCH(bool, isHandOff);
    const std::optional<HandOff> handOff = parseHandOffURL(url);
    QCOMPARE(handOff.has_value(), isHandOff);
    // For rows that are no hand-off the test ends here, as reading an empty optional is undefined.
    if (!handOff) return;
    QTEST(handOff->via, "via");
    QTEST(handOff->token, "token");
    QFETCH(QString, stepup);
    // The empty text in the table stands for "no grant", because the column cannot hold an
    // optional.
    QCOMPARE(handOff->stepupTx, stepup.isEmpty() ? std::nullopt : std::optional(stepup));
}

// A grant is the bare 36-character UUID with hexadecimal digits in either case. Nothing is trimmed
// or unwrapped first, since the text is passed on as it stands.
void tst_SignInLinks::stepUpGrant_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("grant");
    QTest::newRow("lower case") << "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d" << true;
    QTest::newRow("upper case") << "0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D" << true;
    QTest::newRow("in braces") << "{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d}" << false;
    QTest::newRow("surrounding space") << " 0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d" << false;
    // In a regular expression "$" also matches just before a final line break, so a pattern with
    // that ending would let this row through.
    QTest::newRow("trailing line break") << "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d\n" << false;
    QTest::newRow("not hexadecimal") << "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5g" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_SignInLinks::stepUpGrant() {
    QFETCH(QString, text);
    QTEST(isStepUpGrant(text), "grant");
}

// The value comes as a QVariant, so it may be of another type or hold nothing. Such values and
// unknown words give an empty step instead of an error.
void tst_SignInLinks::pageStep_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("step");
    // Blanks and quotes are removed and capitals lowered, so this text counts the same as plain
    // approve.
    QTest::newRow("blanks, quotes, capitals") << QVariant(QStringLiteral("  \"Approve\"\n")) << "approve";
    QTest::newRow("step") << QVariant(QStringLiteral("step")) << "step";
    QTest::newRow("another word") << QVariant(QStringLiteral("password")) << "";
    QTest::newRow("a number") << QVariant(3) << "";
    QTest::newRow("none") << QVariant() << "";
}

void tst_SignInLinks::pageStep() {
    QFETCH(QVariant, value);
    QTEST(parsePageStep(value), "step");
}

// A missing item, an item without a value and an empty value all give an empty text, so a caller
// cannot tell them apart.
void tst_SignInLinks::endReason_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("end");
    QTest::newRow("denied") << "zk4vpn://login?end=denied"
                            << "denied";
    QTest::newRow("no equals sign") << "zk4vpn://login?end"
                                    << "";
    QTest::newRow("empty value") << "zk4vpn://login?end="
                                 << "";
    QTest::newRow("only a token") << "zk4vpn://login?token=t"
                                  << "";
}

void tst_SignInLinks::endReason() {
    QFETCH(QString, url);
    QTEST(loginEndReason(QUrl(url)), "end");
}

void tst_SignInLinks::redaction_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("redacted");
    QTest::newRow("both names, any case")
        << "https://i.example/?login=abc&x=1&Token=XYZ"
        << QStringLiteral("https://i.example/?login=\u2026&x=1&Token=\u2026");
    // The name is matched at its end, so longer names are hidden as well. This hides too much
    // rather than too little.
    QTest::newRow("a longer name ending in login") << "relogin=5" << QStringLiteral("relogin=\u2026");
    QTest::newRow("nothing to hide") << "https://i.example/?a=1"
                                     << "https://i.example/?a=1";
}

void tst_SignInLinks::redaction() {
    QFETCH(QString, text);
    QTEST(redactLoginSecrets(text), "redacted");
}

// Checks the generated script as text, without running it: its opening and closing, one colour for
// each appearance and the number of properties set.
void tst_SignInLinks::themeScriptForDark() {
    const QString script = themeScript(true);
    QVERIFY(script.startsWith(
        QStringLiteral("(function(){var m=document.querySelector('meta[name=\"zk4-theme\"]');")));
    QVERIFY(script.endsWith(QStringLiteral("r.style.colorScheme='dark';})();")));
    QVERIFY(script.contains(QStringLiteral("r.style.setProperty('--zk4-line','rgba(255,255,255,.2)');")));
    QVERIFY(themeScript(false).contains(QStringLiteral("r.style.setProperty('--zk4-bg','#ffffff');")));
    // Catches an entry that was added or lost, which the checks of single entries above would not
    // notice.
    QCOMPARE(script.count(QStringLiteral("setProperty")), 8);
}

// An accepted address needs plain http, a loopback host and a written port. The refused rows
// mostly break one of these at a time, so a failing row points to the rule that was lost.
void tst_SignInLinks::returnAddress_data() {
    QTest::addColumn<QString>("rt");
    QTest::addColumn<QString>("request");
    // Both old items go, so the receiver cannot find two tokens. The token "t+1" is added as
    // t%2B1.
    QTest::newRow("own query dropped") << "http://127.0.0.1:8080/cb?state=1&token=old"
                                       << "http://127.0.0.1:8080/cb?token=t%2B1";
    QTest::newRow("[::1] with port") << "http://[::1]:99/"
                                     << "http://[::1]:99/?token=t%2B1";
    QTest::newRow("localhost with port") << "http://localhost:5/x"
                                         << "http://localhost:5/x?token=t%2B1";
    // The default port is not assumed: without a number in the address there is no request.
    QTest::newRow("no port: refused") << "http://127.0.0.1/cb"
                                      << "";
    QTest::newRow("https: refused") << "https://127.0.0.1:8443/cb"
                                    << "";
    QTest::newRow("another host: refused") << "http://evil.example:80/cb"
                                           << "";
    QTest::newRow("prefix trick: refused") << "http://localhost.evil.example:80/cb"
                                           << "";
    QTest::newRow("empty: refused") << ""
                                    << "";
}

// No grant is given, so the expected requests end after the token.
void tst_SignInLinks::returnAddress() {
    QFETCH(QString, rt);
    QFETCH(QString, request);
    const std::optional<QUrl> url = ReturnAddress::requestURL(rt, QStringLiteral("t+1"), std::nullopt);
    // FullyEncoded keeps %2B visible in the text. An empty result stands for a refused address.
    QCOMPARE(url ? url->toString(QUrl::FullyEncoded) : QString(), request);
}

QTEST_GUILESS_MAIN(tst_SignInLinks)
#include "tst_sign_in_links.moc"
