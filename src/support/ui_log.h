#pragma once

#include <QString>

// The program's folder under the user's data directory ($XDG_DATA_HOME/ZK4 Veyra), its "logs"
// subfolder and the log file in it. Each is worked out once; none is created by asking.
[[nodiscard]] QString appSupportDirectory();
[[nodiscard]] QString logsDirectory();
[[nodiscard]] QString uiLogURL();

// The longest text one line keeps, in UTF-16 units; a longer one is cut and ends with "…". One huge text
// (a whole reply, a runaway value) would otherwise make ui.log many times its rotation size at once.
inline constexpr qsizetype kMaxLogTextChars = 16 * 1024;

// Appends one time-stamped line "yyyy-MM-dd HH:mm:ss.SSS [tag] text" to ui.log, rotating a log past
// 2,000,000 bytes to ui.log.1 first. Safe from any thread; never fails visibly (a line that cannot be
// written is lost). The text is written as given, up to kMaxLogTextChars: callers pass outside values
// through logSafe.
void uiLog(const QString &tag, const QString &text);

// An outside value (a service message, a code, a link) made safe to embed in a log line: CR, LF, tab
// and every other control character (and the Unicode line and paragraph separators) become visible
// escapes (\r, \n, \t, \u001b), so the value cannot start a forged line of its own.
[[nodiscard]] QString logSafe(const QString &outside);
