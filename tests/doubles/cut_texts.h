#pragma once

// The texts of a panel that do not fit where they are drawn, for the screenshot tests of every
// language: a one-line label narrower than its text, a wrapped label shorter than its lines, a
// shrinking label that had to cut its text.

#include "shell/kit_label.h"
#include "shell/status_cards.h"

#include <QFontMetrics>
#include <QStringList>
#include <QWidget>

inline QStringList cutTexts(const QWidget &root) {
    QStringList cut;
    for (const KitLabel *label : root.findChildren<KitLabel *>()) {
        if (!label->isVisibleTo(&root) || label->text().isEmpty()) continue;
        const int width = label->contentsRect().width();
        const bool fits = label->wordWrap()
                              ? label->heightForWidth(label->width()) <= label->height() + 1
                              : QFontMetrics(label->font()).horizontalAdvance(label->text()) <= width + 1;
        if (!fits) cut.append(label->text());
    }
    for (const ShrinkingLabel *label : root.findChildren<ShrinkingLabel *>()) {
        if (!label->isVisibleTo(&root) || label->text().isEmpty()) continue;
        if (label->shown().lines.join(u' ').contains(QChar(0x2026))) cut.append(label->text());
    }
    return cut;
}
