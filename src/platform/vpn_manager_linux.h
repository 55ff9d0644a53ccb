#pragma once

#include "platform/vpn_manager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QTimer>

#include <chrono>

// The system VPN manager over NetworkManager's D-Bus interface: the application's configuration is one
// connection of the strongSwan plugin, owned by the user and found by its fixed UUID; it is activated,
// followed through the active connection's VPN state and stopped there. No call blocks: every
// completion comes back through the event loop.
class LinuxVpnManager final : public VpnManager {
    Q_OBJECT
public:
    static constexpr char kService[] = "org.freedesktop.NetworkManager";
    // Domain of the errors that are NetworkManager's own refusals rather than D-Bus failures.
    static constexpr char kSettingsErrorDomain[] = "NetworkManager.strongSwan";

    // Whether NetworkManager is on the bus: one short call to the bus itself, made once at start-up.
    [[nodiscard]] static bool isAvailable(const QDBusConnection &bus);
    // The same for every run of this user's program, so the configuration is found again.
    [[nodiscard]] static QString personalUuid();
    // Why a VPN connection ended, from NetworkManager's reason code; none for a requested stop.
    [[nodiscard]] static std::optional<VpnError> disconnectReason(uint reason);
    // The cause the VPN plug-in gives in its own Failure signal (login, connect, IP configuration).
    [[nodiscard]] static VpnError pluginFailureReason(uint failure);
    // How long a failure without a reason waits for the plug-in's cause, which may come after it.
    static constexpr std::chrono::milliseconds kPluginFailureWait{1000};
    // The plug-in's Failure code for a refused login (the others: 1 connect failed, 2 bad IP configuration).
    static constexpr uint kPluginLoginFailed = 0;
    // How long a running connection may take to go down, and then its plug-in to stop, before its
    // replacement is started anyway.
    static constexpr std::chrono::milliseconds kRetireWait{10000};
    static constexpr std::chrono::milliseconds kPluginStopWait{3000};

    explicit LinuxVpnManager(QDBusConnection bus, QString uuid = personalUuid(), QObject *parent = nullptr);

    [[nodiscard]] QString name() const override { return QStringLiteral("NetworkManager"); }
    void load(VpnCompletion done) override;
    void configure(const VpnConfiguration &configuration) override { m_configuration = configuration; }
    [[nodiscard]] std::optional<VpnConfiguration> configuration() const override { return m_configuration; }
    void save(VpnCompletion done) override;
    void remove(VpnCompletion done) override;
    void startTunnel(VpnCompletion done) override;
    void stopTunnel() override;
    [[nodiscard]] VpnStatus status() const override { return m_status; }
    void fetchLastDisconnectError(VpnCompletion done) override;
    [[nodiscard]] VpnTunnelInfo tunnel() const override { return m_tunnel; }
    void clearSecrets() override;

    [[nodiscard]] QString connectionPath() const { return m_connectionPath; }
    [[nodiscard]] QString activePath() const { return m_activePath; }

private Q_SLOTS:
    void vpnStateChanged(const QDBusMessage &signal);
    void activeStateChanged(const QDBusMessage &signal);
    void pluginFailed(const QDBusMessage &signal);
    void pluginStateChanged(const QDBusMessage &signal);

private:
    using ReplyHandler = std::function<void(const QDBusMessage &reply)>;
    void call(const QDBusMessage &message, ReplyHandler onReply);
    [[nodiscard]] QDBusMessage method(const QString &path, const QString &interface,
                                      const QString &name) const;
    [[nodiscard]] QDBusMessage property(const QString &path, const QString &interface,
                                        const QString &name) const;
    void later(VpnCompletion done, const std::optional<VpnError> &error);
    void findActive(QStringList candidates, VpnCompletion done);
    void readTunnel(const QString &activePath, VpnCompletion done = {});
    void setStatus(VpnStatus status);
    void ended(uint reason);
    void activate(VpnCompletion done);
    void retired();
    void startPending();
    void serviceGone();
    void answerDisconnectError();
    void write(const QDBusMessage &message, VpnCompletion done);

    QDBusConnection m_bus;
    QString m_uuid;
    QString m_connectionPath;
    QString m_activePath;
    // A running connection being taken down so that `m_pendingStart` can activate the new settings:
    // NetworkManager refuses to activate a connection that is active already.
    QString m_retiringPath;
    VpnCompletion m_pendingStart;
    bool m_pluginStopped = false;
    bool m_pluginOrphaned = false; // the daemon left while a tunnel of ours ran
    QTimer m_retireTimer;
    QDBusServiceWatcher m_serviceWatcher;
    std::optional<uint> m_pluginFailure; // of the current activation
    bool m_endedWithoutReason = false;
    VpnCompletion m_waitingForReason;
    QTimer m_reasonTimer;
    bool m_clearing = false; // a ClearSecrets is on its way: a save waits for it
    std::function<void()> m_afterClear;
    std::optional<VpnConfiguration> m_configuration;
    std::optional<VpnError> m_lastError;
    VpnTunnelInfo m_tunnel;
    VpnStatus m_status = VpnStatus::invalid;
};
