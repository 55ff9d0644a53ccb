#pragma once

#include "approvals/card_entry.h"

#include <QHash>
#include <QList>
#include <QWidget>

class CardButton;
class CardView;
class KitLabel;
class LinkButton;
class QVBoxLayout;
class ShrinkingLabel;

// The layout of every card that is not a sign-in (re-authentication, remediation, message and any type
// the service sends): header with the type's title and the countdown, title, body, the request's context
// rows, the reason, the remediation items, the assurance note, the buttons at the trailing edge, the
// "not you?" link, the message line with its "why" link and the reference.
class ReauthLayout : public QWidget {
    Q_OBJECT
public:
    // The buttons, in the order they stand.
    enum class Button { reject, report, remeasure, approve, ack };

    static constexpr int kSpacing = 6;
    static constexpr int kHeaderFontPx = 13;
    static constexpr int kTitleFontPx = 12;
    static constexpr int kBodyFontPx = 13; // the card's own font
    static constexpr int kSmallFontPx = 11;
    static constexpr int kRefFontPx = 10;
    static constexpr int kContextLabelWidth = 90;
    static constexpr int kContextSpacing = 8;
    static constexpr int kItemSpacing = 6;
    static constexpr qreal kItemDot = 4;
    static constexpr int kItemDotAbove = 5;
    static constexpr int kButtonSpacing = 8;

    [[nodiscard]] static QList<Button> buttonsFor(const CardEntry &entry);
    [[nodiscard]] static QString decisionOf(Button button);
    [[nodiscard]] static bool showsNotYouLink(const CardEntry &entry);
    [[nodiscard]] static bool showsAssurance(const CardEntry &entry);
    // The approve button of a number card waits for all its digits.
    [[nodiscard]] static bool approveEnabled(const CardEntry &entry);

    ReauthLayout(CardView &card, QWidget *parent = nullptr);

    void refresh();

    [[nodiscard]] QString headerTitle() const;
    [[nodiscard]] KitLabel *countdown() const { return m_countdown; }
    [[nodiscard]] KitLabel *title() const { return m_title; }
    [[nodiscard]] KitLabel *body() const { return m_body; }
    // The context rows as shown: label and value.
    [[nodiscard]] QList<CardEntry::ContextRow> contextShown() const { return m_contextRows; }
    [[nodiscard]] QStringList itemsShown() const { return m_items; }
    [[nodiscard]] KitLabel *reason() const { return m_reason; }
    [[nodiscard]] KitLabel *assurance() const { return m_assurance; }
    [[nodiscard]] CardButton *button(Button which) const { return m_buttons.value(which); }
    // The buttons on screen, in order.
    [[nodiscard]] QList<Button> buttonsShown() const;
    [[nodiscard]] LinkButton *notYouLink() const { return m_notYou; }
    [[nodiscard]] KitLabel *message() const { return m_message; }
    [[nodiscard]] LinkButton *whyLink() const { return m_why; }
    [[nodiscard]] KitLabel *whyRef() const { return m_ref; }

private:
    void refreshContext(const CardEntry &entry);
    void refreshItems(const CardEntry &entry);
    void refreshButtons(const CardEntry &entry);

    CardView &m_card;
    ShrinkingLabel *m_header;
    KitLabel *m_countdown;
    KitLabel *m_title;
    KitLabel *m_body;
    QWidget *m_context;
    QVBoxLayout *m_contextLayout;
    QList<CardEntry::ContextRow> m_contextRows;
    KitLabel *m_reason;
    QWidget *m_itemBox;
    QVBoxLayout *m_itemLayout;
    QStringList m_items;
    KitLabel *m_assurance;
    QWidget *m_buttonRow;
    QHash<Button, CardButton *> m_buttons;
    QWidget *m_notYouRow;
    LinkButton *m_notYou;
    QWidget *m_messageRow;
    KitLabel *m_message;
    LinkButton *m_why;
    KitLabel *m_ref;
};
