/*
 * Lays out a sign-in card as one column of rows that are all built once, hidden, and afterwards
 * shown or hidden to suit the card's current entry. The constructor fixes the order of the rows on
 * screen. A call to refresh asks rowsFor which rows the entry needs, writes the entry's texts and
 * answer controls into the widgets, then sets the visibility of each row. Input goes the other
 * way: typed digits, picked chips and the buttons call the card, and the layout reads the result
 * back from the entry on the next refresh. The number chips are the exception to building once, as
 * they are remade when their options or digit count change.
 */
#include "authenticator/sign_in_layout.h"

#include "authenticator/busy_indicator.h"
#include "authenticator/card_button.h"
#include "authenticator/card_view.h"
#include "authenticator/countdown_ring.h"
#include "authenticator/digit_entry.h"
#include "authenticator/org_badge.h"
#include "authenticator/outcome_block.h"
#include "authenticator/site_label.h"
#include "model/app_model.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/status_cards.h"
#include "support/localization.h"

#include <QHBoxLayout>
#include <QJsonValue>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Compared with CardEntry::signer; a match brings up the assurance row until the entry is
// finished.
const QString kSignerUnavailable = QStringLiteral("unavailable");

// Hands back the same label so the call can wrap the one that creates it.
KitLabel *centred(KitLabel *label) {
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// A box around one widget, for rows that stand a little apart from their neighbours.
QWidget *padded(QWidget *child, const QMargins &margins, QWidget *parent, Qt::Alignment alignment = {}) {
    // The box, not the child, is what gets registered as the row, so hiding the row takes its
    // margins away as well.
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    child->setParent(box);
    layout->addWidget(child, 0, alignment);
    return box;
}

} // namespace

// Decides from the entry and the time alone, touching no widget. Refresh uses the result as a set,
// so the order here does not move anything on screen; the order of the addRow calls does.
QList<SignInLayout::Row> SignInLayout::rowsFor(const CardEntry &entry, const QDateTime &now) {
    const bool open = !entry.busy && !entry.finished;
    QList<Row> rows{Row::header, Row::question};
    if (!entry.userAppLine().isEmpty()) rows << Row::userApp;
    if (!entry.platformTimeLine(now).isEmpty()) rows << Row::platformTime;
    if (!entry.body().isEmpty()) rows << Row::body;
    if (entry.siteLine().kind != CardEntry::SiteLine::Kind::none) rows << Row::site;
    // The countdown, its notes and the reject row need an entry that is neither busy nor finished.
    // While busy, the progress row is shown and reject is gone; once finished, the outcome row is
    // shown.
    if (open) {
        rows << Row::countdown;
        if (!entry.escalatedNote().isEmpty()) rows << Row::escalation;
        if (asksLocation(entry)) rows << Row::location;
    }
    if (!entry.finished && entry.signer == kSignerUnavailable) rows << Row::assurance;
    if (!entry.promptLabel().isEmpty()) rows << Row::prompt;
    if (entry.showsDigitEntry()) rows << Row::digits;
    if (entry.showsPickOptions()) rows << Row::pick;
    if (!entry.message.isEmpty() && !entry.finished) rows << Row::message;
    // Depends on the answer mode alone, not on `open`, so whether approve stays up while the entry
    // is busy is decided by answerMode().
    if (entry.answerMode() != CardEntry::AnswerMode::none) rows << Row::approve;
    if (open) rows << Row::reject;
    if (entry.busy) rows << Row::progress;
    if (entry.finished) rows << Row::outcome;
    return rows;
}

// True only for a policy object whose "loc" is the JSON value true. A missing policy, a missing
// "loc", the number 1 or the string "true" all give false.
bool SignInLayout::asksLocation(const CardEntry &entry) {
    const QJsonValue policy = entry.card.value(QStringLiteral("policy"));
    if (!policy.isObject()) return false;
    const QJsonValue loc = policy.toObject().value(QStringLiteral("loc"));
    return loc.isBool() && loc.toBool();
}

// Returns a pointer to a Theme member, not a colour, so the label can look the colour up in a
// theme.
ThemeRole SignInLayout::promptTint(const QString &kind) {
    return kind == QLatin1String("yesno") ? &Theme::ink : &Theme::muted;
}

// An empty own name is replaced by the localized placeholder before the entry gets to choose the
// name.
QString SignInLayout::headerName(const CardEntry &entry, const QString &ownOrg) {
    return entry.orgName(ownOrg.isEmpty() ? localized(QStringLiteral("label.your_org")) : ownOrg);
}

SignInLayout::SignInLayout(CardView &card, QWidget *parent)
    : QWidget(parent)
    , m_card(card) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kSpacing);
    // One slot for each Row value, indexed by the value itself. Row::outcome has to stay the last
    // enumerator, and each slot needs an addRow call below, because refresh dereferences them all
    // without a null check.
    m_rows.resize(int(Row::outcome) + 1);

    auto *header = new QWidget(this);
    auto *headerLine = new QHBoxLayout(header);
    headerLine->setContentsMargins(0, 0, 0, 0);
    headerLine->setSpacing(kHeaderSpacing);
    m_badge = new OrgBadge(header);
    headerLine->addWidget(m_badge, 0, Qt::AlignVCenter);
    m_orgName = new ShrinkingLabel(systemFont(kOrgFontPx, QFont::DemiBold), &Theme::ink, 1.0,
                                   Qt::AlignLeading | Qt::AlignVCenter, header);
    headerLine->addWidget(m_orgName, 1, Qt::AlignVCenter);
    addRow(Row::header, header);

    m_question = plainLabel(QString(), systemFont(kQuestionFontPx, QFont::Bold), &Theme::ink, true, this);
    m_question->setContentsMargins(0, kQuestionAbove, 0, 0);
    addRow(Row::question, m_question);
    m_userApp = plainLabel(QString(), systemFont(kSmallFontPx), &Theme::muted, false, this);
    addRow(Row::userApp, m_userApp);
    m_platformTime = plainLabel(QString(), systemFont(kSmallFontPx), &Theme::muted, false, this);
    addRow(Row::platformTime, m_platformTime);
    m_body = plainLabel(QString(), systemFont(kSmallFontPx), &Theme::muted, true, this);
    addRow(Row::body, m_body);
    m_site = new SiteLabel(systemFont(kSmallFontPx), &Theme::muted, this);
    addRow(Row::site, m_site);

    auto *countdown = new QWidget(this);
    auto *countdownLine = new QHBoxLayout(countdown);
    countdownLine->setContentsMargins(0, kCountdownAbove, 0, 0);
    countdownLine->setSpacing(kRingSpacing);
    countdownLine->addStretch(1);
    m_ring = new CountdownRing(countdown);
    countdownLine->addWidget(m_ring, 0, Qt::AlignVCenter);
    m_countdown = plainLabel(QString(), systemFont(kSmallFontPx), &Theme::muted, false, countdown);
    countdownLine->addWidget(m_countdown, 0, Qt::AlignVCenter);
    countdownLine->addStretch(1);
    addRow(Row::countdown, countdown);
    m_escalation = centred(plainLabel(QString(), systemFont(kSmallFontPx), &Theme::muted, true, this));
    addRow(Row::escalation, m_escalation);
    m_location = centred(plainLabel(QString(), systemFont(kSmallFontPx), &Theme::muted, true, this));
    addRow(Row::location, m_location);
    m_assurance = plainLabel(QString(), systemFont(kSmallFontPx), &Theme::warn, true, this);
    addRow(Row::assurance, m_assurance);
    m_prompt = centred(plainLabel(QString(), systemFont(kPromptFontPx), &Theme::muted, true, this));
    m_prompt->setContentsMargins(0, kPromptAbove, 0, 0);
    addRow(Row::prompt, m_prompt);

    m_digits = new DigitEntry(this);
    // The field reports each edit to the card, and submitting it takes the same path as the
    // approve button. What it displays comes back through showState in refreshAnswers.
    m_digits->field()->onEdit = [this](const QString &text) { m_card.setTyped(text); };
    m_digits->field()->submit = [this] { m_card.decide(QStringLiteral("approve")); };
    addRow(Row::digits, padded(m_digits, {0, kEntryPadY, 0, kEntryPadY}, this));

    m_chipBox = new QWidget(this);
    m_chipLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_chipBox);
    m_chipLayout->setContentsMargins(0, kEntryPadY, 0, kEntryPadY);
    addRow(Row::pick, m_chipBox);

    m_message = centred(plainLabel(QString(), systemFont(kMessageFontPx), &Theme::ink, true, this));
    addRow(Row::message, m_message);

    m_approve = new CardButton(
        QString(), CardButton::Style::approve, [this] { m_card.decide(QStringLiteral("approve")); }, this);
    addRow(Row::approve, padded(m_approve, {0, kApproveAbove, 0, 0}, this));

    auto *reject = new QWidget(this);
    auto *rejectLine = new QHBoxLayout(reject);
    rejectLine->setContentsMargins(0, 0, 0, 0);
    rejectLine->setSpacing(kRejectSpacing);
    m_reject = new CardButton(
        QString(), CardButton::Style::outlined, [this] { m_card.decide(QStringLiteral("deny")); }, reject);
    rejectLine->addWidget(m_reject, 1);
    m_notMe = new CardButton(
        QString(), CardButton::Style::outlined, [this] { m_card.decide(QStringLiteral("report")); }, reject);
    // Reject and this button have equal stretch and share the line evenly; when this one is
    // hidden, reject fills the whole width.
    m_notMe->setTextTint(&Theme::bad);
    rejectLine->addWidget(m_notMe, 1);
    addRow(Row::reject, reject);

    m_progress = new BusyIndicator(this);
    addRow(Row::progress, padded(m_progress, {0, kProgressPadY, 0, kProgressPadY}, this, Qt::AlignHCenter));

    m_outcome = new OutcomeBlock(m_card, this);
    addRow(Row::outcome, m_outcome);
}

// Needs the QVBoxLayout to be installed on this widget already, which is why the constructor
// creates it first. Rows start hidden, so nothing is shown before the first refresh.
void SignInLayout::addRow(Row row, QWidget *widget, Qt::Alignment alignment) {
    m_rows[int(row)] = widget;
    static_cast<QVBoxLayout *>(layout())->addWidget(widget, 0, alignment);
    widget->hide();
}

bool SignInLayout::shows(Row row) const {
    // isVisibleTo asks whether the row would be visible if this layout were, so the answer holds
    // even while the window itself is hidden.
    const QWidget *widget = rowWidget(row);
    return widget && widget->isVisibleTo(this);
}

QString SignInLayout::orgShown() const {
    return m_orgName->text();
}

// The card must have an entry, as the pointer is dereferenced unchecked. Contents are written
// before visibility changes, so a row that appears already carries its current text.
void SignInLayout::refresh() {
    const CardEntry &entry = *m_card.entry();
    const QList<Row> rows = rowsFor(entry, m_card.now());
    // Has to be read before the loop below shows the row. It is true just on the change from
    // hidden to shown, so later refreshes do not pull the focus back to the digits.
    const bool entering = rows.contains(Row::digits) && !shows(Row::digits);
    refreshTexts(entry);
    refreshAnswers(entry);
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows.at(i)->setVisible(rows.contains(Row(i)));
    if (entering) focusDigitsSoon();
}

// Writes the labels of hidden rows too; an empty text does no harm there, since rowsFor leaves
// such rows out.
void SignInLayout::refreshTexts(const CardEntry &entry) {
    const QDateTime now = m_card.now();
    const QString org = headerName(entry, m_card.model().orgName());
    m_badge->setName(org);
    m_orgName->setText(org);
    m_question->setText(localized(entry.isWebSignIn() ? QStringLiteral("card.login.question_web")
                                                      : QStringLiteral("card.login.question")));
    m_userApp->setText(entry.userAppLine());
    m_platformTime->setText(entry.platformTimeLine(now));
    m_body->setText(entry.body());
    // Kind none also lands in the else branch, but its row is hidden by the same check in rowsFor.
    const CardEntry::SiteLine site = entry.siteLine();
    if (site.kind == CardEntry::SiteLine::Kind::unchecked) {
        m_site->setText(localized(QStringLiteral("card.label.site_unchecked")));
        m_site->setTint(&Theme::warn);
    } else {
        m_site->setText(localized(QStringLiteral("card.label.site")) + QStringLiteral(": ") + site.site);
        m_site->setTint(&Theme::muted);
    }
    m_ring->setFraction(entry.timeLeftFraction(now));
    m_countdown->setText(entry.expiresInText(now));
    m_escalation->setText(entry.escalatedNote());
    m_location->setText(localized(QStringLiteral("card.label.location_note")));
    m_assurance->setText(localized(QStringLiteral("card.msg.assurance_unavailable")));
    m_prompt->setText(entry.promptLabel());
    m_prompt->setTint(promptTint(entry.kind()));
    m_message->setText(entry.message);
    m_message->setTint(entry.messageBad ? &Theme::bad : &Theme::ink);
}

void SignInLayout::refreshAnswers(const CardEntry &entry) {
    // Digits and chips are updated only when their row is due; otherwise they keep their former
    // state, out of sight.
    if (entry.showsDigitEntry())
        m_digits->showState(entry.typed, entry.digitCount(), entry.mismatch, entry.promptLabel());
    if (entry.showsPickOptions()) refreshChips(entry);
    const CardEntry::AnswerMode mode = entry.answerMode();
    m_approve->setTitle(localized(mode == CardEntry::AnswerMode::yesMe ? QStringLiteral("card.btn.yes_me")
                                                                       : QStringLiteral("card.btn.approve")));
    m_reject->setTitle(localized(QStringLiteral("card.btn.reject")));
    m_notMe->setTitle(localized(QStringLiteral("card.btn.not_me")));
    // Applies to the "type" kind alone. With a digit count of 2, a typed "4" counts as short and
    // "42" does not.
    m_approve->setShortOfDigits(entry.kind() == QLatin1String("type") &&
                                entry.typed.size() != entry.digitCount());
    // Has its own visibility inside the reject row, so it can be absent while reject stays.
    m_notMe->setVisible(entry.type() == QLatin1String("login") && entry.offersNotMe());
    if (entry.finished) m_outcome->refresh(entry);
}

void SignInLayout::refreshChips(const CardEntry &entry) {
    const QStringList options = entry.pickOptions();
    const int digits = entry.digitCount();
    // With nothing changed the existing chips are kept, and with them their keyboard focus and any
    // press in progress.
    if (options == m_chipOptions && digits == m_chipDigits) return;
    m_chipOptions = options;
    m_chipDigits = digits;
    // deleteLater rather than delete, so that a rebuild reached from a chip's own click does not
    // destroy the chip while its handler runs. Until then it is still a child of the box, hence
    // the hide.
    for (CardButton *chip : std::as_const(m_chips)) {
        m_chipLayout->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    m_chips.clear();
    // With the chips removed, what is left are the stretches of the last horizontal build; left in
    // place, they would pile up and push the new chips off centre.
    while (QLayoutItem *item = m_chipLayout->takeAt(0))
        delete item;
    const ChipMetrics &m = chipMetricsFor(digits);
    m_chipLayout->setDirection(m.stacking == Qt::Vertical ? QBoxLayout::TopToBottom
                                                          : QBoxLayout::LeftToRight);
    m_chipLayout->setSpacing(m.spacing);
    // Equal stretches before and after the chips centre a horizontal group. A vertical one needs
    // none, as each chip is centred by its own alignment.
    if (m.stacking == Qt::Horizontal) m_chipLayout->addStretch(1);
    // The Tab chain starts at the digit field, whose row stands just above the chips.
    QWidget *previous = m_digits->field();
    for (const QString &option : options) {
        auto *chip = new CardButton(
            option, CardButton::Style::chip, [this, option] { m_card.pick(option); }, m_chipBox);
        chip->setChipShape(m.size, m.fontPx);
        m_chipLayout->addWidget(chip, 0, Qt::AlignHCenter);
        // Made later than the controls below them: put back in reading order for Tab.
        setTabOrder(previous, chip);
        previous = chip;
        m_chips.append(chip);
    }
    if (m.stacking == Qt::Horizontal) m_chipLayout->addStretch(1);
    // Joins the end of the chain to the buttons again: for two chips the order is field, first
    // chip, second chip, approve, reject, then "not me". Without options, approve follows the
    // field directly.
    setTabOrder(previous, m_approve);
    setTabOrder(m_approve, m_reject);
    setTabOrder(m_reject, m_notMe);
}

// Waits for the next pass of the event loop, after refresh has finished changing the rows. The
// field is the timer's context object, so the call is dropped if the field is destroyed first.
void SignInLayout::focusDigitsSoon() {
    // A number card takes the keyboard as soon as it can be typed into, without a click.
    QTimer::singleShot(0, m_digits->field(), [field = QPointer<DigitField>(m_digits->field())] {
        // The row may have been hidden again by then, or the window may not be showing; in both
        // cases the focus is left where it is.
        if (field && field->isVisible() && field->window()) field->setFocus(Qt::OtherFocusReason);
    });
}
