/*
 * Shows notifications through the session bus's notification server and translates between our
 * identifiers and the server's numbers. Construction subscribes to the server's signals and probes
 * for a server. A post waits until the capabilities are known, then send() issues the call and
 * sent() records the number it returns. Clicks and closings arrive by number and are looked up in
 * that record. When the service changes owner, both the record and the capabilities are dropped,
 * so the next post asks again.
 */
#include "platform/desktop_notifications_linux.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kDefaultAction = QStringLiteral("default");
const QString kBodyMarkup = QStringLiteral("body-markup");
// The server picks how long a notification stays.
constexpr int kServerDefaultTimeout = -1;

} // namespace

LinuxDesktopNotifications::LinuxDesktopNotifications(QDBusConnection bus, QString appName,
                                                     QString desktopEntry, QString appIcon, QObject *parent)
    : DesktopNotifications(parent)
    , m_bus(std::move(bus))
    , m_appName(std::move(appName))
    , m_desktopEntry(std::move(desktopEntry))
    , m_appIcon(std::move(appIcon)) {
    // Without a bus nothing is subscribed and no probe runs; available(), requestAuthorization()
    // and post() test the same condition and answer for themselves.
    if (!m_bus.isConnected()) return;
    // Matching on the well-known name makes the bus deliver only the owner's signals; fromServer()
    // checks the sender again against the owner we know.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(actionInvoked(uint, QString, QDBusMessage)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(notificationClosed(uint, uint, QDBusMessage)));
    m_watcher = new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &owner) { ownerChanged(owner); });
    probe();
}

void LinuxDesktopNotifications::probe() {
    // Two questions decide availability: does someone own the name now, and could the bus start an
    // owner. The count is set before either is sent, so available() stays optimistic until both
    // are answered.
    m_probesOutstanding = 2;
    auto *owner = new QDBusPendingCallWatcher(
        m_bus.asyncCall(
            QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("GetNameOwner"))
                << kService,
            kCallTimeoutMs),
        this);
    connect(owner, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QString> reply = *call;
        // The bus answers with an error when nobody owns the name; m_owner then stays as it is.
        if (!reply.isError() && !m_ownerChangeSeen) m_owner = reply.value();
        probeAnswered();
    });
    auto *activatable = new QDBusPendingCallWatcher(
        m_bus.asyncCall(QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService,
                                                       QStringLiteral("ListActivatableNames")),
                        kCallTimeoutMs),
        this);
    connect(activatable, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QStringList> reply = *call;
        // A server that is not running but can be started counts as available, since the first
        // call to it makes the bus start it.
        m_activatable = !reply.isError() && reply.value().contains(kService);
        probeAnswered();
    });
}

void LinuxDesktopNotifications::probeAnswered() {
    // The first answer only brings the count from 2 to 1; the second brings it to 0 and releases
    // the waiting callers, whichever question it belongs to.
    if (--m_probesOutstanding > 0) return;
    const bool granted = available();
    const QString error = granted ? QString() : QStringLiteral("no notification server on the session bus");
    // The list is emptied before the callbacks run, so one that asks again does not change the
    // list being walked.
    const auto waiting = std::exchange(m_authorizationWaiting, {});
    for (const auto &done : waiting)
        done(granted, error);
}

bool LinuxDesktopNotifications::available() const {
    if (!m_bus.isConnected()) return false;
    if (m_probesOutstanding > 0) return true;
    return !m_owner.isEmpty() || m_activatable;
}

// `done` may run before this returns: at once without a bus or after the probe is over, and later
// only while the probe is running.
void LinuxDesktopNotifications::requestAuthorization(std::function<void(bool, const QString &)> done) {
    if (!m_bus.isConnected()) {
        done(false, QStringLiteral("no session bus"));
        return;
    }
    if (m_probesOutstanding > 0) {
        m_authorizationWaiting.append(std::move(done));
        return;
    }
    const bool granted = available();
    done(granted, granted ? QString() : QStringLiteral("no notification server on the session bus"));
}

void LinuxDesktopNotifications::ownerChanged(const QString &owner) {
    m_ownerChangeSeen = true;
    // sent() may already have learned this owner from a reply. Clearing the record then would lose
    // the numbers of notifications that the same server is showing.
    if (owner == m_owner) return;
    m_owner = owner;
    // Another server neither knows our notifications' numbers nor shares the old one's capabilities.
    m_shown.clear();
    m_capabilities.reset();
}

void LinuxDesktopNotifications::post(const DesktopNotification &notification,
                                     std::function<void(const QString &)> done) {
    if (!m_bus.isConnected()) {
        done(QStringLiteral("no session bus"));
        return;
    }
    // Posting again cancels a withdrawal made while an earlier post of this identifier was on its
    // way; otherwise the new notification would be closed as soon as it was shown.
    m_withdrawnEarly.remove(notification.identifier);
    m_posting.insert(notification.identifier, ++m_serial);
    if (m_capabilities) {
        send(notification, std::move(done));
        return;
    }
    m_waiting.append({notification, std::move(done)});
    askCapabilities();
}

void LinuxDesktopNotifications::askCapabilities() {
    // One question serves every post that queues up while it is open.
    if (m_askingCapabilities) return;
    m_askingCapabilities = true;
    auto *watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities")),
            kCallTimeoutMs),
        this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        m_askingCapabilities = false;
        const QDBusPendingReply<QStringList> reply = *call;
        // The queue is taken out and the asking flag cleared before any callback runs, so a
        // callback that posts again starts a new queue and, if needed, a new question.
        auto waiting = std::exchange(m_waiting, {});
        if (reply.isError()) {
            // Without an answer the post would fail the same way: report that for each.
            for (Waiting &w : waiting) {
                m_posting.remove(w.notification.identifier);
                w.done(reply.error().message());
            }
            return;
        }
        // Set before the queued posts go out, because send() reads it to decide on escaping.
        m_capabilities = reply.value();
        for (Waiting &w : waiting)
            send(w.notification, std::move(w.done));
    });
}

void LinuxDesktopNotifications::send(const DesktopNotification &notification,
                                     std::function<void(const QString &)> done) {
    const quint64 serial = m_posting.value(notification.identifier);
    // The title is plain text by the protocol; the body is markup for servers that say so, and it holds
    // outside text (organisation names), so it is escaped for them.
    const bool markup = m_capabilities && m_capabilities->contains(kBodyMarkup);
    const QString body = markup ? notification.body.toHtmlEscaped() : notification.body;
    const auto shown = m_shown.constFind(notification.identifier);
    // By the protocol 0 asks for a new notification. An identifier on record as number 7 sends 7,
    // and the server replaces that one.
    const uint replaces = shown == m_shown.cend() ? 0 : shown->id;
    QVariantMap hints{{QStringLiteral("suppress-sound"), true}};
    if (!m_desktopEntry.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), m_desktopEntry);
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Order and types must match the Notify signature. The action list alternates keys and labels,
    // so these two strings are one action with an empty label.
    message << m_appName << replaces << m_appIcon << notification.title << body
            << QStringList{kDefaultAction, QString()} << hints << kServerDefaultTimeout;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notification, serial, done = std::move(done)](QDBusPendingCallWatcher *call) {
                sent(call, notification, serial, done);
            });
}

void LinuxDesktopNotifications::sent(QDBusPendingCallWatcher *call, const DesktopNotification &notification,
                                     quint64 serial, const std::function<void(const QString &)> &done) {
    call->deleteLater();
    const QDBusPendingReply<uint> reply = *call;
    const QString &identifier = notification.identifier;
    // If one identifier was sent as serial 1 and then as 2, the answer to 1 finds 2 here and is
    // not the latest. A missing entry reads as 0, which matches no post because serials start at
    // 1.
    const bool latest = m_posting.value(identifier) == serial;
    if (latest) m_posting.remove(identifier);
    if (reply.isError()) {
        done(reply.error().message());
        return;
    }
    const uint id = reply.value();
    // The call itself may have started the server. Taking the owner from the reply's sender lets
    // fromServer() accept its signals even if no owner change has been handled yet.
    if (m_owner.isEmpty()) m_owner = reply.reply().service();
    // With number 7 on record, an overtaken answer that also says 7 must not close it, as the
    // newer post is replacing that same notification. A different number is a separate
    // notification and is closed.
    if (!latest) {
        // A newer post of the same identifier is on its way and takes its place.
        if (m_shown.value(identifier).id != id) close(id);
    } else if (m_withdrawnEarly.remove(identifier)) {
        m_shown.remove(identifier);
        close(id);
    } else {
        m_shown.insert(identifier, {id, notification.userInfo});
    }
    // An overtaken or withdrawn post also reports success, because the server did accept it.
    done(QString());
}

// Both parts can apply at once: with a repost on its way while the earlier version is still shown,
// the repost is marked for closing and the shown one is closed now.
void LinuxDesktopNotifications::withdraw(const QString &identifier) {
    if (m_posting.contains(identifier)) m_withdrawnEarly.insert(identifier);
    const auto shown = m_shown.constFind(identifier);
    if (shown == m_shown.cend()) return;
    // Copied first, because erasing invalidates the iterator.
    const uint id = shown->id;
    m_shown.erase(shown);
    close(id);
}

void LinuxDesktopNotifications::close(uint id) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    message << id;
    // Closing one that is already gone is an error reply that changes nothing.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
}

std::optional<uint> LinuxDesktopNotifications::serverID(const QString &identifier) const {
    const auto shown = m_shown.constFind(identifier);
    if (shown == m_shown.cend()) return std::nullopt;
    return shown->id;
}

bool LinuxDesktopNotifications::fromServer(const QDBusMessage &message) const {
    // While no owner is known every signal is refused; without the first test, a message with no
    // sender would match an empty owner.
    return !m_owner.isEmpty() && message.service() == m_owner;
}

// The record is keyed by identifier, so finding a number takes a walk through it. Callers read the
// empty text as a notification that is not ours.
QString LinuxDesktopNotifications::identifierOf(uint id) const {
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it)
        if (it->id == id) return it.key();
    return {};
}

void LinuxDesktopNotifications::actionInvoked(uint id, const QString &actionKey,
                                              const QDBusMessage &message) {
    if (!fromServer(message) || actionKey != kDefaultAction) return;
    const QString identifier = identifierOf(id);
    if (identifier.isEmpty()) return;
    // The entry stays after a click; it goes when the server reports the closing, on a withdrawal
    // or with a new owner.
    Q_EMIT responseReceived({identifier, m_shown.value(identifier).userInfo});
}

// Runs for any reason of closing. Forgetting the number makes the next post of this identifier ask
// for a new notification instead of replacing one that is gone. After withdraw() the entry is
// already gone and nothing happens.
void LinuxDesktopNotifications::notificationClosed(uint id, uint, const QDBusMessage &message) {
    if (!fromServer(message)) return;
    const QString identifier = identifierOf(id);
    if (!identifier.isEmpty()) m_shown.remove(identifier);
}
