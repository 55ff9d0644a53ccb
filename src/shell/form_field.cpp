/*
 * Lays out a label and a line edit in one row, sends the user's typing out through a callback and
 * takes the owner's value in through setText(). The line edit holds the state: text, echo mode and
 * focus are read back from it, with no copy in the row. The row paints the ring, so it filters the
 * field's focus events to know when to repaint.
 */
#include "shell/form_field.h"

#include "shell/focus_ring.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace {

// No predictive text, no automatic capitals: what the user types is what the caller gets.
constexpr Qt::InputMethodHints kPlainHints = Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
constexpr Qt::InputMethodHints kSecureHints = kPlainHints | Qt::ImhHiddenText | Qt::ImhSensitiveData;

} // namespace

FormField::FormField(const QString &label, const QString &placeholder, const QString &text, bool secure,
                     std::function<void(const QString &)> write, QWidget *parent)
    : QWidget(parent)
    , m_write(std::move(write)) {
    setFixedHeight(kHeight);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(kInset, 0, kInset, 0);
    layout->setSpacing(0);

    m_label = new KitLabel(label, systemFont(kFontPx), &Theme::ink, this);
    m_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(m_label);
    layout->addSpacing(kMinGap);

    m_field = new QLineEdit(text, this);
    m_field->setFrame(false);
    m_field->setFont(systemFont(kFontPx));
    m_field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_field->setPlaceholderText(placeholder);
    // The row's label names the field it sits beside.
    m_field->setAccessibleName(label);
    m_field->setMinimumWidth(0);
    m_field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_field->installEventFilter(this);
    layout->addWidget(m_field, 1);
    // Focus given to the row lands on the field, which is why painting asks the field, not the
    // row, whether it has the focus.
    setFocusProxy(m_field);
    setSecure(secure);
    applyColors();

    // textEdited, not textChanged: only the user's edits go back to the caller, never the owner's redraw.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &typed) {
        // An empty callback is allowed; the typing then stays in the field.
        if (m_write) m_write(typed);
    });
}

void FormField::setText(const QString &text) {
    if (m_field->text() != text) m_field->setText(text);
}

// Echo mode and input hints change together, so an input method also learns that the text is
// hidden and sensitive.
void FormField::setSecure(bool secure) {
    m_field->setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
    m_field->setInputMethodHints(secure ? kSecureHints : kPlainHints);
}

QString FormField::text() const {
    return m_field->text();
}

bool FormField::secure() const {
    return m_field->echoMode() == QLineEdit::Password;
}

QString FormField::label() const {
    return m_label->text();
}

bool FormField::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update(); // the ring is the row's
    return QWidget::eventFilter(watched, event);
}

bool FormField::event(QEvent *event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyColors();
    return handled;
}

void FormField::paintEvent(QPaintEvent *) {
    // Asks for the focus and not for its origin, so a click rings the row as Tab does.
    if (!m_field->hasFocus()) return;
    QPainter painter(this);
    paintFocusRing(painter, rect(), kFocusRadius, Theme::of(this));
}

void FormField::applyColors() {
    colorBorderlessField(m_field, Theme::of(this).accent, Theme::of(this));
}

void colorBorderlessField(QLineEdit *field, const QColor &text, const Theme &theme) {
    QPalette own = field->palette();
    // Skips setPalette, and the change event it sends, when the colours are already in place.
    // Colours that match only by inheritance do not count, hence the attribute test. Reading the
    // current group is enough, as the loop below writes the three groups alike.
    if (field->testAttribute(Qt::WA_SetPalette) && own.color(QPalette::Text) == text &&
        own.color(QPalette::Base) == Qt::transparent && own.color(QPalette::PlaceholderText) == theme.muted)
        return;
    // Without the inactive and disabled groups the field would change colour when its window loses
    // activation or it is disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        own.setColor(group, QPalette::Text, text);
        own.setColor(group, QPalette::Base, Qt::transparent);
        own.setColor(group, QPalette::PlaceholderText, theme.muted);
    }
    field->setPalette(own);
}
