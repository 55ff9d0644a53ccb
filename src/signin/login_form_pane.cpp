/*
 * Draws the model's pending sign-in form and sends what the user does straight back to the model.
 * The constructor lays out the fixed parts once, and the card for the fields stays empty until
 * build() fills it. Each change signal from the model runs refresh(), which remakes the rows if
 * the form's id or fields differ from those last built, then copies message, values, remember
 * state and button state into the widgets. Typing, the switch and the two buttons call the model
 * directly, so the widgets only mirror its answers.
 */
#include "signin/login_form_pane.h"

#include "model/app_model.h"
#include "model/status_snapshot.h"
#include "shell/form_field.h"
#include "shell/hairline.h"
#include "shell/header.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/primary_button.h"
#include "shell/row.h"
#include "shell/row_card.h"
#include "shell/status_cards.h"
#include "shell/switch_toggle.h"
#include "shell/theme.h"
#include "support/localization.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

const QString kPassword = QStringLiteral("password");

// A missing or non-string type counts as "text", so such a field gets an editable row in build().
QString fieldType(const QJsonObject &field) {
    const QJsonValue type = field.value(QStringLiteral("type"));
    return type.isString() ? type.toString() : QStringLiteral("text");
}

// Only a JSON boolean true counts: the string "true" or the number 1 falls back to false, as do
// missing flags.
bool secondAuth(const QJsonObject &field) {
    const QJsonValue flags = field.value(QStringLiteral("flags"));
    return flags.isObject() && flags.toObject().value(QStringLiteral("second_auth")).toBool(false);
}

// The service's message over the fields: accent-tinted, rounded.
class MessageBox : public QWidget {
public:
    MessageBox(KitLabel *label, QWidget *parent)
        : QWidget(parent) {
        auto *layout = new QVBoxLayout(this);
        const int pad = LoginFormPane::kMessagePadding;
        layout->setContentsMargins(pad, pad, pad, pad);
        // The label becomes a child of the box, so hiding the box hides the text with it.
        label->setParent(this);
        layout->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The accent is looked up at each paint, so a repaint picks up the current theme.
        QColor fill = Theme::of(this).accent;
        fill.setAlphaF(LoginFormPane::kMessageTint);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), LoginFormPane::kMessageRadius, LoginFormPane::kMessageRadius);
    }
};

} // namespace

LoginFormPane::LoginFormPane(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model) {
    QWidget *content = fillWithPaneBody(this);
    QVBoxLayout *stack = paneColumn(content);

    m_message = new KitLabel(QString(), systemFont(kFontPx), &Theme::ink, content);
    m_message->setWordWrap(true);
    m_messageBox = new MessageBox(m_message, content);
    stack->addWidget(m_messageBox);

    auto *section = new QVBoxLayout;
    section->setSpacing(kSectionSpacing);
    section->addWidget(new Header(localized(QStringLiteral("label.sign_in")), content));
    m_fields = new RowCard(content);
    section->addWidget(m_fields);
    stack->addLayout(section);

    m_remember = new RowCard(content);
    auto *rememberRow = new QWidget(m_remember);
    auto *rememberLayout = new QHBoxLayout(rememberRow);
    rememberLayout->setContentsMargins(12, 9, 12, 9);
    rememberLayout->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new KitLabel(localized(QStringLiteral("label.remember_password")),
                                  systemFont(kRememberTitlePx), &Theme::ink, rememberRow));
    auto *hint = new KitLabel(localized(QStringLiteral("label.remember_password_hint")),
                              systemFont(kRememberHintPx), &Theme::muted, rememberRow);
    hint->setWordWrap(true);
    texts->addWidget(hint);
    rememberLayout->addLayout(texts, 1);
    m_rememberSwitch = new SwitchToggle(false, rememberRow);
    m_rememberSwitch->setAccessibleName(localized(QStringLiteral("label.remember_password")));
    rememberLayout->addWidget(m_rememberSwitch);
    // The cast holds because m_remember, though declared as a plain QWidget, is created as a
    // RowCard above.
    static_cast<RowCard *>(m_remember)->addRow(rememberRow);
    QObject::connect(m_rememberSwitch, &QAbstractButton::toggled, this,
                     [this](bool on) { m_model.setFormRemember(on); });
    stack->addWidget(m_remember);

    stack->addSpacing(4);
    m_connect = new PrimaryButton(
        localized(QStringLiteral("btn.connect")), PrimaryButton::Kind::primary, false,
        [this] { m_model.submitForm(); }, content);
    stack->addWidget(m_connect);
    m_cancel = new PrimaryButton(
        localized(QStringLiteral("btn.cancel")), PrimaryButton::Kind::ghost, true,
        [this] { m_model.cancelForm(); }, content);
    stack->addWidget(m_cancel);
    stack->addStretch(1);

    // The first refresh() comes last because it touches the message box, remember card, switch and
    // Connect button, which must all exist by then.
    QObject::connect(&m_model, &AppModel::changed, this, &LoginFormPane::refresh);
    refresh();
}

QString LoginFormPane::fieldCaption(const QJsonObject &field, const QString &formKind) {
    const QString name = jsonText(field, QStringLiteral("name"));
    // The name is tested before the type, in any letter case, so "UserName" gets the username
    // caption whatever its type.
    if (name.toLower() == QLatin1String("username")) return localized(QStringLiteral("label.username"));
    if (jsonText(field, QStringLiteral("type")) == kPassword) {
        // Either sign is enough for the one-time code caption: the field's own flag, or a form
        // that is a second-factor step as a whole.
        if (secondAuth(field) || formKind == QLatin1String("second_factor"))
            return localized(QStringLiteral("label.otp"));
        return localized(QStringLiteral("label.password"));
    }
    QString label = jsonText(field, QStringLiteral("label"));
    const auto trimmable = [](QChar c) { return c == QLatin1Char(':') || c == QLatin1Char(' '); };
    // Strips colons and spaces from both ends only: " Token: PIN : " becomes "Token: PIN". A label
    // made of nothing else ends up empty, and the lower-cased name is used instead.
    while (!label.isEmpty() && trimmable(label.front()))
        label.remove(0, 1);
    while (!label.isEmpty() && trimmable(label.back()))
        label.chop(1);
    return label.isEmpty() ? name.toLower() : label;
}

QString LoginFormPane::fieldPlaceholder(const QJsonObject &field) {
    if (jsonText(field, QStringLiteral("name")) == QLatin1String("username")) return QStringLiteral("user");
    if (jsonText(field, QStringLiteral("type")) == kPassword) return QString(8, QChar(0x2022));
    return localized(QStringLiteral("label.if_server_asks"));
}

bool LoginFormPane::canConnect(const AppModel &model) {
    const std::optional<AppModel::FormAsk> &form = model.formAsk();
    if (!form) return false;
    // Fields of other types may stay blank, and a form without password fields passes at once. A
    // password of spaces counts as an answer, since nothing is trimmed.
    return std::all_of(form->fields.cbegin(), form->fields.cend(), [&form](const QJsonObject &field) {
        if (jsonText(field, QStringLiteral("type")) != kPassword) return true;
        return !form->values.value(jsonText(field, QStringLiteral("name"))).isEmpty();
    });
}

QString LoginFormPane::message() const {
    // isHidden() reflects the explicit setVisible() call in refresh(), so the message is reported
    // even while the pane itself is not on screen.
    return m_messageBox->isHidden() ? QString() : m_message->text();
}

void LoginFormPane::build() {
    // Deletion waits for the event loop, so a row whose own callback led here is not destroyed
    // while still running. Clearing the list at once keeps refresh() from touching the old rows.
    for (QWidget *row : std::as_const(m_rows))
        row->deleteLater();
    m_rows.clear();
    const std::optional<AppModel::FormAsk> &form = m_model.formAsk();
    // Recorded even when no form is pending, so the next refresh() finds a match and does not
    // build again.
    m_builtFor = form ? std::optional(std::pair(form->formID, form->fields)) : std::nullopt;
    if (!form) return;
    bool first = true;
    for (const QJsonObject &field : form->fields) {
        // Separators go between fields only, and are listed in m_rows so that they are removed
        // with the rest: three fields give five entries.
        if (!first) {
            auto *line = new Hairline(m_fields);
            m_fields->addRow(line);
            m_rows.append(line);
        }
        first = false;
        const QString name = jsonText(field, QStringLiteral("name"));
        QWidget *row = nullptr;
        if (fieldType(field) == QLatin1String("select")) {
            // The service's choice, shown as it stands: the pane offers no way to change it.
            const QJsonValue label = field.value(QStringLiteral("label"));
            row = new Row(label.isString() ? label.toString() : name, form->values.value(name), {},
                          std::nullopt, m_fields);
        } else {
            row = new FormField(
                fieldCaption(field, form->kind), fieldPlaceholder(field), form->values.value(name),
                jsonText(field, QStringLiteral("type")) == kPassword,
                [this, name](const QString &text) { m_model.setFormValue(name, text); }, m_fields);
        }
        // refresh() finds each row's value through this property; separators carry none.
        row->setProperty("fieldName", name);
        m_fields->addRow(row);
        m_rows.append(row);
    }
}

// Rebuilding comes first, since the loop below fills whatever rows exist. When only values change,
// the rows are kept, so the field being typed in is not replaced.
void LoginFormPane::refresh() {
    const std::optional<AppModel::FormAsk> &form = m_model.formAsk();
    // A new form may reuse the pending one's id: the rows are made again whenever its fields change.
    if ((form ? std::optional(std::pair(form->formID, form->fields)) : std::nullopt) != m_builtFor) build();
    m_message->setText(form ? form->message : QString());
    m_messageBox->setVisible(form && !form->message.isEmpty());
    m_remember->setVisible(form && form->kind == QLatin1String("credentials"));
    {
        // Without the blocker, setChecked() would emit toggled and write the redrawn state back to
        // the model as if the user had chosen it.
        const QSignalBlocker quiet(m_rememberSwitch);
        m_rememberSwitch->setChecked(form && form->remember);
    }
    for (QWidget *row : std::as_const(m_rows)) {
        const QString name = row->property("fieldName").toString();
        const QString value = form ? form->values.value(name) : QString();
        // The casts pick the setter by row type; a separator matches neither and is skipped.
        if (auto *field = qobject_cast<FormField *>(row)) field->setText(value);
        if (auto *plain = qobject_cast<Row *>(row)) plain->setValue(value);
    }
    // Recomputed on each refresh, so Connect follows the password answers held in the model, not
    // the text in the widgets.
    m_connect->setEnabled(canConnect(m_model));
}
