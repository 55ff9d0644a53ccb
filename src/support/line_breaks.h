#pragma once

#include <QString>

// Qt's line breaker breaks after every hyphen and, in Japanese, between any two characters. These
// put word joiners (U+2060, drawn as nothing) where a line must not break, so the shown text breaks
// only where a reader expects it.

// A hyphen between two letters or digits keeps its word whole: "sign-in", "ZK4-E-POSTURE-UNKNOWN"
// never end a line after the hyphen.
[[nodiscard]] QString keepHyphenatedWordsWhole(QString text);

// Japanese breaks only between phrases (ICU's line breaker with phrase-based breaking) and never
// inside a run of kana that ICU's dictionary splits ("くだ|さい"); every other place between
// Japanese characters gets a word joiner.
[[nodiscard]] QString breakJapaneseAtPhrases(const QString &text);

// Both, for a text in the language given (a UI language code).
[[nodiscard]] QString withLineBreaksFor(const QString &language, QString text);
