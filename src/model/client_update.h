#pragma once

#include <QJsonObject>
#include <QString>
#include <QTimeZone>

#include <optional>

// What the service says about this client's version (the snapshot's "client_update").
struct ClientUpdate {
    QString state; // "current", "update_available", "warn" or "blocked"
    QString version;
    QString latest;
    QString minVersion;
    QString blockAt;     // ISO 8601 internet date-time from which this client is refused
    QString downloadUrl; // https only; empty otherwise
    QString message;     // the organisation's own wording, at most kMaxMessageLength characters

    static constexpr qsizetype kMaxMessageLength = 500;

    // None unless "state" is one of the four known states.
    [[nodiscard]] static std::optional<ClientUpdate> parse(const QJsonObject &object);

    // The settings pane's version line: the restart text while a restart is pending, else the update's
    // wording (empty without an update).
    [[nodiscard]] static QString label(const std::optional<ClientUpdate> &update, bool restart);

    bool operator==(const ClientUpdate &) const = default;
};

// The block date in the short date style of the language, in the given zone; empty when it is empty or
// does not parse.
[[nodiscard]] QString formatBlockAt(const QString &blockAt, const QString &language, const QTimeZone &zone);
