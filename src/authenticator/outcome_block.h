#pragma once

#include "approvals/card_entry.h"
#include "approvals/card_wording.h"
#include "shell/theme.h"

#include <QWidget>

class CardButton;
class CardView;
class KitLabel;
class LinkButton;
class SymbolView;

// A kit link's title, and its accessible name with it.
void setLinkTitle(LinkButton *link, const QString &title);

// How a finished sign-in card ended: the status symbol, the message, the note to go back to the browser
// for a card raised by an approval link, the "why" link and its reference while the card has a code,
// and the button that closes the card.
class OutcomeBlock : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAbove = 6;
    static constexpr int kSpacing = 8;
    static constexpr qreal kSymbolSize = 30;
    static constexpr int kMessageFontPx = 14;
    static constexpr int kNoteFontPx = 12;
    static constexpr int kRefFontPx = 10;

    [[nodiscard]] static ThemeRole toneRole(StatusTone tone);

    OutcomeBlock(CardView &card, QWidget *parent = nullptr);

    void refresh(const CardEntry &entry);

    [[nodiscard]] SymbolView *symbol() const { return m_symbol; }
    [[nodiscard]] KitLabel *message() const { return m_message; }
    [[nodiscard]] KitLabel *backToBrowser() const { return m_back; }
    [[nodiscard]] LinkButton *whyLink() const { return m_why; }
    [[nodiscard]] KitLabel *whyRef() const { return m_ref; }
    [[nodiscard]] CardButton *closeButton() const { return m_close; }

private:
    CardView &m_card;
    SymbolView *m_symbol;
    KitLabel *m_message;
    KitLabel *m_back;
    LinkButton *m_why;
    KitLabel *m_ref;
    CardButton *m_close;
};
