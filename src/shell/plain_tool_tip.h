#pragma once

#include <QString>

// A tooltip that shows `text` as it is written. Qt renders a tooltip as rich text when it looks like
// markup, so a name or message from the service such as "<b>" would be drawn as formatting (or hide
// itself); the text is escaped into a paragraph instead. Empty text gives no tooltip.
[[nodiscard]] QString plainToolTip(const QString &text);
