#pragma once

#include "platform/network_routes.h"

// The kernel's routing tables over rtnetlink, which any user may read.
class LinuxNetworkRoutes final : public NetworkRoutes {
public:
    [[nodiscard]] std::optional<QList<IPv4Route>> ipv4Routes() const override;
};
