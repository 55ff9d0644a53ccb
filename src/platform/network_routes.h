#pragma once

#include <QList>
#include <QString>

#include <optional>

// One IPv4 route of one routing table, as the kernel lists it.
struct IPv4Route {
    int table = 0;
    QString interfaceName; // the device it leaves by; empty when it names none
    QString source;        // the preferred source address; empty when none is set
    bool operator==(const IPv4Route &) const = default;
};

class NetworkRoutes {
public:
    virtual ~NetworkRoutes() = default;
    // The IPv4 routes of every table; none when they cannot be read.
    [[nodiscard]] virtual std::optional<QList<IPv4Route>> ipv4Routes() const = 0;
};
