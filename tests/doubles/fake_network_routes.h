/*
 * Returns the test's route list, which starts as a present but empty list, not nullopt.
 */
#pragma once

#include "platform/network_routes.h"

class FakeNetworkRoutes final : public NetworkRoutes {
public:
    std::optional<QList<IPv4Route>> list = QList<IPv4Route>{}; // scripted by the test
    [[nodiscard]] std::optional<QList<IPv4Route>> ipv4Routes() const override { return list; }
};
