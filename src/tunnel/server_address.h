#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Whether a host needs no look-up: empty, containing ":" (an IPv6 literal, with or without a zone), or
// a dotted IPv4 address as inet_pton reads it (so "999.1.1.1" and non-ASCII digits are names).
[[nodiscard]] bool isAddressLiteral(const QString &host);

// The IPv4 addresses of a host name, in resolver order, without repeats; empty when it does not resolve.
// Blocking.
[[nodiscard]] QStringList lookupIPv4(const QString &host);

// The host itself when it is a literal, else the first of the addresses that is a dotted IPv4 address,
// else the host unchanged.
[[nodiscard]] QString firstIPv4(const QString &host, const QStringList &addresses);

using IPv4Lookup = std::function<QStringList(const QString &host)>;

// The address to dial for a host: literals at once, names through `lookup` on a pool thread; `done`
// runs on `context`'s thread (dropped when it is gone). Never fails: a name without an IPv4 address
// gives the name back.
void resolveIPv4(const QString &host, QObject *context, std::function<void(const QString &)> done,
                 IPv4Lookup lookup = lookupIPv4);
