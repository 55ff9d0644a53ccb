#pragma once

#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <optional>
#include <utility>

class AppModel;
class FormField;
class KitLabel;
class PrimaryButton;
class QVBoxLayout;
class RowCard;
class SwitchToggle;

// The credentials or second-factor form the service asks for: its message, one row per field (text and
// password fields typed straight into the pending form, select fields shown as read-only rows), the
// remember switch of a credentials form, Connect and Cancel. Keeps no state of its own: the answers live
// in the model's pending form. The rows are made once per form (its id and fields) and redrawn from the
// model.
class LoginFormPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSectionSpacing = 6;
    static constexpr int kMessagePadding = 14;
    static constexpr qreal kMessageRadius = 12;
    static constexpr qreal kMessageTint = 0.12;
    static constexpr int kFontPx = 13;
    static constexpr int kRememberTitlePx = 14;
    static constexpr int kRememberHintPx = 12;

    explicit LoginFormPane(AppModel &model, QWidget *parent = nullptr);

    // The caption of a text or password field; `formKind` is the pending form's kind (empty: none).
    [[nodiscard]] static QString fieldCaption(const QJsonObject &field, const QString &formKind);
    // The placeholder of a text or password field.
    [[nodiscard]] static QString fieldPlaceholder(const QJsonObject &field);
    // Connect is enabled: a form is pending and every password field holds an answer.
    [[nodiscard]] static bool canConnect(const AppModel &model);

    [[nodiscard]] PrimaryButton *connectButton() const { return m_connect; }
    [[nodiscard]] PrimaryButton *cancelButton() const { return m_cancel; }
    [[nodiscard]] const QList<QWidget *> &rows() const { return m_rows; }
    [[nodiscard]] SwitchToggle *rememberSwitch() const { return m_rememberSwitch; }
    [[nodiscard]] QString message() const;

private:
    void build();
    void refresh();

    AppModel &m_model;
    QWidget *m_messageBox = nullptr;
    KitLabel *m_message = nullptr;
    RowCard *m_fields = nullptr;
    QWidget *m_remember = nullptr;
    SwitchToggle *m_rememberSwitch = nullptr;
    PrimaryButton *m_connect = nullptr;
    PrimaryButton *m_cancel = nullptr;
    QList<QWidget *> m_rows;
    // The form the rows were made for: its id and fields.
    std::optional<std::pair<qint64, QList<QJsonObject>>> m_builtFor;
};
