/*
 * Turns a CardEntry into the rows of a card. The constructor builds the fixed widgets once and
 * refresh() fills them, hiding what the entry does not need; context rows and remediation items
 * vary in number and are rebuilt when their content changes. Static functions hold the rules for
 * buttons, link and assurance note, so these depend on the entry alone. Clicks go to the CardView
 * as decisions or toggles and change nothing here; the result shows at the next refresh().
 */
#include "authenticator/reauth_layout.h"

#include "authenticator/card_button.h"
#include "authenticator/card_view.h"
#include "authenticator/outcome_block.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/link_button.h"
#include "shell/status_cards.h"
#include "shell/symbol_view.h"
#include "support/localization.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kReauth = QStringLiteral("reauth");
const QString kLogin = QStringLiteral("login");

// The card can still take an answer: nothing is under way and it has not ended.
bool open(const CardEntry &entry) {
    return !entry.busy && !entry.finished;
}

// Empties a layout for a rebuild. takeAt() hands over the item but deleting the item does not
// delete its widget, so both are disposed of here.
void clearLayout(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // deleteLater() acts only once control is back in the event loop; until then an old
            // row would still be seen among the new ones.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

struct ButtonLook {
    QString key;
    CardButton::Style style;
};

// The constructor takes the style from here and refreshButtons() the text key, so a button's style
// is fixed while its title is looked up again on every refresh.
ButtonLook lookOf(ReauthLayout::Button button) {
    switch (button) {
    case ReauthLayout::Button::reject:
        return {QStringLiteral("card.btn.reject"), CardButton::Style::secondary};
    case ReauthLayout::Button::report:
        return {QStringLiteral("card.btn.report_suspicious"), CardButton::Style::secondary};
    case ReauthLayout::Button::remeasure:
        return {QStringLiteral("card.btn.remeasure"), CardButton::Style::secondary};
    case ReauthLayout::Button::approve:
        return {QStringLiteral("card.btn.approve"), CardButton::Style::primary};
    case ReauthLayout::Button::ack:
        return {QStringLiteral("card.btn.ack"), CardButton::Style::primary};
    }
    return {QStringLiteral("card.btn.ack"), CardButton::Style::primary};
}

// The order here is the order on screen and in buttonsShown(). A button missing from this list
// would never be created, and button() would return null for it.
const QList<ReauthLayout::Button> kAllButtons{ReauthLayout::Button::reject, ReauthLayout::Button::report,
                                              ReauthLayout::Button::remeasure, ReauthLayout::Button::approve,
                                              ReauthLayout::Button::ack};

} // namespace

// Collects the buttons in the order of kAllButtons. An open re-authentication card with notYouOpen
// set, which can be approved but not remeasured, gets reject, report and approve. Remeasure and
// approve rely on the entry's own checks instead of open().
QList<ReauthLayout::Button> ReauthLayout::buttonsFor(const CardEntry &entry) {
    const QString type = entry.type();
    QList<Button> buttons;
    if (open(entry) && (type == kReauth || type == kLogin)) buttons << Button::reject;
    if (open(entry) && type == kReauth && entry.notYouOpen) buttons << Button::report;
    if (entry.canRemeasure()) buttons << Button::remeasure;
    // A login card gets no approve button in this layout, even when the entry says it can be
    // approved.
    if (entry.canApprove() && type != kLogin) buttons << Button::approve;
    if (open(entry) && (type == QLatin1String("message") || type == QLatin1String("remediation")))
        buttons << Button::ack;
    return buttons;
}

// The word passed to CardView::decide() for a button. Note that reject is sent as "deny", unlike
// its name.
QString ReauthLayout::decisionOf(Button button) {
    switch (button) {
    case Button::reject:
        return QStringLiteral("deny");
    case Button::report:
        return QStringLiteral("report");
    case Button::remeasure:
        return QStringLiteral("remeasure");
    case Button::approve:
        return QStringLiteral("approve");
    case Button::ack:
        return QStringLiteral("ack");
    }
    return {};
}

// The link and the report button exclude each other: the link stands while notYouOpen is false,
// the button once it is true.
bool ReauthLayout::showsNotYouLink(const CardEntry &entry) {
    return open(entry) && entry.type() == kReauth && !entry.notYouOpen;
}

bool ReauthLayout::showsAssurance(const CardEntry &entry) {
    const QString type = entry.type();
    // Tests finished but not busy, so the note stays in place while a decision is under way.
    return !entry.finished && (type == kReauth || type == kLogin) &&
           entry.signer == QLatin1String("unavailable");
}

bool ReauthLayout::approveEnabled(const CardEntry &entry) {
    // Only the kind "type" waits for input. With six digits asked for, "12345" keeps the button
    // disabled and "123456" enables it; other kinds can be approved at once.
    return entry.kind() != QLatin1String("type") || entry.typed.size() == entry.digitCount();
}

// Creates the rows from top to bottom in the order they are added to the stack. Texts are left
// empty, so refresh() has to run before the layout is shown.
ReauthLayout::ReauthLayout(CardView &card, QWidget *parent)
    : QWidget(parent)
    , m_card(card) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kSpacing);

    auto *header = new QWidget(this);
    auto *headerLine = new QHBoxLayout(header);
    headerLine->setContentsMargins(0, 0, 0, 0);
    m_header = new ShrinkingLabel(systemFont(kHeaderFontPx, QFont::DemiBold), &Theme::ink, 1.0,
                                  Qt::AlignLeading | Qt::AlignVCenter, header);
    headerLine->addWidget(m_header, 1);
    m_countdown = plainLabel(QString(), systemFont(kSmallFontPx), &Theme::muted, false, header);
    headerLine->addWidget(m_countdown, 0, Qt::AlignVCenter);
    stack->addWidget(header);

    m_title = plainLabel(QString(), systemFont(kTitleFontPx, QFont::Medium), &Theme::ink, true, this);
    stack->addWidget(m_title);
    m_body = plainLabel(QString(), systemFont(kBodyFontPx), &Theme::ink, true, this);
    stack->addWidget(m_body);

    // Empty container for the context rows. Having its own layout lets refreshContext() clear them
    // without touching the rest of the stack.
    m_context = new QWidget(this);
    m_contextLayout = new QVBoxLayout(m_context);
    m_contextLayout->setContentsMargins(0, 0, 0, 0);
    m_contextLayout->setSpacing(kSpacing);
    stack->addWidget(m_context);

    m_reason = plainLabel(QString(), systemFont(kSmallFontPx), &Theme::muted, true, this);
    stack->addWidget(m_reason);

    m_itemBox = new QWidget(this);
    m_itemLayout = new QVBoxLayout(m_itemBox);
    m_itemLayout->setContentsMargins(0, 0, 0, 0);
    m_itemLayout->setSpacing(kSpacing);
    stack->addWidget(m_itemBox);

    m_assurance = plainLabel(QString(), systemFont(kSmallFontPx), &Theme::warn, true, this);
    stack->addWidget(m_assurance);

    m_buttonRow = new QWidget(this);
    auto *buttonLine = new QHBoxLayout(m_buttonRow);
    buttonLine->setContentsMargins(0, 0, 0, 0);
    buttonLine->setSpacing(kButtonSpacing);
    // The stretch takes the spare width and pushes the visible buttons to the trailing edge.
    buttonLine->addStretch(1);
    for (const Button button : kAllButtons) {
        // Every button exists from the start and is merely shown or hidden later. The lambda
        // copies `button`, since the loop variable is gone by the time of a click.
        auto *control = new CardButton(
            QString(), lookOf(button).style, [this, button] { m_card.decide(decisionOf(button)); },
            m_buttonRow);
        buttonLine->addWidget(control, 0, Qt::AlignVCenter);
        m_buttons.insert(button, control);
    }
    stack->addWidget(m_buttonRow);

    m_notYouRow = new QWidget(this);
    auto *notYouLine = new QHBoxLayout(m_notYouRow);
    notYouLine->setContentsMargins(0, 0, 0, 0);
    notYouLine->addStretch(1);
    m_notYou = new LinkButton(
        QString(), [this] { m_card.openNotYou(); }, m_notYouRow);
    notYouLine->addWidget(m_notYou);
    stack->addWidget(m_notYouRow);

    m_messageRow = new QWidget(this);
    auto *messageLine = new QHBoxLayout(m_messageRow);
    messageLine->setContentsMargins(0, 0, 0, 0);
    m_message = plainLabel(QString(), systemFont(kSmallFontPx), &Theme::ink, true, m_messageRow);
    messageLine->addWidget(m_message, 1, Qt::AlignTop);
    m_why = new LinkButton(
        QString(), [this] { m_card.toggleWhy(); }, m_messageRow);
    messageLine->addWidget(m_why, 0, Qt::AlignTop);
    // The message and the link stand on one baseline, also when the message wraps.
    m_message->setContentsMargins(
        0, std::max(0, QFontMetrics(m_why->font()).ascent() - QFontMetrics(m_message->font()).ascent()), 0,
        0);
    stack->addWidget(m_messageRow);

    m_ref = plainLabel(QString(), systemFont(kRefFontPx), &Theme::muted, true, this);
    stack->addWidget(m_ref);
}

QString ReauthLayout::headerTitle() const {
    return m_header->text();
}

void ReauthLayout::refresh() {
    // The card must have an entry whenever refresh() is called, as the pointer is dereferenced
    // straight away.
    const CardEntry &entry = *m_card.entry();
    const QDateTime now = m_card.now();
    m_header->setText(entry.typeTitle());
    m_countdown->setText(entry.expiresInText(now));
    m_title->setText(entry.title());
    m_body->setText(entry.body());
    m_body->setVisible(!entry.body().isEmpty());
    refreshContext(entry);
    m_reason->setText(entry.reasonText());
    m_reason->setVisible(!entry.reasonText().isEmpty());
    refreshItems(entry);
    m_assurance->setText(localized(QStringLiteral("card.msg.assurance_unavailable")));
    m_assurance->setVisible(showsAssurance(entry));
    refreshButtons(entry);
    setLinkTitle(m_notYou, localized(QStringLiteral("card.label.not_you")));
    m_notYouRow->setVisible(showsNotYouLink(entry));
    m_message->setText(entry.message);
    // The tint follows the entry each time, so a normal message after a bad one returns to the ink
    // colour.
    m_message->setTint(entry.messageBad ? &Theme::bad : &Theme::ink);
    m_messageRow->setVisible(!entry.message.isEmpty());
    setLinkTitle(m_why, localized(QStringLiteral("card.why")));
    // The link sits in the message row, so with an empty message it stays hidden even if there is
    // a code.
    m_why->setVisible(!entry.code.isEmpty());
    m_ref->setText(localized(QStringLiteral("card.why.ref"), {{QStringLiteral("code"), entry.code}}));
    m_ref->setVisible(entry.whyOpen && !entry.code.isEmpty());
}

// Rebuilds the rows only when they differ from m_contextRows, so a refresh that merely moves the
// countdown keeps the widgets. Visibility is set before the early return. When the rows become
// empty, the old ones are cleared and the loop adds none.
void ReauthLayout::refreshContext(const CardEntry &entry) {
    const QList<CardEntry::ContextRow> rows = entry.contextRows();
    m_context->setVisible(!rows.isEmpty());
    if (rows == m_contextRows) return;
    m_contextRows = rows;
    clearLayout(m_contextLayout);
    for (const auto &[label, value] : rows) {
        auto *row = new QWidget(m_context);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(kContextSpacing);
        KitLabel *name = plainLabel(label, systemFont(kSmallFontPx), &Theme::muted, false, row);
        // One width for the labels makes the values start in one column.
        name->setFixedWidth(kContextLabelWidth);
        line->addWidget(name, 0, Qt::AlignTop);
        auto *shown = new ShrinkingLabel(systemFont(kSmallFontPx), &Theme::ink, 1.0,
                                         Qt::AlignLeading | Qt::AlignTop, row);
        shown->setText(value);
        line->addWidget(shown, 1, Qt::AlignTop);
        m_contextLayout->addWidget(row);
    }
}

// Works like refreshContext(): m_items remembers what the rows were built from, and an equal list
// leaves them alone.
void ReauthLayout::refreshItems(const CardEntry &entry) {
    const QStringList items = entry.remediationItems();
    m_itemBox->setVisible(!items.isEmpty());
    if (items == m_items) return;
    m_items = items;
    clearLayout(m_itemLayout);
    for (const QString &text : items) {
        auto *row = new QWidget(m_itemBox);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(kItemSpacing);
        auto *dotBox = new QWidget(row);
        auto *dotLayout = new QVBoxLayout(dotBox);
        // The top margin lowers the dot towards the middle of the first text line; the row itself
        // is aligned to the top, so a wrapped text does not move the dot.
        dotLayout->setContentsMargins(0, kItemDotAbove, 0, 0);
        dotLayout->addWidget(new DotView(kItemDot, &Theme::warn, dotBox));
        line->addWidget(dotBox, 0, Qt::AlignTop);
        line->addWidget(plainLabel(text, systemFont(kSmallFontPx), &Theme::ink, true, row), 1, Qt::AlignTop);
        m_itemLayout->addWidget(row);
    }
}

// Applies buttonsFor() to the existing buttons and renews their titles, then hides the whole row
// when none is left, so that it leaves no empty line.
void ReauthLayout::refreshButtons(const CardEntry &entry) {
    const QList<Button> shown = buttonsFor(entry);
    for (const Button button : kAllButtons) {
        CardButton *control = m_buttons.value(button);
        control->setTitle(localized(lookOf(button).key));
        control->setVisible(shown.contains(button));
    }
    // Set even while the button is hidden, so it has the right state when it appears.
    m_buttons.value(Button::approve)->setEnabled(approveEnabled(entry));
    m_buttonRow->setVisible(!shown.isEmpty());
}

// isVisibleTo(this) ignores whether the layout itself is on screen, so the answer also holds
// before the window is shown. It does count a hidden button row.
QList<ReauthLayout::Button> ReauthLayout::buttonsShown() const {
    QList<Button> shown;
    for (const Button button : kAllButtons)
        if (m_buttons.value(button)->isVisibleTo(this)) shown << button;
    return shown;
}
