/*
 * Lays out the authenticator pane as one column: an enrolment warning, the key section, the last
 * local error, the waiting sign-in cards or an empty notice, and the timeline of recent requests.
 * The constructor builds everything except the cards panel, which comes and goes with the cards.
 * Every change runs through refresh(), called on the model's changed signal and after a press in
 * the timeline. It redraws from the model; the pane's own state is whether the timeline is open
 * and whether it shows all entries.
 */
#include "authenticator/authenticator_pane.h"

#include "approvals/cards_model.h"
#include "authenticator/approval_key_section.h"
#include "authenticator/cards_panel.h"
#include "authenticator/recent_timeline_view.h"
#include "model/app_model.h"
#include "model/error_message.h"
#include "shell/accent_card.h"
#include "shell/header.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/row_card.h"
#include "shell/status_cards.h"
#include "shell/symbol_view.h"
#include "support/clock.h"
#include "support/localization.h"

#include <QVBoxLayout>

namespace {

// The returned box belongs to `parent` and takes over `card`, so a card made without a parent gets
// its owner here.
QWidget *section(const QString &titleKey, QWidget *card, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(AuthenticatorPane::kSectionSpacing);
    stack->addWidget(new Header(localized(titleKey), box));
    card->setParent(box);
    stack->addWidget(card);
    return box;
}

} // namespace

// Every state but "ok" shows the warning, an empty one included.
bool AuthenticatorPane::showsEnrolmentWarning(const QString &cardsState) {
    return cardsState != QLatin1String("ok");
}

AuthenticatorPane::AuthenticatorPane(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model) {
    CardsModel &cards = m_model.cards();
    // The section says how this machine keeps its key; a picture of a fixture never probes the machine.
    if (!m_model.reviewMode()) cards.learnApprovalKeyStore();
    QWidget *content = fillWithPaneBody(this);
    m_stack = paneColumn(content);

    m_warning = new AccentCard(&Theme::warn, content);
    m_warning->addWidget(plainLabel(localized(QStringLiteral("card.msg.enrolment_invalid")),
                                    systemFont(kWarningPx), &Theme::ink, true, m_warning));
    m_stack->addWidget(m_warning);

    m_keys = new ApprovalKeySection(cards, content);
    m_stack->addWidget(m_keys);

    m_error = new AccentCard(&Theme::bad, content);
    m_errorText = plainLabel(QString(), systemFont(kErrorPx), &Theme::ink, true, m_error);
    m_errorRef = plainLabel(QString(), systemFont(kRefPx), &Theme::muted, true, m_error);
    m_error->addWidget(m_errorText);
    m_error->addWidget(m_errorRef);
    m_stack->addWidget(m_error);

    m_empty = new RowCard(content);
    auto *emptyBox = new QWidget(m_empty);
    auto *emptyStack = new QVBoxLayout(emptyBox);
    emptyStack->setContentsMargins(kEmptyInsetX, kEmptyInsetY, kEmptyInsetX, kEmptyInsetY);
    emptyStack->setSpacing(kEmptySpacing);
    emptyStack->addWidget(new SymbolView(QStringLiteral("checkmark.shield"), kEmptySymbolPt,
                                         SymbolWeight::regular, &Theme::muted),
                          0, Qt::AlignHCenter);
    // Both tuples must have the same type to form one list; the two literals, though of different
    // lengths, both decay to const char*.
    for (auto [key, font, tint] :
         {std::tuple{"label.no_cards", systemFont(14, QFont::DemiBold), Tint(&Theme::ink)},
          std::tuple{"label.no_cards_sub", systemFont(12), Tint(&Theme::muted)}}) {
        KitLabel *line = plainLabel(localized(QString::fromLatin1(key)), font, tint, true, emptyBox);
        line->setAlignment(Qt::AlignHCenter);
        emptyStack->addWidget(line);
    }
    m_empty->addRow(emptyBox);
    m_stack->addWidget(m_empty);

    // Made without a parent, because section() gives it one below.
    auto *timelineCard = new RowCard;
    auto *timelineBox = new QWidget(timelineCard);
    auto *timelineStack = new QVBoxLayout(timelineBox);
    timelineStack->setContentsMargins(0, kTimelineInsetY, 0, kTimelineInsetY);
    m_timeline = new RecentTimelineView(timelineBox);
    timelineStack->addWidget(m_timeline);
    timelineCard->addRow(timelineBox);
    m_stack->addWidget(section(QStringLiteral("approval.recent"), timelineCard, content));
    // The stretch takes up the spare height, which keeps the cards at the top of the column.
    m_stack->addStretch(1);
    connect(m_timeline, &RecentTimelineView::toggleRequested, this, [this] {
        m_recentOpen = !m_recentOpen;
        refresh();
    });
    // The toggle above changes only m_recentOpen, so closing and reopening the timeline does not
    // bring back the short list.
    connect(m_timeline, &RecentTimelineView::showAllRequested, this, [this] {
        m_recentAll = true;
        refresh();
    });

    // Connected and first run after all the widgets exist, since refresh() uses them without
    // checking for null.
    connect(&m_model, &AppModel::changed, this, &AuthenticatorPane::refresh);
    refresh();
}

void AuthenticatorPane::refresh() {
    CardsModel &cards = m_model.cards();
    m_warning->setVisible(showsEnrolmentWarning(cards.state));
    m_keys->refresh();

    // An empty code means no error: the card is hidden and both texts are cleared, so errorText()
    // and errorRef() do not return an old message. Otherwise the code selects the message and is
    // also shown as the reference.
    const QString code = cards.localError;
    m_error->setVisible(!code.isEmpty());
    m_errorText->setText(code.isEmpty() ? QString() : errorMessage(code, QString()));
    m_errorRef->setText(code.isEmpty()
                            ? QString()
                            : localized(QStringLiteral("card.why.ref"), {{QStringLiteral("code"), code}}));

    // One answer drives both widgets, so the cards panel and the empty notice take turns.
    const bool cardsWaiting = cards.hasLoginCard();
    placeCardsPanel(cardsWaiting);
    m_empty->setVisible(!cardsWaiting);

    // Read afresh at every redraw: a card that ended shows up here without any other signal.
    m_timeline->setContent(m_model.recentRequests(), Clock::current().now(), m_recentOpen, m_recentAll);
}

// Brings the panel in line with `wanted`. When it already agrees, nothing happens, so a refresh
// while cards are waiting keeps the same panel and whatever the user is doing in it.
void AuthenticatorPane::placeCardsPanel(bool wanted) {
    if (wanted == (m_cardsPanel != nullptr)) return;
    if (!wanted) {
        // The panel may hold the button whose press got here: it goes on the next turn.
        m_cardsPanel->hide();
        m_cardsPanel->deleteLater();
        // Cleared at once, so a refresh that runs before the old panel is deleted can already make
        // a new one.
        m_cardsPanel = nullptr;
        return;
    }
    // The sign-in cards of other devices, each with its answer controls.
    m_cardsPanel = new CardsPanel(m_model, CardsPanel::Place::authenticator);
    // The empty notice stays in the layout while hidden and so marks the place: if it is at index
    // 3, the panel takes 3 and the notice moves to 4. Inserting the panel also gives it its
    // parent.
    m_stack->insertWidget(m_stack->indexOf(m_empty), m_cardsPanel);
}

QString AuthenticatorPane::errorText() const {
    return m_errorText->text();
}

QString AuthenticatorPane::errorRef() const {
    return m_errorRef->text();
}
