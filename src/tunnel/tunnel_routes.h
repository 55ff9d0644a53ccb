#pragma once

#include "platform/network_interfaces.h"
#include "platform/network_routes.h"

#include <QStringList>

// strongSwan (charon-nm too) puts the routes of its tunnels into this table, each from the tunnel's own
// address. With ESP in the kernel they leave by the physical device, the kernel's policies encrypting on
// the way, and the interface that holds the address carries nothing; with ESP in user space they leave by
// that program's own device (ipsec0), which then counts the tunnel's traffic, whether it holds the
// address or charon-nm's dummy tun0 alone does (as after NetworkManager restarted).
inline constexpr int kTunnelRoutingTable = 220;

// The interfaces the tunnel's own routes leave by, each once, in the kernel's order; empty when the
// tunnel installed none there (the counters' meaning is then unknown).
[[nodiscard]] QStringList tunnelRouteInterfaces(const QList<IPv4Route> &routes, const QString &tunnelAddress);
// The same of the routes read now; empty without them or when they cannot be read.
[[nodiscard]] QStringList tunnelRouteInterfaces(const NetworkRoutes *routes, const QString &tunnelAddress);

// The interface whose counters are the tunnel's traffic: the first that holds the address (up) and that
// the tunnel's routes leave by; else the first they leave by that holds no IPv4 address, a device of the
// tunnel's own; else the first that holds the address, whose counters are then the tunnel's only when no
// route says otherwise. Empty when none holds the address and no route leaves by such a device.
[[nodiscard]] QString tunnelCarrier(const QList<InterfaceAddress> &addresses, const QStringList &through,
                                    const QString &tunnelAddress);
