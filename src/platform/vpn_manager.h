#pragma once

#include "platform/ikev2_protocol.h"

#include <QLatin1String>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The system VPN client's view of one connection, as its status words number them.
enum class VpnStatus {
    invalid = 0,
    disconnected = 1,
    connecting = 2,
    connected = 3,
    reasserting = 4,
    disconnecting = 5
};

// An error of the system VPN layer: where it comes from, its number there and the system's own text.
struct VpnError {
    QString domain;
    qint64 code = 0;
    QString description;
    bool operator==(const VpnError &) const = default;
};

// The domain of the errors that say why a VPN connection ended; every manager maps its own reasons onto
// these codes, so the tunnel judges them alike.
inline constexpr QLatin1String kVpnConnectionErrorDomain{"VPNConnectionError"};
enum class VpnConnectionError {
    overslept = 1,
    noNetworkAvailable = 2,
    unrecoverableNetworkChange = 3,
    configurationFailed = 4,
    serverAddressResolutionFailed = 5,
    serverNotResponding = 6,
    serverDead = 7,
    authenticationFailed = 8,
    clientCertificateInvalid = 9,
    clientCertificateNotYetValid = 10,
    clientCertificateExpired = 11,
    pluginFailed = 12,
    configurationNotFound = 13,
    pluginDisabled = 14,
    negotiationFailed = 15,
    serverDisconnected = 16,
    serverCertificateInvalid = 17,
    serverCertificateNotYetValid = 18,
    serverCertificateExpired = 19,
};
[[nodiscard]] inline VpnError vpnConnectionError(VpnConnectionError code, const QString &description) {
    return {kVpnConnectionErrorDomain, qint64(code), description};
}

// The application's one personal VPN configuration.
struct VpnConfiguration {
    IKEv2Protocol protocol;
    QString localizedDescription;
    bool enabled = false;
    bool onDemand = false;
    bool operator==(const VpnConfiguration &) const = default;
};

// What a connected VPN connection says of itself: its interface when it names one, its addresses and
// the DNS it was given. Empty texts and lists where it says nothing.
struct VpnTunnelInfo {
    QString interfaceName;
    QString ipv4;
    QString ipv6;
    QStringList dns;
    QStringList domains;
    bool operator==(const VpnTunnelInfo &) const = default;
};

using VpnCompletion = std::function<void(const std::optional<VpnError> &error)>;

// The system VPN manager: loads, saves and removes the application's configuration, starts and stops its
// connection and follows its status. Main thread only. Completions always run later on the main thread,
// never inside the call; `statusChanged` is emitted after `status()` has taken its new value.
class VpnManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // "NetworkManager" or "simulated": named in the probe's lines.
    [[nodiscard]] virtual QString name() const = 0;

    // Reads the stored configuration (none stored is no error) and the connection's status.
    virtual void load(VpnCompletion done) = 0;
    // Replaces the configuration held in memory; `save` stores it.
    virtual void configure(const VpnConfiguration &configuration) = 0;
    [[nodiscard]] virtual std::optional<VpnConfiguration> configuration() const = 0;
    virtual void save(VpnCompletion done) = 0;
    // Removes the stored configuration (stopping its connection).
    virtual void remove(VpnCompletion done) = 0;

    // Asks the system to start the saved configuration's connection; the error when it refuses.
    virtual void startTunnel(VpnCompletion done) = 0;
    virtual void stopTunnel() = 0;
    [[nodiscard]] virtual VpnStatus status() const = 0;
    // Why the connection last ended: none when it was asked to or gave no reason.
    virtual void fetchLastDisconnectError(VpnCompletion done) = 0;
    // Meaningful while connected.
    [[nodiscard]] virtual VpnTunnelInfo tunnel() const = 0;
    // Removes the secrets the system keeps for the configuration, once its tunnel is stopped for good.
    virtual void clearSecrets() = 0;

Q_SIGNALS:
    void statusChanged();
};
