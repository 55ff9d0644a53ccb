/*
 * Finds the address to dial for a host without blocking the caller. resolveIPv4 passes a literal
 * straight to its deliver step and sends a name to a pool thread, where the look-up's answers go
 * through firstIPv4. Both ways end in the same queued call on the application object's thread, so
 * even a literal's answer comes from the event loop.
 */
#include "tunnel/server_address.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

bool isDottedIPv4(const QString &text) {
    in_addr address{};
    return inet_pton(AF_INET, text.toUtf8().constData(), &address) == 1;
}

} // namespace

bool isAddressLiteral(const QString &host) {
    return host.isEmpty() || host.contains(QLatin1Char(':')) || isDottedIPv4(host);
}

QStringList lookupIPv4(const QString &host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing an address once for each type; repeats
    // that still come are dropped below.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *list = nullptr;
    QStringList out;
    if (getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &list) != 0 || !list) return out;
    for (const addrinfo *entry = list; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || !entry->ai_addr) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto *address = reinterpret_cast<const sockaddr_in *>(entry->ai_addr);
        if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) continue;
        const QString dotted = QString::fromLatin1(text);
        if (!out.contains(dotted)) out.append(dotted);
    }
    freeaddrinfo(list);
    return out;
}

QString firstIPv4(const QString &host, const QStringList &addresses) {
    if (isAddressLiteral(host)) return host;
    // The list may come from a look-up the caller supplied, so entries inet_pton rejects are
    // passed over.
    for (const QString &address : addresses)
        if (isDottedIPv4(address)) return address;
    return host;
}

void resolveIPv4(const QString &host, QObject *context, std::function<void(const QString &)> done,
                 IPv4Lookup lookup) {
    const QPointer<QObject> weak(context);
    auto deliver = [weak, done = std::move(done)](const QString &address) {
        // Checked on the main thread only: the pool thread never touches the context.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, done, address] {
                if (weak) done(address);
            },
            Qt::QueuedConnection);
    };
    if (isAddressLiteral(host)) {
        deliver(host);
        return;
    }
    // Host and look-up are captured by value, as the job can outlive this call's arguments.
    QThreadPool::globalInstance()->start([host, deliver = std::move(deliver), lookup = std::move(lookup)] {
        deliver(firstIPv4(host, lookup(host)));
    });
}
