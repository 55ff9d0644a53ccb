/*
 * Serves interface text from string tables that are loaded on first use and swapped as one set
 * under a mutex. A lookup takes a shared pointer to the current set, searches the chosen language
 * and then English, and fills the placeholders; Japanese results also get their sentence ends
 * joined. Switching the language publishes a new set, while changing the resources root drops the
 * set so that the next lookup reads the files again. Files are read with the mutex released,
 * because finding their folder takes the same mutex.
 */
#include "support/localization.h"

#include "support/ui_log.h"
#include "support/ui_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

namespace {

const QString kEnglish = QStringLiteral("en");

// The language and both tables are replaced together as one immutable value, so a reader on another
// thread holds either the whole old set or the whole new one.
struct Tables {
    QString language;
    StringTable current;
    StringTable english;
};

struct State {
    // Guards every other field. It is not recursive, so code that holds it must not call tables(),
    // resourcesRoot() or anything that loads a table.
    QMutex lock;
    // Null before the first lookup and after a change of root. Readers copy the pointer under the
    // lock, so a set they still use outlives its replacement.
    std::shared_ptr<const Tables> tables;
    // Once worked out, kept with the tables; both go when the resources root changes.
    std::optional<QString> language;
    std::optional<QString> resourcesRoot;
    std::function<void()> languageChanged;
};

State &state() {
    static State s;
    return s;
}

// Takes the first candidate that contains a "Resources" folder. With the program in /usr/bin, the
// first one is cleaned from /usr/bin/../share/zk4vpn to /usr/share/zk4vpn. Without an application
// object, or when neither candidate fits, the path compiled into the program is used.
QString defaultResourcesRoot() {
    if (QCoreApplication::instance()) {
        const QString appDir = QCoreApplication::applicationDirPath();
        for (const QString &candidate : {appDir + QStringLiteral("/../share/zk4vpn"), appDir}) {
            if (QDir(candidate + QStringLiteral("/Resources")).exists()) return QDir::cleanPath(candidate);
        }
    }
    return QStringLiteral(ZK4_SOURCE_RESOURCES);
}

// The saved setting comes first; the system's list counts only when that setting is absent or
// unsupported.
QString systemLanguage() {
    return pickLanguage(UiSettings::shared().language, QLocale::system().uiLanguages(), supportedLanguages());
}

std::shared_ptr<const Tables> tables() {
    std::optional<QString> language;
    {
        const QMutexLocker locker(&state().lock);
        if (state().tables) return state().tables;
        language = state().language;
    }
    // Built outside the lock: loading reads files and the settings. Should another thread finish first,
    // its set is kept and this one thrown away.
    const QString code = language ? *language : systemLanguage();
    auto built =
        std::make_shared<const Tables>(Tables{code, loadStringTable(code), loadStringTable(kEnglish)});
    const QMutexLocker locker(&state().lock);
    if (!state().tables) {
        state().tables = std::move(built);
        state().language = code;
    }
    return state().tables;
}

// Placeholder names never hold braces, so a scan that stops at the next brace keeps the pass linear.
QString substitute(const QString &text, const LocalizedArgs &args) {
    if (args.isEmpty()) return text;
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('{'), i);
        if (open < 0) {
            result += QStringView(text).mid(i);
            break;
        }
        result += QStringView(text).mid(i, open - i);
        qsizetype close = open + 1;
        // Stopping at a second "{" lets a stray brace pass as text: in "{a{org}" the first brace
        // is copied as it is, then "a", and "{org}" is still filled.
        while (close < text.size() && text[close] != QLatin1Char('}') && text[close] != QLatin1Char('{'))
            ++close;
        if (close < text.size() && text[close] == QLatin1Char('}')) {
            const auto value = args.constFind(text.mid(open + 1, close - open - 1));
            if (value != args.cend()) {
                result += *value;
                i = close + 1;
                continue;
            }
        }
        // No argument matched, so only the brace is copied and the scan resumes right after it;
        // the name and its closing brace follow as ordinary text.
        result += QLatin1Char('{');
        i = open + 1;
    }
    return result;
}

} // namespace

const QStringList &supportedLanguages() {
    static const QStringList codes{QStringLiteral("en"), QStringLiteral("tr"), QStringLiteral("de"),
                                   QStringLiteral("es"), QStringLiteral("fr"), QStringLiteral("pt"),
                                   QStringLiteral("ru"), QStringLiteral("ja")};
    return codes;
}

QString languageName(const QString &code) {
    static const QHash<QString, QString> names{{QStringLiteral("en"), QStringLiteral("English")},
                                               {QStringLiteral("tr"), QStringLiteral("Türkçe")},
                                               {QStringLiteral("de"), QStringLiteral("Deutsch")},
                                               {QStringLiteral("es"), QStringLiteral("Español")},
                                               {QStringLiteral("fr"), QStringLiteral("Français")},
                                               {QStringLiteral("pt"), QStringLiteral("Português")},
                                               {QStringLiteral("ru"), QStringLiteral("Русский")},
                                               {QStringLiteral("ja"), QStringLiteral("日本語")}};
    // An unlisted code is returned as its own name.
    return names.value(code, code);
}

namespace {

// Works on the set passed in, so all lookups for one text use the same language even if another
// thread switches it meanwhile. A key found in neither table is itself treated as the text,
// placeholders included.
QString lookUp(const Tables &t, const QString &key, const LocalizedArgs &args) {
    auto it = t.current.constFind(key);
    if (it == t.current.cend()) {
        it = t.english.constFind(key);
        if (it == t.english.cend()) return substitute(key, args);
    }
    return substitute(*it, args);
}

// Without a name, "your organisation" put into {org} would stand in the wrong case wherever a
// language inflects it: the sentence has its own wording for that, from the same table as the
// sentence itself.
QString withoutOrgName(const Tables &t, const QString &key, const LocalizedArgs &args) {
    const QString noName = key + QLatin1String(kNoOrgSuffix);
    // Looks only in the table that supplies the sentence. If the current language has the sentence
    // but only English has the special wording, this is false and the translated sentence is kept,
    // with the label put into it.
    const bool own = t.current.contains(key) ? t.current.contains(noName) : t.english.contains(noName);
    if (own) return lookUp(t, noName, args);
    LocalizedArgs named = args;
    // Replaces the empty "org" in the copy; the caller's arguments stay as they were.
    named.insert(QStringLiteral("org"), lookUp(t, QStringLiteral("label.your_org"), {}));
    return lookUp(t, key, named);
}

// Qt may break Japanese between any two characters, so a sentence's last one could start a line
// alone before its full stop ("す。"): a word joiner keeps it with the character before.
QString keepSentenceEndsTogether(QString text) {
    constexpr char16_t kFullStop = u'\u3002';
    constexpr char16_t kWordJoiner = u'\u2060';
    for (qsizetype stop = text.indexOf(kFullStop); stop >= 0; stop = text.indexOf(kFullStop, stop + 1)) {
        // The joiner goes between the two characters before the full stop, so both must exist.
        if (stop < 2) continue;
        const QChar last = text.at(stop - 1);
        const QChar before = text.at(stop - 2);
        // Brackets, spaces and joiners end the attempt here, so text that already has its joiner
        // does not get another.
        if (!last.isLetterOrNumber() || !before.isLetterOrNumber()) continue;
        // For "です。" the full stop is at 2 and the joiner goes in at 1, which moves the full stop
        // to 3. Advancing `stop` keeps it on that character, so the next search starts beyond it.
        text.insert(stop - 1, kWordJoiner);
        ++stop;
    }
    return text;
}

} // namespace

QString localized(const QString &key, const LocalizedArgs &args) {
    const auto t = tables();
    // Only an "org" that is present but empty selects the nameless wording. When the argument is
    // missing altogether, the ordinary lookup runs and {org} stays visible.
    const auto org = args.constFind(QStringLiteral("org"));
    QString text =
        org != args.cend() && org->isEmpty() ? withoutOrgName(*t, key, args) : lookUp(*t, key, args);
    if (t->language == QLatin1String("ja")) return keepSentenceEndsTogether(std::move(text));
    return text;
}

QString joinSentences(const QString &first, const QString &second) {
    if (first.isEmpty()) return second;
    if (second.isEmpty()) return first;
    static const QString fullWidthEnds = QStringLiteral("\u3002\uff01\uff1f");
    // back() needs a non-empty string, which the first check ensures. Full-width "！" and "？" count
    // as sentence ends as well as "。".
    if (fullWidthEnds.contains(first.back())) return first + second;
    return first + QLatin1Char(' ') + second;
}

bool hasLocalizedKey(const QString &key) {
    const auto t = tables();
    return t->current.contains(key) || t->english.contains(key);
}

// A code without an entry is not reported: the result is then the key itself, such as "svc.x" for
// "x". The empty "ref" makes {ref} disappear instead of showing as written.
QString serviceErrorText(const QString &code, const QString &org) {
    return localized(QStringLiteral("svc.") + code,
                     {{QStringLiteral("org"), org},
                      {QStringLiteral("code"), code},
                      {QStringLiteral("ref"), QString()},
                      {QStringLiteral("method"), localized(QStringLiteral("bio.method.touch_id"))}});
}

// The first call may read the settings and the table files, since it loads the whole set.
QString uiLanguage() {
    return tables()->language;
}

// The saved code must match exactly, while preferred identifiers are cut at the first "-" and
// lowercased: "pt-BR" gives "pt", but "pt_BR" stays whole and matches nothing. The order of
// `preferred` decides between several matches.
QString pickLanguage(const std::optional<QString> &saved, const QStringList &preferred,
                     const QStringList &supported) {
    if (saved && supported.contains(*saved)) return *saved;
    for (const QString &identifier : preferred) {
        const QStringList pieces = identifier.split(QLatin1Char('-'), Qt::SkipEmptyParts);
        if (pieces.isEmpty()) continue;
        const QString primary = pieces.first().toLower();
        if (supported.contains(primary)) return primary;
    }
    return kEnglish;
}

// Applies the choice to the running program only; nothing is written to the settings here.
void setLanguage(const std::optional<QString> &choice) {
    const QString code = pickLanguage(choice, QLocale::system().uiLanguages(), supportedLanguages());
    const StringTable current = loadStringTable(code);
    std::shared_ptr<const Tables> previous;
    {
        const QMutexLocker locker(&state().lock);
        previous = state().tables;
    }
    // The English table does not depend on the choice, so a loaded one is carried over instead of
    // being read again.
    const StringTable english = previous ? previous->english : loadStringTable(kEnglish);
    std::function<void()> callback;
    {
        const QMutexLocker locker(&state().lock);
        state().tables = std::make_shared<const Tables>(Tables{code, current, english});
        state().language = code;
        callback = state().languageChanged;
    }
    uiLog(QStringLiteral("ui"), QStringLiteral("language ") + code);
    // Runs after the lock is released, because a callback that looks up text takes the same mutex.
    // It runs even when the language code has not changed.
    if (callback) callback();
}

// There is one slot: a new callback replaces the previous one, and an empty function turns
// notification off.
void setLanguageChangeCallback(std::function<void()> callback) {
    const QMutexLocker locker(&state().lock);
    state().languageChanged = std::move(callback);
}

QString eulaURL(const QString &code) {
    const QString language = supportedLanguages().contains(code) ? code : kEnglish;
    return QStringLiteral("https://") + QStringLiteral(ZK4_EULA_HOST) + QLatin1Char('/') + language +
           QStringLiteral("/company/legal/eula");
}

StringTable loadStringTable(const QString &code) {
    StringTable table = loadStringFile(QStringLiteral("Resources"), code);
    const StringTable platform = loadStringFile(QStringLiteral("Resources/macos"), code);
    // Inserting replaces the base text of an equal key. A missing overlay file yields an empty
    // table and leaves the base as it was.
    for (auto it = platform.cbegin(); it != platform.cend(); ++it)
        table.insert(it.key(), it.value());
    return table;
}

// All or nothing: a file that is missing, is not a JSON object or holds a single value that is not
// a string gives an empty table. Lookups then fall back to English, or to the key.
StringTable loadStringFile(const QString &folder, const QString &code) {
    QFile file(resourcesRoot() + QLatin1Char('/') + folder + QLatin1Char('/') + code +
               QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) return {};
    StringTable table;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString()) return {};
        table.insert(it.key(), it.value().toString());
    }
    return table;
}

QString resourcesRoot() {
    {
        const QMutexLocker locker(&state().lock);
        if (state().resourcesRoot) return *state().resourcesRoot;
    }
    // Not kept: a lookup made before the application object exists cannot see the program's folder yet.
    return defaultResourcesRoot();
}

// Does not run the language callback, so text already on screen stays until something asks for it
// again. Threads holding the old set may finish with it.
void setResourcesRoot(const QString &root) {
    const QMutexLocker locker(&state().lock);
    state().resourcesRoot = root.isEmpty() ? std::nullopt : std::optional<QString>(root);
    state().tables.reset();
    state().language.reset();
}
