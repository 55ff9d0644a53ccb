/*
 * Keeps the text twice: as the caller set it, and as handed to QLabel, which may carry line-break
 * marks. A new text, wrapping or selectability makes display() work out the second from the first
 * again, so marks never pile up. The colour is likewise resolved anew from the tint whenever the
 * palette or parent changes.
 */
#include "shell/kit_label.h"

#include "support/line_breaks.h"
#include "support/localization.h"

#include <QEvent>

KitLabel::KitLabel(const QString &text, const QFont &font, Tint tint, QWidget *parent)
    : QLabel(parent)
    , m_tint(tint)
    , m_text(text) {
    // Labels show organisation names, service messages and other outside text: never as markup.
    setTextFormat(Qt::PlainText);
    setFont(font);
    display(text);
    applyTint();
}

void KitLabel::setText(const QString &text) {
    m_text = text;
    display(text);
}

void KitLabel::setWordWrap(bool on) {
    QLabel::setWordWrap(on);
    display(m_text);
}

void KitLabel::setTextInteractionFlags(Qt::TextInteractionFlags flags) {
    QLabel::setTextInteractionFlags(flags);
    display(m_text);
}

void KitLabel::display(const QString &text) {
    const bool selectable = textInteractionFlags() & Qt::TextSelectableByMouse;
    m_shown = wordWrap() && !selectable ? withLineBreaksFor(uiLanguage(), text) : text;
    if (QLabel::text() != m_shown) QLabel::setText(m_shown);
}

// QLabel holding something other than display() last gave it means the base class was called
// directly, which leaves m_text out of date.
QString KitLabel::text() const {
    const QString shown = QLabel::text();
    return shown == m_shown ? m_text : shown;
}

void KitLabel::setTint(Tint tint) {
    if (tint == m_tint) return;
    m_tint = tint;
    applyTint();
}

bool KitLabel::event(QEvent *event) {
    const bool handled = QLabel::event(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyTint();
    return handled;
}

// A colour that only matches by inheritance is still set: WA_SetPalette stays false until the
// label has a palette of its own.
void KitLabel::applyTint() {
    const QColor color = m_tint.resolve(Theme::of(this));
    // Setting the palette sends another PaletteChange; the comparison ends that round.
    if (palette().color(QPalette::WindowText) == color && testAttribute(Qt::WA_SetPalette)) return;
    QPalette own = palette();
    own.setColor(QPalette::WindowText, color);
    setPalette(own);
}
