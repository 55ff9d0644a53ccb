#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The DNS a tunnel brought: its server addresses and the domains looked up through it.
struct DnsLists {
    QStringList servers;
    QStringList domains;
    bool operator==(const DnsLists &) const = default;
};

class TunnelDns {
public:
    virtual ~TunnelDns() = default;
    // The DNS of one interface; `fromConnection` is what the VPN connection itself reported, used when
    // the system's resolver holds nothing for the interface. `done` runs once, on the caller's thread,
    // possibly before read returns; both lists come without repeats.
    virtual void read(const QString &interfaceName, const DnsLists &fromConnection,
                      std::function<void(const DnsLists &)> done) = 0;
};
