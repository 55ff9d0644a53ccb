#include "authenticator/digit_field.h"

#include "shell/kit_font.h"

#include <QFocusEvent>

DigitField::DigitField(QWidget *parent)
    : QLineEdit(parent) {
    setFrame(false);
    setFont(systemFont(kFontPx));
    setContextMenuPolicy(Qt::NoContextMenu);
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

void DigitField::paintEvent(QPaintEvent *) {}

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
