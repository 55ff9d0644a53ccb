#pragma once

#include "platform/tunnel_dns.h"

// Answers at once with the scripted lists, or with what the connection reported when none are scripted;
// remembers the interfaces it was asked about.
class FakeTunnelDns final : public TunnelDns {
public:
    std::optional<DnsLists> answer;
    QStringList asked;
    void read(const QString &interfaceName, const DnsLists &fromConnection,
              std::function<void(const DnsLists &)> done) override {
        asked.append(interfaceName);
        done(answer.value_or(fromConnection));
    }
};
