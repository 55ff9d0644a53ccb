/*
 * Walks the linked list that getifaddrs allocates and turns its IPv4 and IPv6 entries into numeric
 * text, skipping an entry that cannot be converted; a separate test recognises link-local IPv6
 * text.
 */
#include "platform/network_interfaces_linux.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

bool isLinkLocalIPv6(const QString &address) {
    in6_addr bytes{};
    if (inet_pton(AF_INET6, address.section(QLatin1Char('%'), 0, 0).toLatin1().constData(), &bytes) != 1)
        return false;
    // The prefix is ten bits: the whole first byte and the top two bits of the second. febf::
    // matches (0xbf & 0xc0 is 0x80), fec0:: does not.
    return bytes.s6_addr[0] == 0xfe && (bytes.s6_addr[1] & 0xc0) == 0x80;
}

QList<InterfaceAddress> LinuxNetworkInterfaces::addresses() const {
    QList<InterfaceAddress> out;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, so this comes before sa_family is
        // read.
        if (!entry->ifa_addr) continue;
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        char host[NI_MAXHOST] = {};
        if (getnameinfo(entry->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        QString text = QString::fromLatin1(host);
        // getnameinfo may append the scope: "fe80::1%eth0" is cut to "fe80::1".
        text.truncate(text.indexOf(QLatin1Char('%')) < 0 ? text.size() : text.indexOf(QLatin1Char('%')));
        out.append({QString::fromLocal8Bit(entry->ifa_name),
                    family == AF_INET ? InterfaceAddress::Family::ipv4 : InterfaceAddress::Family::ipv6, text,
                    (entry->ifa_flags & IFF_UP) != 0});
    }
    freeifaddrs(list);
    return out;
}
