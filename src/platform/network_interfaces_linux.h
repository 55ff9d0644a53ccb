#pragma once

#include "platform/network_interfaces.h"

// getifaddrs, with each address turned into numeric text by getnameinfo.
class LinuxNetworkInterfaces final : public NetworkInterfaces {
public:
    [[nodiscard]] QList<InterfaceAddress> addresses() const override;
};
