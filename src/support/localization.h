#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

using LocalizedArgs = QHash<QString, QString>;
using StringTable = QHash<QString, QString>;

// The eight UI languages, in the order the language picker shows them, and their own names.
[[nodiscard]] const QStringList &supportedLanguages();
[[nodiscard]] QString languageName(const QString &code);

// The text of a dotted key in the UI language, falling back to English and then to the key itself.
// Placeholders "{name}" are filled from args in one left-to-right pass: an inserted value is never
// scanned again, and a placeholder without an argument stays as written. An empty "org" (the
// organisation has no name) picks the sentence's own wording for that case, the key with
// kNoOrgSuffix, and without one puts "label.your_org" into {org}. Safe from any thread.
[[nodiscard]] QString localized(const QString &key, const LocalizedArgs &args = {});
inline constexpr char kNoOrgSuffix[] = ".your_org";

// Two sentences as one text: a space between them, none after a full-width full stop ("。"), as
// Japanese writes them. Either may be empty.
[[nodiscard]] QString joinSentences(const QString &first, const QString &second);

// Whether the current or the English table holds the key.
[[nodiscard]] bool hasLocalizedKey(const QString &key);

// The "svc.<code>" text, filled with org, code, an empty ref and the local confirmation method.
[[nodiscard]] QString serviceErrorText(const QString &code, const QString &org);

// The current UI language code, always one of supportedLanguages().
[[nodiscard]] QString uiLanguage();

// Saved choice if supported, else the first preferred identifier whose primary subtag is supported,
// else "en".
[[nodiscard]] QString pickLanguage(const std::optional<QString> &saved, const QStringList &preferred,
                                   const QStringList &supported);

// Switches the UI language (absent or unsupported: follow the system), reloads the current table, logs
// "language <code>" and runs the language-change callback. Main thread.
void setLanguage(const std::optional<QString> &choice);
void setLanguageChangeCallback(std::function<void()> callback);

// Licence-agreement page for a language code (unsupported codes use "en").
[[nodiscard]] QString eulaURL(const QString &code);

// "Resources/<code>.json" overlaid by "Resources/macos/<code>.json".
[[nodiscard]] StringTable loadStringTable(const QString &code);
[[nodiscard]] StringTable loadStringFile(const QString &folder, const QString &code);

// The folder that holds "Resources": beside the installed program, else the source tree. Tests point it
// at their own tables; setting it drops the loaded tables and the language, so the next lookup starts
// over as on first use (language from the settings or the system, tables read again). An empty root
// goes back to the default.
[[nodiscard]] QString resourcesRoot();
void setResourcesRoot(const QString &root);
