/*
 * Lays out an optional dot, a key, a stretching gap, a value and an optional chevron in one line.
 * The children draw themselves; the row paints only the focus ring, around its whole area, when a
 * selectable value has the focus. For that it filters the value label's events and repaints itself
 * as the focus comes and goes.
 */
#include "shell/row.h"

#include "shell/focus_ring.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/symbol_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

Row::Row(const QString &k, const QString &v, RowFlags flags, std::optional<Tint> dot, QWidget *parent)
    : QWidget(parent) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(kInset, 0, kInset, 0);
    layout->setSpacing(kSpacing);
    setMinimumHeight(kMinHeight);

    if (dot) layout->addWidget(new DotView(kDotDiameter, *dot, this));

    m_key = new KitLabel(k, flags.testFlag(RowFlag::mono) ? monoFont(13) : systemFont(13), &Theme::ink, this);
    // The gap never falls below 12 + 8 = 20, and it takes up the spare width, which pushes the
    // value to the trailing edge.
    layout->addWidget(m_key);

    // A spacer takes no layout spacing of its own; the stack's spacing on its far side is added here.
    layout->addSpacerItem(
        new QSpacerItem(kMinGap + kSpacing, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    const bool monoValue = flags.testFlag(RowFlag::mono) || flags.testFlag(RowFlag::monoValue);
    m_value = new KitLabel(v, monoValue ? monoFont(13) : systemFont(13),
                           valueTint(flags.testFlag(RowFlag::valueInk)), this);
    m_value->setWordWrap(true);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (flags.testFlag(RowFlag::selectable)) {
        m_value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        makeKeyboardControl(m_value);
        m_value->setAccessibleName(k);
        // The focus events go to the label, but the ring is the row's to draw.
        m_value->installEventFilter(this);
    }
    // A hidden label takes no room in the layout; setValue() keeps to the same rule.
    m_value->setVisible(!v.isEmpty());
    layout->addWidget(m_value);

    if (flags.testFlag(RowFlag::chevron)) {
        m_chevron =
            new SymbolView(QStringLiteral("chevron.right"), 11, SymbolWeight::semibold, &Theme::muted, this);
        layout->addWidget(m_chevron);
    }
}

void Row::setKey(const QString &k) {
    m_key->setText(k);
    // A focus policy marks a selectable value, whose accessible name has to follow the key.
    if (m_value->focusPolicy() != Qt::NoFocus) m_value->setAccessibleName(k);
}

bool Row::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_value && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        update();
    }
    // The event is only observed here and still reaches the label.
    return QWidget::eventFilter(watched, event);
}

void Row::paintEvent(QPaintEvent *) {
    if (!showsFocusRing(m_value)) return;
    QPainter painter(this);
    paintFocusRing(painter, rect(), kFocusRadius, Theme::of(this));
}

void Row::setValue(const QString &v) {
    m_value->setText(v);
    m_value->setVisible(!v.isEmpty());
}

QString Row::key() const {
    return m_key->text();
}

QString Row::value() const {
    return m_value->text();
}
