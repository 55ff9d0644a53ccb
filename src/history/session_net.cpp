/*
 * Reads a session's network facts from a history event or a status tunnel into a SessionNet. Both
 * forms go through one read(), which differs only in the address key; the tunnel path then adjusts
 * the mode's spelling. The free functions build a reader for a single object, while a
 * SessionNetReader kept for many objects reuses the key orders and texts it has learned. Reading
 * changes that state, so a reader must not be shared between threads.
 */
#include "history/session_net.h"

#include "history/json_field_reader.h"

#include <QCborArray>
#include <QJsonArray>

#include <array>

namespace {

// Each value is an index into kNetKeys, so both lists must keep the same order: dns is 3, and
// kNetKeys[3] is "dns".
enum class NetKey { mode, routes, excludes, dns, splitDNS, addr, ipv4, ipv6, egressIPv6, ipv6Blocked };
constexpr std::array kNetKeys{
    QLatin1StringView("mode"),         QLatin1StringView("routes"),    QLatin1StringView("excludes"),
    QLatin1StringView("dns"),          QLatin1StringView("split_dns"), QLatin1StringView("addr"),
    QLatin1StringView("ipv4"),         QLatin1StringView("ipv6"),      QLatin1StringView("egress_ipv6"),
    QLatin1StringView("ipv6_blocked"),
};

} // namespace

// One element that is not a string empties the whole list: ["a", 5] gives none, while ["a", ""]
// gives "a".
QStringList stringList(const QString &key, const QJsonObject &object) {
    const QJsonValue value = object.value(key);
    return value.isArray() ? stringsOf(QCborArray::fromJsonArray(value.toArray())) : QStringList();
}

std::optional<SessionNet> sessionNetFromEvent(const std::optional<QJsonObject> &net) {
    if (!net) return std::nullopt;
    return SessionNetReader().fromEvent(*net);
}

std::optional<SessionNet> sessionNetFromTunnel(const std::optional<QJsonObject> &tunnel) {
    if (!tunnel) return std::nullopt;
    return SessionNetReader().fromTunnel(*tunnel);
}

struct SessionNetReader::Fields : JsonFieldReader<NetKey, kNetKeys.size()> {
    Fields()
        : JsonFieldReader(kNetKeys) {}
};

SessionNetReader::SessionNetReader()
    : m_fields(std::make_unique<Fields>()) {}

// Defined here, where Fields is complete, because the unique_ptr needs the full type to delete it.
SessionNetReader::~SessionNetReader() = default;

SessionNet SessionNetReader::fromEvent(const QJsonObject &net) {
    return read(net, false);
}

SessionNet SessionNetReader::fromTunnel(const QJsonObject &tunnel) {
    SessionNet net = read(tunnel, true);
    // Status tunnels are brought to the underscore spelling; events keep theirs, so
    // tunnelModeLabel accepts both.
    if (net.mode == QLatin1String("full-except")) net.mode = QStringLiteral("full_exclude");
    return net;
}

SessionNet SessionNetReader::read(const QJsonObject &object, bool tunnel) {
    Fields &values = *m_fields;
    values.read(object);
    SessionNet net;
    if (const QCborValue mode = values.cbor(NetKey::mode); mode.isString()) {
        net.mode = values.text(NetKey::mode);
        // An empty mode counts as not given, which makes tunnelModeInView skip the record.
        net.modeGiven = !net.mode.isEmpty();
    }
    net.routes = values.texts(NetKey::routes);
    net.excludes = values.texts(NetKey::excludes);
    net.dns = values.texts(NetKey::dns);
    net.splitDNS = values.texts(NetKey::splitDNS);
    // An event names the tunnel address "addr", a status tunnel "ipv4".
    net.addr = values.text(tunnel ? NetKey::ipv4 : NetKey::addr);
    net.ipv6Addr = values.text(NetKey::ipv6);
    net.egress6 = values.text(NetKey::egressIPv6);
    net.ipv6Blocked = values.flag(NetKey::ipv6Blocked);
    return net;
}
