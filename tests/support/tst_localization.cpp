/*
 * Tests the choice of UI language, the lookup and filling of localized texts, and the helpers
 * built on them. initTestCase writes one temporary tree of JSON tables, some broken on purpose,
 * and init points the resources root at it before every test. Root, language and saved settings
 * are shared by the whole process, so tests that change them put them back or rely on init.
 * Expected texts come from those tables, so a change to a table can alter rows in several tests.
 */
#include "doubles/scoped_ui_language.h"
#include "doubles/test_files.h"
#include "doubles/test_home.h"
#include "support/localization.h"
#include "support/ui_log.h"
#include "support/ui_settings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QThread>
#include <QUrl>

#include <atomic>

using OptText = std::optional<QString>;
// Lets the optional serve as a test column, where an empty one stands for "no saved choice". The
// macro has to stand at global scope.
Q_DECLARE_METATYPE(OptText)

namespace {

QString systemPick() {
    // Works out the expected language from the machine's own list, so the rows that fall back on
    // the system do not assume one locale.
    return pickLanguage(std::nullopt, QLocale::system().uiLanguages(), supportedLanguages());
}

} // namespace

class tst_Localization : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void defaultRootIsTheSourceTree();
    void pickLanguage_data();
    void pickLanguage();
    void firstUseFollowsSettingsThenSystem_data();
    void firstUseFollowsSettingsThenSystem();
    void lookup_data();
    void lookup();
    void hasLocalizedKey_data();
    void hasLocalizedKey();
    void serviceErrorText_data();
    void serviceErrorText();
    void setLanguageLogsAndCallsBack_data();
    void setLanguageLogsAndCallsBack();
    void readerOnAnotherThreadSeesWholeTables();
    void eulaURL_data();
    void eulaURL();
    void joinSentences_data();
    void joinSentences();

private:
    // The folder is deleted with this object, so the tables last for all the tests.
    QTemporaryDir m_tables;
};

void tst_Localization::initTestCase() {
    // A failure here stops the whole run, as no test can work without the tables.
    QVERIFY(m_tables.isValid());
    // The root given to setResourcesRoot is the folder above Resources. Shared tables lie directly
    // in Resources, those for the platform in its macos folder.
    const QString r = m_tables.path() + QStringLiteral("/Resources/");
    // The fallback table. A key ending in ".your_org" holds the wording for an empty {org}, and
    // "label.your_org" is what goes into sentences that have no such wording. "join" has none on
    // purpose.
    writeFile(r + "en.json", R"({
        "btn.connect": "Connect",
        "only.en": "English only",
        "greet": "Hello {org} and {user}",
        "greet.your_org": "Hello to your organization and {user}",
        "join": "Join {org}",
        "hi": "Hi {org}",
        "hi.your_org": "Hi there",
        "label.your_org": "your organization",
        "swap": "{a}{b}",
        "braces": "{{org}} {} {unknown} {Org} {org",
        "svc.SVC-X": "{org}: {code} ref=[{ref}] via {method}",
        "bio.method.touch_id": "fingerprint"
    })");
    // "greet.your_org" is left out on purpose: the lookup must then stay in Turkish and not borrow
    // the English wording.
    writeFile(r + "tr.json",
              R"({"btn.connect": "Bağlan", "both.tr": "shared", "bio.method.touch_id": "parmak izi",
                  "greet": "Merhaba {org} ve {user}", "label.your_org": "kuruluşunuz"})");
    // Overrides "both.tr" from the shared table and adds a key that the shared table lacks.
    writeFile(r + "macos/tr.json", R"({"both.tr": "platform", "macos.only": "mac tr"})");
    // "btn.connect" is fine by itself; the number beside it must make the whole table unusable.
    writeFile(r + "de.json", R"({"btn.connect": "Verbinden", "count": 1})");
    // The trailing comma makes this invalid JSON.
    writeFile(r + "fr.json", R"({"btn.connect": "Se connecter",)");
    // Valid JSON, but with an array at the top where a table needs an object.
    writeFile(r + "es.json", R"(["btn.connect", "Conectar"])");
    // Russian has no shared file, only this one. Japanese gets no file at all, for the
    // missing-file row.
    writeFile(r + "macos/ru.json", R"({"btn.connect": "Подключить"})");
    writeFile(r + "pt.json", R"({"btn.connect": "Conectar"})");
    // The null spoils this file only; the shared Portuguese table must still be used.
    writeFile(r + "macos/pt.json", R"({"btn.connect": null})");
}

void tst_Localization::init() {
    // Qt Test calls this before every test and every data row, which also undoes the root changes
    // made by defaultRootIsTheSourceTree.
    setResourcesRoot(m_tables.path());
}

void tst_Localization::defaultRootIsTheSourceTree() {
    QTemporaryDir other;
    // Moving the root elsewhere first shows that the setter takes effect, so the later check
    // proves a real return to the default.
    setResourcesRoot(other.path());
    QCOMPARE(resourcesRoot(), other.path());
    // The test program lives in the build tree, which holds no "Resources" beside it.
    setResourcesRoot(QString());
    // Both sides are cleaned, as the same folder can be spelled in different ways, for example
    // with ".." in it.
    QCOMPARE(QDir::cleanPath(resourcesRoot()), QDir::cleanPath(QStringLiteral(ZK4_TEST_SOURCE_RESOURCES)));
}

void tst_Localization::pickLanguage_data() {
    QTest::addColumn<OptText>("saved");
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("expected");
    QTest::newRow("saved de wins over the system") << OptText("de") << QStringList{"fr-FR", "en"} << "de";
    QTest::newRow("saved xx ignored") << OptText("xx") << QStringList{"ru-RU"} << "ru";
    // A saved code must match exactly, whereas the system's identifiers are lower-cased first, as
    // the "EN-gb" row shows.
    QTest::newRow("saved is case-sensitive") << OptText("DE") << QStringList{"ja-JP"} << "ja";
    QTest::newRow("saved empty ignored") << OptText("") << QStringList{"tr"} << "tr";
    // "zh" is not supported and is passed over, "fr-CA" gives "fr", and "de-DE" is not reached.
    QTest::newRow("first supported preferred")
        << OptText() << QStringList{"zh-Hans-CN", "fr-CA", "de-DE"} << "fr";
    QTest::newRow("pt-BR gives pt") << OptText() << QStringList{"pt-BR"} << "pt";
    QTest::newRow("primary subtag lower-cased") << OptText() << QStringList{"EN-gb"} << "en";
    // Empty parts are dropped before the first subtag is taken, so the result is "es" and not an
    // empty code.
    QTest::newRow("leading dash skipped") << OptText() << QStringList{"-es-MX"} << "es";
    QTest::newRow("empty identifiers skipped") << OptText() << QStringList{"", "-", "ja"} << "ja";
    // Without a dash "de_DE" is one single subtag that matches no language, so the next entry
    // decides.
    QTest::newRow("underscore is not a separator") << OptText() << QStringList{"de_DE", "tr"} << "tr";
    QTest::newRow("C locale") << OptText() << QStringList{"C"} << "en";
    QTest::newRow("empty list gives en") << OptText() << QStringList{} << "en";
    QTest::newRow("nothing supported gives en") << OptText("it") << QStringList{"it-IT", "zh"} << "en";
}

void tst_Localization::pickLanguage() {
    QFETCH(OptText, saved);
    QFETCH(QStringList, preferred);
    // The :: is needed because this slot hides the free function of the same name.
    QTEST(::pickLanguage(saved, preferred, supportedLanguages()), "expected");
}

void tst_Localization::firstUseFollowsSettingsThenSystem_data() {
    QTest::addColumn<OptText>("saved");
    QTest::addColumn<QString>("expected");
    QTest::newRow("saved choice") << OptText("ja") << "ja";
    QTest::newRow("no choice follows the system") << OptText() << systemPick();
    QTest::newRow("unsupported choice follows the system") << OptText("xx") << systemPick();
}

void tst_Localization::firstUseFollowsSettingsThenSystem() {
    QFETCH(OptText, saved);
    const OptText previous = UiSettings::shared().language;
    UiSettings::shared().language = saved;
    // init has already set this root, but under the old setting. The test relies on setting it
    // again to make the next uiLanguage() call choose afresh.
    setResourcesRoot(m_tables.path());
    const QString language = uiLanguage();
    // Put back before the comparison, because QTEST returns from the function on failure and would
    // leave the changed setting to later tests.
    UiSettings::shared().language = previous;
    QTEST(language, "expected");
}

void tst_Localization::lookup_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<LocalizedArgs>("args");
    QTest::addColumn<QString>("expected");
    const LocalizedArgs none;
    QTest::newRow("current table") << "tr"
                                   << "btn.connect" << none << "Bağlan";
    QTest::newRow("English fallback") << "tr"
                                      << "only.en" << none << "English only";
    QTest::newRow("key only in the platform file") << "tr"
                                                   << "macos.only" << none << "mac tr";
    QTest::newRow("platform file wins") << "tr"
                                        << "both.tr" << none << "platform";
    QTest::newRow("platform file alone") << "ru"
                                         << "btn.connect" << none << "Подключить";
    QTest::newRow("English own table") << "en"
                                       << "btn.connect" << none << "Connect";
    // The German table does hold "btn.connect", yet the text comes from English, since a table
    // with one bad value is dropped as a whole.
    QTest::newRow("one number value voids the table") << "de"
                                                      << "btn.connect" << none << "Connect";
    QTest::newRow("not JSON voids the table") << "fr"
                                              << "btn.connect" << none << "Connect";
    QTest::newRow("not an object voids the table") << "es"
                                                   << "btn.connect" << none << "Connect";
    QTest::newRow("bad platform file leaves the shared one") << "pt"
                                                             << "btn.connect" << none << "Conectar";
    QTest::newRow("missing file") << "ja"
                                  << "btn.connect" << none << "Connect";
    QTest::newRow("unknown key is the key") << "tr"
                                            << "label.nowhere" << none << "label.nowhere";
    QTest::newRow("unnamed placeholder stays")
        << "en"
        << "greet" << LocalizedArgs{{"org", "Acme"}} << "Hello Acme and {user}";
    QTest::newRow("no args leaves placeholders") << "en"
                                                 << "greet" << none << "Hello {org} and {user}";
    QTest::newRow("both placeholders")
        << "en"
        << "greet" << LocalizedArgs{{"org", "Acme"}, {"user", "Ana"}} << "Hello Acme and Ana";
    // The filling is a single pass over the template: the "{user}" that came in as the
    // organization stays as it is, and only the template's own {user} becomes "Ana".
    QTest::newRow("inserted value not scanned again")
        << "en"
        << "greet" << LocalizedArgs{{"org", "{user}"}, {"user", "Ana"}} << "Hello {user} and Ana";
    // Replacing one name after the other would go wrong here: {a} first gives "{b}{b}", and then
    // "{a}{a}".
    QTest::newRow("inserted value not scanned, either order")
        << "en"
        << "swap" << LocalizedArgs{{"a", "{b}"}, {"b", "{a}"}} << "{b}{a}";
    QTest::newRow("value with braces of its own")
        << "en"
        << "greet" << LocalizedArgs{{"org", "{"}, {"user", "}"}} << "Hello { and }";
    // Only the inner {org} of "{{org}}" is replaced, and "{}" takes the argument with the empty
    // name. Names that are unknown, differ in case or lack the closing brace stay as written.
    QTest::newRow("braces around, empty, unknown, other case, unclosed")
        << "en"
        << "braces" << LocalizedArgs{{"org", "A"}, {"", "E"}} << "{A} E {unknown} {Org} {org";
    // Without a name the sentence has its own wording: the bare fallback would stand in the wrong case.
    QTest::newRow("no name: the sentence's own wording")
        << "en"
        << "greet" << LocalizedArgs{{"org", ""}, {"user", "Ana"}} << "Hello to your organization and Ana";
    QTest::newRow("no name, no own wording: the fallback goes in")
        << "en"
        << "join" << LocalizedArgs{{"org", ""}} << "Join your organization";
    // The sentence's language is settled first: "greet" exists in Turkish, so the Turkish label
    // goes in, although English has a special wording for it.
    QTest::newRow("no name, a translation without the wording stays in its language")
        << "tr"
        << "greet" << LocalizedArgs{{"org", ""}, {"user", "Ana"}} << "Merhaba kuruluşunuz ve Ana";
    // "hi" comes from English, so its English variant is used, and not the Turkish label inside an
    // English sentence.
    QTest::newRow("no name, a sentence only English has: its English wording")
        << "tr"
        << "hi" << LocalizedArgs{{"org", ""}} << "Hi there";
    // An unknown key stands for its own text and is filled like any other.
    QTest::newRow("args fill a missing key's text too")
        << "en"
        << "raw {org}" << LocalizedArgs{{"org", "Acme"}} << "raw Acme";
}

void tst_Localization::lookup() {
    QFETCH(QString, language);
    QFETCH(QString, key);
    QFETCH(LocalizedArgs, args);
    // The object needs a name: a temporary would be destroyed at the end of this statement, before
    // the lookup.
    const ScopedUiLanguage scoped(language);
    // The chosen language holds even when its table is missing or dropped: "ja" stays "ja" while
    // its texts come from English.
    QCOMPARE(uiLanguage(), language);
    QTEST(localized(key, args), "expected");
}

void tst_Localization::hasLocalizedKey_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("expected");
    QTest::newRow("current table only") << "macos.only" << true;
    // A text that only the English fallback has still counts as present.
    QTest::newRow("English only") << "only.en" << true;
    QTest::newRow("both") << "btn.connect" << true;
    QTest::newRow("neither") << "svc.SVC-NOPE" << false;
}

void tst_Localization::hasLocalizedKey() {
    QFETCH(QString, key);
    const ScopedUiLanguage scoped(QStringLiteral("tr"));
    QTEST(::hasLocalizedKey(key), "expected");
}

void tst_Localization::serviceErrorText_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");
    // The "{x}" in the organization's name must survive, so values are not scanned again. The call
    // passes no reference, hence the empty brackets.
    QTest::newRow("all four arguments") << "en"
                                        << "SVC-X"
                                        << "Acme {x}: SVC-X ref=[] via fingerprint";
    // The sentence exists only in English, but the method's name is looked up by itself and so
    // comes out in Turkish.
    QTest::newRow("method in the UI language") << "tr"
                                               << "SVC-X"
                                               << "Acme {x}: SVC-X ref=[] via parmak izi";
    // With no text for the code, the looked-up key shows, "svc." and the code.
    QTest::newRow("code without a text") << "en"
                                         << "SVC-NOPE"
                                         << "svc.SVC-NOPE";
}

void tst_Localization::serviceErrorText() {
    QFETCH(QString, language);
    QFETCH(QString, code);
    const ScopedUiLanguage scoped(language);
    QTEST(::serviceErrorText(code, QStringLiteral("Acme {x}")), "expected");
}

void tst_Localization::setLanguageLogsAndCallsBack_data() {
    QTest::addColumn<OptText>("choice");
    QTest::addColumn<QString>("expected");
    QTest::newRow("supported choice") << OptText("de") << "de";
    QTest::newRow("absent choice follows the system") << OptText() << systemPick();
    QTest::newRow("unsupported choice follows the system") << OptText("klingon") << systemPick();
}

void tst_Localization::setLanguageLogsAndCallsBack() {
    QFETCH(OptText, choice);
    QFETCH(QString, expected);
    const ScopedUiLanguage restore(uiLanguage());
    // Removed just before the call under test, so that the count of one line below covers nothing
    // written earlier.
    QFile::remove(uiLogURL());
    int calls = 0;
    setLanguageChangeCallback([&calls] { ++calls; });
    setLanguage(choice);
    // The callback holds a reference to the local counter. It is cleared before the first check
    // that could return, or a later language change would write to a dead variable.
    setLanguageChangeCallback(nullptr);

    QCOMPARE(uiLanguage(), expected);
    QCOMPARE(calls, 1);
    const QByteArray log = readAll(uiLogURL());
    QCOMPARE(log.count('\n'), 1);
    // The log names the language that was picked, not the one asked for: "klingon" must not
    // appear. What stands before the tag is left open.
    QVERIFY2(log.endsWith(" [ui] language " + expected.toUtf8() + "\n"), log.constData());
}

void tst_Localization::readerOnAnotherThreadSeesWholeTables() {
    const ScopedUiLanguage restore(QStringLiteral("en"));
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    // Needs no lock: only the reader adds to it, and this thread looks at it after the reader has
    // ended.
    QStringList wrong;
    QThread *reader = QThread::create([&] {
        while (!stop) {
            const QString text = localized(QStringLiteral("btn.connect"));
            const QString method = localized(QStringLiteral("bio.method.touch_id"));
            // The two texts are checked separately, since a switch may fall between the two
            // lookups and give one from each language. A bare key or an empty text would count as
            // wrong.
            if (text != QStringLiteral("Connect") && text != QStringLiteral("Bağlan")) wrong << text;
            if (method != QStringLiteral("fingerprint") && method != QStringLiteral("parmak izi"))
                wrong << method;
            ++reads;
        }
    });
    reader->start();
    // Each switch waits until the reader has read again, so reads overlap the switches however late the
    // reader thread is scheduled.
    const auto readerMovesOn = [&reads](int before) {
        // The limit turns a reader that has stalled into a failed test instead of an endless loop.
        const QDeadlineTimer deadline(10'000);
        while (reads == before && !deadline.hasExpired())
            QThread::yieldCurrentThread();
        return reads != before;
    };
    // Waits for the first read, so that no switch happens before the reader is running.
    bool readerKeptUp = readerMovesOn(0);
    for (int i = 0; i < 200 && readerKeptUp; ++i) {
        const int before = reads;
        // Even rounds set Turkish and odd ones English. The start is English, so each of the 200
        // calls changes the language.
        setLanguage(i % 2 ? QStringLiteral("en") : QStringLiteral("tr"));
        readerKeptUp = readerMovesOn(before);
    }
    // The reader uses this function's locals by reference, so it is stopped and waited for before
    // the results are judged.
    stop = true;
    QVERIFY(reader->wait(30'000));
    delete reader;
    QVERIFY(readerKeptUp);
    // At most five wrong texts are compared, which keeps a failure message short.
    QCOMPARE(wrong.mid(0, 5), QStringList());
}

void tst_Localization::eulaURL_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("path");
    QTest::newRow("ja") << "ja"
                        << "/ja/company/legal/eula";
    QTest::newRow("en") << "en"
                        << "/en/company/legal/eula";
    QTest::newRow("unsupported it") << "it"
                                    << "/en/company/legal/eula";
    // "DE" is not taken for "de": as with a saved choice, the code must match exactly, and
    // anything else gets the English page.
    QTest::newRow("case matters") << "DE"
                                  << "/en/company/legal/eula";
    QTest::newRow("empty") << ""
                           << "/en/company/legal/eula";
}

void tst_Localization::eulaURL() {
    QFETCH(QString, code);
    const QUrl url(::eulaURL(code));
    // The address is checked in parts, so a failure tells whether scheme, host or path is wrong.
    QVERIFY(url.isValid());
    QCOMPARE(url.scheme(), QStringLiteral("https"));
    QCOMPARE(url.host(), QStringLiteral(ZK4_TEST_EULA_HOST));
    QTEST(url.path(), "path");
}

void tst_Localization::joinSentences_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a space after a Latin full stop") << "Blocked."
                                                     << "Ask IT."
                                                     << "Blocked. Ask IT.";
    QTest::newRow("none after a full-width full stop")
        << QStringLiteral("停止しました。") << QStringLiteral("一部のチェック")
        << QStringLiteral("停止しました。一部のチェック");
    QTest::newRow("none after a full-width question mark")
        << QStringLiteral("本当ですか？") << QStringLiteral("はい") << QStringLiteral("本当ですか？はい");
    // The end of the first sentence alone decides: after a full-width stop no space goes in, even
    // before Latin text.
    QTest::newRow("Latin after Japanese keeps no space either")
        << QStringLiteral("保存しました。") << "Saved." << QStringLiteral("保存しました。Saved.");
    // With one side empty the other comes back alone, without a stray space.
    QTest::newRow("empty first") << ""
                                 << "Only."
                                 << "Only.";
    QTest::newRow("empty second") << "Only."
                                  << ""
                                  << "Only.";
}

void tst_Localization::joinSentences() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QTEST(::joinSentences(first, second), "expected");
}

ZK4_TEST_GUILESS_MAIN(tst_Localization)
#include "tst_localization.moc"
