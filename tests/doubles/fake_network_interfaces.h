/*
 * Hands back the address list the test stored, empty until one is set.
 */
#pragma once

#include "platform/network_interfaces.h"

class FakeNetworkInterfaces final : public NetworkInterfaces {
public:
    QList<InterfaceAddress> list; // scripted by the test
    [[nodiscard]] QList<InterfaceAddress> addresses() const override { return list; }
};
