/*
 * Decides whether a credentials form can be answered from remembered values, and hides typed
 * secrets in text. credentialAnswers narrows the form to the fields it can fill, then answers them
 * in order and gives up at the first one it cannot. Select fields go through selectDefault, which
 * relies on selectChoiceNames for the valid names. The functions keep no state.
 */
#include "model/credential_answers.h"

#include "model/status_snapshot.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>

namespace {

struct FormField {
    QString name;
    QString type;
    QJsonObject raw;
};

bool ignored(const QJsonObject &field) {
    const QJsonValue flags = field.value(QStringLiteral("flags"));
    return flags.isObject() && jsonTrue(flags.toObject(), QStringLiteral("ignore"));
}

} // namespace

QStringList selectChoiceNames(const QJsonObject &field) {
    QStringList names;
    const QJsonValue choices = field.value(QStringLiteral("choices"));
    if (!choices.isArray()) return names;
    const QJsonArray list = choices.toArray();
    for (const QJsonValue &choice : list) {
        // Checked in a pass of its own, so one entry that is not an object empties the result
        // instead of leaving a partial list.
        if (!choice.isObject()) return {};
    }
    for (const QJsonValue &choice : list) {
        const QJsonValue name = choice.toObject().value(QStringLiteral("name"));
        if (name.isString()) names.append(name.toString());
    }
    return names;
}

std::optional<QString> selectDefault(const QJsonObject &field) {
    const QStringList names = selectChoiceNames(field);
    const QString value = jsonText(field, QStringLiteral("value"));
    if (names.contains(value)) return value;
    const QJsonValue selectedValue = field.value(QStringLiteral("selected"));
    // Only whole numbers count as a position: 2.0 gives 2, while 1.5 or a text gives -1, which the
    // range check below rejects.
    const qint64 selected =
        selectedValue.isDouble() && selectedValue.toDouble() == double(selectedValue.toInteger())
            ? selectedValue.toInteger()
            : -1;
    if (selected >= 0 && selected < names.size()) return names.at(selected);
    return std::nullopt;
}

std::optional<QHash<QString, QString>>
credentialAnswers(const QList<QJsonObject> &fields, const QString &kind, const QString &error,
                  const QString &user, const std::optional<QString> &password, bool refused) {
    if (kind != QLatin1String("credentials") || !password || password->isEmpty() || refused ||
        !error.isEmpty())
        return std::nullopt;

    QList<FormField> kept;
    for (const QJsonObject &field : fields) {
        if (ignored(field)) continue;
        FormField f{jsonText(field, QStringLiteral("name")), QStringLiteral("text"), field};
        const QJsonValue type = field.value(QStringLiteral("type"));
        if (type.isString()) f.type = type.toString();
        // A token field is handled as a password field from here on, so the remembered password
        // answers it too.
        if (f.type == QLatin1String("token")) f.type = QStringLiteral("password");
        // Fields of other types are left out without stopping the automatic answer.
        if (f.type == QLatin1String("text") || f.type == QLatin1String("password") ||
            f.type == QLatin1String("select"))
            kept.append(f);
    }

    const auto first = std::find_if(kept.cbegin(), kept.cend(),
                                    [](const FormField &f) { return f.type == QLatin1String("password"); });
    if (first == kept.cend()) return std::nullopt;
    const QString passwordName = first->name;

    QHash<QString, QString> answers;
    bool textAnswered = false;
    for (const FormField &field : kept) {
        if (field.type == QLatin1String("password")) {
            // One remembered password cannot answer two different questions, so a second password
            // field under another name means the form must be shown.
            if (field.name != passwordName) return std::nullopt;
            answers.insert(field.name, *password);
        } else if (field.type == QLatin1String("select")) {
            const std::optional<QString> choice = selectDefault(field.raw);
            if (!choice) return std::nullopt;
            answers.insert(field.name, *choice);
        } else {
            QString value = jsonText(field.raw, QStringLiteral("value"));
            // Only the first text field may take the user name. With an empty "login" field and a
            // "pin" password field, the answers are login = user and pin = password. A later empty
            // text field is sent empty, and a first one with neither value nor user stops the
            // automatic answer.
            if (value.isEmpty() && !textAnswered) value = user;
            if (value.isEmpty() && !textAnswered) return std::nullopt;
            answers.insert(field.name, value);
            textAnswered = true;
        }
    }
    return answers;
}

QString withoutSecureAnswers(QString text, const QList<QJsonObject> &fields,
                             const QHash<QString, QString> &answers) {
    QStringList secrets;
    for (const QJsonObject &field : fields) {
        const QString type = jsonText(field, QStringLiteral("type"));
        // Looks at the raw type, so "token" has to be named here as well.
        if (type != QLatin1String("password") && type != QLatin1String("token")) continue;
        const QString value = answers.value(jsonText(field, QStringLiteral("name")));
        // An empty answer is skipped because replacing an empty string would match between all
        // characters.
        if (!value.isEmpty()) secrets << value;
    }
    // The longest first: a secret that holds another is never left half shown.
    std::sort(secrets.begin(), secrets.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // With the answers "pin" and "pin42", replacing "pin" first would turn "pin42" into "…42" and
    // show its end.
    for (const QString &secret : std::as_const(secrets))
        text.replace(secret, QString(QChar(0x2026)));
    return text;
}
