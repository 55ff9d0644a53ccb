#pragma once

#include "platform/tunnel_dns.h"

#include <QDBusConnection>
#include <QObject>

// systemd-resolved's view of the link (over the system bus, without blocking), then what the VPN
// connection reported (NetworkManager's), then the name servers of resolv.conf.
class LinuxTunnelDns final : public QObject, public TunnelDns {
    Q_OBJECT
public:
    explicit LinuxTunnelDns(QDBusConnection bus, QString resolvConf = QStringLiteral("/etc/resolv.conf"),
                            QObject *parent = nullptr);
    void read(const QString &interfaceName, const DnsLists &fromConnection,
              std::function<void(const DnsLists &)> done) override;

    // The "nameserver" lines of a resolv.conf text.
    [[nodiscard]] static QStringList resolvConfServers(const QString &text);

private:
    void finish(const DnsLists &fromResolved, const DnsLists &fromConnection,
                const std::function<void(const DnsLists &)> &done) const;

    QDBusConnection m_bus;
    QString m_resolvConf;
};
