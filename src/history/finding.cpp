/*
 * Turns a device-check object from JSON into a finding and chooses the sentence, title and advice
 * shown for it. Reading only fills in the values; the wording is worked out later, each time it is
 * asked for. A title or hint supplied with the check wins over the string tables. In the detail, a
 * flag counts only when it is a real JSON boolean, so a missing one does not select a failure
 * sentence.
 */
#include "history/finding.h"

#include "history/history_item.h"
#include "history/history_wording.h"
#include "history/json_field_reader.h"
#include "support/localization.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <array>

namespace {

// The general sentence: the code's own "finding." text, else the catch-all.
QString generalSentence(const QString &code) {
    const QString text = localized(QStringLiteral("finding.") + code);
    if (text.startsWith(QLatin1String("finding."))) return localized(QStringLiteral("finding.other"));
    return text;
}

} // namespace

namespace {

// The enumerators stand in the same order as the names in kCheckKeys, since position is what ties
// them together: fixHint and "fix_hint" are both at index 4. A new key goes into both lists at the
// same place.
enum class CheckKey { field, result, code, title, fixHint, detail };
constexpr std::array kCheckKeys{QLatin1StringView("field"),    QLatin1StringView("result"),
                                QLatin1StringView("code"),     QLatin1StringView("title"),
                                QLatin1StringView("fix_hint"), QLatin1StringView("detail")};

} // namespace

struct FindingReader::Fields : JsonFieldReader<CheckKey, kCheckKeys.size()> {
    Fields()
        : JsonFieldReader(kCheckKeys) {}
};

FindingReader::FindingReader()
    : m_fields(std::make_unique<Fields>()) {}

// Defined here because Fields is incomplete in the header, and the unique_ptr needs the full type
// to delete it.
FindingReader::~FindingReader() = default;

Finding FindingReader::read(const QJsonObject &check) {
    Fields &values = *m_fields;
    // The field reader is reused from check to check, so it must read this one before any value is
    // taken.
    values.read(check);
    Finding finding;
    finding.id = newHistoryId();
    finding.field = values.text(CheckKey::field);
    finding.result = values.text(CheckKey::result);
    finding.code = values.text(CheckKey::code);
    finding.title = values.text(CheckKey::title);
    finding.fixHint = values.text(CheckKey::fixHint);
    finding.detail = values.json(CheckKey::detail).toObject();
    return finding;
}

Finding Finding::fromCheck(const QJsonObject &check) {
    return FindingReader().read(check);
}

QString Finding::detailString(const QString &key) const {
    const QJsonValue value = detail.value(key);
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        // Whole numbers read as integers ("5", not "5.0"); others in their shortest exact form.
        if (const qint64 whole = value.toInteger(); double(whole) == value.toDouble())
            return QString::number(whole);
        // For 5.5 toInteger gives its default 0, which differs from 5.5, so the number ends up
        // here as "5.5".
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

std::optional<bool> Finding::detailBool(const QString &key) const {
    const QJsonValue value = detail.value(key);
    return value.isBool() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

QString Finding::detailText() const {
    const QString kind = detailString(QStringLiteral("kind"));
    // An absent flag compares unequal to false, so only an explicit false counts.
    const auto isFalse = [this](const QString &key) { return detailBool(key) == false; };
    if (kind == QLatin1String("cert")) {
        // The order matters: a certificate that was not found is reported as missing even if its
        // thumbprint flag is false too.
        if (isFalse(QStringLiteral("found"))) return localized(QStringLiteral("finding.cert_missing"));
        if (isFalse(QStringLiteral("thumbprint_match")))
            return localized(QStringLiteral("finding.cert_other"));
        if (detailBool(QStringLiteral("expired")) == true)
            return localized(
                QStringLiteral("finding.cert_expired"),
                {{QStringLiteral("date"), longDateText(detailString(QStringLiteral("not_after")))}});
    } else if (kind == QLatin1String("file")) {
        const LocalizedArgs path{{QStringLiteral("path"), detailString(QStringLiteral("path"))}};
        if (isFalse(QStringLiteral("exists"))) return localized(QStringLiteral("finding.file_missing"), path);
        if (isFalse(QStringLiteral("sha256_match")))
            return localized(QStringLiteral("finding.file_changed"), path);
    } else if (kind == QLatin1String("registry")) {
        // Hive "HKLM", key "Software\App" and value name "Mode" give "HKLM\Software\App › Mode";
        // without a value name the arrow is left out.
        QString keyText =
            detailString(QStringLiteral("hive")) + QLatin1Char('\\') + detailString(QStringLiteral("key"));
        if (const QString valueName = detailString(QStringLiteral("value_name")); !valueName.isEmpty())
            keyText += QStringLiteral(" \u203A ") + valueName;
        const LocalizedArgs key{{QStringLiteral("key"), keyText}};
        if (isFalse(QStringLiteral("exists"))) return localized(QStringLiteral("finding.reg_missing"), key);
        if (isFalse(QStringLiteral("value_match")) || isFalse(QStringLiteral("type_match")))
            return localized(QStringLiteral("finding.reg_value"), key);
    }
    // Reached by unlisted kinds, and by listed ones whose flags point to no specific sentence.
    return generalSentence(code);
}

QString Finding::displayTitle() const {
    if (!title.isEmpty()) return title;
    const QString checkKey = QStringLiteral("check.") + code;
    if (const QString text = localized(checkKey); text != checkKey) return text;
    // The comparison is exact, so an empty result also gets the detail sentence; only "pass" goes
    // on to the neutral title.
    if (result != QLatin1String("pass")) return detailText();
    return localized(QStringLiteral("check.other"));
}

QString Finding::displayFixHint() const {
    if (!fixHint.isEmpty()) return fixHint;
    if (code.isEmpty()) return {};
    const QString text = localized(QStringLiteral("fixhint.") + code);
    return text.startsWith(QLatin1String("fixhint.")) ? QString() : text;
}
