#pragma once

#include <QStringList>
#include <QTextOption>

class QFont;

// The lines Qt's line breaker makes of `text` at `width`, each trimmed and without the invisible marks
// (word joiners, zero width spaces) that steer where a line may break. With `maxLines` above 0 the
// last line takes the rest of the text, cut at the width with an ellipsis.
[[nodiscard]] QStringList textLines(const QString &text, const QFont &font, int width,
                                    QTextOption::WrapMode mode, int maxLines = 0);

// The lines of a text the views draw themselves, broken as a wrapped label breaks it in the UI
// language: never after a hyphen inside a word, Japanese between phrases; a word longer than a line
// breaks anywhere.
[[nodiscard]] QStringList wrappedLines(const QString &text, const QFont &font, int width, int maxLines = 0);
