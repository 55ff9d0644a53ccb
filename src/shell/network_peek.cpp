/*
 * Fills the status pane with the network being looked at: a ring, its title, a button that asks to
 * switch, and rows of details. The constructor builds the fixed widgets with empty texts, and
 * refresh() fills them from the model at once and again on its changed signal. A click on the
 * connect button goes to the model, whose pending switch then makes refresh() show the switch
 * question and allow the main button. The detail rows are thrown away and built anew rather than
 * updated.
 */
#include "shell/network_peek.h"

#include "model/app_model.h"
#include "model/status_snapshot.h"
#include "shell/hairline.h"
#include "shell/header.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/main_button.h"
#include "shell/primary_button.h"
#include "shell/row.h"
#include "shell/state_ring.h"
#include "shell/status_cards.h"
#include "support/localization.h"

#include <QVBoxLayout>

PeekBody::PeekBody(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model) {
    QWidget *content = fillWithPaneBody(this);
    QVBoxLayout *stack = paneColumn(content);

    auto *head = new QVBoxLayout;
    head->setSpacing(6);
    m_ring = new StateRing(StateRing::Look::off, content);
    head->addWidget(m_ring, 0, Qt::AlignHCenter);
    m_title = plainLabel(QString(), systemFont(24, QFont::Bold), &Theme::ink, true, content);
    m_title->setAlignment(Qt::AlignHCenter);
    head->addWidget(m_title);
    m_sub = plainLabel(QString(), systemFont(14), &Theme::muted, true, content);
    m_sub->setAlignment(Qt::AlignHCenter);
    m_sub->setContentsMargins(8, 0, 8, 0);
    head->addWidget(m_sub);
    stack->addLayout(head);

    m_connect = new PrimaryButton(
        QString(), PrimaryButton::Kind::primary, true, [this] { m_model.askSwitchToPeek(); }, content);
    stack->addWidget(m_connect);
    m_main = new MainButton(m_model, content);
    stack->addWidget(m_main);

    auto *detailsStack = new QVBoxLayout;
    detailsStack->setSpacing(6);
    detailsStack->addWidget(new Header(localized(QStringLiteral("label.when_connected")), content));
    m_details = new RowCard(content);
    detailsStack->addWidget(m_details);
    stack->addLayout(detailsStack);

    m_help = new HelpCard(m_model, content);
    stack->addWidget(m_help);
    stack->addStretch(1);

    connect(&m_model, &AppModel::changed, this, &PeekBody::refresh);
    refresh();
}

void PeekBody::refresh() {
    const std::optional<NetworkRecord> &network = m_model.peek();
    // When the model has no peek, the last texts and rows stay as they are.
    if (!network) return;
    const QString name = networkDisplayName(network);
    m_title->setText(localized(QStringLiteral("state.disconnected"), {{QStringLiteral("org"), name}}));
    const bool switching = m_model.pendingSwitch().has_value();
    m_sub->setText(switching ? m_model.switchQuestion()
                             : localized(QStringLiteral("label.peek_sub"),
                                         {{QStringLiteral("org"), m_model.orgName()}}));
    m_connect->setText(localized(QStringLiteral("btn.connect_org"), {{QStringLiteral("org"), name}}));
    // Both buttons follow the same flag with opposite values, so a pending switch takes the
    // connect button away as it allows the main button.
    m_connect->setVisible(!switching);
    m_main->setAllowed(switching);

    QLayout *rows = m_details->content();
    // A layout item does not own its widget, so both are deleted. takeAt(0) returns null once the
    // layout is empty, which ends the loop.
    while (QLayoutItem *item = rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto plainRow = [this](const QString &key, const QString &value) {
        auto *row = new Row(key, value, {}, std::nullopt, m_details);
        // These values come from the network record, so they are shown as plain text rather than
        // read as markup.
        row->valueLabel()->setTextFormat(Qt::PlainText);
        m_details->addRow(row);
    };
    const QString user = jsonText(*network, QStringLiteral("user"));
    // The hairline is added together with the user row, so a network without a user does not start
    // with a line.
    if (!user.isEmpty()) {
        plainRow(localized(QStringLiteral("label.user")), user);
        m_details->addRow(new Hairline(m_details));
    }
    // A record with a "manual" object shows its host and protocol; without one it shows the
    // organisation. A protocol other than "ikev2" gets the proto.ssl_short text.
    if (const std::optional<QJsonObject> manual = jsonObject(*network, QStringLiteral("manual"))) {
        plainRow(localized(QStringLiteral("label.server")), jsonText(*manual, QStringLiteral("host")));
        m_details->addRow(new Hairline(m_details));
        plainRow(localized(QStringLiteral("label.protocol")),
                 jsonText(*manual, QStringLiteral("protocol")) == QLatin1String("ikev2")
                     ? QStringLiteral("IKEv2/IPsec")
                     : localized(QStringLiteral("proto.ssl_short")));
    } else {
        plainRow(localized(QStringLiteral("label.organization")),
                 jsonText(*network, QStringLiteral("org_name")));
    }
}

QString PeekBody::title() const {
    return m_title->text();
}

QString PeekBody::subLine() const {
    return m_sub->text();
}
