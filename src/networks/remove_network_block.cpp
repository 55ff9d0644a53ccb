/*
 * Shows a network's remove button with a hint below it, both driven by the model's answer on
 * whether the network may go. A click only asks the model to confirm; the editor is closed from
 * the callback.
 */
#include "networks/remove_network_block.h"

#include "networks/title_row_button.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/row_card.h"
#include "shell/status_cards.h"
#include "support/localization.h"

#include <QPointer>
#include <QVBoxLayout>

RemoveNetworkBlock::RemoveNetworkBlock(AppModel &model, NetworkRecord network, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_network(std::move(network)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, kTopInset, 0, 0);
    column->setSpacing(kSpacing);
    auto *card = new RowCard;
    m_button = new TitleRowButton(QString(), &Theme::bad, [this] {
        // The callback captures no `this`, so it does not depend on the block still existing, and
        // the QPointer turns null if the model is destroyed first.
        const QPointer<AppModel> weak(&m_model);
        m_model.confirmRemoveNetwork(m_network, [weak] {
            if (weak) weak->closeEditAfterRemoval();
        });
    });
    card->addRow(m_button);
    column->addWidget(card);
    m_hint = plainLabel(QString(), systemFont(12), &Theme::muted, true);
    m_hint->setContentsMargins(kHintInset, 0, kHintInset, 0);
    column->addWidget(m_hint);
    // Button and hint are made with empty texts; this fills them.
    refresh();
}

void RemoveNetworkBlock::refresh() {
    const bool removable = m_model.canRemoveNetwork(m_network);
    m_button->setText(localized(QStringLiteral("btn.remove_network")) + QStringLiteral("\u2026"));
    m_button->setTint(removable ? Tint(&Theme::bad) : Tint(&Theme::off));
    m_button->setEnabled(removable);
    m_hint->setText(localized(QStringLiteral("label.remove_connected")));
    // The hint shows exactly when the button is disabled.
    m_hint->setVisible(!removable);
}
