/*
 * Builds all the section's widgets once, then fills, shows and hides them from CardsModel in
 * refresh(). The static functions decide from the model alone which buttons and notes appear, and
 * refresh() applies their answer. A button press goes straight to the model; the section listens
 * to no model signal, so its owner must call refresh() for the effect to show. The readers at the
 * end return what the widgets currently hold, not a fresh look at the model.
 */
#include "authenticator/approval_key_section.h"

#include "approvals/cards_model.h"
#include "shell/hairline.h"
#include "shell/header.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/link_button.h"
#include "shell/row_card.h"
#include "shell/status_cards.h"
#include "support/localization.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// The four note rows the section can show.
constexpr int kNoteRows = 4;

KitLabel *wrapped(const QString &text, const QFont &font, Tint tint, QWidget *parent) {
    return plainLabel(text, font, tint, true, parent);
}

// The text is looked up once, at construction, and doubles as the accessible name.
LinkButton *keyButton(const QString &key, QWidget *parent) {
    auto *button = new LinkButton(localized(key), {}, parent);
    button->setAccessibleName(button->text());
    return button;
}

} // namespace

// With nothing in the way, no key gives set-up only; a valid key gives renew and turn-off; a
// revoked key gives set-up and turn-off. Set-up and renew therefore never show together.
ApprovalKeySection::Buttons ApprovalKeySection::buttonsFor(bool busy, bool supported, bool storeAvailable,
                                                           bool registered, bool revoked) {
    // All three flags false makes any() false, which hides the whole row.
    if (busy || !supported || !storeAvailable) return {};
    return {!registered || revoked, registered && !revoked, registered};
}

// A key counts as registered when the model has information on it. A registered but stale key
// passes as revoked, so it offers set-up and turn-off, without renew.
ApprovalKeySection::Buttons ApprovalKeySection::buttonsFor(const CardsModel &cards) {
    return buttonsFor(cards.approvalBusy, cards.approvalSupported(), cards.key->available(),
                      cards.approvalKeyInfo().has_value(),
                      // A key that no longer signs is set up afresh, as a revoked one is.
                      cards.approvalKeyRevoked() || cards.approvalKeyStale);
}

QStringList ApprovalKeySection::notesFor(const CardsModel &cards) {
    // The position in this list becomes the row number, so the list must not outgrow kNoteRows.
    QStringList notes{cards.serviceOldNote(), cards.initialWindowNote(), cards.approvalMessage,
                      cards.approvalRefNote()};
    // Removing the empty texts closes the gaps: "", "A", "", "B" becomes "A", "B" and fills the
    // first two rows. A null QString equals an empty one, so both kinds go.
    notes.removeAll(QString());
    return notes;
}

// Keeps a reference to the model, which must outlive the section.
ApprovalKeySection::ApprovalKeySection(CardsModel &cards, QWidget *parent)
    : QWidget(parent)
    , m_cards(cards) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kSpacing);
    stack->addWidget(new Header(localized(QStringLiteral("approval.section")), this));
    auto *card = new RowCard(this);
    stack->addWidget(card);

    auto *block = new QWidget(card);
    auto *blockStack = new QVBoxLayout(block);
    blockStack->setContentsMargins(kInsetX, kInsetY, kInsetX, kInsetY);
    blockStack->setSpacing(kBlockSpacing);
    blockStack->addWidget(
        wrapped(localized(QStringLiteral("approval.on_device")), systemFont(13), &Theme::ink, block));
    // The state line's 12.5 points round to 13 pixels: fonts are sized in whole pixels.
    m_state = wrapped(QString(), systemFont(13, QFont::DemiBold), &Theme::ink, block);
    blockStack->addWidget(m_state);
    m_method = wrapped(QString(), systemFont(12), &Theme::muted, block);
    blockStack->addWidget(m_method);
    m_protection = wrapped(QString(), systemFont(12), &Theme::muted, block);
    blockStack->addWidget(m_protection);
    card->addRow(block);

    // Kept as a member so that it can be hidden along with the button row below it.
    m_buttonLine = new Hairline(card);
    card->addRow(m_buttonLine);
    m_buttonRow = new QWidget(card);
    m_buttonRow->setFixedHeight(kButtonRowHeight);
    auto *buttons = new QHBoxLayout(m_buttonRow);
    buttons->setContentsMargins(kInsetX, 0, kInsetX, 0);
    buttons->setSpacing(kButtonSpacing);
    m_setUp = keyButton(QStringLiteral("approval.btn.setup"), m_buttonRow);
    m_renew = keyButton(QStringLiteral("approval.btn.renew"), m_buttonRow);
    m_turnOff = keyButton(QStringLiteral("approval.btn.off"), m_buttonRow);
    for (LinkButton *button : {m_setUp, m_renew, m_turnOff})
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    card->addRow(m_buttonRow);
    // Set-up and renew start the same model operation; only their labels and the state in which
    // they show differ.
    connect(m_setUp, &QAbstractButton::clicked, this, [this] { m_cards.beginApprovalKeySetUp(); });
    connect(m_renew, &QAbstractButton::clicked, this, [this] { m_cards.beginApprovalKeySetUp(); });
    connect(m_turnOff, &QAbstractButton::clicked, this, [this] { m_cards.turnOffApprovalKey(); });

    // The rows are made up front and reused, so refresh() creates no widgets.
    for (int i = 0; i < kNoteRows; ++i) {
        NoteRow note{new Hairline(card), wrapped(QString(), systemFont(12), &Theme::muted, card)};
        note.text->setContentsMargins(kInsetX, kInsetY, kInsetX, kInsetY);
        card->addRow(note.line);
        card->addRow(note.text);
        m_notes.append(note);
    }
    // Comes last because refresh() touches every label, button and note row made above.
    refresh();
}

void ApprovalKeySection::refresh() {
    m_state->setText(m_cards.approvalStateLabel());
    m_method->setText(localized(QStringLiteral("approval.on_device_hint"),
                                {{QStringLiteral("method"), m_cards.approvalMethodText()}}));
    const QString protection = m_cards.approvalProtectionNote();
    m_protection->setText(protection);
    // A hidden label takes no room in the layout, whereas an empty visible one would leave a gap.
    m_protection->setVisible(!protection.isEmpty());

    const Buttons shown = buttonsFor(m_cards);
    m_buttonLine->setVisible(shown.any());
    m_buttonRow->setVisible(shown.any());
    m_setUp->setVisible(shown.setUp);
    m_renew->setVisible(shown.renew);
    m_turnOff->setVisible(shown.turnOff);

    const QStringList notes = notesFor(m_cards);
    // Runs over the rows, not the notes, so that rows left from a longer list are cleared: with
    // two notes, rows 0 and 1 are filled and rows 2 and 3 emptied and hidden.
    for (int i = 0; i < m_notes.size(); ++i) {
        const bool used = i < notes.size();
        m_notes[i].text->setText(used ? notes.at(i) : QString());
        m_notes[i].line->setVisible(used);
        m_notes[i].text->setVisible(used);
    }
}

QString ApprovalKeySection::stateLine() const {
    return m_state->text();
}

QString ApprovalKeySection::methodLine() const {
    return m_method->text();
}

QString ApprovalKeySection::protectionLine() const {
    // isHidden() reports only an explicit hide, so this works before the window is on screen, when
    // isVisible() would be false for every label.
    return m_protection->isHidden() ? QString() : m_protection->text();
}

QStringList ApprovalKeySection::shownNotes() const {
    QStringList shown;
    for (const NoteRow &note : m_notes)
        if (!note.text->isHidden()) shown.append(note.text->text());
    return shown;
}
