#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The answers to a credentials form that can be sent without showing it, from the network's user name
// and its remembered password; none when the form has to be shown (another kind, an error, a refused
// attempt, no remembered password, or a field the remembered values cannot answer). Pure.
[[nodiscard]] std::optional<QHash<QString, QString>>
credentialAnswers(const QList<QJsonObject> &fields, const QString &kind, const QString &error,
                  const QString &user, const std::optional<QString> &password, bool refused);
