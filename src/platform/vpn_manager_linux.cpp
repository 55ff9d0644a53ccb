/*
 * Runs one IKEv2 profile as a strongSwan VPN connection of NetworkManager, entirely through
 * asynchronous D-Bus calls and signals once it is constructed. Loading finds the stored profile by
 * its UUID and any running connection of it, saving writes the profile, and starting asks the
 * daemon to activate it. From then on signals drive the status, and they count only when their
 * object path is the active path or the path of an old connection being retired. Connected is
 * published after the tunnel's addresses and DNS have been read, and an end is published after its
 * cause has been recorded. Restarts and secret clearing are steps in sequence, each holding its
 * continuation in a member until a reply, signal or timer releases it.
 */
#include "platform/vpn_manager_linux.h"

#include "platform/network_interfaces.h"
#include "platform/network_manager_settings.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QPointer>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

using ConnectionSettings = QMap<QString, QVariantMap>;
using StringMap = QMap<QString, QString>;
// The alias is needed here: the comma inside the map's template arguments would split the macro's
// argument in two.
Q_DECLARE_METATYPE(ConnectionSettings)

namespace {

const QString kService = QString::fromLatin1(LinuxVpnManager::kService);
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManagerInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString kConnectionInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kActiveInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kVpnInterface = QStringLiteral("org.freedesktop.NetworkManager.VPN.Connection");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kPluginInterface = QStringLiteral("org.freedesktop.NetworkManager.VPN.Plugin");
const QString kPluginPath = QStringLiteral("/org/freedesktop/NetworkManager/VPN/Plugin");
// A call left unanswered this long finishes with an error reply, so its handler still runs and
// whoever waits is still answered.
constexpr int kCallTimeoutMs = 25'000;

// NMVpnConnectionState
constexpr uint kVpnActivated = 5;
// 6 and 7 both end the connection. Whatever is neither of them nor 5 counts as still connecting,
// including the 0 used when the state could not be read.
constexpr uint kVpnFailed = 6;
constexpr uint kVpnDisconnected = 7;
// NMActiveConnectionState
constexpr uint kActiveDeactivating = 3;
// Only this state ends a connection or lets a retiring one go; 3 merely shows the active one as
// disconnecting.
constexpr uint kActiveDeactivated = 4;

// Falls back to the numeric user id when the account has no name entry, so the permission built
// from it is never empty: id 1000 without an entry gives "1000".
QString userName() {
    const passwd *entry = getpwuid(getuid());
    return entry && entry->pw_name ? QString::fromLocal8Bit(entry->pw_name) : QString::number(getuid());
}

// The D-Bus error name becomes the domain and the code is fixed at 1, so these errors are told
// apart by domain, not by number.
VpnError errorOf(const QDBusMessage &reply) {
    return {reply.errorName(), 1, reply.errorMessage()};
}

// Properties.Get wraps its value in a variant, while values in a GetAll map may arrive bare. One
// level is removed when present, so callers can treat both alike.
QVariant unwrap(const QVariant &value) {
    return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
}

// aa{sv}: each entry's "address".
QStringList addresses(const QVariant &value) {
    QStringList out;
    // A property that is missing from the reply is an invalid value and ends here as an empty
    // list, which later reads as "nothing reported".
    if (!value.canConvert<QDBusArgument>()) return out;
    const QDBusArgument arg = value.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QVariantMap entry;
        arg >> entry;
        // An entry without an address is skipped, so the list can be shorter than the array: two
        // entries, one of them lacking the key, give one address.
        const QString address = unwrap(entry.value(QStringLiteral("address"))).toString();
        if (!address.isEmpty()) out.append(address);
    }
    arg.endArray();
    return out;
}

// The first address that is not link-local: fe80::/10 is on every interface, so it names no tunnel.
QString globalAddress(const QStringList &candidates) {
    // Order is kept: a link-local address followed by a global one gives the second. A list with
    // only link-local ones, or an empty list, gives an empty text.
    for (const QString &address : candidates)
        if (!isLinkLocalIPv6(address)) return address;
    return {};
}

// An empty reply gives an empty map, so callers look keys up without checking first, and a missing
// key reads as an empty value.
QVariantMap propertiesOf(const QDBusMessage &reply) {
    if (reply.arguments().isEmpty()) return {};
    return qdbus_cast<QVariantMap>(reply.arguments().constFirst());
}

// Builds the whole profile, used alike for adding and for updating. The UUID must be the manager's
// own, as load and findActive recognise the connection by nothing else.
ConnectionSettings connectionSettings(const VpnConfiguration &configuration, const QString &uuid,
                                      const NetworkManagerVpnSettings &vpn) {
    ConnectionSettings settings;
    // The permission entry limits the profile to this user. Its form is "user:NAME:" with an empty
    // last field, so the closing colon belongs to it.
    settings.insert(QStringLiteral("connection"),
                    {{QStringLiteral("id"), configuration.localizedDescription},
                     {QStringLiteral("uuid"), uuid},
                     {QStringLiteral("type"), QStringLiteral("vpn")},
                     // Started only when the service hands a network off, never by the system itself.
                     {QStringLiteral("autoconnect"), false},
                     {QStringLiteral("permissions"),
                      QStringList{QStringLiteral("user:") + userName() + QLatin1Char(':')}}});
    // Secrets travel apart from the data map. When that map is empty, save has to clear what the
    // daemon still keeps.
    settings.insert(QStringLiteral("vpn"),
                    {{QStringLiteral("service-type"), QString::fromLatin1(kStrongSwanServiceType)},
                     {QStringLiteral("data"), QVariant::fromValue(vpn.data)},
                     {QStringLiteral("secrets"), QVariant::fromValue(vpn.secrets)}});
    // With "auto" the addresses, routes and DNS are those the VPN plug-in reports, so none are
    // written into the profile.
    settings.insert(QStringLiteral("ipv4"), {{QStringLiteral("method"), QStringLiteral("auto")}});
    settings.insert(QStringLiteral("ipv6"), {{QStringLiteral("method"), QStringLiteral("auto")}});
    return settings;
}

} // namespace

// The order matters: the bus interface is used only after the connection and the pointer have been
// checked. This lookup blocks, unlike the calls made by the manager itself, and a failed lookup
// reads as false.
bool LinuxVpnManager::isAvailable(const QDBusConnection &bus) {
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kService).value();
}

QString LinuxVpnManager::personalUuid() {
    // A version 5 UUID is a hash of this namespace and the name, so the same user gets the same
    // UUID on every run: user id 1000 hashes "zk4vpn ikev2 1000". Changing either text would make
    // profiles already stored under the old UUID impossible to find.
    static const QUuid kNamespace(QStringLiteral("{6b1f3c2e-9a4d-4e27-8f0b-2d5c7a9e1f43}"));
    return QUuid::createUuidV5(kNamespace, QStringLiteral("zk4vpn ikev2 ") + QString::number(getuid()))
        .toString(QUuid::WithoutBraces);
}

// Takes reasons from two signals, the VPN connection's and the active connection's. Their numbers
// mean the same up to 11, and 12 to 14 exist only for the active connection, so one table serves
// both. No error is returned for 0 to 2; for 0 and 1 the caller looks further for a cause.
std::optional<VpnError> LinuxVpnManager::disconnectReason(uint reason) {
    using E = VpnConnectionError;
    switch (reason) {
    case 0: // unknown
    case 1: // none
    case 2: // asked to
        return std::nullopt;
    case 3:
        return vpnConnectionError(E::noNetworkAvailable, QStringLiteral("the network connection went away"));
    case 4:
        return vpnConnectionError(E::serverDisconnected, QStringLiteral("the VPN service stopped"));
    case 5:
        return vpnConnectionError(E::configurationFailed,
                                  QStringLiteral("the VPN's IP configuration was invalid"));
    case 6:
        return vpnConnectionError(E::serverNotResponding,
                                  QStringLiteral("the VPN connection attempt timed out"));
    case 7:
        return vpnConnectionError(E::pluginFailed, QStringLiteral("the VPN service did not start in time"));
    case 8:
        return vpnConnectionError(E::pluginFailed, QStringLiteral("the VPN service could not be started"));
    case 9:
        return vpnConnectionError(E::authenticationFailed, QStringLiteral("no valid VPN secrets"));
    case 10:
        return vpnConnectionError(E::authenticationFailed, QStringLiteral("the VPN login failed"));
    case 11:
        return vpnConnectionError(E::configurationNotFound, QStringLiteral("the VPN connection was removed"));
    case 12:
        return vpnConnectionError(E::noNetworkAvailable, QStringLiteral("a connection the VPN needs failed"));
    case 13:
    case 14:
        return vpnConnectionError(E::unrecoverableNetworkChange,
                                  QStringLiteral("the network device went away"));
    // An unlisted number is kept in the text, so reason 20 is reported as a plug-in failure ending
    // in "(reason 20)".
    default:
        return vpnConnectionError(E::pluginFailed,
                                  QStringLiteral("the system VPN client failed (reason %1)").arg(reason));
    }
}

// These numbers are the plug-in's own and must not be passed to disconnectReason: 2 is a bad IP
// configuration here, but a requested stop there. A plain "connect failed", 1, takes the default.
VpnError LinuxVpnManager::pluginFailureReason(uint failure) {
    using E = VpnConnectionError;
    switch (failure) {
    case kPluginLoginFailed:
        return vpnConnectionError(E::authenticationFailed, QStringLiteral("the VPN login failed"));
    case 2:
        return vpnConnectionError(E::configurationFailed,
                                  QStringLiteral("the VPN's IP configuration was invalid"));
    default:
        return vpnConnectionError(E::pluginFailed, QStringLiteral("the VPN connection could not be made"));
    }
}

LinuxVpnManager::LinuxVpnManager(QDBusConnection bus, QString uuid, QObject *parent)
    : VpnManager(parent)
    , m_bus(std::move(bus))
    , m_uuid(std::move(uuid))
    , m_serviceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForUnregistration) {
    // Both map types must be registered before the first profile is sent, as Qt cannot marshal
    // them otherwise.
    qDBusRegisterMetaType<StringMap>();
    qDBusRegisterMetaType<ConnectionSettings>();
    // The empty path subscribes to every VPN connection of the daemon, those of other profiles
    // included. That is why the handlers take the whole message and compare its path before
    // acting.
    m_bus.connect(kService, QString(), kVpnInterface, QStringLiteral("VpnStateChanged"), this,
                  SLOT(vpnStateChanged(QDBusMessage)));
    m_bus.connect(kService, QString(), kActiveInterface, QStringLiteral("StateChanged"), this,
                  SLOT(activeStateChanged(QDBusMessage)));
    // The plug-in runs under a bus name of its own; its Failure signal is the only place that says why a
    // login was refused.
    m_bus.connect(QString(), kPluginPath, kPluginInterface, QStringLiteral("Failure"), this,
                  SLOT(pluginFailed(QDBusMessage)));
    m_bus.connect(QString(), kPluginPath, kPluginInterface, QStringLiteral("StateChanged"), this,
                  SLOT(pluginStateChanged(QDBusMessage)));
    // Only the daemon's departure is watched. After it comes back, load has to be called again to
    // learn the new object paths.
    QObject::connect(&m_serviceWatcher, &QDBusServiceWatcher::serviceUnregistered, this,
                     &LinuxVpnManager::serviceGone);
    // One timer covers both waits of a restart, for the old connection to go down and then for its
    // plug-in to stop. Whichever runs out, the old connection is given up and the pending start
    // goes ahead, so a signal that never comes cannot hold a start back.
    m_retireTimer.setSingleShot(true);
    QObject::connect(&m_retireTimer, &QTimer::timeout, this, [this] {
        m_retiringPath.clear();
        startPending();
    });
    // Bounds the wait for a late plug-in failure: when it runs out, the asker gets the error known
    // so far.
    m_reasonTimer.setSingleShot(true);
    QObject::connect(&m_reasonTimer, &QTimer::timeout, this, &LinuxVpnManager::answerDisconnectError);
}

QDBusMessage LinuxVpnManager::method(const QString &path, const QString &interface,
                                     const QString &name) const {
    return QDBusMessage::createMethodCall(kService, path, interface, name);
}

// The reply carries the value inside a variant, so readers of it go through unwrap.
QDBusMessage LinuxVpnManager::property(const QString &path, const QString &interface,
                                       const QString &name) const {
    QDBusMessage get = method(path, kPropertiesInterface, QStringLiteral("Get"));
    get << interface << name;
    return get;
}

// The handler runs for error replies and timeouts too, so it has to check the message type itself.
// Watcher and connection belong to this object: once the manager is destroyed, no handler runs,
// which is what lets handlers capture it.
void LinuxVpnManager::call(const QDBusMessage &message, ReplyHandler onReply) {
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCallTimeoutMs), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [onReply = std::move(onReply)](QDBusPendingCallWatcher *finished) {
                         // Deletion waits for the event loop, so the watcher is still valid when
                         // its reply is read on the next line.
                         finished->deleteLater();
                         onReply(finished->reply());
                     });
}

// Queues the completion so that it never runs inside the call that was given it. Calls queued this
// way run in the order they were made, and are dropped if the manager is destroyed first.
void LinuxVpnManager::later(VpnCompletion done, const std::optional<VpnError> &error) {
    if (!done) return;
    QMetaObject::invokeMethod(
        this, [done = std::move(done), error] { done(error); }, Qt::QueuedConnection);
}

// Listeners run inside the emit and may read the tunnel or the last error at once, so callers
// bring those up to date before they set the status. Setting the same status again emits nothing.
void LinuxVpnManager::setStatus(VpnStatus status) {
    if (m_status == status) return;
    m_status = status;
    Q_EMIT statusChanged();
}

// Four questions in a row: the daemon's version, the profile by UUID, the list of active
// connections, then each of these in findActive. Only a failure of the first is reported as an
// error. The completion is called unchecked on most paths, so it must not be empty.
void LinuxVpnManager::load(VpnCompletion done) {
    // NetworkManager must answer before a missing connection means "nothing saved yet".
    call(property(kManagerPath, kManagerInterface, QStringLiteral("Version")),
         [this, done](const QDBusMessage &version) {
             if (version.type() == QDBusMessage::ErrorMessage) {
                 done(errorOf(version));
                 return;
             }
             QDBusMessage find =
                 method(kSettingsPath, kSettingsInterface, QStringLiteral("GetConnectionByUuid"));
             find << m_uuid;
             call(find, [this, done](const QDBusMessage &found) {
                 // An unknown UUID comes back as an error reply, and any error here is taken as
                 // "not stored".
                 const bool stored =
                     found.type() == QDBusMessage::ReplyMessage && !found.arguments().isEmpty();
                 m_connectionPath =
                     stored ? qdbus_cast<QDBusObjectPath>(found.arguments().constFirst()).path() : QString();
                 if (!stored) m_activePath.clear();
                 call(property(kManagerPath, kManagerInterface, QStringLiteral("ActiveConnections")),
                      [this, done](const QDBusMessage &active) {
                          // When the list cannot be read it stays empty, and findActive then
                          // reports that nothing is running.
                          QStringList candidates;
                          if (active.type() == QDBusMessage::ReplyMessage && !active.arguments().isEmpty()) {
                              const QVariant list = unwrap(active.arguments().constFirst());
                              const QDBusArgument arg = list.value<QDBusArgument>();
                              arg.beginArray();
                              while (!arg.atEnd()) {
                                  QDBusObjectPath path;
                                  arg >> path;
                                  candidates.append(path.path());
                              }
                              arg.endArray();
                          }
                          findActive(candidates, done);
                      });
             });
         });
}

// Checks one candidate for each call and passes the rest on. With A and B listed and B ours, A's
// UUID differs, the call repeats with B alone, and B is taken. Once the list is used up, the
// status depends on whether a profile is stored: disconnected if so, otherwise invalid.
void LinuxVpnManager::findActive(QStringList candidates, VpnCompletion done) {
    if (candidates.isEmpty()) {
        m_activePath.clear();
        setStatus(m_connectionPath.isEmpty() ? VpnStatus::invalid : VpnStatus::disconnected);
        done(std::nullopt);
        return;
    }
    const QString path = candidates.takeFirst();
    QDBusMessage getAll = method(path, kPropertiesInterface, QStringLiteral("GetAll"));
    getAll << kActiveInterface;
    call(getAll, [this, path, candidates, done](const QDBusMessage &reply) {
        const QVariantMap props = propertiesOf(reply);
        // A connection that vanished since it was listed gives no UUID, so it is passed over like
        // a foreign one.
        if (unwrap(props.value(QStringLiteral("Uuid"))).toString() != m_uuid) {
            findActive(candidates, done);
            return;
        }
        // Set before the state is asked for, so that a state signal arriving meanwhile is already
        // accepted, and because readTunnel drops its replies when the path is not the active one.
        m_activePath = path;
        call(property(path, kVpnInterface, QStringLiteral("VpnState")),
             [this, path, done](const QDBusMessage &state) {
                 const uint vpnState =
                     state.arguments().isEmpty() ? 0 : unwrap(state.arguments().constFirst()).toUInt();
                 if (vpnState == kVpnActivated) {
                     // Loaded only once the status says connected: whoever asked (the stale-tunnel
                     // stop at launch) must find the tunnel running.
                     readTunnel(path, done);
                     return;
                 }
                 // The daemon may still list a connection that has already ended; it must not be
                 // taken for one coming up.
                 if (vpnState == kVpnFailed || vpnState == kVpnDisconnected) {
                     m_activePath.clear();
                     setStatus(VpnStatus::disconnected);
                 } else {
                     setStatus(VpnStatus::connecting);
                 }
                 done(std::nullopt);
             });
    });
}

// Needs configure first. Codes 1 and 2 in the settings domain tell "nothing to save" from a
// profile that could not be translated, whose text is the reason. Neither reaches the daemon.
void LinuxVpnManager::save(VpnCompletion done) {
    if (!m_configuration) {
        later(std::move(done),
              VpnError{QString::fromLatin1(kSettingsErrorDomain), 1, QStringLiteral("nothing to save")});
        return;
    }
    const auto vpn = networkManagerVpnSettings(m_configuration->protocol);
    if (const auto *refusal = std::get_if<QString>(&vpn)) {
        later(std::move(done), VpnError{QString::fromLatin1(kSettingsErrorDomain), 2, *refusal});
        return;
    }
    const ConnectionSettings settings =
        connectionSettings(*m_configuration, m_uuid, std::get<NetworkManagerVpnSettings>(vpn));
    const bool withoutSecrets = std::get<NetworkManagerVpnSettings>(vpn).secrets.isEmpty();
    // Whether to add or update rests on the path learnt by load or by an earlier write.
    QDBusMessage message = m_connectionPath.isEmpty()
                               ? method(kSettingsPath, kSettingsInterface, QStringLiteral("AddConnection"))
                               : method(m_connectionPath, kConnectionInterface, QStringLiteral("Update"));
    message << QVariant::fromValue(settings);
    // NetworkManager keeps the stored secrets when an update brings none: a profile without a secret
    // of its own would still hand the previous one (a pre-shared key, a password) to the plug-in.
    auto written = [this, withoutSecrets, done](const std::optional<VpnError> &error) {
        if (error || !withoutSecrets) {
            done(error);
            return;
        }
        // The reply to this call can only arrive through the event loop, so setting the
        // continuation after it is still in time. The save is reported done only after the
        // clearing, so a start made on its completion does not meet the old secrets.
        clearSecrets();
        m_afterClear = [done] { done(std::nullopt); };
    };
    // While ClearSecrets is unanswered the write is held back: sent now, the secrets it brings
    // could be wiped by the clearing.
    if (m_clearing)
        m_afterClear = [this, message, written] { write(message, written); };
    else
        write(message, written);
}

void LinuxVpnManager::write(const QDBusMessage &message, VpnCompletion done) {
    call(message, [this, done](const QDBusMessage &reply) {
        if (reply.type() == QDBusMessage::ErrorMessage) {
            done(errorOf(reply));
            return;
        }
        // AddConnection answers with the new profile's path, which is kept so that the next save
        // becomes an update. Update brings no path, and the known one stays.
        if (m_connectionPath.isEmpty() && !reply.arguments().isEmpty())
            m_connectionPath = qdbus_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
        // Only "no configuration" changes here. Saving while a tunnel runs must leave its status
        // alone.
        if (m_status == VpnStatus::invalid) setStatus(VpnStatus::disconnected);
        done(std::nullopt);
    });
}

// Does nothing when no profile is known or a clearing is already under way.
void LinuxVpnManager::clearSecrets() {
    if (m_connectionPath.isEmpty() || m_clearing) return;
    m_clearing = true;
    call(method(m_connectionPath, kConnectionInterface, QStringLiteral("ClearSecrets")),
         [this](const QDBusMessage &) {
             // The flag and the continuation are both reset before the continuation runs, since it
             // may write or clear again. The reply itself is not looked at: a waiting save goes on
             // even when the clearing was refused.
             m_clearing = false;
             if (auto next = std::exchange(m_afterClear, {})) next();
         });
}

// Having nothing stored counts as success. When the daemon refuses the deletion, all state stays
// as it was, so the call can be repeated.
void LinuxVpnManager::remove(VpnCompletion done) {
    if (m_connectionPath.isEmpty()) {
        later(std::move(done), std::nullopt);
        return;
    }
    call(method(m_connectionPath, kConnectionInterface, QStringLiteral("Delete")),
         [this, done](const QDBusMessage &reply) {
             if (reply.type() == QDBusMessage::ErrorMessage) {
                 done(errorOf(reply));
                 return;
             }
             m_connectionPath.clear();
             m_activePath.clear();
             m_configuration.reset();
             setStatus(VpnStatus::invalid);
             done(std::nullopt);
         });
}

// Needs the profile's path, so load or save must have succeeded before. With nothing active it
// activates at once, otherwise the old connection is retired first and the completion waits in
// m_pendingStart.
void LinuxVpnManager::startTunnel(VpnCompletion done) {
    if (m_connectionPath.isEmpty()) {
        later(std::move(done), VpnError{QString::fromLatin1(kSettingsErrorDomain), 3,
                                        QStringLiteral("no configuration saved")});
        return;
    }
    if (m_activePath.isEmpty()) {
        activate(std::move(done));
        return;
    }
    // A running connection keeps its old settings: it goes down first, and what follows is reported as
    // a new connection coming up, never the old one as the new.
    m_retiringPath = std::exchange(m_activePath, QString());
    m_pendingStart = std::move(done);
    // Lowered before the deactivation is sent, so that only a plug-in stop seen from now on counts
    // for this restart.
    m_pluginStopped = false;
    m_tunnel = {};
    setStatus(VpnStatus::connecting);
    m_retireTimer.start(kRetireWait);
    QDBusMessage deactivate = method(kManagerPath, kManagerInterface, QStringLiteral("DeactivateConnection"));
    deactivate << QVariant::fromValue(QDBusObjectPath(m_retiringPath));
    // A successful reply only means that the request was accepted; the old connection is gone when
    // activeStateChanged sees it deactivated.
    call(deactivate, [this](const QDBusMessage &reply) {
        if (reply.type() == QDBusMessage::ErrorMessage) retired(); // not active any more
    });
}

// NetworkManager says the old connection is gone before its plug-in has stopped; a connection started
// before that is handed to the stopping plug-in and fails at once. So the new one waits for both.
void LinuxVpnManager::retired() {
    // Both the signal and a refused deactivation can lead here; the second finds the path empty
    // and must not restart the timer.
    if (m_retiringPath.isEmpty()) return;
    m_retiringPath.clear();
    // The two events may come in either order. If the plug-in stopped first, the start goes out
    // now. If not, the timer is set again for the shorter story of the plug-in alone, and
    // pluginStateChanged or the timeout makes the start.
    if (m_pluginStopped)
        startPending();
    else
        m_retireTimer.start(kPluginStopWait);
}

void LinuxVpnManager::pluginStateChanged(const QDBusMessage &signal) {
    constexpr uint kPluginStopped = 6; // NMVpnServiceState
    if (signal.arguments().isEmpty() || signal.arguments().constFirst().toUInt() != kPluginStopped) return;
    m_pluginStopped = true;
    // While the old connection is still going down the stop is only remembered. With no start
    // pending, the call below merely stops the timer.
    if (m_retiringPath.isEmpty()) startPending();
}

// The completion is taken out before use, so a timeout and a signal close together still lead to
// one activation.
void LinuxVpnManager::startPending() {
    m_retireTimer.stop();
    if (VpnCompletion done = std::exchange(m_pendingStart, {})) activate(std::move(done));
}

void LinuxVpnManager::activate(VpnCompletion done) {
    QDBusMessage activate = method(kManagerPath, kManagerInterface, QStringLiteral("ActivateConnection"));
    // The two "/" paths stand for "no object": the daemon picks the device and the base connection
    // itself.
    activate << QVariant::fromValue(QDBusObjectPath(m_connectionPath))
             << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))
             << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
    // Reset before the request and not in its reply, so an earlier attempt's failure cannot
    // explain this one, while a failure that arrives before the reply is kept.
    m_pluginFailure.reset();
    call(activate, [this, done](const QDBusMessage &reply) {
        if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) {
            // On a restart the status already says connecting and has to be taken back. On a first
            // start it has not moved yet, and stays.
            if (m_status == VpnStatus::connecting) setStatus(VpnStatus::disconnected);
            done(errorOf(reply));
            return;
        }
        // From here on, signals carrying this path are the ones that count.
        m_activePath = qdbus_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
        m_lastError.reset();
        m_endedWithoutReason = false;
        m_tunnel = {};
        setStatus(VpnStatus::connecting);
        done(std::nullopt);
    });
}

void LinuxVpnManager::stopTunnel() {
    if (!m_retiringPath.isEmpty()) {
        // Stopped while the old connection was still going down: the new one is never started.
        m_retiringPath.clear();
        m_retireTimer.stop();
        // The waiting start is answered with an error, and the end is queued behind it, so the
        // starter hears before the status changes. Reason 2 means "asked to", which leaves no
        // error.
        if (VpnCompletion done = std::exchange(m_pendingStart, {}))
            later(std::move(done), VpnError{QString::fromLatin1(kSettingsErrorDomain), 4,
                                            QStringLiteral("stopped before the tunnel was started")});
        later([this](const std::optional<VpnError> &) { ended(2); }, std::nullopt);
        return;
    }
    if (m_activePath.isEmpty()) {
        if (m_status != VpnStatus::disconnected && m_status != VpnStatus::invalid)
            later([this](const std::optional<VpnError> &) { ended(2); }, std::nullopt);
        return;
    }
    // A copy is kept for the reply: a refusal that arrives after another connection has taken over
    // must not end that one.
    const QString active = m_activePath;
    QDBusMessage deactivate = method(kManagerPath, kManagerInterface, QStringLiteral("DeactivateConnection"));
    deactivate << QVariant::fromValue(QDBusObjectPath(active));
    setStatus(VpnStatus::disconnecting);
    // A refused deactivation (the connection is gone already, NetworkManager restarted) still ends the
    // connection for whoever waits for it, so every stop is answered.
    call(deactivate, [this, active](const QDBusMessage &reply) {
        if (reply.type() == QDBusMessage::ErrorMessage && m_activePath == active) ended(2);
    });
}

// Answers with the recorded error, except after an end with reason 0 or 1 while no login failure
// is known. A recorded "connect failed" does not cut the wait short, because "login failed" may
// still follow it. One asker can wait at a time, and a newer one makes the earlier be answered
// with what is known.
void LinuxVpnManager::fetchLastDisconnectError(VpnCompletion done) {
    if (m_endedWithoutReason && m_pluginFailure != kPluginLoginFailed) {
        // The plug-in may give its cause just after NetworkManager has ended the connection.
        if (m_waitingForReason) later(std::exchange(m_waitingForReason, {}), m_lastError);
        m_waitingForReason = std::move(done);
        m_reasonTimer.start(kPluginFailureWait);
        return;
    }
    later(std::move(done), m_lastError);
}

// Reached from the timer and from a late login failure; whichever comes first takes the
// completion, and the other finds none.
void LinuxVpnManager::answerDisconnectError() {
    m_reasonTimer.stop();
    if (VpnCompletion done = std::exchange(m_waitingForReason, {})) done(m_lastError);
}

void LinuxVpnManager::pluginFailed(const QDBusMessage &signal) {
    if (signal.arguments().isEmpty()) return;
    const uint failure = signal.arguments().constFirst().toUInt();
    // charon-nm tells a refused login first as "connect failed", twice, and only then as "login failed",
    // and NetworkManager may end the connection in between: the login failure is the cause whenever it
    // comes.
    if (m_pluginFailure == kPluginLoginFailed) return;
    m_pluginFailure = failure;
    // While the connection is still active the failure is only recorded, and ended picks it up.
    if (!m_activePath.isEmpty()) return;
    // Example: the connection ended with reason 1 and no error. Failure 1 then records a plug-in
    // failure, but the asker goes on waiting; failure 0 replaces it with authenticationFailed and
    // answers at once. An end with a stated reason is left as it is.
    if (m_endedWithoutReason && (!m_lastError || failure == kPluginLoginFailed)) {
        m_lastError = pluginFailureReason(failure);
        if (failure == kPluginLoginFailed) answerDisconnectError();
    }
}

void LinuxVpnManager::serviceGone() {
    // Object paths belong to the daemon that handed them out and mean nothing to the next one.
    m_connectionPath.clear();
    m_retiringPath.clear();
    m_retireTimer.stop();
    if (VpnCompletion done = std::exchange(m_pendingStart, {}))
        later(std::move(done), VpnError{QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"), 1,
                                        QStringLiteral("NetworkManager left the system bus")});
    if (m_activePath.isEmpty() && m_status != VpnStatus::connecting && m_status != VpnStatus::disconnecting)
        return;
    // Its connections went with it: a tunnel the new daemon does not list is no tunnel of ours.
    m_pluginOrphaned = true;
    m_activePath.clear();
    m_tunnel = {};
    m_lastError = vpnConnectionError(VpnConnectionError::pluginFailed,
                                     QStringLiteral("NetworkManager stopped while the VPN was running"));
    // This end has a known cause, so asking for it is answered without waiting for the plug-in.
    m_endedWithoutReason = false;
    setStatus(VpnStatus::disconnected);
}

void LinuxVpnManager::vpnStateChanged(const QDBusMessage &signal) {
    // Ignores other connections, and signals too short to hold both state and reason.
    if (signal.path() != m_activePath || m_activePath.isEmpty() || signal.arguments().size() < 2) return;
    const uint state = signal.arguments().at(0).toUInt();
    const uint reason = signal.arguments().at(1).toUInt();
    // Activated is not yet reported as connected; readTunnel does that once it has the details.
    // States on the way up must not turn a requested disconnect back into connecting.
    if (state == kVpnActivated)
        readTunnel(m_activePath);
    else if (state == kVpnFailed || state == kVpnDisconnected)
        ended(reason);
    else if (m_status != VpnStatus::disconnecting)
        setStatus(VpnStatus::connecting);
}

void LinuxVpnManager::activeStateChanged(const QDBusMessage &signal) {
    if (signal.arguments().size() < 2) return;
    // The old connection is checked first and always returns, so its going down never shows in the
    // status of the new one.
    if (!m_retiringPath.isEmpty() && signal.path() == m_retiringPath) {
        if (signal.arguments().at(0).toUInt() == kActiveDeactivated) retired();
        return;
    }
    if (signal.path() != m_activePath || m_activePath.isEmpty()) return;
    const uint state = signal.arguments().at(0).toUInt();
    if (state == kActiveDeactivating) setStatus(VpnStatus::disconnecting);
    // The VPN signal may report the same end. The first of the two clears the active path in
    // ended, so the other no longer matches and the first one's reason stands.
    if (state == kActiveDeactivated) ended(signal.arguments().at(1).toUInt());
}

void LinuxVpnManager::ended(uint reason) {
    if (m_pluginOrphaned && m_status == VpnStatus::connecting) {
        // The plug-in of the daemon that went away still runs its tunnel: the new daemon's first start
        // fails on it and stops it. The start is made once more, as the daemon now accepts it.
        m_pluginOrphaned = false;
        // The flag is already lowered, so if the second attempt ends as well it is reported the
        // usual way: one extra start for each loss of the daemon. The status stays connecting
        // meanwhile, so listeners see no drop.
        m_activePath.clear();
        activate([this](const std::optional<VpnError> &error) {
            if (error) m_lastError = error;
        });
        return;
    }
    // Examples: reason 10 gives authenticationFailed directly; reason 1 gives nothing by itself,
    // but becomes authenticationFailed when the plug-in has reported a failed login; reason 2
    // stays without an error even if the plug-in complained.
    m_lastError = disconnectReason(reason);
    // A refused login ends with reason 0 or 1: the plug-in's own Failure says why.
    m_endedWithoutReason = reason <= 1;
    if (m_endedWithoutReason && m_pluginFailure) m_lastError = pluginFailureReason(*m_pluginFailure);
    // Clearing the path makes further signals of this connection go unheard. It comes before the
    // status, as do the tunnel and the error, so listeners find all of them settled.
    m_activePath.clear();
    m_tunnel = {};
    setStatus(VpnStatus::disconnected);
}

// The connection's own addresses and DNS are read before it is reported connected, so whoever follows
// the status finds them in place.
void LinuxVpnManager::readTunnel(const QString &activePath, VpnCompletion done) {
    // Three reads in a row: the active connection, its IPv4 part, its IPv6 part. The connection
    // may end or be replaced between them, so each reply compares the path again, and a stale one
    // answers the waiter without touching status or tunnel.
    QDBusMessage getAll = method(activePath, kPropertiesInterface, QStringLiteral("GetAll"));
    getAll << kActiveInterface;
    // Whoever waits is answered even when the connection went away meanwhile.
    auto answer = [done] {
        if (done) done(std::nullopt);
    };
    call(getAll, [this, activePath, answer](const QDBusMessage &reply) {
        if (activePath != m_activePath) return answer();
        const QVariantMap props = propertiesOf(reply);
        const QString ip4 = qdbus_cast<QDBusObjectPath>(props.value(QStringLiteral("Ip4Config"))).path();
        const QString ip6 = qdbus_cast<QDBusObjectPath>(props.value(QStringLiteral("Ip6Config"))).path();
        // Takes what the IPv4 part gave, adds an IPv6 address when there is such a part, and
        // publishes. An empty path or "/" means there is none. Coming up also lowers the orphan
        // flag, as the extra start in ended is no longer needed.
        auto finish = [this, activePath, ip6, answer](VpnTunnelInfo info) {
            if (ip6.isEmpty() || ip6 == QLatin1String("/")) {
                m_tunnel = info;
                m_pluginOrphaned = false;
                setStatus(VpnStatus::connected);
                return answer();
            }
            QDBusMessage get6 = method(ip6, kPropertiesInterface, QStringLiteral("GetAll"));
            get6 << QStringLiteral("org.freedesktop.NetworkManager.IP6Config");
            call(get6, [this, activePath, info, answer](const QDBusMessage &reply6) mutable {
                if (activePath != m_activePath) return answer();
                info.ipv6 =
                    globalAddress(addresses(propertiesOf(reply6).value(QStringLiteral("AddressData"))));
                m_tunnel = info;
                m_pluginOrphaned = false;
                setStatus(VpnStatus::connected);
                answer();
            });
        };
        // A tunnel without IPv4 is still reported connected, with those fields left empty.
        if (ip4.isEmpty() || ip4 == QLatin1String("/")) {
            finish({});
            return;
        }
        QDBusMessage get4 = method(ip4, kPropertiesInterface, QStringLiteral("GetAll"));
        get4 << QStringLiteral("org.freedesktop.NetworkManager.IP4Config");
        call(get4, [this, activePath, finish, answer](const QDBusMessage &reply4) {
            if (activePath != m_activePath) return answer();
            const QVariantMap ip4Props = propertiesOf(reply4);
            VpnTunnelInfo info;
            // Only the first address is kept, or an empty text when there is none. Name servers
            // and search domains are taken from the IPv4 part alone; those of the IPv6 part are
            // not read.
            info.ipv4 = addresses(ip4Props.value(QStringLiteral("AddressData"))).value(0);
            info.dns = addresses(ip4Props.value(QStringLiteral("NameserverData")));
            info.domains = ip4Props.value(QStringLiteral("Domains")).toStringList();
            finish(info);
        });
    });
}
