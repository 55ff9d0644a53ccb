/*
 * Shows a pending enrolment for confirmation, or asks for an invitation when the model has no
 * enrolment id. shapeOf reduces the model to the few flags that decide which widgets exist, and
 * build turns the stored shape into a widget tree. The builders create labels and buttons with
 * empty texts and append lambdas to m_updates that fill them from the model. User actions go the
 * other way, as calls on the model. So a condition that adds or removes a widget belongs in Shape,
 * while one that changes a text or an enabled state belongs in an update lambda.
 */
#include "networks/enroll_pane.h"

#include "model/app_model.h"
#include "model/input_text.h"
#include "networks/tinted_box.h"
#include "shell/branding_logo.h"
#include "shell/field_frame.h"
#include "shell/form_field.h"
#include "shell/hairline.h"
#include "shell/header.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/link_button.h"
#include "shell/org_logo.h"
#include "shell/primary_button.h"
#include "shell/row.h"
#include "shell/row_card.h"
#include "shell/state_ring.h"
#include "shell/status_cards.h"
#include "shell/two_line_row.h"
#include "support/localization.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kMinColumnHeight = 560;
constexpr int kRingGap = 8;
constexpr int kSubInset = 8;
constexpr int kLinkRowGap = 4;
constexpr int kBottomSpace = 24;
constexpr int kPrivacyInset = 4;
constexpr int kConfirmSpacing = 6;
constexpr qreal kLogoSize = 36;
constexpr qreal kNoteOpacity = 0.12;
constexpr qreal kNoteRadius = 12;
constexpr int kNoteInset = 14;
constexpr qreal kErrorFillOpacity = 0.08;
constexpr qreal kErrorOutlineOpacity = 0.35;
constexpr int kErrorInset = 12;
constexpr int kHeadingGap = 2;

QString text(const char *key, const LocalizedArgs &args = {}) {
    return localized(QString::fromLatin1(key), args);
}

} // namespace

EnrollPane::EnrollPane(AppModel &model, QWidget *parent)
    : ShapedPane(model, parent) {
    // Called from this constructor because virtual calls made while the base is being constructed
    // would not reach the overrides of takeShape, build and keepFocus in this class.
    follow();
}

EnrollPane::Shape EnrollPane::shapeOf(const AppModel &model) {
    Shape shape;
    shape.confirm = !model.enrollID().isEmpty();
    // An empty list counts as a first run only while the service is fine; otherwise it may merely
    // mean that the networks are not known.
    shape.firstRun = model.serviceOk() && model.networks().isEmpty();
    if (model.hasEnrollErrorAdvice())
        shape.error = ErrorLook::card;
    else if (!model.enrollError().isEmpty())
        shape.error = ErrorLook::line;
    shape.why = !model.enrollErrorWhy().isEmpty();
    shape.todo = !model.enrollErrorDo().isEmpty();
    return shape;
}

bool EnrollPane::takeShape() {
    return adoptShape(m_shape, shapeOf(m_model));
}

// Any focused widget inside the content counts, so focus on a button also ends up in the link
// field. The returned function captures the pane and reads m_field when it runs, because by then
// build may have made another field, or none in the confirm stage.
std::function<void()> EnrollPane::keepFocus() {
    if (!content() || !content()->isAncestorOf(focusWidget())) return {};
    return [this] {
        if (m_field) m_field->setFocus();
    };
}

QWidget *EnrollPane::build() {
    // Each stage sets its own controls and leaves the others alone, so all are cleared first.
    // Without this the accessors and keepFocus would hand out controls of the previous tree.
    m_field = nullptr;
    m_paste = nullptr;
    m_continue = m_chooseFile = m_addManual = m_confirm = m_giveUp = nullptr;
    auto *stack = new QWidget;
    stack->setMinimumHeight(kMinColumnHeight);
    QVBoxLayout *column = paneColumn(stack);
    // This stretch and the equal one after the content share the spare height, which centres the
    // stage vertically.
    column->addStretch(1);
    if (m_shape.confirm)
        buildConfirm(column);
    else
        buildInput(column);
    column->addStretch(1);
    return stack;
}

void EnrollPane::buildInput(QVBoxLayout *column) {
    column->addWidget(insetAbove(new StateRing(StateRing::Look::shield), kRingGap), 0, Qt::AlignHCenter);
    KitLabel *title = plainLabel(QString(), systemFont(24, QFont::Bold), &Theme::ink, true);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    KitLabel *sub = plainLabel(QString(), systemFont(14), &Theme::muted, true);
    sub->setAlignment(Qt::AlignCenter);
    sub->setContentsMargins(kSubInset, 0, kSubInset, 0);
    column->addWidget(sub);

    m_field = new QLineEdit;
    m_field->setFont(monoFont(12));
    auto *row = new FieldFrame(m_field, FieldFrame::kLinkRow);
    // textEdited fires for the user's edits but not for setText, so the update lambda can write
    // the model's text into the field without sending it back to the model.
    QObject::connect(m_field, &QLineEdit::textEdited, &m_model, &AppModel::setEnrollInput);
    QObject::connect(m_field, &QLineEdit::returnPressed, &m_model, &AppModel::continueEnroll);
    m_paste = new LinkButton(QString(), [this] { m_model.pasteEnrollLink(); });
    // StrongFocus lets the button take focus by Tab as well as by click.
    m_paste->setFocusPolicy(Qt::StrongFocus);
    row->row()->addWidget(m_paste);
    column->addSpacing(kLinkRowGap);
    column->addWidget(row);

    addError(column, true);

    m_continue = new PrimaryButton(QString(), PrimaryButton::Kind::primary, true,
                                   [this] { m_model.continueEnroll(); });
    m_chooseFile = new PrimaryButton(QString(), PrimaryButton::Kind::secondary, true,
                                     [this] { m_model.importEnrollFile(); });
    m_addManual =
        new PrimaryButton(QString(), PrimaryButton::Kind::ghost, true, [this] { m_model.openManual(); });
    column->addWidget(m_continue);
    column->addWidget(m_chooseFile);
    column->addWidget(m_addManual);

    // Stays null outside the first run; the update lambda tests for that before it sets the text.
    KitLabel *privacy = nullptr;
    if (m_shape.firstRun) {
        column->addSpacing(kBottomSpace);
        privacy = plainLabel(QString(), systemFont(12), &Theme::muted, true);
        privacy->setContentsMargins(kPrivacyInset, 0, kPrivacyInset, 0);
        column->addWidget(privacy);
    }

    // A copy, so the lambda keeps matching the widgets built here even if m_shape changes later.
    const bool firstRun = m_shape.firstRun;
    m_updates.append([this, title, sub, privacy, firstRun] {
        title->setText(firstRun ? text("label.welcome") : text("nav.add_network"));
        sub->setText(text("label.welcome_sub_desktop"));
        // Written only when it differs: setText moves the cursor to the end and drops the
        // selection and undo history, which would disturb someone typing in the middle of the
        // link.
        if (m_field->text() != m_model.enrollInput()) m_field->setText(m_model.enrollInput());
        m_field->setPlaceholderText(text("label.link_placeholder"));
        // The field has no label of its own: what it asks for names it.
        m_field->setAccessibleName(m_field->placeholderText());
        m_paste->setText(text("btn.paste"));
        // The new text can need another width, so the layout is told to ask for the size again.
        m_paste->updateGeometry();
        m_continue->setText(text("btn.continue"));
        // Input that is empty after trimmedInput keeps the button disabled.
        m_continue->setEnabled(!trimmedInput(m_model.enrollInput()).isEmpty());
        m_chooseFile->setText(text("label.choose_file"));
        m_addManual->setText(text("label.add_manual"));
        if (privacy) privacy->setText(text("label.privacy_intro"));
    });
}

// Builds the card with the organisation, user and device, then the note, the buttons and the
// error. Here the error comes below the buttons, while buildInput puts it above them.
void EnrollPane::buildConfirm(QVBoxLayout *column) {
    auto *top = new QWidget;
    auto *topColumn = new QVBoxLayout(top);
    topColumn->setContentsMargins(0, 0, 0, 0);
    topColumn->setSpacing(kConfirmSpacing);
    auto *header = new Header(QString());
    topColumn->addWidget(header);
    auto *card = new RowCard;
    auto *orgRow = new QWidget;
    auto *orgLayout = new QHBoxLayout(orgRow);
    orgLayout->setContentsMargins(TwoLineRow::kInsetX, 0, 0, 0);
    orgLayout->setSpacing(10);
    auto *logo = new OrgLogo(QString(), std::nullopt, kLogoSize);
    orgLayout->addWidget(logo, 0, Qt::AlignVCenter);
    auto *org = new TwoLineRow(QString(), QString());
    // orgLayout already puts kInsetX in front of the logo; the negative margin takes the same
    // amount off the row's left side, so the inset does not appear a second time between logo and
    // text.
    org->setContentsMargins(-TwoLineRow::kInsetX, 0, 0, 0);
    orgLayout->addWidget(org, 1);
    card->addRow(orgRow);
    card->addRow(new Hairline);
    auto *user = new Row(QString(), QString(), RowFlag::valueInk);
    card->addRow(user);
    card->addRow(new Hairline);
    auto *device = new Row(QString(), QString(), RowFlag::valueInk);
    card->addRow(device);
    topColumn->addWidget(card);
    column->addWidget(top);

    auto *note = new TintedBox({&Theme::accent, kNoteOpacity, kNoteRadius, kNoteInset, std::nullopt}, 2);
    KitLabel *verified = plainLabel(QString(), systemFont(14, QFont::Bold), &Theme::ink, true);
    KitLabel *verifiedSub = plainLabel(QString(), systemFont(13), &Theme::muted, true);
    note->content()->addWidget(verified);
    note->content()->addWidget(verifiedSub);
    column->addWidget(note);

    m_confirm = new PrimaryButton(QString(), PrimaryButton::Kind::primary, true,
                                  [this] { m_model.confirmEnrollClicked(); });
    m_giveUp =
        new PrimaryButton(QString(), PrimaryButton::Kind::ghost, true, [this] { m_model.cancelEnroll(); });
    column->addWidget(m_confirm);
    column->addWidget(m_giveUp);
    addError(column, false);

    // The lambda holds raw pointers into the tree built above, so it must not run once that tree
    // is deleted.
    m_updates.append([this, header, logo, org, user, device, verified, verifiedSub] {
        header->setText(text("label.enroll_confirm_title"));
        logo->setName(m_model.enrollOrg());
        logo->setLogo(brandingLogo(m_model.enrollLogoSrc()));
        org->setTitle(m_model.enrollOrg());
        org->setSub(m_model.enrollHost());
        user->setKey(text("label.user"));
        user->setValue(m_model.enrollUser());
        device->setKey(text("label.device"));
        device->setValue(text("label.this_device"));
        verified->setText(text("label.enroll_verified"));
        verifiedSub->setText(text("label.enroll_verified_sub"));
        m_confirm->setText(text("btn.enroll_confirm"));
        m_giveUp->setText(text("btn.give_up"));
    });
}

// Adds the error in the look chosen by shapeOf, or nothing for none. The centred flag affects the
// single line; the card's labels ignore it.
void EnrollPane::addError(QVBoxLayout *column, bool centred) {
    if (m_shape.error == ErrorLook::line) {
        KitLabel *line = plainLabel(QString(), systemFont(13), &Theme::bad, true);
        if (centred) line->setAlignment(Qt::AlignCenter);
        column->addWidget(line);
        m_updates.append([this, line] { line->setText(m_model.enrollError()); });
        return;
    }
    if (m_shape.error != ErrorLook::card) return;
    auto *card = new TintedBox(
        {&Theme::bad, kErrorFillOpacity, kNoteRadius, kErrorInset, Tint(&Theme::bad), kErrorOutlineOpacity},
        kConfirmSpacing);
    KitLabel *error = plainLabel(QString(), systemFont(13, QFont::DemiBold), &Theme::bad, true);
    card->content()->addWidget(error);
    // Makes one heading with its body and passes both labels out through the pointers, because the
    // update lambda needs them to set the texts.
    const auto block = [card](KitLabel **heading, KitLabel **body) {
        *heading = plainLabel(QString(), systemFont(11, QFont::DemiBold), &Theme::muted, false);
        *body = plainLabel(QString(), systemFont(13), &Theme::ink, true);
        card->content()->addWidget(insetAbove(*heading, kHeadingGap));
        card->content()->addWidget(*body);
    };
    KitLabel *whyHead = nullptr;
    KitLabel *why = nullptr;
    KitLabel *doHead = nullptr;
    KitLabel *todo = nullptr;
    if (m_shape.why) block(&whyHead, &why);
    if (m_shape.todo) block(&doHead, &todo);
    column->addWidget(card);
    m_updates.append([this, error, whyHead, why, doHead, todo] {
        error->setText(m_model.enrollError());
        // Heading and body are made together, so testing the body covers both.
        if (why) {
            whyHead->setText(text("why.head.why"));
            why->setText(m_model.enrollErrorWhy());
        }
        if (todo) {
            doHead->setText(text("why.head.do"));
            todo->setText(m_model.enrollErrorDo());
        }
    });
}
