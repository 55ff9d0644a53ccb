#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The choice names of a select field: each "choices" entry's "name" text, in order (none when "choices"
// is not a list of objects).
[[nodiscard]] QStringList selectChoiceNames(const QJsonObject &field);
// A select field's current choice: its "value" when that is one of the names, else the name at its
// "selected" position; none when neither gives one.
[[nodiscard]] std::optional<QString> selectDefault(const QJsonObject &field);

// `text` with each non-empty answer to a secure field of the form (type "password" or "token") replaced by
// "…": a service's error text may quote what was typed there, and such a text is logged. Pure.
[[nodiscard]] QString withoutSecureAnswers(QString text, const QList<QJsonObject> &fields,
                                           const QHash<QString, QString> &answers);

// The answers to a credentials form that can be sent without showing it, from the network's user name
// and its remembered password; none when the form has to be shown (another kind, an error, a refused
// attempt, no remembered password, or a field the remembered values cannot answer). Pure.
[[nodiscard]] std::optional<QHash<QString, QString>>
credentialAnswers(const QList<QJsonObject> &fields, const QString &kind, const QString &error,
                  const QString &user, const std::optional<QString> &password, bool refused);
