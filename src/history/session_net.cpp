#include "history/session_net.h"

#include <QJsonArray>

namespace {

QString stringValue(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

SessionNet sessionNetFrom(const QJsonObject &source, const QString &addressKey) {
    SessionNet net;
    const QJsonValue mode = source.value(QStringLiteral("mode"));
    if (mode.isString()) net.mode = mode.toString();
    net.modeGiven = !net.mode.isEmpty() && mode.isString();
    net.routes = stringList(QStringLiteral("routes"), source);
    net.excludes = stringList(QStringLiteral("excludes"), source);
    net.dns = stringList(QStringLiteral("dns"), source);
    net.splitDNS = stringList(QStringLiteral("split_dns"), source);
    net.addr = stringValue(source, addressKey);
    net.ipv6Addr = stringValue(source, QStringLiteral("ipv6"));
    net.egress6 = stringValue(source, QStringLiteral("egress_ipv6"));
    const QJsonValue blocked = source.value(QStringLiteral("ipv6_blocked"));
    net.ipv6Blocked = blocked.isBool() && blocked.toBool();
    return net;
}

} // namespace

QStringList stringList(const QString &key, const QJsonObject &object) {
    const QJsonValue value = object.value(key);
    if (!value.isArray()) return {};
    const QJsonArray array = value.toArray();
    QStringList list;
    list.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isString()) return {};
        if (QString text = element.toString(); !text.isEmpty()) list.append(std::move(text));
    }
    return list;
}

std::optional<SessionNet> sessionNetFromEvent(const std::optional<QJsonObject> &net) {
    if (!net) return std::nullopt;
    return sessionNetFrom(*net, QStringLiteral("addr"));
}

std::optional<SessionNet> sessionNetFromTunnel(const std::optional<QJsonObject> &tunnel) {
    if (!tunnel) return std::nullopt;
    SessionNet net = sessionNetFrom(*tunnel, QStringLiteral("ipv4"));
    if (net.mode == QLatin1String("full-except")) net.mode = QStringLiteral("full_exclude");
    return net;
}
