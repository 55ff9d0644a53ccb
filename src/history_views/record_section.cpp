#include "history_views/record_section.h"

#include "shell/header.h"
#include "shell/kit_font.h"
#include "shell/row_card.h"
#include "support/localization.h"

#include <QVBoxLayout>

RecordSection::RecordSection(const QString &key, QWidget *parent)
    : QWidget(parent)
    , m_header(new Header(localized(key), this))
    , m_card(new RowCard(this)) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kSpacing);
    stack->addWidget(m_header);
    stack->addWidget(m_card);
}

void RecordSection::addRow(QWidget *row) {
    m_card->addRow(row);
}

QString RecordSection::title() const {
    return m_header->text();
}

Para::Para(const QString &text, bool muted, QWidget *parent)
    : KitLabel(text, systemFont(kFontPx), muted ? &Theme::muted : &Theme::ink, parent) {
    // The policy before the wrapping: wrapping marks it height-for-width, and a policy set after would
    // drop the mark, leaving the paragraph the height of a guessed width (a line short in Spanish).
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setWordWrap(true);
    setContentsMargins(kInsetX, kInsetY, kInsetX, kInsetY);
}
