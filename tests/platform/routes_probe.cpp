#include "platform/network_routes_linux.h"

#include <cstdio>

// Prints the IPv4 routes LinuxNetworkRoutes reads, one a line: table, interface and source (each "-"
// when empty); tst_network_routes_linux runs it inside a network namespace of the test's own.
int main() {
    const std::optional<QList<IPv4Route>> routes = LinuxNetworkRoutes().ipv4Routes();
    if (!routes) return 1;
    const auto text = [](const QString &value) {
        return value.isEmpty() ? QByteArray("-") : value.toLatin1();
    };
    for (const IPv4Route &route : *routes)
        std::printf("%d %s %s\n", route.table, text(route.interfaceName).constData(),
                    text(route.source).constData());
    return 0;
}
