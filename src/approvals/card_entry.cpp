#include "approvals/card_entry.h"

#include "support/localization.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QTimeZone>

#include <utility>

CardEntry::CardEntry(CardRecord card, QString signer)
    : card(std::move(card))
    , signer(std::move(signer)) {}

QDateTime CardEntry::distantPast() {
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

QString CardEntry::cardID() const {
    return str(QStringLiteral("card_id"));
}

QString CardEntry::str(const QString &key) const {
    return card.value(key).toString();
}

QString CardEntry::type() const {
    return str(QStringLiteral("type"));
}

QJsonObject CardEntry::context() const {
    return card.value(QStringLiteral("context")).toObject();
}

QString CardEntry::challengeStr(const QString &key) const {
    if (type() != QStringLiteral("login")) return {};
    return card.value(QStringLiteral("challenge")).toObject().value(key).toString();
}

QString CardEntry::kind() const {
    return challengeStr(QStringLiteral("kind"));
}

QString CardEntry::via() const {
    return challengeStr(QStringLiteral("via"));
}

QString CardEntry::site() const {
    return card.value(QStringLiteral("challenge")).toObject().value(QStringLiteral("site")).toString();
}

QString CardEntry::org() const {
    return context().value(QStringLiteral("org")).toString();
}

QDateTime CardEntry::expiresAt() const {
    return parseCardDate(card.value(QStringLiteral("expires_at"))).value_or(distantPast());
}

bool CardEntry::isWebSignIn() const {
    return type() == QStringLiteral("login") && !via().isEmpty();
}

bool CardEntry::isOwnSignIn() const {
    return type() == QStringLiteral("login") && kind() == QStringLiteral("same_device") && via().isEmpty();
}

QString CardEntry::orgName(const QString &own) const {
    if (const QString name = org(); !name.isEmpty()) return name;
    if (isOwnSignIn()) return own;
    return localized(QStringLiteral("label.organization"));
}

std::optional<QDateTime> parseCardDate(const QJsonValue &value) {
    // Qt's ISO reader is lenient (a space for the "T", a missing zone): check the form first.
    static const QRegularExpression kInternetDateTime(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$)"));
    if (!value.isString()) return std::nullopt;
    QString text = value.toString();
    const QRegularExpressionMatch match = kInternetDateTime.match(text);
    if (!match.hasMatch()) return std::nullopt;
    // Qt reads at most milliseconds; longer fractions are cut to three digits.
    if (const qsizetype fraction = match.capturedStart(1); fraction >= 0 && match.capturedLength(1) > 4)
        text.remove(fraction + 4, match.capturedLength(1) - 4);
    const QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!when.isValid()) return std::nullopt;
    return when.toUTC();
}
