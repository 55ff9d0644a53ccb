#include "doubles/test_home.h"
#include "support/localization.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <variant>

// Guards the string tables against raw keys on screen: a key that the English table lacks is shown as
// the key itself, so every key the program can look up must have a text there; a key that a translated
// table lacks falls back to English, and a placeholder it drops or renames is shown as written.

using Table = QHash<QString, QString>; // key -> text

class tst_StringKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void overlayRewordsKnownKeysOnly();
    void familyKeysExist_data();
    void familyKeysExist();
    void scannerFindsFixedKeys();
    void scannerFindsBuiltKeyPrefixes();
    void everyKeyInTheSourcesExists();
    void everyBuiltKeyFamilyIsCovered();
    void translationsHoldEveryKey_data();
    void translationsHoldEveryKey();
    void translationsKeepPlaceholders_data();
    void translationsKeepPlaceholders();
    void everyOrgSentenceHasItsNoNameWording();

private:
    Table m_base;
    Table m_english; // the shared table with the desktop overlay applied, as the program reads it
};

namespace {

using KeyUses = QMap<QString, QString>; // key -> first place it is used ("file:line")

QString sourceDir() {
    return qEnvironmentVariable("ZK4_SOURCE_DIR");
}
QString baseTablePath() {
    return sourceDir() + QStringLiteral("/resources/Resources/en.json");
}
QString overlayTablePath() {
    return sourceDir() + QStringLiteral("/resources/Resources/macos/en.json");
}
QString tablePath(const QString &folder, const QString &code) {
    return sourceDir() + QStringLiteral("/resources/") + folder + QLatin1Char('/') + code +
           QStringLiteral(".json");
}

// The table as key -> text; an error text instead when the file is not one JSON object of texts or
// names a key twice (the parser would silently keep only the last text).
std::variant<Table, QString> readTable(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read ") + path;
    const QByteArray data = file.readAll();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) return path + QStringLiteral(": ") + error.errorString();
    if (!doc.isObject()) return path + QStringLiteral(": not a JSON object");
    Table table;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return path + QStringLiteral(": the value of ") + it.key() + QStringLiteral(" is not a text");
        table.insert(it.key(), it.value().toString());
    }
    static const QRegularExpression member(QLatin1String(R"re(^\s*"(?:[^"\\]|\\.)*"\s*:)re"),
                                           QRegularExpression::MultilineOption);
    qsizetype members = 0;
    for (auto it = member.globalMatch(QString::fromUtf8(data)); it.hasNext(); it.next())
        ++members;
    if (members != table.size()) return path + QStringLiteral(": a key is written more than once");
    return table;
}

// A language's table as the program reads it: Resources/<code>.json overlaid by the desktop file, when
// there is one.
std::variant<Table, QString> readMergedTable(const QString &code) {
    auto merged = readTable(tablePath(QStringLiteral("Resources"), code));
    if (std::holds_alternative<QString>(merged)) return merged;
    const QString overlayPath = tablePath(QStringLiteral("Resources/macos"), code);
    if (!QFileInfo::exists(overlayPath)) return merged;
    const auto overlay = readTable(overlayPath);
    if (const QString *error = std::get_if<QString>(&overlay)) return *error;
    Table &table = std::get<Table>(merged);
    const Table &texts = std::get<Table>(overlay);
    for (auto it = texts.begin(); it != texts.end(); ++it)
        table.insert(it.key(), it.value());
    return merged;
}

QSet<QString> placeholders(const QString &text) {
    static const QRegularExpression braces(QLatin1String(R"re(\{([A-Za-z_]+)\})re"));
    QSet<QString> names;
    for (auto it = braces.globalMatch(text); it.hasNext();)
        names.insert(it.next().captured(1));
    return names;
}

// Families whose literals are localisation keys. Dotted names of other kinds stay out: RPC methods
// ("enroll.start", "settings.get", "cards.list"), file names ("ui.json"), queue labels, symbol names.
// A lookup through localized() or hasLocalizedKey() is caught whatever its family.
const QString kKeyFamilies = QStringLiteral(
    "about|approval|bio|btn|card|chart|check|checks|decision|det|do|dur|err|finding|hint|hist|label|"
    "manual|menu|nav|notify|posture|priv|proto|result|state|step|svc|tab|tip|toast|tray|trust|update|why");

// Every fixed key the sources under root look up, with where it is first used. Keys built at run
// time from a prefix ("state." + state) are covered by the family lists of the test instead.
KeyUses scanKeyUses(const QString &root) {
    static const QRegularExpression lookup(QLatin1String(
        R"re(\b(?:localized|hasLocalizedKey)\(\s*QStringLiteral\("((?:[^"\\]|\\.)*)"\)\s*[,)])re"));
    static const QRegularExpression serviceText(
        QLatin1String(R"re(\bserviceErrorText\(\s*QStringLiteral\("((?:[^"\\]|\\.)*)"\)\s*,)re"));
    static const QRegularExpression familyLiteral(
        QLatin1String(R"re(QStringLiteral\("((?:%1)\.[A-Za-z0-9_.-]*[A-Za-z0-9_-])"\))re").arg(kKeyFamilies));
    KeyUses uses;
    QDirIterator files(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString source = QString::fromUtf8(file.readAll());
        const QString name = QDir(root).relativeFilePath(path);
        const auto note = [&](const QString &key, qsizetype offset) {
            if (!uses.contains(key))
                uses.insert(key,
                            name + QLatin1Char(':') + QString::number(source.left(offset).count(u'\n') + 1));
        };
        for (const QRegularExpression *pattern : {&lookup, &familyLiteral})
            for (auto it = pattern->globalMatch(source); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                note(m.captured(1), m.capturedStart(1));
            }
        for (auto it = serviceText.globalMatch(source); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            note(QStringLiteral("svc.") + m.captured(1), m.capturedStart(1));
        }
    }
    return uses;
}

// Every prefix from which the sources under root build keys at run time ("card.title." + type), with
// where it is first used: a dotted literal that ends in a dot and is joined to something. The fixed-key
// scan cannot see the keys made from it, so each needs its completions listed in this test.
KeyUses scanBuiltKeyPrefixes(const QString &root) {
    static const QRegularExpression prefix(
        QLatin1String(R"re(QStringLiteral\("([A-Za-z_]+(?:\.[A-Za-z0-9_]+)*\.)"\)\s*\+)re"));
    KeyUses uses;
    QDirIterator files(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString source = QString::fromUtf8(file.readAll());
        for (auto it = prefix.globalMatch(source); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (!uses.contains(m.captured(1)))
                uses.insert(m.captured(1),
                            QDir(root).relativeFilePath(path) + QLatin1Char(':') +
                                QString::number(source.left(m.capturedStart(1)).count(u'\n') + 1));
        }
    }
    return uses;
}

QStringList prefixed(const QString &prefix, const QStringList &names, const QString &suffix = {}) {
    QStringList keys;
    for (const QString &n : names)
        keys << prefix + n + suffix;
    return keys;
}

// One line per fault (a single failure message would be cut short), then the summary.
QString faultReport(const QStringList &faults, const QString &what) {
    for (const QString &line : faults)
        qInfo("%s: %s", qPrintable(what), qPrintable(line));
    return QString::number(faults.size()) + QLatin1Char(' ') + what + QStringLiteral(", listed above");
}
QString missingReport(const QStringList &missing) {
    return faultReport(missing, QStringLiteral("key(s) missing in en.json"));
}

QString sortedNames(const QSet<QString> &names) {
    QStringList list(names.begin(), names.end());
    list.sort();
    return QLatin1Char('{') + list.join(QStringLiteral("} {")) + QLatin1Char('}');
}

const QStringList kStates = {
    QStringLiteral("disconnected"),   QStringLiteral("connecting"), QStringLiteral("posture_checking"),
    QStringLiteral("authenticating"), QStringLiteral("connected"),  QStringLiteral("disconnecting"),
    QStringLiteral("reconnecting"),   QStringLiteral("blocked"),    QStringLiteral("trusted_network")};

// The card types the program knows by name, and the title of any other type.
const QStringList kCardTitles =
    prefixed(QStringLiteral("card.title."),
             {QStringLiteral("login"), QStringLiteral("reauth"), QStringLiteral("remediation"),
              QStringLiteral("message"), QStringLiteral("other")});

// Each prefix the sources build keys from, with the keys that stand for its completions: the values
// the program knows (checked in familyKeysExist), or, where any value may come and the code falls back
// when the key is missing, the fallback key. A new prefix fails everyBuiltKeyFamilyIsCovered until it
// is listed here, so a key made at run time can no longer reach the screen unchecked.
const QMap<QString, QStringList> kBuiltKeyFamilies = {
    {QStringLiteral("state."), prefixed(QStringLiteral("state."), kStates)},
    {QStringLiteral("state.sub."), prefixed(QStringLiteral("state.sub."), kStates)},
    {QStringLiteral("svc."), {QStringLiteral("err.generic")}},
    {QStringLiteral("why."), {}}, // looked up only when hasLocalizedKey says it exists
    {QStringLiteral("do."), {}},  // the same
    {QStringLiteral("finding."), {QStringLiteral("finding.other")}},
    {QStringLiteral("check."), {QStringLiteral("check.other")}},
    {QStringLiteral("fixhint."), {}}, // a missing hint shows nothing
    {QStringLiteral("card.title."), kCardTitles},
    {QStringLiteral("card.label."),
     prefixed(QStringLiteral("card.label."),
              {QStringLiteral("app"), QStringLiteral("user"), QStringLiteral("ip"), QStringLiteral("city"),
               QStringLiteral("time")})},
    {QStringLiteral("card.reason."), {}}, // the service's reasons: one without a text is left out
    // The history's device-check decisions and results; a word the service adds later shows its key.
    {QStringLiteral("decision."),
     prefixed(QStringLiteral("decision."),
              {QStringLiteral("pass"), QStringLiteral("warn"), QStringLiteral("deny"),
               QStringLiteral("unknown"), QStringLiteral("none")})},
    {QStringLiteral("result."),
     prefixed(QStringLiteral("result."),
              {QStringLiteral("pass"), QStringLiteral("warn"), QStringLiteral("deny")})},
    {QStringLiteral("why.stopped."),
     prefixed(QStringLiteral("why.stopped."),
              {QStringLiteral("posture"), QStringLiteral("login"), QStringLiteral("tunnel")})},
    // The theme picker's choices; a stored theme outside them shows as its key, as it should.
    {QStringLiteral("theme."),
     prefixed(QStringLiteral("theme."),
              {QStringLiteral("system"), QStringLiteral("light"), QStringLiteral("dark")})},
};

} // namespace

// Reading a table checks that it is one JSON object of texts without a repeated key.
void tst_StringKeys::initTestCase() {
    QVERIFY2(!sourceDir().isEmpty(), "ZK4_SOURCE_DIR is not set");
    const auto base = readTable(baseTablePath());
    if (const QString *error = std::get_if<QString>(&base)) QFAIL(qPrintable(*error));
    m_base = std::get<Table>(base);
    m_english = m_base;
    const auto overlay = readTable(overlayTablePath());
    if (const QString *error = std::get_if<QString>(&overlay)) QFAIL(qPrintable(*error));
    const Table &texts = std::get<Table>(overlay);
    for (auto it = texts.begin(); it != texts.end(); ++it)
        m_english.insert(it.key(), it.value());
}

// The desktop table only rewords: its keys exist in the shared table, so English never falls back to
// a raw key, and it uses no placeholder the shared text lacks, which a caller would not fill.
void tst_StringKeys::overlayRewordsKnownKeysOnly() {
    const auto overlay = readTable(overlayTablePath());
    if (const QString *error = std::get_if<QString>(&overlay)) QFAIL(qPrintable(*error));
    QStringList faults;
    const auto &texts = std::get<Table>(overlay);
    for (auto it = texts.begin(); it != texts.end(); ++it) {
        if (!m_base.contains(it.key()))
            faults << it.key() + QStringLiteral(" (not in the shared table)");
        else if (!placeholders(m_base.value(it.key())).contains(placeholders(it.value())))
            faults << it.key() + QStringLiteral(" (placeholder the shared text lacks)");
    }
    faults.sort();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral(", "))));
}

void tst_StringKeys::familyKeysExist_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("state headlines") << prefixed(QStringLiteral("state."), kStates);
    QTest::newRow("state sub-lines") << prefixed(QStringLiteral("state.sub."), kStates);
    QTest::newRow("kill-switch sub-lines") << prefixed(
        QStringLiteral("state.sub."),
        {QStringLiteral("connected"), QStringLiteral("reconnecting"), QStringLiteral("disconnected")},
        QStringLiteral("_ks"));
    QTest::newRow("codes the client makes or words by name")
        << prefixed(QStringLiteral("svc."),
                    {QStringLiteral("SVC-NO-SERVICE"), QStringLiteral("SVC-NOT-RESPONDING"),
                     QStringLiteral("SVC-ERROR"), QStringLiteral("SVC-REQUEST-INVALID"),
                     QStringLiteral("SVC-IKEV2-FAILED"), QStringLiteral("SVC-PROFILE-REMOVED"),
                     QStringLiteral("SVC-AUTOCONNECT-NEEDS-USER"), QStringLiteral("ZK4-E-CLIENT-TOO-OLD")});
    QTest::newRow("outdated-client advice")
        << QStringList{QStringLiteral("why.ZK4-E-CLIENT-TOO-OLD"), QStringLiteral("do.ZK4-E-CLIENT-TOO-OLD")};
    QTest::newRow("confirmation steps")
        << prefixed(QStringLiteral("step."),
                    {QStringLiteral("bio_wait"), QStringLiteral("passcode_wait"), QStringLiteral("biometric"),
                     QStringLiteral("passcode"), QStringLiteral("identity")});
    QTest::newRow("connection steps")
        << prefixed(QStringLiteral("step."),
                    {QStringLiteral("posture"), QStringLiteral("posture_now"), QStringLiteral("posture_warn"),
                     QStringLiteral("posture_pass"), QStringLiteral("login_now"),
                     QStringLiteral("login_done"), QStringLiteral("tunnel"), QStringLiteral("tunnel_now")});
    QTest::newRow("fallbacks") << QStringList{QStringLiteral("err.generic"), QStringLiteral("label.your_org"),
                                              QStringLiteral("bio.method.touch_id"),
                                              QStringLiteral("finding.other"), QStringLiteral("check.other")};
    QTest::newRow("card titles") << kCardTitles;
}

void tst_StringKeys::familyKeysExist() {
    QFETCH(QStringList, keys);
    QStringList missing;
    for (const QString &key : keys)
        if (!m_base.contains(key)) missing << key;
    QVERIFY2(missing.isEmpty(), qPrintable(missingReport(missing)));
}

void tst_StringKeys::scannerFindsFixedKeys() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const auto write = [&](const QString &name, const QByteArray &text) {
        QDir(root.path()).mkpath(QFileInfo(name).path());
        QFile file(root.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(QStringLiteral("model/pane.cpp"), R"cpp(const QString t = localized(QStringLiteral("btn.connect"));
const QString s = localized(
    QStringLiteral("state.sub.connected"), {{QStringLiteral("org"), org}});
if (hasLocalizedKey(QStringLiteral("why.SVC-CERT-INVALID"))) {}
const QString r = serviceErrorText(QStringLiteral("SVC-PROFILE-REMOVED"), org);
const QString headline = localized(QStringLiteral("state.") + state);
const QString plain = localized(QStringLiteral("Plain words"));
uiLog(QStringLiteral("ui"), QStringLiteral("state changed"));
rpc.call(QStringLiteral("settings.get"), {});
rpc.call(QStringLiteral("enroll.start"), {});
)cpp");
    write(QStringLiteral("shell/tab_bar.h"),
          R"cpp(inline const QString kTitle = QStringLiteral("tab.settings");
inline const QString kSymbol = QStringLiteral("chevron.right");
)cpp");
    write(QStringLiteral("notes.txt"), R"(localized(QStringLiteral("label.not_source")))");

    const KeyUses uses = scanKeyUses(root.path());
    const QStringList expected = {
        QStringLiteral("Plain words"),         QStringLiteral("btn.connect"),
        QStringLiteral("state.sub.connected"), QStringLiteral("svc.SVC-PROFILE-REMOVED"),
        QStringLiteral("tab.settings"),        QStringLiteral("why.SVC-CERT-INVALID")};
    QCOMPARE(uses.keys(), expected);
    QCOMPARE(uses.value(QStringLiteral("state.sub.connected")), QStringLiteral("model/pane.cpp:3"));
}

void tst_StringKeys::scannerFindsBuiltKeyPrefixes() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QFile file(root.filePath(QStringLiteral("cards.cpp")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"cpp(const QString a = localized(QStringLiteral("card.title.") + card.type());
const QString key = QStringLiteral("why.") + code;
const QString b = localized(QStringLiteral("state.sub.") + state + QStringLiteral("_ks"));
uiLog(QStringLiteral("ui"), QStringLiteral("main button '") + title);
const QString c = QStringLiteral("ends with a stop.") + more;
const QString d = localized(QStringLiteral("btn.connect"));
)cpp");
    file.close();
    const KeyUses uses = scanBuiltKeyPrefixes(root.path());
    QCOMPARE(uses.keys(), (QStringList{QStringLiteral("card.title."), QStringLiteral("state.sub."),
                                       QStringLiteral("why.")}));
    QCOMPARE(uses.value(QStringLiteral("why.")), QStringLiteral("cards.cpp:2"));
}

void tst_StringKeys::everyKeyInTheSourcesExists() {
    const KeyUses uses = scanKeyUses(sourceDir() + QStringLiteral("/src"));
    QStringList missing;
    for (auto it = uses.begin(); it != uses.end(); ++it)
        if (!m_base.contains(it.key()))
            missing << it.key() + QStringLiteral(" (") + it.value() + QLatin1Char(')');
    QVERIFY2(missing.isEmpty(), qPrintable(missingReport(missing)));
}

void tst_StringKeys::everyBuiltKeyFamilyIsCovered() {
    const KeyUses uses = scanBuiltKeyPrefixes(sourceDir() + QStringLiteral("/src"));
    QStringList unlisted;
    QStringList missing;
    for (auto it = uses.begin(); it != uses.end(); ++it) {
        if (!kBuiltKeyFamilies.contains(it.key())) {
            unlisted << it.key() + QStringLiteral(" (") + it.value() + QLatin1Char(')');
            continue;
        }
        for (const QString &key : kBuiltKeyFamilies.value(it.key()))
            if (!m_base.contains(key)) missing << key;
    }
    QVERIFY2(unlisted.isEmpty(),
             qPrintable(QStringLiteral("keys built at run time from a prefix no family of "
                                       "this test lists: ") +
                        unlisted.join(QStringLiteral(", "))));
    QVERIFY2(missing.isEmpty(), qPrintable(missingReport(missing)));
}

void tst_StringKeys::translationsHoldEveryKey_data() {
    QTest::addColumn<QString>("language");
    for (const QString &code : supportedLanguages())
        if (code != QLatin1String("en")) QTest::newRow(qPrintable(code)) << code;
}

// Each translated table holds every text of the English one and every key the sources look up, no
// empty text, and nothing English lacks (a leftover of a key the program no longer has).
void tst_StringKeys::translationsHoldEveryKey() {
    QFETCH(QString, language);
    const auto read = readMergedTable(language);
    if (const QString *error = std::get_if<QString>(&read)) QFAIL(qPrintable(*error));
    const Table &table = std::get<Table>(read);
    QStringList faults;
    for (auto it = m_english.begin(); it != m_english.end(); ++it)
        if (!table.contains(it.key())) faults << it.key();
    const KeyUses uses = scanKeyUses(sourceDir() + QStringLiteral("/src"));
    for (auto it = uses.begin(); it != uses.end(); ++it)
        if (!table.contains(it.key()) && !m_english.contains(it.key()))
            faults << it.key() + QStringLiteral(" (") + it.value() + QLatin1Char(')');
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (!m_english.contains(it.key()))
            faults << it.key() + QStringLiteral(" (not in en.json)");
        else if (it.value().trimmed().isEmpty())
            faults << it.key() + QStringLiteral(" (empty text)");
    }
    faults.sort();
    QVERIFY2(faults.isEmpty(), qPrintable(faultReport(faults, QStringLiteral("key fault(s) in ") + language +
                                                                  QStringLiteral(".json"))));
}

void tst_StringKeys::translationsKeepPlaceholders_data() {
    translationsHoldEveryKey_data();
}

// A caller fills the English text's placeholders only: a translation with another name shows the
// braces, and one that drops a name hides what the caller meant to say.
void tst_StringKeys::translationsKeepPlaceholders() {
    QFETCH(QString, language);
    const auto read = readMergedTable(language);
    if (const QString *error = std::get_if<QString>(&read)) QFAIL(qPrintable(*error));
    const Table &table = std::get<Table>(read);
    QStringList faults;
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (!m_english.contains(it.key())) continue;
        const QSet<QString> expected = placeholders(m_english.value(it.key()));
        const QSet<QString> found = placeholders(it.value());
        if (found != expected)
            faults << it.key() + QStringLiteral(" has ") + sortedNames(found) +
                          QStringLiteral(" where English has ") + sortedNames(expected);
    }
    faults.sort();
    QVERIFY2(faults.isEmpty(), qPrintable(faultReport(faults, QStringLiteral("placeholder fault(s) in ") +
                                                                  language + QStringLiteral(".json"))));
}

// A sentence that names the organisation is shown without a name through its own wording (the key with
// kNoOrgSuffix): the same sentence with the other placeholders and no {org}. The translations follow
// from the two tests above.
void tst_StringKeys::everyOrgSentenceHasItsNoNameWording() {
    const QString suffix = QLatin1String(kNoOrgSuffix);
    QStringList faults;
    for (auto it = m_english.begin(); it != m_english.end(); ++it) {
        if (it.key().endsWith(suffix)) continue;
        QSet<QString> expected = placeholders(it.value());
        if (!expected.remove(QStringLiteral("org"))) continue;
        const QString noName = it.key() + suffix;
        if (!m_english.contains(noName))
            faults << noName + QStringLiteral(" missing");
        else if (placeholders(m_english.value(noName)) != expected)
            faults << noName + QStringLiteral(" has ") + sortedNames(placeholders(m_english.value(noName))) +
                          QStringLiteral(" where it needs ") + sortedNames(expected);
    }
    faults.sort();
    QVERIFY2(faults.isEmpty(), qPrintable(faultReport(faults, QStringLiteral("no-name wording fault(s)"))));
}

ZK4_TEST_GUILESS_MAIN(tst_StringKeys)
#include "tst_string_keys.moc"
