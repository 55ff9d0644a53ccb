#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The network facts of one tunnel: how traffic is split, which DNS it uses, its addresses.
struct SessionNet {
    QString mode =
        QStringLiteral("split"); // "split", "full" or "full_exclude" (events may say "full-except")
    QStringList routes;          // networks sent through the tunnel
    QStringList excludes;        // networks kept outside it
    QStringList dns;             // DNS servers
    QStringList splitDNS;        // domains resolved through the tunnel's DNS
    QString addr;                // tunnel IPv4 address
    QString ipv6Addr;            // tunnel IPv6 address
    QString egress;              // IPv4 egress; no source gives it yet, always empty
    QString egress6;             // IPv6 egress
    bool ipv6Blocked = false;    // IPv6 outside the tunnel is blocked
    bool modeGiven = false;      // the source named a non-empty mode ("split" may be a default)

    bool operator==(const SessionNet &) const = default;
};

// Facts from a history event's "net" object (keys "mode", "routes", "excludes", "dns", "split_dns",
// "addr", "ipv6", "egress_ipv6", "ipv6_blocked"). None in, none out; an absent mode reads "split", an
// empty one stays empty.
[[nodiscard]] std::optional<SessionNet> sessionNetFromEvent(const std::optional<QJsonObject> &net);

// Facts from a status snapshot's "tunnel" object (as above, but the address is "ipv4" and the mode
// "full-except" is written "full_exclude"). Used for the running session. None in, none out.
[[nodiscard]] std::optional<SessionNet> sessionNetFromTunnel(const std::optional<QJsonObject> &tunnel);

// The value under the key when it is an array of strings, without its empty strings; else empty (an
// array holding anything but strings counts as absent).
[[nodiscard]] QStringList stringList(const QString &key, const QJsonObject &object);

// Reads the "net" objects of a whole history one after another, as sessionNetFromEvent and
// sessionNetFromTunnel do, matching their keys without allocating (see JsonFieldReader). One reader
// serves one thread.
class SessionNetReader {
public:
    SessionNetReader();
    ~SessionNetReader();
    SessionNetReader(const SessionNetReader &) = delete;
    SessionNetReader &operator=(const SessionNetReader &) = delete;

    [[nodiscard]] SessionNet fromEvent(const QJsonObject &net);
    [[nodiscard]] SessionNet fromTunnel(const QJsonObject &tunnel);

private:
    struct Fields;
    [[nodiscard]] SessionNet read(const QJsonObject &object, bool tunnel);
    std::unique_ptr<Fields> m_fields;
};
