/*
 * Works out which device carries a tunnel's traffic. The tunnelRouteInterfaces overloads pick the
 * devices out of the kernel's routes, and tunnelCarrier weighs such a list against the addresses
 * the interfaces hold.
 */
#include "tunnel/tunnel_routes.h"

QStringList tunnelRouteInterfaces(const QList<IPv4Route> &routes, const QString &tunnelAddress) {
    QStringList interfaces;
    if (tunnelAddress.isEmpty()) return interfaces;
    for (const IPv4Route &route : routes) {
        if (route.table != kTunnelRoutingTable || route.source != tunnelAddress ||
            route.interfaceName.isEmpty() || interfaces.contains(route.interfaceName))
            continue;
        interfaces << route.interfaceName;
    }
    return interfaces;
}

QStringList tunnelRouteInterfaces(const NetworkRoutes *routes, const QString &tunnelAddress) {
    if (!routes || tunnelAddress.isEmpty()) return {};
    return tunnelRouteInterfaces(routes->ipv4Routes().value_or(QList<IPv4Route>{}), tunnelAddress);
}

QString tunnelCarrier(const QList<InterfaceAddress> &addresses, const QStringList &through,
                      const QString &tunnelAddress) {
    QStringList holders;
    QStringList numbered; // interfaces with an IPv4 address of their own
    for (const InterfaceAddress &address : addresses) {
        if (address.family != InterfaceAddress::Family::ipv4) continue;
        // Interfaces that are down are noted too, so one with an address is not mistaken for the
        // tunnel's own device.
        numbered << address.name;
        if (address.up && address.address == tunnelAddress && !tunnelAddress.isEmpty())
            holders << address.name;
    }
    for (const QString &holder : holders)
        if (through.contains(holder)) return holder;
    // With routes through eth0 and ipsec0, and the tunnel's address on tun0 alone, eth0 is passed
    // over for having its own address and ipsec0 is returned.
    for (const QString &name : through)
        if (!numbered.contains(name)) return name;
    return holders.value(0);
}
