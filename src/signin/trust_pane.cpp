/*
 * Asks the user whether to trust a server, showing its fingerprint. The constructor lays out fixed
 * texts and empty labels, and refresh() fills the labels from the model's trust request, at first
 * and after every change. The buttons just call the model, so the pane shows the outcome when the
 * model next reports a change.
 */
#include "signin/trust_pane.h"

#include "model/app_model.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/primary_button.h"
#include "shell/row_card.h"
#include "shell/state_ring.h"
#include "shell/status_cards.h"
#include "support/localization.h"

#include <QVBoxLayout>

namespace {

// Wrapping lets long translations and the fingerprint break over several lines instead of widening
// the pane.
KitLabel *wrapped(const QString &text, const QFont &font, Tint tint, QWidget *parent) {
    auto *label = new KitLabel(text, font, tint, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

TrustPane::TrustPane(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model) {
    QWidget *content = fillWithPaneBody(this);
    QVBoxLayout *stack = paneColumn(content, kSpacing);

    stack->addSpacing(kRingTop);
    stack->addWidget(new StateRing(StateRing::Look::warn, content), 0, Qt::AlignHCenter);
    m_title = wrapped(QString(), systemFont(kTitlePx, QFont::Bold), &Theme::ink, content);
    m_title->setAlignment(Qt::AlignCenter);
    stack->addWidget(m_title);
    m_sub = wrapped(QString(), systemFont(kSubPx), &Theme::muted, content);
    m_sub->setAlignment(Qt::AlignCenter);
    stack->addWidget(m_sub);

    auto *card = new RowCard(content);
    auto *inner = new QWidget(card);
    auto *lines = new QVBoxLayout(inner);
    lines->setContentsMargins(kCardInsetX, kCardInsetY, kCardInsetX, kCardInsetY);
    lines->setSpacing(kCardSpacing);
    m_fingerprint = wrapped(QString(), monoFont(kSmallPx), &Theme::ink, inner);
    // Selectable by mouse and keyboard, so that the fingerprint can be copied and compared with
    // one obtained elsewhere.
    m_fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lines->addWidget(m_fingerprint);
    lines->addWidget(
        wrapped(localized(QStringLiteral("trust.fingerprint")), systemFont(kSmallPx), &Theme::muted, inner));
    card->addRow(inner);
    stack->addWidget(card);

    m_trust = new PrimaryButton(
        localized(QStringLiteral("btn.trust_connect")), PrimaryButton::Kind::primary, true,
        [this] { m_model.trustServer(); }, content);
    stack->addWidget(m_trust);
    m_giveUp = new PrimaryButton(
        localized(QStringLiteral("btn.give_up")), PrimaryButton::Kind::ghost, true,
        [this] { m_model.declineTrust(); }, content);
    stack->addWidget(m_giveUp);
    auto *footer =
        wrapped(localized(QStringLiteral("trust.footer")), systemFont(kSmallPx), &Theme::muted, content);
    footer->setAlignment(Qt::AlignCenter);
    footer->setContentsMargins(0, 2, 0, 0);
    stack->addWidget(footer);
    // Takes up the spare height, which keeps the content together at the top.
    stack->addStretch(1);

    QObject::connect(&m_model, &AppModel::changed, this, &TrustPane::refresh);
    // The signal tells of later changes alone; without this call the title, the line below it and
    // the fingerprint would start out empty.
    refresh();
}

// With no request in the model the result is the bare prefix "SHA-256 ".
QString TrustPane::fingerprintLine(const AppModel &model) {
    return QStringLiteral("SHA-256 ") +
           (model.trustAsk() ? model.trustAsk()->groupedFingerprint() : QString());
}

// Sets everything that varies, so no earlier state has to be known. With no request the pane falls
// back to the unknown-server texts with an empty host, and the trust button is off. With a request
// whose `changed` is set, title and line both switch to the server-changed texts.
void TrustPane::refresh() {
    const std::optional<AppModel::TrustAsk> &ask = m_model.trustAsk();
    // Tested first because the request is optional: reading `changed` from an empty one is
    // undefined.
    const bool changed = ask && ask->changed;
    m_title->setText(
        localized(changed ? QStringLiteral("trust.server_changed") : QStringLiteral("trust.unknown_server")));
    m_sub->setText(localized(changed ? QStringLiteral("trust.server_changed_sub")
                                     : QStringLiteral("trust.unknown_server_sub"),
                             {{QStringLiteral("host"), ask ? ask->host : QString()}}));
    m_fingerprint->setText(fingerprintLine(m_model));
    // One trust request at a time, and only for a whole SHA-256 digest.
    m_trust->setEnabled(ask && ask->canTrust() && !m_model.trustBusy());
}

// This and the two getters below return what the labels show now, as the last refresh() left it,
// not the model's present state.
QString TrustPane::title() const {
    return m_title->text();
}

QString TrustPane::subLine() const {
    return m_sub->text();
}

QString TrustPane::fingerprint() const {
    return m_fingerprint->text();
}
