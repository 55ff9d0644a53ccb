/*
 * Reads an interface's DNS servers and domains from systemd-resolved over D-Bus, without blocking
 * on the replies. The interface name becomes an index, GetLink turns the index into an object
 * path, and GetAll on that path returns the properties that are decoded here. Every outcome that
 * still reaches the caller passes through finish, which falls back to the connection's own lists
 * when the resolver gave no servers.
 */
#include "platform/tunnel_dns_linux.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/socket.h>

namespace {

const QString kResolved = QStringLiteral("org.freedesktop.resolve1");
const QString kResolvedPath = QStringLiteral("/org/freedesktop/resolve1");
const QString kLinkInterface = QStringLiteral("org.freedesktop.resolve1.Link");
constexpr int kResolvedTimeoutMs = 2000;

// Keeps the first appearance of each item and so the order: a, b, a becomes a, b.
QStringList unique(const QStringList &list) {
    QStringList out;
    for (const QString &item : list)
        if (!out.contains(item)) out.append(item);
    return out;
}

// DNS: a(iay), family and address bytes.
QStringList servers(const QVariant &value) {
    QStringList out;
    // A property missing from the reply arrives as an invalid QVariant and ends here as an empty
    // list.
    if (!value.canConvert<QDBusArgument>()) return out;
    const QDBusArgument arg = value.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        int family = 0;
        QByteArray bytes;
        arg.beginStructure();
        arg >> family >> bytes;
        arg.endStructure();
        char text[INET6_ADDRSTRLEN] = {};
        const bool fits =
            (family == AF_INET && bytes.size() == 4) || (family == AF_INET6 && bytes.size() == 16);
        if (fits && inet_ntop(family, bytes.constData(), text, sizeof text))
            out.append(QString::fromLatin1(text));
    }
    arg.endArray();
    return out;
}

// Domains: a(sb), the name and whether it only routes look-ups; "." (every name) is no domain of the
// tunnel's.
QStringList domains(const QVariant &value) {
    QStringList out;
    if (!value.canConvert<QDBusArgument>()) return out;
    const QDBusArgument arg = value.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QString name;
        bool routeOnly = false;
        arg.beginStructure();
        arg >> name >> routeOnly;
        arg.endStructure();
        // Route-only names are kept like the others; the flag is read because the structure has to
        // be consumed in full.
        if (!name.isEmpty() && name != QLatin1String(".")) out.append(name);
    }
    arg.endArray();
    return out;
}

} // namespace

LinuxTunnelDns::LinuxTunnelDns(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus)) {}

void LinuxTunnelDns::finish(const DnsLists &fromResolved, const DnsLists &fromConnection,
                            const std::function<void(const DnsLists &)> &done) const {
    // Servers alone decide, and the two sources are never mixed: if the resolver has domains but
    // no servers, its domains are dropped too and both lists come from the connection.
    const DnsLists &out = fromResolved.servers.isEmpty() ? fromConnection : fromResolved;
    done({unique(out.servers), unique(out.domains)});
}

void LinuxTunnelDns::read(const QString &interfaceName, const DnsLists &fromConnection,
                          std::function<void(const DnsLists &)> done) {
    // if_nametoindex gives 0 for an unknown interface, and 0 is never a valid index, so it also
    // stands for an empty name.
    const unsigned index =
        interfaceName.isEmpty() ? 0 : if_nametoindex(interfaceName.toLocal8Bit().constData());
    if (index == 0 || !m_bus.isConnected()) {
        // Here `done` runs before read returns, unlike on the D-Bus path.
        finish({}, fromConnection, done);
        return;
    }
    QDBusMessage getLink = QDBusMessage::createMethodCall(
        kResolved, kResolvedPath, kResolved + QStringLiteral(".Manager"), QStringLiteral("GetLink"));
    // GetLink takes a signed 32-bit integer; QtDBus derives the signature from the argument's
    // type, so an unsigned value would not match the method.
    getLink << int(index);
    // Each of the two calls has its own time-out, so an answer can take about 4 seconds (2 × 2000
    // ms).
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(getLink, kResolvedTimeoutMs), this);
    const QPointer<LinuxTunnelDns> weak(this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [weak, watcher, fromConnection, done](QDBusPendingCallWatcher *) {
                         // Deferred because the watcher is still emitting the signal that runs
                         // this lambda.
                         watcher->deleteLater();
                         const QDBusPendingReply<QDBusObjectPath> link = *watcher;
                         // Once this object is gone, `done` is not called at all.
                         if (!weak) return;
                         if (link.isError()) {
                             weak->finish({}, fromConnection, done);
                             return;
                         }
                         QDBusMessage getAll = QDBusMessage::createMethodCall(
                             kResolved, link.value().path(),
                             QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
                         // GetAll brings DNS and Domains in one reply, so both come from the same
                         // round trip.
                         getAll << kLinkInterface;
                         auto *next = new QDBusPendingCallWatcher(
                             weak->m_bus.asyncCall(getAll, kResolvedTimeoutMs), weak.data());
                         QObject::connect(next, &QDBusPendingCallWatcher::finished, weak.data(),
                                          [weak, next, fromConnection, done](QDBusPendingCallWatcher *) {
                                              next->deleteLater();
                                              const QDBusPendingReply<QVariantMap> props = *next;
                                              if (!weak) return;
                                              DnsLists resolved;
                                              // On an error both lists stay empty, which makes
                                              // finish use the connection's lists.
                                              if (!props.isError()) {
                                                  resolved.servers =
                                                      servers(props.value().value(QStringLiteral("DNS")));
                                                  resolved.domains =
                                                      domains(props.value().value(QStringLiteral("Domains")));
                                              }
                                              weak->finish(resolved, fromConnection, done);
                                          });
                     });
}
