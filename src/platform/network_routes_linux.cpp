/*
 * Asks the kernel over a netlink socket for a dump of its IPv4 routes and builds the list from the
 * replies. ipv4Routes sends one request, then receives until the closing message, while routeOf
 * decodes one route at a time. The list is handed out only once the dump has ended: an error or a
 * time-out gives none, not a partial list.
 */
#include "platform/network_routes_linux.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

constexpr __u32 kSequence = 1;

// Owns the descriptor, so every early return of ipv4Routes closes it. Copying is deleted because
// two owners would close the same descriptor twice.
class Socket {
public:
    Socket()
        : m_fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~Socket() {
        if (m_fd >= 0) close(m_fd);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    [[nodiscard]] int fd() const { return m_fd; }

private:
    int m_fd;
};

IPv4Route routeOf(const nlmsghdr *header) {
    const auto *message = static_cast<const rtmsg *>(NLMSG_DATA(header));
    IPv4Route route;
    // This header field is one byte wide and cannot hold a table number above 255. The RTA_TABLE
    // attribute carries the full number, for example 1000, and replaces this value when present.
    route.table = message->rtm_table;
    int length = int(RTM_PAYLOAD(header));
    for (const rtattr *attribute = RTM_RTA(message); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        const void *data = RTA_DATA(attribute);
        const size_t size = RTA_PAYLOAD(attribute);
        if (attribute->rta_type == RTA_TABLE && size == sizeof(__u32)) {
            __u32 table = 0;
            std::memcpy(&table, data, sizeof table);
            route.table = int(table);
        } else if (attribute->rta_type == RTA_OIF && size == sizeof(int)) {
            int index = 0;
            std::memcpy(&index, data, sizeof index);
            char name[IF_NAMESIZE] = {};
            // The lookup fails if the interface has gone since the kernel listed the route; the
            // name then stays empty.
            if (if_indextoname(unsigned(index), name)) route.interfaceName = QString::fromLocal8Bit(name);
        } else if (attribute->rta_type == RTA_PREFSRC && size == sizeof(in_addr)) {
            char text[INET_ADDRSTRLEN] = {};
            if (inet_ntop(AF_INET, data, text, sizeof text)) route.source = QString::fromLatin1(text);
        }
    }
    return route;
}

} // namespace

std::optional<QList<IPv4Route>> LinuxNetworkRoutes::ipv4Routes() const {
    const Socket socket;
    if (socket.fd() < 0) return std::nullopt;
    // A kernel that does not answer in time gives no routes rather than holding the main thread.
    const timeval timeout{1, 0};
    setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    struct {
        nlmsghdr header;
        rtmsg message;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = kSequence;
    request.message.rtm_family = AF_INET;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(socket.fd(), &request, request.header.nlmsg_len, 0,
               reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel) < 0)
        return std::nullopt;
    QList<IPv4Route> routes;
    alignas(nlmsghdr) std::array<char, 32768> buffer{};
    for (;;) {
        const ssize_t got = recv(socket.fd(), buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        // A time-out arrives here as -1. The limit of one second applies to each recv, not to the
        // whole dump.
        if (got <= 0) return std::nullopt;
        const auto size = size_t(got);
        // One datagram can hold several messages, so the offset walks through them until no full
        // header is left.
        for (size_t offset = 0; offset + sizeof(nlmsghdr) <= size;) {
            const auto *header = reinterpret_cast<const nlmsghdr *>(buffer.data() + offset);
            // Checked before the offset moves: a length of 0 would otherwise keep the loop on the
            // same message for ever.
            if (header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > size - offset) break;
            // Messages start on 4-byte boundaries: a length of 61 moves the offset by 64.
            offset += NLMSG_ALIGN(header->nlmsg_len);
            if (header->nlmsg_seq != kSequence) continue;
            if (header->nlmsg_type == NLMSG_DONE) return routes;
            if (header->nlmsg_type == NLMSG_ERROR) return std::nullopt;
            if (header->nlmsg_type == RTM_NEWROUTE && header->nlmsg_len >= NLMSG_LENGTH(sizeof(rtmsg)))
                routes.append(routeOf(header));
        }
    }
}
