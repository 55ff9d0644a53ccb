#pragma once

#include <QList>
#include <QString>

// One address of one network interface, as the system's interface list holds it.
struct InterfaceAddress {
    enum class Family { ipv4, ipv6 };
    QString name;
    Family family = Family::ipv4;
    QString address; // numeric text, without an IPv6 scope suffix
    bool up = false;
    bool operator==(const InterfaceAddress &) const = default;
};

// fe80::/10: every IPv6 interface has one, so it never tells which interface carries a tunnel.
[[nodiscard]] bool isLinkLocalIPv6(const QString &address);

class NetworkInterfaces {
public:
    virtual ~NetworkInterfaces() = default;
    // Every IPv4 and IPv6 address of every interface, in the system's order; empty when the list
    // cannot be read.
    [[nodiscard]] virtual QList<InterfaceAddress> addresses() const = 0;
};
