/*
 * Builds the status column once, then shows, hides and rewrites its widgets from the model. The
 * constructor connects the model's change signal to refresh() and also calls it directly, so the
 * pane is filled before the first signal. refresh() first chooses between the peek body and the
 * column, then hands the ring and texts to refreshHeadline() and the large card to
 * refreshMainCard(). The static functions read the model without touching a widget and share
 * deniedAndIdle(), so ring, headline and card use one test for a refusal. Only the main card is
 * replaced during the pane's life, when its kind changes.
 */
#include "shell/status_pane.h"

#include "approvals/cards_model.h"
#include "model/app_model.h"
#include "model/status_snapshot.h"
#include "shell/accent_card.h"
#include "shell/card_panel_makers.h"
#include "shell/chip.h"
#include "shell/connected_summary_card.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/link_button.h"
#include "shell/main_button.h"
#include "shell/network_peek.h"
#include "shell/primary_button.h"
#include "shell/status_cards.h"
#include "support/localization.h"
#include "support/ui_log.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

constexpr int kHeadSpacing = 6;
constexpr int kTextInsetX = 8;
constexpr qreal kHeadlineMinScale = 0.7;

// The notice about another VPN may take the sub-line in these states only; while disconnected, for
// example, the line keeps its ordinary text even if another VPN is active.
const QStringList kOtherVpnStates{QStringLiteral("connecting"), QStringLiteral("connected")};
// An update in one of these states gives the notice the warning tint; with any other state it
// stays muted.
const QStringList kWarnUpdateStates{QStringLiteral("warn"), QStringLiteral("blocked")};
// While connected, either decision brings up the chip. The ring is stricter: ringLook() turns to
// its warning look for "warn" alone.
const QStringList kChipDecisions{QStringLiteral("warn"), QStringLiteral("unknown")};

bool isBusy(const QString &state) {
    return isTransitionalState(state);
}

} // namespace

StatusPane::StatusPane(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model) {
    // Widgets join the column in their order from top to bottom. A box layout gives no room to a
    // hidden widget, so blocks that are seldom needed can stay in it permanently.
    auto *content = new QWidget;
    QVBoxLayout *stack = paneColumn(content);

    m_note = plainLabel(QString(), systemFont(12), &Theme::muted, true, content);
    m_note->setAlignment(Qt::AlignHCenter);
    m_note->setContentsMargins(kTextInsetX, 0, kTextInsetX, 0);
    stack->addWidget(m_note);

    auto *head = new QVBoxLayout;
    head->setSpacing(kHeadSpacing);
    m_ring = new StateRing(StateRing::Look::off, content);
    head->addWidget(m_ring, 0, Qt::AlignHCenter);
    m_headline = new ShrinkingLabel(systemFont(24, QFont::Bold), &Theme::ink, kHeadlineMinScale,
                                    Qt::AlignCenter, content);
    head->addWidget(m_headline);
    m_sub = new TapLabel(systemFont(14), &Theme::muted, content);
    m_sub->setAlignment(Qt::AlignHCenter);
    m_sub->setContentsMargins(kTextInsetX, 0, kTextInsetX, 0);
    // The flag is read at the moment of the tap, not captured here, so this one handler serves
    // whatever text refreshHeadline() puts in the line later.
    m_sub->onTap = [this] {
        if (m_subShowsUpdate) m_model.openUpdateDownload();
    };
    head->addWidget(m_sub);
    m_chip = new Chip(localized(QStringLiteral("decision.warn")), &Theme::warn, content);
    head->addWidget(m_chip, 0, Qt::AlignHCenter);
    stack->addLayout(head);

    m_main = new MainButton(m_model, content);
    stack->addWidget(m_main);

    m_biometric = new AccentCard(&Theme::warn, content);
    m_biometricText = plainLabel(QString(), systemFont(14), &Theme::ink, true, m_biometric);
    m_biometric->addWidget(m_biometricText);
    stack->addWidget(m_biometric);

    m_removed = new AccentCard(&Theme::warn, content);
    auto *removedStack = new QWidget(m_removed);
    auto *removedLayout = new QVBoxLayout(removedStack);
    removedLayout->setContentsMargins(0, 0, 0, 0);
    removedLayout->setSpacing(10);
    m_removedText = plainLabel(QString(), systemFont(14), &Theme::ink, true, removedStack);
    removedLayout->addWidget(m_removedText);
    removedLayout->addWidget(new PrimaryButton(
        localized(QStringLiteral("btn.remove_network")), PrimaryButton::Kind::secondary, true,
        [this] {
            // The selection is read again at the click because the model may have changed since
            // the block was drawn. Without a string profile_id there is nothing to pass to
            // removeNetwork(), so the click does nothing.
            const std::optional<NetworkRecord> selected = m_model.selectedNetwork();
            if (!selected || !selected->value(QStringLiteral("profile_id")).isString()) return;
            uiLog(QStringLiteral("ui"), QStringLiteral("removed network: remove clicked"));
            m_model.removeNetwork(selected->value(QStringLiteral("profile_id")).toString());
        },
        removedStack));
    m_removed->addWidget(removedStack);
    stack->addWidget(m_removed);

    // This calls disconnect() although refresh() shows the link only when the state is already
    // "disconnected": what is left to end then is the active traffic block.
    m_liftBlock = new LinkButton(
        localized(QStringLiteral("btn.lift_block")), [this] { m_model.disconnect(); }, content);
    stack->addWidget(m_liftBlock, 0, Qt::AlignHCenter);

    m_ownCards = CardPanelMakers::ownCards(m_model, content);
    stack->addWidget(m_ownCards);
    m_cards = CardPanelMakers::statusCards(m_model, content);
    stack->addWidget(m_cards);

    // The box keeps the card's place between the panels and the help card, so refreshMainCard()
    // can swap its content without knowing a position in the column.
    m_mainCardBox = new QWidget(content);
    m_mainCardSlot = new QVBoxLayout(m_mainCardBox);
    m_mainCardSlot->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_mainCardBox);

    m_help = new HelpCard(m_model, content);
    stack->addWidget(m_help);
    stack->addStretch(1);

    m_peek = new PeekBody(m_model, this);
    m_bodies = new QStackedLayout(this);
    // The order fixes the indexes: 0 is the scrolling column and 1 is the peek body. refresh() and
    // showsPeek() use these numbers directly.
    m_bodies->addWidget(paneScrollBody(content, this));
    m_bodies->addWidget(m_peek);

    // This must stay at the end, since refresh() touches nearly every widget made above.
    connect(&m_model, &AppModel::changed, this, &StatusPane::refresh);
    refresh();
}

// All three conditions are needed: a refusal with a connect error is treated as an error, and a
// refusal in another state, such as "blocked", is shown as that state.
bool StatusPane::deniedAndIdle(const AppModel &model) {
    return model.decision() == QLatin1String("deny") && !model.hasConnectError() &&
           model.state() == QLatin1String("disconnected");
}

// The first matching test wins. A service that is not ok outranks everything, so a model still
// saying "connected" gets the off look and not a good one.
StateRing::Look StatusPane::ringLook(const AppModel &model) {
    const QString state = model.state();
    if (!model.serviceOk()) return StateRing::Look::off;
    if (state == QLatin1String("connected"))
        return model.decision() == QLatin1String("warn") ? StateRing::Look::warn : StateRing::Look::ok;
    // Busy comes before the error tests, so an error still held by the model does not turn the
    // ring bad while a transition is running.
    if (isBusy(state)) return StateRing::Look::busy;
    if (deniedAndIdle(model)) return StateRing::Look::bad;
    if (state == QLatin1String("blocked")) return StateRing::Look::bad;
    if (model.hasConnectError()) return StateRing::Look::bad;
    return StateRing::Look::off;
}

// Picks the one card by priority, from top to bottom. The service is only asked about for the idle
// card; the other kinds follow from the state, the error or the captive address alone.
StatusPane::MainCard StatusPane::mainCardFor(const AppModel &model) {
    const QString state = model.state();
    // A switch that was given up is told before anything else, whatever the state it was left in.
    if (model.switchAbandonedAt()) return MainCard::error;
    if (isBusy(state)) return MainCard::steps;
    if (state == QLatin1String("connected")) return MainCard::summary;
    // Headline and sub-line already tell of the refusal, so no card repeats it. As deniedAndIdle()
    // rules out connect errors, this return cannot hide the error card below.
    if (deniedAndIdle(model)) return MainCard::none;
    if (model.hasConnectError()) return MainCard::error;
    if (!model.captiveURL().isEmpty()) return MainCard::captive;
    // A removed network has its own warning block in the column, so the idle card gives way to it.
    // An error or a captive address still comes first.
    if (model.selectedNetworkRemoved()) return MainCard::none;
    if (model.serviceOk() && model.hasUsableNetwork()) return MainCard::idle;
    return MainCard::none;
}

void StatusPane::refresh() {
    const bool peeking = m_model.peek().has_value();
    m_bodies->setCurrentIndex(peeking ? 1 : 0);
    // The hidden column is left as it was; the next refresh that finds no peek brings it up to
    // date.
    if (peeking) return;

    const QString state = m_model.state();
    const bool ok = m_model.serviceOk();
    const bool disconnected = state == QLatin1String("disconnected");
    const bool usable = m_model.hasUsableNetwork();
    const QString org = m_model.orgName();

    m_note->setText(m_model.alreadyAddedNote());
    m_note->setVisible(!m_model.alreadyAddedNote().isEmpty());

    refreshHeadline();

    m_biometric->setVisible(disconnected && ok && usable && m_model.biometricRequiredUnavailable());
    // The text is set whether or not the block is visible, so it already names the current
    // organisation when the block appears.
    m_biometricText->setText(
        localized(QStringLiteral("label.biometric_unavailable"),
                  {{QStringLiteral("org"), org},
                   {QStringLiteral("method"), localized(QStringLiteral("bio.method.touch_id"))}}));

    const std::optional<NetworkRecord> selected = m_model.selectedNetwork();
    // The profile_id test matches the one in the remove button's handler, so the block is not
    // offered when its button could do nothing. The check of selected must come before it is
    // dereferenced.
    m_removed->setVisible(disconnected && ok && usable && m_model.selectedNetworkRemoved() && selected &&
                          selected->value(QStringLiteral("profile_id")).isString());
    m_removedText->setText(serviceErrorText(QStringLiteral("SVC-PROFILE-REMOVED"), org));

    // Unlike the blocks above, this does not ask for a usable network: a traffic block can be
    // lifted even when none is left.
    m_liftBlock->setVisible(ok && m_model.killSwitchActive() && disconnected);

    CardsModel &cards = m_model.cards();
    m_ownCards->setVisible(m_model.loginInSystemWindow() && state == QLatin1String("authenticating") &&
                           cards.hasOwnSignInCard());
    m_cards->setVisible(cards.hasNonLoginCard());

    refreshMainCard();
    m_help->setVisible(ok && usable);
}

void StatusPane::refreshHeadline() {
    const QString state = m_model.state();
    const QString org = m_model.orgLabel();
    const bool denied = deniedAndIdle(m_model);
    m_ring->setLook(ringLook(m_model));

    if (denied)
        m_headline->setText(localized(QStringLiteral("state.denied")));
    else
        m_headline->setText(m_model.serviceOk() ? m_model.stateHeadline()
                                                : localized(QStringLiteral("state.no_service")));

    // A pending switch puts its question in the sub-line, so it also switches off otherVpn;
    // otherwise the question would be drawn in the warning tint.
    const std::optional<NetworkRecord> &pending = m_model.pendingSwitch();
    const bool otherVpn = m_model.otherVpnActive() && !pending && kOtherVpnStates.contains(state);
    m_subShowsUpdate = !otherVpn && m_model.showsUpdateNotice();
    QString sub;
    // Several of these can hold at once and the line has room for one text: the question waiting
    // for an answer comes first, the model's plain detail last.
    if (pending)
        sub = m_model.switchQuestion();
    else if (denied)
        sub = localized(QStringLiteral("state.sub.denied"), {{QStringLiteral("org"), m_model.orgName()}});
    else if (otherVpn)
        sub = localized(QStringLiteral("label.other_vpn_full"));
    else if (m_subShowsUpdate)
        sub = m_model.updateNotice();
    else
        sub = m_model.stateDetail();
    m_sub->setText(sub);
    const std::optional<ClientUpdate> &update = m_model.clientUpdate();
    const bool warnUpdate =
        m_subShowsUpdate && !m_model.uiRestart() && update && kWarnUpdateStates.contains(update->state);
    m_sub->setTint(otherVpn || warnUpdate ? Tint(&Theme::warn) : Tint(&Theme::muted));
    // The cursor follows the same flag as the tap handler, so the hand appears just when a tap
    // does something.
    m_sub->setCursor(m_subShowsUpdate ? Qt::PointingHandCursor : Qt::ArrowCursor);

    m_chip->setVisible(state == QLatin1String("connected") && kChipDecisions.contains(m_model.decision()));
}

// Replaces the card only when its kind changes. With the same kind the existing widget stays,
// keeps its own state and is told nothing from here.
void StatusPane::refreshMainCard() {
    const MainCard kind = mainCardFor(m_model);
    if (kind != m_mainCardKind) {
        if (m_mainCard) {
            // The card may hold the button whose press led here: it goes on the next turn.
            m_mainCardSlot->removeWidget(m_mainCard);
            // deleteLater() leaves the card a child of the box until the event loop runs, and
            // leaving the layout does not hide it. Without this it could be painted beside its
            // successor.
            m_mainCard->hide();
            m_mainCard->deleteLater();
            // For the kind none no new card is made, so the pointer would otherwise go on naming a
            // widget about to be deleted, and mainCardWidget() would return it.
            m_mainCard = nullptr;
        }
        m_mainCardKind = kind;
        switch (kind) {
        case MainCard::none:
            break;
        case MainCard::steps:
            m_mainCard = new StepsCard(m_model, m_mainCardBox);
            break;
        case MainCard::summary:
            m_mainCard = new SummaryCard(m_model, m_mainCardBox);
            break;
        case MainCard::error:
            m_mainCard = new ErrorCard(m_model, m_mainCardBox);
            break;
        case MainCard::captive:
            m_mainCard = new CaptiveCard(m_model, m_mainCardBox);
            break;
        case MainCard::idle:
            m_mainCard = new IdleCard(m_model, m_mainCardBox);
            break;
        }
        if (m_mainCard) m_mainCardSlot->addWidget(m_mainCard);
    }
    // A steps card without steps shows nothing and takes no place.
    const bool empty =
        kind == MainCard::none || (kind == MainCard::steps && m_model.connectionSteps().isEmpty());
    // This is decided on every call, not only when the kind changes, because the list of steps can
    // fill or empty while the kind stays the same.
    m_mainCardBox->setVisible(!empty);
}

bool StatusPane::showsPeek() const {
    return m_bodies->currentIndex() == 1;
}

QString StatusPane::headline() const {
    return m_headline->text();
}

QString StatusPane::subLine() const {
    return m_sub->text();
}

KitLabel *StatusPane::subLabel() const {
    return m_sub;
}

QWidget *StatusPane::biometricBlock() const {
    return m_biometric;
}

QWidget *StatusPane::removedBlock() const {
    return m_removed;
}
