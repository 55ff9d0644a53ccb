#pragma once

#include "service/rpc_client.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

// The hand-off configuration inside an "ikev2" event.
using IKEv2Config = QJsonObject;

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
    };
    std::optional<Error> error;
    std::optional<std::pair<qint64, qint64>> stats; // bytes received, sent since counting began

    // The request's params, keys as the service reads them.
    [[nodiscard]] QJsonObject params() const;
};

// Drives the system's IKEv2 client for networks the service hands off, and reports every step of an
// attempt back with "ikev2.report". Main thread; the RPC client is only used to send reports.
//
// No system VPN manager is wired on this platform yet: an "up" with a configuration is accepted and
// then fails with "SVC-IKEV2-FAILED" saying so; "down" ends the attempt as the service expects.
class IKEv2Driver : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, starting, up, stopping };

    explicit IKEv2Driver(RpcClient &rpc, QObject *parent = nullptr);

    // Whether the running hand-off connection's byte counters could be read; none before any
    // measurement. `onMeasured` is called on every change.
    std::optional<bool> measured;
    std::function<void()> onMeasured;

    // The params of one "ikev2" event: "attempt" (0 when missing or not an integer), "action" "up" or
    // "down" (others ignored), "config".
    void handleEvent(const QJsonObject &params);
    void start(qint64 attempt, const IKEv2Config &config);
    void stop(qint64 attempt);
    // Logs the report's line (statistics reports write none) and sends it; a refusal is only logged.
    void report(const IKEv2Report &report);

    [[nodiscard]] qint64 attempt() const { return m_attempt; }
    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] QStringList routes() const { return m_routes; }
    [[nodiscard]] static QString phaseName(Phase phase);

private:
    void configureAndStart(qint64 attempt, const IKEv2Config &config);
    void failAttempt(qint64 attempt, const IKEv2Report::Error &error);

    RpcClient &m_rpc;
    qint64 m_attempt = 0;
    Phase m_phase = Phase::idle;
    QStringList m_routes;
};
