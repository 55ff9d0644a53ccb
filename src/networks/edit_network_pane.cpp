/*
 * Builds the pane for editing one network: its name, its read-only details, an error line and the
 * block for removing it. shapeOf() reduces the model to the facts that decide which widgets exist,
 * and build() creates them from that shape. The texts are filled in separately by an updater added
 * to m_updates, which reads the model afresh on each run. Changes to a text therefore need no new
 * widgets, while a row that comes or goes needs a new build.
 */
#include "networks/edit_network_pane.h"

#include "history/history_wording.h"
#include "model/app_model.h"
#include "model/status_snapshot.h"
#include "networks/remove_network_block.h"
#include "shell/form_field.h"
#include "shell/hairline.h"
#include "shell/header.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/row.h"
#include "shell/row_card.h"
#include "shell/status_cards.h"
#include "support/localization.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace {

constexpr int kSectionSpacing = 6;
constexpr int kTextInset = 4;

// None for a missing id or one that is not text, so an empty text id stays distinct from no id.
std::optional<QString> textID(const QJsonObject &object) {
    const QJsonValue id = object.value(QStringLiteral("profile_id"));
    return id.isString() ? std::optional(id.toString()) : std::nullopt;
}

QString orgOf(const NetworkRecord &network) {
    return jsonText(network, QStringLiteral("org_name"));
}

KitLabel *hintLabel() {
    KitLabel *label = plainLabel(QString(), systemFont(12), &Theme::muted, true);
    label->setContentsMargins(kTextInset, 0, kTextInset, 0);
    return label;
}

// Adding a widget to the layout makes it a child of the box, which then deletes it. Null widgets
// are skipped, so the third is optional.
QWidget *stacked(QWidget *a, QWidget *b, QWidget *c = nullptr) {
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSectionSpacing);
    for (QWidget *widget : {a, b, c})
        if (widget) column->addWidget(widget);
    return box;
}

} // namespace

EditNetworkPane::EditNetworkPane(AppModel &model, QWidget *parent)
    : ShapedPane(model, parent) {
    // Called here and not in the base constructor, where virtual calls would not yet reach this
    // class's overrides.
    follow();
}

std::optional<QString> EditNetworkPane::serverText(const AppModel &model) {
    if (!model.editTarget()) return std::nullopt;
    const std::optional<QString> record = textID(*model.editTarget());
    const std::optional<QString> status = textID(model.status());
    // The status describes one network, so its server is shown only if that is the network being
    // edited. Two absent ids also compare equal.
    if (record != status) return std::nullopt;
    // A peeked network goes before the selected one, and serverInfo is told which case it is.
    const std::optional<NetworkRecord> network = model.peek() ? model.peek() : model.selectedNetwork();
    const ServerInfo info = serverInfo(model.status(), network, !model.peek());
    const QString text = nameWithHost(info.name, info.host);
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// Holds whether a user, server or error exists, not its text, because the updater handles the
// text. Anything that build() uses to choose widgets must be part of the shape. The language
// belongs here too, as the name field's label is set only at build time.
EditNetworkPane::Shape EditNetworkPane::shapeOf(const AppModel &model) {
    Shape shape;
    if (!model.editTarget()) return shape;
    shape.target = true;
    shape.targetID = textID(*model.editTarget()).value_or(QString());
    shape.user = !jsonText(*model.editTarget(), QStringLiteral("user")).isEmpty();
    shape.server = serverText(model).has_value();
    shape.error = !model.editError().isEmpty();
    shape.language = uiLanguage();
    return shape;
}

bool EditNetworkPane::takeShape() {
    return adoptShape(m_shape, shapeOf(m_model));
}

// Returns a step that gives the focus back after a rebuild, or an empty function when the name
// field did not have it. The step reads m_name when it runs, so it reaches the new field and not
// the replaced one.
std::function<void()> EditNetworkPane::keepFocus() {
    if (!m_name || !m_name->field()->hasFocus()) return {};
    return [this] {
        if (m_name) m_name->field()->setFocus();
    };
}

QWidget *EditNetworkPane::build() {
    // Cleared before the early return, so that without a target neither member still points at
    // widgets of an earlier build.
    m_name = nullptr;
    m_remove = nullptr;
    if (!m_shape.target) return nullptr;
    // A copy, so the remove block gets the record as it was at build time.
    const NetworkRecord target = *m_model.editTarget();

    auto *stack = new QWidget;
    QVBoxLayout *column = paneColumn(stack);

    auto *nameHeader = new Header(QString());
    auto *nameCard = new RowCard;
    // The callback hands the edited name to the model. The updater writes the model's name back
    // into the field, so an edit missing from the model would be lost at the next redraw.
    m_name = new FormField(localized(QStringLiteral("label.name")), QString(), m_model.editName(), false,
                           [this](const QString &name) { m_model.setEditName(name); });
    nameCard->addRow(m_name);
    KitLabel *nameHint = hintLabel();
    column->addWidget(stacked(nameHeader, nameCard, nameHint));

    auto *details = new RowCard;
    auto *orgRow = new Row(QString(), QString());
    details->addRow(orgRow);
    // Stays null when the shape has no user; the updater tests for that. The server row and the
    // error label work the same way.
    Row *userRow = nullptr;
    if (m_shape.user) {
        details->addRow(new Hairline);
        userRow = new Row(QString(), QString());
        details->addRow(userRow);
    }
    Row *serverRow = nullptr;
    if (m_shape.server) {
        details->addRow(new Hairline);
        serverRow = new Row(QString(), QString());
        details->addRow(serverRow);
    }
    KitLabel *managed = hintLabel();
    column->addWidget(stacked(details, managed));

    KitLabel *error = nullptr;
    if (m_shape.error) {
        error = plainLabel(QString(), systemFont(13), &Theme::bad, true);
        error->setContentsMargins(kTextInset, 0, kTextInset, 0);
        column->addWidget(error);
    }
    m_remove = new RemoveNetworkBlock(m_model, target);
    column->addWidget(m_remove);
    // Takes up the spare height, keeping the content at the top.
    column->addStretch(1);

    // Every text is read from the model's record at each redraw: the service may rename the network.
    m_updates.append([this, nameHeader, nameHint, orgRow, userRow, serverRow, managed, error] {
        // The target may be gone before the pane is rebuilt, and the lines below dereference it.
        // The captured pointers belong to this build's widgets, so the updater must not run once
        // those are deleted.
        if (!m_model.editTarget()) return;
        const QString org = orgOf(*m_model.editTarget());
        const LocalizedArgs args{{QStringLiteral("org"), org}};
        nameHeader->setText(localized(QStringLiteral("label.network_name")));
        nameHint->setText(localized(QStringLiteral("label.network_name_hint"), args));
        m_name->setText(m_model.editName());
        // With the name left empty, the field shows the organization in its place.
        m_name->field()->setPlaceholderText(org);
        orgRow->setKey(localized(QStringLiteral("label.organization")));
        orgRow->setValue(org);
        if (userRow) {
            userRow->setKey(localized(QStringLiteral("label.user")));
            userRow->setValue(jsonText(*m_model.editTarget(), QStringLiteral("user")));
        }
        if (serverRow) {
            serverRow->setKey(localized(QStringLiteral("label.server")));
            // The server can vanish from the model while its row still exists; the row is then
            // blank until the next build.
            serverRow->setValue(serverText(m_model).value_or(QString()));
        }
        managed->setText(localized(QStringLiteral("label.network_managed"), args));
        if (error) error->setText(m_model.editError());
        m_remove->refresh();
    });
    return stack;
}
