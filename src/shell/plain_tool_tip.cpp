/*
 * Escapes tooltip text, taking the empty case out first because Qt would still wrap it in
 * paragraph tags.
 */
#include "shell/plain_tool_tip.h"

#include <QTextDocument>

QString plainToolTip(const QString &text) {
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}
