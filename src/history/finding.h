#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

// One device-check result, as the service lists it under an event's "checks" or "reasons".
struct Finding {
    QUuid id;       // new on every parse; list identity only
    QString field;  // the item the check looked at
    QString result; // "pass", "warn", "deny" or "fail"
    QString code;   // suffix of the "check.", "fixhint." and "finding." text keys
    QString title;  // the service's own title
    QString fixHint;
    QJsonObject detail; // kept whole; read through detailString / detailBool

    // A finding from one check object ("field", "result", "code", "title", "fix_hint" strings, "detail"
    // object); absent or mistyped keys give empty values. Never fails.
    [[nodiscard]] static Finding fromCheck(const QJsonObject &check);

    // A detail key as text: a string as it is, any other JSON value in its plain text form (5 reads
    // "5", true reads "true"), an absent key or null as empty.
    [[nodiscard]] QString detailString(const QString &key) const;
    // A detail key as a boolean; absent (neither failure nor success) unless it is a JSON boolean.
    [[nodiscard]] std::optional<bool> detailBool(const QString &key) const;

    // The sentence that explains the finding, chosen by the detail's "kind" ("cert", "file",
    // "registry"), else the "finding.<code>" text, else "finding.other". Localised; main thread or not.
    [[nodiscard]] QString detailText() const;
    // The service's title, else "check.<code>", else the detail sentence for a non-passing check, else
    // "check.other".
    [[nodiscard]] QString displayTitle() const;
    // The service's advice, else "fixhint.<code>" when the table has it, else empty.
    [[nodiscard]] QString displayFixHint() const;
};

// Reads the check objects of a whole history one after another, as Finding::fromCheck does, matching
// their keys without allocating (see JsonFieldReader). One reader serves one thread.
class FindingReader {
public:
    FindingReader();
    ~FindingReader();
    FindingReader(const FindingReader &) = delete;
    FindingReader &operator=(const FindingReader &) = delete;

    [[nodiscard]] Finding read(const QJsonObject &check);

private:
    struct Fields;
    std::unique_ptr<Fields> m_fields;
};
