#pragma once

#include "platform/vpn_manager.h"
#include "service/rpc_client.h"
#include "support/clock.h"
#include "tunnel/driver_error.h"
#include "tunnel/if_meter.h"
#include "tunnel/ikev2_config.h"
#include "tunnel/server_address.h"
#include "tunnel/vpn_credentials.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class InterfaceCounters;
class NetworkInterfaces;
class NetworkRoutes;
class TunnelDns;

// One "ikev2.report" request: how an attempt stands ("up", "down" or "failed").
struct IKEv2Report {
    qint64 attempt = 0;
    QString state;
    QString ifname;
    QString ipv4;
    QStringList dns;
    QStringList splitDns;
    QStringList routes;
    QString ipv6; // left out of the params when empty
    struct Error {
        QString code;
        QString text;
        bool operator==(const Error &) const = default;
    };
    std::optional<Error> error;
    std::optional<std::pair<qint64, qint64>> stats; // bytes received, sent since counting began

    // The request's params, keys as the service reads them.
    [[nodiscard]] QJsonObject params() const;
};

// What the driver runs on, picked once at start-up; everything pointed to is the caller's and outlives
// the driver. Without a manager every start fails, saying so; without the others nothing is found.
struct IKEv2Parts {
    VpnManager *manager = nullptr;
    const InterfaceCounters *counters = nullptr;
    const NetworkInterfaces *interfaces = nullptr;
    // Tell which interface the tunnel's traffic leaves by; without them the one holding its address counts.
    const NetworkRoutes *routes = nullptr;
    TunnelDns *dns = nullptr;
    QString credentialsFolder = VpnCredentials::defaultFolder();
    IPv4Lookup lookup = lookupIPv4;
};

// Drives the system's IKEv2 client for networks the service hands off: writes the application's VPN
// configuration, starts and stops its connection, follows its status, counts its traffic and reports
// every step of an attempt back with "ikev2.report". Nothing is retried; the service decides. Main
// thread only.
class IKEv2Driver : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, starting, up, stopping };
    using DriverError = IKEv2DriverError;
    struct TunnelInterface {
        QString name;
        QString ipv4;
        QString ipv6;
        bool operator==(const TunnelInterface &) const = default;
    };

    static constexpr std::chrono::milliseconds kStartGuard{75000};
    static constexpr std::chrono::milliseconds kStatsInterval{5000};

    explicit IKEv2Driver(RpcClient &rpc, IKEv2Parts parts = {}, QObject *parent = nullptr);

    // Whether the running hand-off connection's byte counters could be read; none while not counting.
    // `onMeasured` is called on every change.
    std::optional<bool> measured;
    std::function<void()> onMeasured;

    // The params of one "ikev2" event: "attempt" (0 when missing or not an integer), "action" "up" or
    // "down" (others ignored), "config".
    void handleEvent(const QJsonObject &params);
    void start(qint64 attempt, const IKEv2Config &config);
    void stop(qint64 attempt);
    // One system VPN status change.
    void handleStatus(VpnStatus status);
    // Logs the report's line (statistics reports write none) and sends it; a refusal is only logged.
    void report(const IKEv2Report &report);

    // The timers' work: the start guard acts once kStartGuard has passed on the clock since the tunnel
    // start; each statistics tick samples the counters.
    void guardTick();
    void statsTick();

    // The interface that carries the connection, found from the connection's own address; none when
    // the connection has no IPv4 address or no interface holds it.
    [[nodiscard]] std::optional<TunnelInterface> tunnelInterface() const;
    // The report's code and text for why the system client disconnected.
    [[nodiscard]] static IKEv2Report::Error mapDisconnectError(const std::optional<VpnError> &error);
    [[nodiscard]] static QString statusWord(VpnStatus status);
    [[nodiscard]] static QString phaseName(Phase phase);

    [[nodiscard]] qint64 attempt() const { return m_attempt; }
    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] QStringList routes() const { return m_routes; }
    [[nodiscard]] QString statsIfname() const { return m_statsIfname; }
    [[nodiscard]] bool guardArmed() const { return m_guardTimer.isActive(); }
    [[nodiscard]] bool counting() const { return m_statsTimer.isActive(); }

private:
    void statusChanged();
    void stopStaleTunnel(const std::optional<VpnError> &loadError);
    // Once no tunnel of ours runs: the system's stored secrets and our certificate and key files go.
    void forgetCredentials();
    void configureAndStart(quint64 task, qint64 attempt, const IKEv2Config &config);
    void configureResolved(quint64 task, qint64 attempt, const IKEv2Config &config, const QString &address);
    void startTunnel(quint64 task, qint64 attempt, const IKEv2Config &config);
    void failAttempt(quint64 task, qint64 attempt, const IKEv2Report::Error &error);
    void armGuard(qint64 attempt, const IKEv2Config &config);
    void stopGuard();
    void guardTimerFired(qint64 attempt, const IKEv2Config &config);
    void connected(qint64 attempt);
    void startStats(qint64 attempt, const TunnelInterface &interface);
    void stopStats();
    void sampleTraffic(qint64 attempt, const QString &ipv4, const QString &ipv6);
    // Whether the counted interface's counters are the tunnel's traffic, judged from the tunnel's routes.
    [[nodiscard]] bool countsTunnelTraffic(qint64 attempt, const QString &ipv4);
    void reportEnd(qint64 attempt, const QString &state, const std::optional<IKEv2Report::Error> &error);
    [[nodiscard]] bool isCurrent(quint64 task) const { return task == m_task; }

    RpcClient &m_rpc;
    IKEv2Parts m_parts;
    VpnCredentials m_credentials;
    qint64 m_attempt = 0;
    Phase m_phase = Phase::idle;
    // Each start is one configuration task; only the newest may change the phase.
    quint64 m_task = 0;
    quint64 m_connection = 0; // each connected step, so a late DNS answer finds out it is stale
    IKEv2Config m_config;
    bool m_tunnelRequested = false; // the current attempt has asked the system to start its tunnel
    VpnStatus m_lastStatus = VpnStatus::invalid;
    QTimer m_guardTimer;
    std::optional<MonotonicTime> m_guardDeadline; // on the monotonic clock: a set wall clock moves nothing
    qint64 m_guardAttempt = 0;
    IKEv2Config m_guardConfig;
    QTimer m_statsTimer;
    qint64 m_statsAttempt = 0;
    QString m_statsIpv4;
    QString m_statsIpv6;
    IfMeter m_meter;
    QStringList m_routes;
    QString m_statsIfname;
    bool m_elsewhereLogged = false; // this counting period has said where the traffic goes instead
};
