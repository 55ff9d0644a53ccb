#pragma once

#include "platform/vpn_manager.h"

#include <QTimer>

#include <chrono>

// A system VPN manager of its own, for machines without NetworkManager and for tests. Unscripted it
// behaves like a working system client: it saves, starts, reports connected after kConnectDelay and
// stops. Tests script it: errors for the next operations, a held connection that only moves when told
// (`autoConnect` false, then `setStatus` / `drop`), and what the connection says of itself.
class SimulatedVpnManager final : public VpnManager {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kConnectDelay{1500};

    explicit SimulatedVpnManager(QObject *parent = nullptr);

    [[nodiscard]] QString name() const override { return QStringLiteral("simulated"); }
    void load(VpnCompletion done) override;
    void configure(const VpnConfiguration &configuration) override;
    [[nodiscard]] std::optional<VpnConfiguration> configuration() const override { return m_configuration; }
    void save(VpnCompletion done) override;
    void remove(VpnCompletion done) override;
    void startTunnel(VpnCompletion done) override;
    void stopTunnel() override;
    [[nodiscard]] VpnStatus status() const override { return m_status; }
    void fetchLastDisconnectError(VpnCompletion done) override;
    [[nodiscard]] VpnTunnelInfo tunnel() const override { return tunnelInfo; }
    void clearSecrets() override { ++m_secretClears; }

    // --- script ---
    std::optional<VpnError> loadError;
    std::optional<VpnError> saveError;
    std::optional<VpnError> removeError;
    std::optional<VpnError> startError;
    bool autoConnect = true;
    VpnTunnelInfo tunnelInfo;
    // Moves the connection to a status at once (connected, reasserting …), as the system would.
    void setStatus(VpnStatus status);
    // The connection ends by itself with this reason (none: no reason given).
    void drop(const std::optional<VpnError> &reason);

    // --- what was asked of it ---
    [[nodiscard]] std::optional<VpnConfiguration> saved() const { return m_saved; }
    [[nodiscard]] int saves() const { return m_saves; }
    [[nodiscard]] int starts() const { return m_starts; }
    [[nodiscard]] int stops() const { return m_stops; }
    [[nodiscard]] int secretClears() const { return m_secretClears; }

private:
    void later(VpnCompletion done, const std::optional<VpnError> &error);
    void connectNow();

    std::optional<VpnConfiguration> m_configuration;
    std::optional<VpnConfiguration> m_saved;
    std::optional<VpnError> m_lastDisconnectError;
    VpnStatus m_status = VpnStatus::invalid;
    QTimer m_connectTimer;
    int m_saves = 0;
    int m_starts = 0;
    int m_stops = 0;
    int m_secretClears = 0;
};
