/*
 * Hands the user's edits and the Return key to the callbacks set from outside, and has the parent
 * repaint when focus comes or goes.
 */
#include "authenticator/digit_field.h"

#include "shell/focus_ring.h"
#include "shell/kit_font.h"

#include <QFocusEvent>

DigitField::DigitField(QWidget *parent)
    : QLineEdit(parent) {
    setFrame(false);
    setFont(systemFont(kFontPx));
    setContextMenuPolicy(Qt::NoContextMenu);
    makeKeyboardControl(this);
    // textEdited() stays silent on setText(), so text put in by showTyped() does not come back
    // through onEdit.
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

// The entry under the field draws the focus ring around the boxes.
void DigitField::focusInEvent(QFocusEvent *event) {
    QLineEdit::focusInEvent(event);
    parentWidget()->update();
}

void DigitField::focusOutEvent(QFocusEvent *event) {
    QLineEdit::focusOutEvent(event);
    parentWidget()->update();
}
