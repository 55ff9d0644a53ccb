#include "authenticator/digit_field.h"

#include "shell/kit_font.h"

#include <QFocusEvent>

DigitField::DigitField(QWidget *parent)
    : QLineEdit(parent) {
    setFrame(false);
    setFont(systemFont(kFontPx));
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setContextMenuPolicy(Qt::NoContextMenu);
    QPalette clear = palette();
    for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Text, QPalette::Highlight,
                                           QPalette::HighlightedText, QPalette::PlaceholderText})
        clear.setColor(role, Qt::transparent);
    setPalette(clear);
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (onEdit) onEdit(text);
    });
    connect(this, &QLineEdit::returnPressed, this, [this] {
        if (submit) submit();
    });
}

void DigitField::showTyped(const QString &typed) {
    if (text() != typed) setText(typed);
}

void DigitField::focusInEvent(QFocusEvent *event) {
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QLineEdit::focusInEvent(event);
    parentWidget()->update();
}

void DigitField::focusOutEvent(QFocusEvent *event) {
    m_keyboardFocus = false;
    QLineEdit::focusOutEvent(event);
    parentWidget()->update();
}
