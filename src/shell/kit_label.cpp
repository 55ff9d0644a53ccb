#include "shell/kit_label.h"

#include <QEvent>

KitLabel::KitLabel(const QString &text, const QFont &font, Tint tint, QWidget *parent)
    : QLabel(text, parent)
    , m_tint(tint) {
    // Labels show organisation names, service messages and other outside text: never as markup.
    setTextFormat(Qt::PlainText);
    setFont(font);
    applyTint();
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

void KitLabel::applyTint() {
    const QColor color = m_tint.resolve(Theme::of(this));
    // Setting the palette sends another PaletteChange; the comparison ends that round.
    if (palette().color(QPalette::WindowText) == color && testAttribute(Qt::WA_SetPalette)) return;
    QPalette own = palette();
    own.setColor(QPalette::WindowText, color);
    setPalette(own);
}
