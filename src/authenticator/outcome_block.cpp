/*
 * Builds the end state of a card once, with empty texts, and fills it from a CardEntry on every
 * refresh(). The widgets keep no state of the card: texts, symbol and visibility are worked out
 * anew each time. Clicks go back to the CardView, which must outlive this block because it is held
 * by reference.
 */
#include "authenticator/outcome_block.h"

#include "authenticator/card_button.h"
#include "authenticator/card_view.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/link_button.h"
#include "shell/status_cards.h"
#include "shell/symbol_view.h"
#include "support/localization.h"

#include <QVBoxLayout>

// Does nothing for an unchanged title, so a repeated refresh causes no new layout. ReauthLayout
// uses it for its links too.
void setLinkTitle(LinkButton *link, const QString &title) {
    if (link->text() == title) return;
    link->setText(title);
    link->setAccessibleName(title);
    link->updateGeometry();
}

ThemeRole OutcomeBlock::toneRole(StatusTone tone) {
    switch (tone) {
    case StatusTone::good:
        return &Theme::good;
    case StatusTone::warn:
        return &Theme::warn;
    case StatusTone::bad:
        return &Theme::bad;
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a tone is added.
    return &Theme::warn;
}

OutcomeBlock::OutcomeBlock(CardView &card, QWidget *parent)
    : QWidget(parent)
    , m_card(card) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, kAbove, 0, 0);
    stack->setSpacing(kSpacing);
    // Symbol and tint are placeholders until the first refresh().
    m_symbol =
        new SymbolView(QStringLiteral("info.circle"), kSymbolSize, SymbolWeight::medium, &Theme::warn, this);
    stack->addWidget(m_symbol, 0, Qt::AlignHCenter);
    m_message = plainLabel(QString(), systemFont(kMessageFontPx, QFont::DemiBold), &Theme::ink, true, this);
    m_message->setAlignment(Qt::AlignHCenter);
    stack->addWidget(m_message);
    m_back = plainLabel(QString(), systemFont(kNoteFontPx), &Theme::muted, true, this);
    m_back->setAlignment(Qt::AlignHCenter);
    stack->addWidget(m_back);
    m_why = new LinkButton(
        QString(), [this] { m_card.toggleWhy(); }, this);
    stack->addWidget(m_why, 0, Qt::AlignHCenter);
    m_ref = plainLabel(QString(), systemFont(kRefFontPx), &Theme::muted, true, this);
    m_ref->setAlignment(Qt::AlignHCenter);
    stack->addWidget(m_ref);
    m_close = new CardButton(
        QString(), CardButton::Style::outlined, [this] { m_card.dismiss(); }, this);
    stack->addWidget(m_close);
}

void OutcomeBlock::refresh(const CardEntry &entry) {
    const CardStatusLook look = cardStatusLook(entry.endKey, entry.code, entry.decision);
    m_symbol->setSymbol(look.symbol);
    m_symbol->setTint(toneRole(look.tone));
    m_message->setText(entry.message);
    m_back->setText(localized(QStringLiteral("card.msg.back_to_browser")));
    setLinkTitle(m_why, localized(QStringLiteral("card.why")));
    m_close->setTitle(localized(QStringLiteral("card.btn.close")));
    // A hidden widget takes no room in the layout, so the rows below move up.
    m_back->setVisible(entry.via() == QLatin1String("link"));
    const bool hasCode = !entry.code.isEmpty();
    m_why->setVisible(hasCode);
    m_ref->setText(localized(QStringLiteral("card.why.ref"), {{QStringLiteral("code"), entry.code}}));
    // Needs both: whyOpen may still be set while the entry has no code to show.
    m_ref->setVisible(hasCode && entry.whyOpen);
}
