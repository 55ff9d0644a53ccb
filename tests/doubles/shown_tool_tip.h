#pragma once

#include <QCoreApplication>
#include <QHelpEvent>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QWidget>

// The text of the tooltip `widget` shows when the pointer rests on it, read the way the tooltip draws it
// (as rich text when Qt takes it for markup).
inline QString shownToolTip(QWidget *widget) {
    QToolTip::hideText();
    const QPoint inside(widget->width() / 2, widget->height() / 2);
    QHelpEvent help(QEvent::ToolTip, inside, widget->mapToGlobal(inside));
    QCoreApplication::sendEvent(widget, &help);
    const QString tip = QToolTip::text();
    QToolTip::hideText();
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}
