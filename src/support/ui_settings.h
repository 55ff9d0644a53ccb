#pragma once

#include <QMap>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>

// Session start ("since") -> {bytes received, bytes sent}.
using SessionTotalsMap = QMap<QString, std::pair<qint64, qint64>>;

// The user interface's own settings, kept in ui.json in the program's folder. One copy lives in memory
// (UiSettings::shared()); its users change fields on the main thread and call saveUiSettings(), which
// rewrites the whole file atomically.
struct UiSettings {
    std::optional<QString> language;
    QString theme = QStringLiteral("dark");
    std::optional<qint64> windowX;
    std::optional<qint64> windowY;
    std::optional<bool> autostart;
    bool notifications = true;
    std::optional<QMap<QString, QString>> approvalKeys;
    // Keys (id from their public key -> handle) whose registration answer was lost with the link: the
    // next status says whether the server has a key for this computer ("approval_keys_unconfirmed").
    std::optional<QMap<QString, QString>> unconfirmedApprovalKeys;
    std::optional<QString> recentRequests;
    std::optional<SessionTotalsMap> sessionTotals;

    // Loaded from the file on first use (defaults when there is none or it does not decode).
    static UiSettings &shared();

    bool operator==(const UiSettings &) const = default;
};

// Reads and decodes ui.json; the defaults when it is missing (silently), or when it is malformed, cannot
// be read or is over 4 MiB (logged, and kept aside at the next save).
[[nodiscard]] UiSettings loadUiSettings();
// Whether the last loadUiSettings() gave the defaults for a file that is there but unreadable: what they
// lack (approval keys, say) may well have been in it.
[[nodiscard]] bool uiSettingsAreDefaultsForAnUnreadableFile();

// Writes UiSettings::shared() to ui.json, pretty-printed with sorted keys. A file that failed to decode
// or be read at load is first moved aside once ("ui.json.unreadable-<time>") so its contents are not lost.
void saveUiSettings();

// For changes of counters only (the session totals each status snapshot brings while traffic flows):
// ui.json is rewritten, with a disk sync each time, at most once every kHeldBackSaveInterval. The first
// such change after a quiet minute is written on the next turn of the main event loop; later ones wait
// until a minute has passed since the last write. Any saveUiSettings() in between (a setting the user
// changed, hiding the panel, quitting) writes them too. Main thread.
inline constexpr std::chrono::seconds kHeldBackSaveInterval{60};
void saveUiSettingsLater();
// Whether a change given to saveUiSettingsLater() is not in the file yet.
[[nodiscard]] bool uiSettingsHeldBack();
// The timer's work: writes the held-back change once the interval since the last write has passed,
// else sets the timer for the rest of it; nothing when nothing is held back.
void writeHeldBackUiSettings();
// Writes a held-back change now (the session is ending); nothing when none is held back.
void flushUiSettings();

[[nodiscard]] QString uiSettingsURL();

// Keeps at most this many sessions in sessionTotals, dropping the keys that sort first.
inline constexpr int kMaxSessionTotals = 100;

// Drops the entries whose keys sort first (as plain text, ascending) until at most kMaxSessionTotals
// remain; the keys are ISO-8601 times, so the oldest sessions go.
void trimSessionTotals(SessionTotalsMap &totals);
