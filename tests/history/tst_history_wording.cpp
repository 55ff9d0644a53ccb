/*
 * Checks the wording of the history: time spans, durations, labels, error sentences, check
 * findings, server names and peak rates. Apart from initTestCase, each test is a pair: a _data
 * slot fills a table of inputs and expected results, and the slot of the same name runs once per
 * row and passes the row to the code under test. initTestCase runs before them and writes small
 * English and German text files to a temporary directory, on which the localized expectations
 * rest. The UI language is global state, so rows in another language switch it through
 * ScopedLanguage and leave English behind for the next row.
 */
#include "doubles/test_home.h"
#include "history/history_parser.h"
#include "history/history_wording.h"
#include "history/internet_date_time.h"
#include "support/localization.h"

#include <QJsonDocument>

#include <limits>

using OptDate = std::optional<QDateTime>;
using OptObject = std::optional<QJsonObject>;
using OptString = std::optional<QString>;
// Table cells are stored through Qt's metatype system, so the column types that Qt does not know
// by itself are declared here. QFETCH has to name the same type as addColumn did for that column.
Q_DECLARE_METATYPE(OptDate)
Q_DECLARE_METATYPE(OptObject)
Q_DECLARE_METATYPE(OptString)
Q_DECLARE_METATYPE(ServerInfo)
Q_DECLARE_METATYPE(TrafficSamples)
Q_DECLARE_METATYPE(PeakRates)

namespace {

// Text that does not parse yields an empty object, not an error. A typo in a row's JSON therefore
// shows up as a wrong expected text further down.
QJsonObject json(const char *text) {
    return QJsonDocument::fromJson(text).object();
}

// The text must be one that parseInternetDateTime can read, since value() is taken without asking
// first.
QDateTime at(const char *iso) {
    return parseInternetDateTime(QString::fromLatin1(iso)).value();
}

// Texts of our own, so the rules are tested rather than the shipped wording.
const char *const kEnglish = R"({
    "chart.now": "now",
    "dur.short_s": "{s} s", "dur.short_m": "{m} min", "dur.short_hm": "{h} h {m} min",
    "proto.ssl_short": "SSL VPN",
    "hist.by_fingerprint": "By fingerprint", "hist.by_passcode": "By passcode", "hist.by_either": "By identity", "hist.not_asked": "Not asked",
    "err.generic": "Error {code}",
    "bio.method.touch_id": "fingerprint",
    "svc.SVC-DOT": "The service stopped at {org} ({code}).",
    "svc.SVC-PLAIN": "Confirm with {method}",
    "svc.ZK4-E-POSTURE-DENY": "{org} refused this device.",
    "finding.cert_missing": "No certificate", "finding.cert_other": "Another certificate",
    "finding.cert_expired": "Expired on {date}",
    "finding.file_missing": "Missing {path}", "finding.file_changed": "Changed {path}",
    "finding.reg_missing": "No value {key}", "finding.reg_value": "Wrong value {key}",
    "finding.firewall": "The firewall is off", "finding.other": "Some check failed",
    "check.firewall": "Firewall", "check.other": "Other check",
    "fixhint.firewall": "Turn the firewall on",
    "det.full": "Full", "det.fullx": "Full with exceptions", "det.split": "Split",
    "det.egress_org": "organisation", "det.egress_off": "blocked", "det.egress_own": "your network"
})";
// Only two keys, because the German rows need no more than "jetzt" from here. Month names such as
// "Mai" are not among these texts.
const char *const kGerman = R"({"chart.now": "jetzt", "err.generic": "Fehler {code}"})";

// Switches the UI language for one row and back to English after it.
class ScopedLanguage {
public:
    // Changes the language for the whole process, so two of these objects must not overlap.
    explicit ScopedLanguage(const QString &code) { setLanguage(code); }
    // Goes back to English, not to whatever was set before. As a destructor it also runs when a
    // failed check returns early from the slot, so one failing row does not spoil the next.
    ~ScopedLanguage() { setLanguage(QStringLiteral("en")); }
    // A copy would run the destructor a second time and bring English back too early.
    ScopedLanguage(const ScopedLanguage &) = delete;
    ScopedLanguage &operator=(const ScopedLanguage &) = delete;
};

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. It
// pairs a slot with its table by name, so renaming one without its _data partner leaves the test
// without rows.
class tst_HistoryWording : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void recordSpanText_data();
    void recordSpanText();
    void shortDuration_data();
    void shortDuration();
    void protocolLabel_data();
    void protocolLabel();
    void consentLabel_data();
    void consentLabel();
    void historyErrorText_data();
    void historyErrorText();
    void longDateText_data();
    void longDateText();
    void findingTexts_data();
    void findingTexts();
    void detailString_data();
    void detailString();
    void serverInfo_data();
    void serverInfo();
    void nameWithHost_data();
    void nameWithHost();
    void tunnelModeLabel_data();
    void tunnelModeLabel();
    void tunnelModeInView_data();
    void tunnelModeInView();
    void egressText_data();
    void egressText();
    void peakRates_data();
    void peakRates();

private:
    // A member, not a local of initTestCase, because the directory is deleted together with this
    // object and the text files have to outlast all rows.
    QTemporaryDir m_resources;
};

void tst_HistoryWording::initTestCase() {
    // QFile creates a file but not its parent directory, so the directory must exist before the
    // loop opens anything in it.
    QDir(m_resources.path()).mkpath(QStringLiteral("Resources"));
    // Texts are written for en and de only. The Japanese, Spanish and Russian rows further down
    // therefore expect nothing but dates and clocks.
    for (const auto &[code, text] : {std::pair{"en", kEnglish}, std::pair{"de", kGerman}}) {
        // For "en" this gives Resources/en.json under the temporary directory. The file object is
        // local to the loop body, so it is flushed and closed before the language is set below.
        QFile file(m_resources.path() + QStringLiteral("/Resources/%1.json").arg(QLatin1String(code)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // The root comes before the language, so the texts are already in place when English is
    // chosen.
    setResourcesRoot(m_resources.path());
    setLanguage(QStringLiteral("en"));
    // Shows that texts really come from the files just written. If this fails, Qt Test skips the
    // other slots, which would only report the same cause many times over.
    QCOMPARE(localized(QStringLiteral("chart.now")), QStringLiteral("now"));
}

void tst_HistoryWording::recordSpanText_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<OptDate>("end");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("expected");
    // Local time is Berlin's (UTC+2 in May).
    const QDateTime nine = at("2024-05-01T07:00:00Z");
    // 07:00 and 08:30 UTC are 09:00 and 10:30 local. Both fall on May 1, so the date is written
    // once and the end is a bare clock.
    QTest::newRow("same day gives the end's clock")
        << "en" << nine << OptDate(at("2024-05-01T08:30:00Z")) << false << "May 1, 2024, 09:00 \u2013 10:30";
    QTest::newRow("German pattern") << "de" << nine << OptDate(at("2024-05-01T08:30:00Z")) << false
                                    << "1. Mai 2024, 09:00 \u2013 10:30";
    // 05:00 UTC is 07:00 local. An hour below ten is needed here, since 09:00 and 10:30 could not
    // show that both clocks drop the zero.
    const QDateTime seven = at("2024-05-01T05:00:00Z");
    QTest::newRow("Japanese clocks without a leading zero, both alike")
        << "ja" << seven << OptDate(at("2024-05-01T06:30:00Z")) << false << "2024年5月1日 7:00 – 8:30";
    QTest::newRow("Spanish clocks without a leading zero, both alike")
        << "es" << seven << OptDate(at("2024-05-01T06:30:00Z")) << false << "1 may 2024, 7:00 – 8:30";
    // 21:30 UTC is 23:30 on May 1 and 22:30 UTC is 00:30 on May 2. The end gets its day and month
    // but not the year.
    QTest::newRow("over local midnight the end carries its day")
        << "en" << at("2024-05-01T21:30:00Z") << OptDate(at("2024-05-01T22:30:00Z")) << false
        << "May 1, 2024, 23:30 \u2013 May 2, 00:30";
    // Both instants lie on May 1 in UTC, but locally they are 23:00 on May 1 and 01:00 on May 2.
    // Comparing UTC dates would lose the "2. Mai".
    QTest::newRow("same UTC day, yet the local day differs")
        << "de" << at("2024-05-01T21:00:00Z") << OptDate(at("2024-05-01T23:00:00Z")) << false
        << "1. Mai 2024, 23:00 \u2013 2. Mai, 01:00";
    // An end is given as well, and running still wins: the text says "now", not 10:30.
    QTest::newRow("running ends now")
        << "en" << nine << OptDate(at("2024-05-01T08:30:00Z")) << true << "May 1, 2024, 09:00 \u2013 now";
    QTest::newRow("running in German")
        << "de" << nine << OptDate() << true << "1. Mai 2024, 09:00 \u2013 jetzt";
    // With neither an end nor a running session the text stops after the start, without a dash.
    QTest::newRow("no end, not running") << "en" << nine << OptDate() << false << "May 1, 2024, 09:00";
}

void tst_HistoryWording::recordSpanText() {
    QFETCH(QString, language);
    QFETCH(QDateTime, start);
    QFETCH(OptDate, end);
    QFETCH(bool, running);
    // The object needs a name. An unnamed temporary would be destroyed at the end of this
    // statement and the call below would run in English.
    const ScopedLanguage scoped(language);
    // The leading colons reach the free function. Without them the name would mean this slot,
    // which takes no arguments. The other slots that share a name with their function do the same.
    QTEST(::recordSpanText(start, end, running), "expected");
}

// The rows sit on both sides of the unit changes at 60 and 3600 seconds. Rests are cut off, not
// rounded.
void tst_HistoryWording::shortDuration_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("expected");
    // Anything below 60 counts as seconds, negative values included, and the sign is kept.
    QTest::newRow("negative stays in seconds") << qint64(-5) << "-5 s";
    QTest::newRow("zero") << qint64(0) << "0 s";
    QTest::newRow("59") << qint64(59) << "59 s";
    QTest::newRow("60") << qint64(60) << "1 min";
    // 3599 seconds are 59 minutes and 59 seconds. The 59 seconds are dropped, so this does not
    // become a full hour.
    QTest::newRow("3599") << qint64(3599) << "59 min";
    // From one hour on the minutes are written even when they are zero.
    QTest::newRow("3600") << qint64(3600) << "1 h 0 min";
    // 3661 is 3600 + 60 + 1, and the last second is left out.
    QTest::newRow("3661") << qint64(3661) << "1 h 1 min";
    // 360,000,000 / 3600 is 100,000 hours. A number formatted by locale would bring in a group
    // separator here.
    QTest::newRow("huge, no grouping") << qint64(360'000'000) << "100000 h 0 min";
}

void tst_HistoryWording::shortDuration() {
    QFETCH(qint64, seconds);
    QTEST(::shortDuration(seconds), "expected");
}

// A transport that is not empty decides alone; the protocol is looked at only when the transport
// is empty.
void tst_HistoryWording::protocolLabel_data() {
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("expected");
    QTest::newRow("IKEv2 transport") << "IKEv2"
                                     << "ocserv"
                                     << "IKEv2/IPsec";
    QTest::newRow("TLS") << "TLS"
                         << ""
                         << "SSL VPN \u00B7 TLS";
    // The protocol says ikev2 on purpose, to show that it cannot override a known transport.
    QTest::newRow("DTLS") << "DTLS"
                          << "ikev2"
                          << "SSL VPN \u00B7 DTLS";
    // An unknown transport gives an empty label instead of falling back to the protocol, which
    // would have given "IKEv2/IPsec".
    QTest::newRow("other transport beats protocol") << "QUIC"
                                                    << "ikev2"
                                                    << "";
    QTest::newRow("transport is case-sensitive") << "tls"
                                                 << "ocserv"
                                                 << "";
    QTest::newRow("protocol ikev2") << ""
                                    << "ikev2"
                                    << "IKEv2/IPsec";
    QTest::newRow("protocol ocserv") << ""
                                     << "ocserv"
                                     << "SSL VPN";
    // With no transport and an unknown protocol the label stays empty; the raw word is not shown.
    QTest::newRow("nothing known") << ""
                                   << "wireguard"
                                   << "";
}

void tst_HistoryWording::protocolLabel() {
    QFETCH(QString, transport);
    QFETCH(QString, protocol);
    QTEST(::protocolLabel(transport, protocol), "expected");
}

void tst_HistoryWording::consentLabel_data() {
    QTest::addColumn<QString>("consent");
    QTest::addColumn<QString>("expected");
    QTest::newRow("biometric") << "biometric"
                               << "By fingerprint";
    QTest::newRow("passcode") << "passcode"
                              << "By passcode";
    QTest::newRow("verified") << "verified"
                              << "By identity";
    // "verified" and "identity" share one text, unlike the two words that name a method.
    QTest::newRow("identity") << "identity"
                              << "By identity";
    QTest::newRow("empty") << ""
                           << "Not asked";
    // Words are matched by case, so "Biometric" is unknown and reads like an empty consent.
    QTest::newRow("unknown word") << "Biometric"
                                  << "Not asked";
}

void tst_HistoryWording::consentLabel() {
    QFETCH(QString, consent);
    QTEST(::consentLabel(consent), "expected");
}

void tst_HistoryWording::historyErrorText_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");
    // No code means no sentence at all, rather than "Error " with nothing behind it.
    QTest::newRow("empty code") << ""
                                << "";
    // There is no svc.SVC-NONE among the texts, so err.generic is used with the code filled in.
    QTest::newRow("no entry: generic with the code") << "SVC-NONE"
                                                     << "Error SVC-NONE";
    // The text ends in "({code})." and only that last full stop goes. The closing bracket stays,
    // and {org} and {code} are filled in.
    QTest::newRow("final full stop dropped") << "SVC-DOT"
                                             << "The service stopped at Acme (SVC-DOT)";
    // {method} becomes "fingerprint", the wording of bio.method.touch_id.
    QTest::newRow("no full stop: as it is") << "SVC-PLAIN"
                                            << "Confirm with fingerprint";
    // ZK4-E-RULE-7 has no text of its own. It takes the one of ZK4-E-POSTURE-DENY, here too
    // without its full stop.
    QTest::newRow("rule codes read as posture deny") << "ZK4-E-RULE-7"
                                                     << "Acme refused this device";
}

void tst_HistoryWording::historyErrorText() {
    QFETCH(QString, code);
    QTEST(::historyErrorText(code, QStringLiteral("Acme")), "expected");
}

void tst_HistoryWording::longDateText_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("iso");
    QTest::addColumn<QString>("expected");
    QTest::newRow("English") << "en"
                             << "2024-05-01T10:00:00Z"
                             << "1 May 2024";
    // No full stop after the day, unlike the "1. Mai 2024" of recordSpanText: the long date keeps
    // day, month, year in that plain form and translates only the month.
    QTest::newRow("German, fixed pattern") << "de"
                                           << "2024-05-01T10:00:00Z"
                                           << "1 Mai 2024";
    QTest::newRow("Russian month in its date form") << "ru"
                                                    << "2024-05-01T10:00:00Z"
                                                    << "1 \u043C\u0430\u044F 2024";
    // In December Berlin is one hour ahead of UTC, so 23:30 on December 31 is already 00:30 on
    // January 1, and the year changes too.
    QTest::newRow("local day, not UTC") << "en"
                                        << "2024-12-31T23:30:00Z"
                                        << "1 January 2025";
    QTest::newRow("fractional seconds read") << "en"
                                             << "2024-05-01T10:00:00.5Z"
                                             << "1 May 2024";
    // Text that is no date comes back as it is, so the reader sees what was sent instead of a gap.
    QTest::newRow("unreadable text unchanged") << "en"
                                               << "next Tuesday"
                                               << "next Tuesday";
}

void tst_HistoryWording::longDateText() {
    QFETCH(QString, language);
    QFETCH(QString, iso);
    const ScopedLanguage scoped(language);
    QTEST(::longDateText(iso), "expected");
}

// Each check yields three texts. In these rows the title is the service's own if there is one,
// else the check text of the code. Without either, a failed or warned check repeats its detail
// sentence and a passed one uses check.other.
void tst_HistoryWording::findingTexts_data() {
    QTest::addColumn<QJsonObject>("check");
    QTest::addColumn<QString>("detailText");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("fixHint");

    // "found": false is judged before "expired": true, because a certificate that is not there has
    // no expiry worth reporting.
    QTest::newRow("certificate not found")
        << json(
               R"({"code": "c", "result": "deny", "detail": {"kind": "cert", "found": false, "expired": true}})")
        << "No certificate"
        << "No certificate"
        << "";
    QTest::newRow("certificate of another issuer")
        << json(R"({"code": "c", "result": "deny", "detail": {"kind": "cert", "thumbprint_match": false}})")
        << "Another certificate"
        << "Another certificate"
        << "";
    // not_after passes through the long date wording, hence "1 May 2024" in the sentence and not
    // the ISO text.
    QTest::newRow("expired certificate")
        << json(
               R"({"result": "warn", "detail": {"kind": "cert", "expired": true, "not_after": "2024-05-01T10:00:00Z"}})")
        << "Expired on 1 May 2024"
        << "Expired on 1 May 2024"
        << "";
    // Month 13 is no date, so the same rule as in longDateText applies and the raw text lands in
    // the sentence.
    QTest::newRow("expired with unreadable date keeps the raw text")
        << json(
               R"({"result": "warn", "detail": {"kind": "cert", "expired": true, "not_after": "2024-13-01"}})")
        << "Expired on 2024-13-01"
        << "Expired on 2024-13-01"
        << "";
    // "found" is the string "no", not a boolean, and so counts as unknown instead of false. With
    // no certificate sentence to give, the texts of the code "firewall" are used.
    QTest::newRow("certificate with nothing known: general sentence")
        << json(R"({"code": "firewall", "result": "deny", "detail": {"kind": "cert", "found": "no"}})")
        << "The firewall is off"
        << "Firewall"
        << "Turn the firewall on";
    QTest::newRow("file missing")
        << json(R"({"result": "deny", "detail": {"kind": "file", "exists": false, "path": "/etc/a"}})")
        << "Missing /etc/a"
        << "Missing /etc/a"
        << "";
    // A number is turned into text before it fills {path}, so 5 gives "Changed 5" and not an empty
    // path.
    QTest::newRow("file changed, path from a number")
        << json(R"({"result": "deny", "detail": {"kind": "file", "sha256_match": false, "path": 5}})")
        << "Changed 5"
        << "Changed 5"
        << "";
    // In the raw string the JSON escape stands for one backslash, as does the C++ escape in the
    // expected text. Hive and key are joined by a backslash, and the value name follows after the
    // arrow.
    QTest::newRow("registry value missing")
        << json(R"({"result": "deny", "detail": {"kind": "registry", "exists": false, "hive": "HKLM",
                "key": "Software\\Agent", "value_name": "Enabled"}})")
        << "No value HKLM\\Software\\Agent \u203A Enabled"
        << "No value HKLM\\Software\\Agent \u203A Enabled"
        << "";
    // Without a value name the arrow is left out as well, so the text does not end in a separator.
    QTest::newRow("registry type wrong, no value name")
        << json(
               R"({"result": "deny", "detail": {"kind": "registry", "type_match": false, "hive": "HKCU", "key": "K"}})")
        << "Wrong value HKCU\\K"
        << "Wrong value HKCU\\K"
        << "";
    // Neither finding.nope nor check.nope exists. The sentence falls back to finding.other, the
    // title repeats it, and the advice stays empty since it has no catch-all.
    QTest::newRow("unknown code falls back to the catch-all")
        << json(R"({"code": "nope", "result": "fail"})") << "Some check failed"
        << "Some check failed"
        << "";
    // Title and advice sent with the check replace the local texts, but the detail sentence still
    // comes from the code.
    QTest::newRow("service title and advice win")
        << json(R"({"code": "firewall", "result": "deny", "title": "Wall", "fix_hint": "Do it"})")
        << "The firewall is off"
        << "Wall"
        << "Do it";
    // The check passed, so using "Some check failed" as its title would mislead; it gets
    // check.other instead.
    QTest::newRow("passing without title or check text")
        << json(R"({"code": "nope", "result": "pass"})") << "Some check failed"
        << "Other check"
        << "";
    QTest::newRow("no code: no advice lookup") << json(R"({"result": "pass"})") << "Some check failed"
                                               << "Other check"
                                               << "";
}

void tst_HistoryWording::findingTexts() {
    QFETCH(QJsonObject, check);
    const Finding finding = Finding::fromCheck(check);
    QTEST(finding.detailText(), "detailText");
    QTEST(finding.displayTitle(), "title");
    QTEST(finding.displayFixHint(), "fixHint");
}

void tst_HistoryWording::detailString_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("flag"); // -1 absent, 0 false, 1 true
    QTest::newRow("string") << "s"
                            << "abc" << -1;
    // JSON numbers are doubles, yet a whole one must print as "5", without a decimal part.
    QTest::newRow("whole number") << "n"
                                  << "5" << -1;
    QTest::newRow("fraction") << "f"
                              << "2.5" << -1;
    // A boolean can be read both ways, as the text "true" and as a flag. The string and number
    // rows expect no flag.
    QTest::newRow("boolean") << "b"
                             << "true" << 1;
    QTest::newRow("false") << "no"
                           << "false" << 0;
    // An explicit null reads just like a missing key.
    QTest::newRow("null") << "z"
                          << "" << -1;
    QTest::newRow("absent") << "missing"
                            << "" << -1;
}

void tst_HistoryWording::detailString() {
    QFETCH(QString, key);
    QFETCH(int, flag);
    Finding finding;
    // The detail object is set directly, so this tests the two readers alone and not
    // Finding::fromCheck.
    finding.detail = json(R"({"s": "abc", "n": 5, "f": 2.5, "b": true, "no": false, "z": null})");
    QTEST(finding.detailString(key), "text");
    // Turns the column back into an optional: -1 is empty, 0 is false, 1 is true. An empty
    // optional differs from one holding false, so a missing key cannot pass for a "no".
    QCOMPARE(finding.detailBool(key), flag < 0 ? std::optional<bool>() : std::optional<bool>(flag == 1));
}

// The order of sources is a manual network, then the server object of the status, then its flat
// keys. The status counts only while live.
void tst_HistoryWording::serverInfo_data() {
    QTest::addColumn<QJsonObject>("status");
    QTest::addColumn<OptObject>("network");
    QTest::addColumn<bool>("live");
    QTest::addColumn<ServerInfo>("expected");
    QTest::addColumn<QString>("shortLabel");
    // Holds both forms with different values, so a row shows which of them was read.
    const QJsonObject objectStatus = json(R"({"server": {"name": "Frankfurt", "host": "fra.example"},
        "server_name": "flat", "server_host": "flat.example", "server_protocol": "ikev2"})");
    const QJsonObject flatStatus = json(R"({"server_name": "Paris", "server_host": "par.example",
        "server_protocol": "ocserv"})");
    // The empty display_name gives way to org_name, and the missing protocol becomes "ocserv".
    // Nothing is taken from the status, although it names a server and is live.
    QTest::newRow("manual network, protocol defaults")
        << objectStatus
        << OptObject(json(R"({"display_name": "", "org_name": "Home", "manual": {"host": "vpn.home"}})"))
        << true << ServerInfo{"Home", "vpn.home", "ocserv"} << "SSL VPN";
    QTest::newRow("manual network, even when not live")
        << QJsonObject()
        << OptObject(json(R"({"display_name": "Lab", "manual": {"host": "lab", "protocol": "ikev2"}})"))
        << false << ServerInfo{"Lab", "lab", "ikev2"} << "IKEv2/IPsec";
    // The two forms are not mixed: the server object has no protocol, so it stays empty although
    // the flat key says ikev2. The short label then falls back to "SSL VPN".
    QTest::newRow("server object wins over the flat keys")
        << objectStatus << OptObject(json(R"({"org_name": "Acme"})")) << true
        << ServerInfo{"Frankfurt", "fra.example", ""} << "SSL VPN";
    QTest::newRow("flat keys") << flatStatus << OptObject() << true
                               << ServerInfo{"Paris", "par.example", "ocserv"} << "SSL VPN";
    QTest::newRow("not live") << flatStatus << OptObject() << false << ServerInfo{} << "SSL VPN";
    // Only an object under "manual" makes a network manual. With true there, the status is read as
    // usual.
    QTest::newRow("a manual key that is not an object")
        << flatStatus << OptObject(json(R"({"manual": true})")) << true
        << ServerInfo{"Paris", "par.example", "ocserv"} << "SSL VPN";
    QTest::newRow("live IKEv2 server") << json(R"({"server_protocol": "ikev2"})") << OptObject() << true
                                       << ServerInfo{"", "", "ikev2"} << "IKEv2/IPsec";
}

void tst_HistoryWording::serverInfo() {
    QFETCH(QJsonObject, status);
    QFETCH(OptObject, network);
    QFETCH(bool, live);
    const ServerInfo info = ::serverInfo(status, network, live);
    QTEST(info, "expected");
    QTEST(protocolShortLabelFor(info), "shortLabel");
}

void tst_HistoryWording::nameWithHost_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("expected");
    QTest::newRow("both") << "Frankfurt"
                          << "fra.example"
                          << "Frankfurt (fra.example)";
    // A name equal to the host is written once, not repeated in brackets.
    QTest::newRow("equal") << "fra.example"
                           << "fra.example"
                           << "fra.example";
    QTest::newRow("no host") << "Frankfurt"
                             << ""
                             << "Frankfurt";
    QTest::newRow("no name") << ""
                             << "fra.example"
                             << "fra.example";
    QTest::newRow("neither") << ""
                             << ""
                             << "";
}

void tst_HistoryWording::nameWithHost() {
    QFETCH(QString, name);
    QFETCH(QString, host);
    QTEST(::nameWithHost(name, host), "expected");
}

void tst_HistoryWording::tunnelModeLabel_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("expected");
    QTest::newRow("full") << "full"
                          << "Full";
    // Two spellings, with a hyphen and with an underscore, lead to the same label.
    QTest::newRow("full-except") << "full-except"
                                 << "Full with exceptions";
    QTest::newRow("full_exclude") << "full_exclude"
                                  << "Full with exceptions";
    QTest::newRow("split") << "split"
                           << "Split";
    // Split is the catch-all, so even "FULL" in capitals ends up there.
    QTest::newRow("anything else") << "FULL"
                                   << "Split";
}

void tst_HistoryWording::tunnelModeLabel() {
    QFETCH(QString, mode);
    QTEST(::tunnelModeLabel(mode), "expected");
}

void tst_HistoryWording::tunnelModeInView_data() {
    QTest::addColumn<OptObject>("network");
    QTest::addColumn<QJsonObject>("status");
    QTest::addColumn<OptString>("expected");
    // The records of the network in view, newest first: a failure, a session of p2, a session of p1 with
    // only a default mode, then one that names "full_exclude", then one that names "full".
    const QJsonObject postureMode = json(R"({"posture": {"tunnel_mode": "full"}})");
    // An empty "manual" object is enough to count as manual, and then neither the posture mode nor
    // the records are consulted.
    QTest::newRow("manual network has none, even with a posture mode")
        << OptObject(json(R"({"manual": {}})")) << postureMode << OptString();
    // The records would give "full_exclude" for p1, so "full" can only come from the posture.
    QTest::newRow("posture mode first")
        << OptObject(json(R"({"org_name": "Acme"})")) << postureMode << OptString("full");
    // An empty mode counts as none and the search moves on to the records, where the first three
    // entries have to be passed over.
    QTest::newRow("empty posture mode: newest record naming a mode")
        << OptObject() << json(R"({"posture": {"tunnel_mode": ""}})") << OptString("full_exclude");
}

void tst_HistoryWording::tunnelModeInView() {
    QFETCH(OptObject, network);
    QFETCH(QJsonObject, status);
    const auto session = [](const char *profile, const char *kind, std::optional<SessionNet> net) {
        HistoryItem item;
        item.kind = QString::fromLatin1(kind);
        item.profile = QString::fromLatin1(profile);
        item.net = std::move(net);
        return item;
    };
    SessionNet defaulted;
    SessionNet excluding;
    excluding.mode = QStringLiteral("full_exclude");
    excluding.modeGiven = true;
    // Copied from excluding so that modeGiven is true here as well; only the mode differs.
    SessionNet full = excluding;
    full.mode = QStringLiteral("full");
    // The first two records also carry "full". If the kind or the profile were not checked, the
    // result would be "full" instead of "full_exclude".
    const HistoryItems records{session("p1", "failed", full), session("p2", "connected", full),
                               session("p1", "connected", defaulted), session("p1", "connected", excluding),
                               session("p1", "connected", full)};
    QTEST(::tunnelModeInView(network, status, records, QStringLiteral("p1")), "expected");
    // No record belongs to p3, so the modes of other profiles must not leak in and the result is
    // empty.
    QCOMPARE(::tunnelModeInView(std::nullopt, {}, records, QStringLiteral("p3")), std::nullopt);
}

void tst_HistoryWording::egressText_data() {
    QTest::addColumn<QString>("ipv6Addr");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<QString>("expected");
    // An IPv6 address in the tunnel outranks the blocked flag, which is set here to prove it.
    QTest::newRow("tunnel carries IPv6") << "fd00::2" << true << "IPv4: organisation\nIPv6: organisation";
    QTest::newRow("IPv6 blocked") << "" << true << "IPv4: organisation\nIPv6: blocked";
    QTest::newRow("IPv6 leaves directly") << "" << false << "IPv4: organisation\nIPv6: your network";
}

void tst_HistoryWording::egressText() {
    QFETCH(QString, ipv6Addr);
    QFETCH(bool, blocked);
    SessionNet net;
    net.ipv6Addr = ipv6Addr;
    net.ipv6Blocked = blocked;
    QTEST(::egressText(net), "expected");
}

// A sample is a time in milliseconds followed by two counters. The peaks come in the opposite
// order: the first belongs to the second counter.
void tst_HistoryWording::peakRates_data() {
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    QTest::addColumn<TrafficSamples>("samples");
    QTest::addColumn<PeakRates>("expected");
    QTest::newRow("none") << TrafficSamples() << PeakRates{};
    // A rate needs two samples, so the counters of a single one do not count as traffic.
    QTest::newRow("one sample") << TrafficSamples{{0, 100, 100}} << PeakRates{};
    // Over 2 seconds the second counter grows by 1000 and the first by 400, which gives 500 and
    // 200 per second.
    QTest::newRow("two seconds apart") << TrafficSamples{{0, 0, 0}, {2000, 400, 1000}} << PeakRates{500, 200};
    // Intervals below a second are treated as a full one. Dividing by 0.5 would report 2000 and
    // 800 instead of 1000 and 400.
    QTest::newRow("500 ms apart counts one second")
        << TrafficSamples{{0, 0, 0}, {500, 400, 1000}} << PeakRates{1000, 400};
    // The first step gives 300 and 50. The second falls, the third gives only 50 and 10, so the
    // first step stays the peak.
    QTest::newRow("peak kept, falling counters ignored")
        << TrafficSamples{{0, 0, 0}, {1000, 50, 300}, {2000, 10, 100}, {3000, 20, 150}} << PeakRates{300, 50};
    // The difference is twice the largest qint64 and would overflow in integers, so the
    // subtraction has to be done in floating point.
    QTest::newRow("extreme counters do not wrap") << TrafficSamples{{0, -kMax, -kMax}, {1000, kMax, kMax}}
                                                  << PeakRates{2.0 * double(kMax), 2.0 * double(kMax)};
}

void tst_HistoryWording::peakRates() {
    QFETCH(TrafficSamples, samples);
    QTEST(::peakRates(samples), "expected");
}

// The test class is declared in a .cpp file, so its moc output has to be included below for the
// meta-object to be built in.
ZK4_TEST_GUILESS_MAIN(tst_HistoryWording)
#include "tst_history_wording.moc"
