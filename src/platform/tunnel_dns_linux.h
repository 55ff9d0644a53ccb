#pragma once

#include "platform/tunnel_dns.h"

#include <QDBusConnection>
#include <QObject>

// systemd-resolved's view of the link (over the system bus, without blocking), else what the VPN
// connection reported (NetworkManager's). Never resolv.conf: its name servers are the machine's, and
// reporting them as the tunnel's would send the service's DNS checks to the wrong servers.
class LinuxTunnelDns final : public QObject, public TunnelDns {
    Q_OBJECT
public:
    explicit LinuxTunnelDns(QDBusConnection bus, QObject *parent = nullptr);
    void read(const QString &interfaceName, const DnsLists &fromConnection,
              std::function<void(const DnsLists &)> done) override;

private:
    void finish(const DnsLists &fromResolved, const DnsLists &fromConnection,
                const std::function<void(const DnsLists &)> &done) const;

    QDBusConnection m_bus;
};
