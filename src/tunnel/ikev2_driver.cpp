#include "tunnel/ikev2_driver.h"

#include "support/json_number.h"
#include "support/ui_log.h"

#include <QJsonArray>
#include <QPointer>

#include <cmath>

namespace {

const QString kTag = QStringLiteral("ikev2");
const QString kFailedCode = QStringLiteral("SVC-IKEV2-FAILED");

void driverLog(const QString &text) {
    uiLog(kTag, text);
}

// "attempt" is an integer: a missing value, a text or a fraction count as 0.
qint64 attemptNumber(const QJsonValue &value) {
    if (!value.isDouble() || std::trunc(value.toDouble()) != value.toDouble()) return 0;
    return jsonInt64(value).value_or(0);
}

QStringList stringList(const QJsonValue &value) {
    QStringList list;
    if (!value.isArray()) return list;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isString()) return {};
        list.append(element.toString());
    }
    return list;
}

QString textOr(const QJsonObject &object, const QString &key, const QString &absent) {
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : absent;
}

} // namespace

QJsonObject IKEv2Report::params() const {
    QJsonObject out{
        {QStringLiteral("attempt"), attempt},
        {QStringLiteral("state"), state},
        {QStringLiteral("ifname"), ifname},
        {QStringLiteral("ipv4"), ipv4},
        {QStringLiteral("dns"), QJsonArray::fromStringList(dns)},
        {QStringLiteral("split_dns"), QJsonArray::fromStringList(splitDns)},
        {QStringLiteral("routes"), QJsonArray::fromStringList(routes)},
    };
    if (!ipv6.isEmpty()) out.insert(QStringLiteral("ipv6"), ipv6);
    if (error)
        out.insert(QStringLiteral("error"),
                   QJsonObject{{QStringLiteral("code"), error->code}, {QStringLiteral("text"), error->text}});
    if (stats) {
        out.insert(QStringLiteral("stats"), true);
        out.insert(QStringLiteral("rx_bytes"), stats->first);
        out.insert(QStringLiteral("tx_bytes"), stats->second);
    }
    return out;
}

IKEv2Driver::IKEv2Driver(RpcClient &rpc, QObject *parent)
    : QObject(parent)
    , m_rpc(rpc) {}

QString IKEv2Driver::phaseName(Phase phase) {
    switch (phase) {
    case Phase::idle:
        return QStringLiteral("idle");
    case Phase::starting:
        return QStringLiteral("starting");
    case Phase::up:
        return QStringLiteral("up");
    case Phase::stopping:
        return QStringLiteral("stopping");
    }
    return QStringLiteral("idle");
}

void IKEv2Driver::handleEvent(const QJsonObject &params) {
    const qint64 attempt = attemptNumber(params.value(QStringLiteral("attempt")));
    const QString action = params.value(QStringLiteral("action")).toString();
    if (action == QStringLiteral("up")) {
        const QJsonValue config = params.value(QStringLiteral("config"));
        if (config.isObject()) {
            start(attempt, config.toObject());
            return;
        }
        // Stands alone: the attempt in progress, if any, is left as it is.
        IKEv2Report failed;
        failed.attempt = attempt;
        failed.state = QStringLiteral("failed");
        failed.error = IKEv2Report::Error{kFailedCode, QStringLiteral("handoff without a configuration")};
        report(failed);
    } else if (action == QStringLiteral("down")) {
        stop(attempt);
    }
}

void IKEv2Driver::start(qint64 attempt, const IKEv2Config &config) {
    m_attempt = attempt;
    m_phase = Phase::starting;
    if (config.value(QStringLiteral("full_tunnel")).toBool()) { // only the Boolean true
        m_routes.clear();
    } else {
        m_routes = stringList(config.value(QStringLiteral("routes")));
        m_routes.removeIf([](const QString &route) {
            return route.startsWith(QStringLiteral("0.0.0.0/0")) || route == QStringLiteral("::/0");
        });
    }
    driverLog(QStringLiteral("attempt %1: %2 auth=%3")
                  .arg(attempt)
                  .arg(logSafe(textOr(config, QStringLiteral("host"), QStringLiteral("?"))),
                       logSafe(textOr(config, QStringLiteral("auth"), QStringLiteral("?")))));
    QMetaObject::invokeMethod(
        this, [this, attempt, config] { configureAndStart(attempt, config); }, Qt::QueuedConnection);
}

void IKEv2Driver::configureAndStart(qint64 attempt, const IKEv2Config &) {
    // The system VPN manager that writes the configuration and starts the tunnel is not wired on this
    // platform yet; say so instead of pretending to negotiate.
    failAttempt(attempt, {kFailedCode, QStringLiteral("no system VPN manager on this computer")});
}

void IKEv2Driver::failAttempt(qint64 attempt, const IKEv2Report::Error &error) {
    // A newer attempt that took over meanwhile keeps its phase; the report still goes out for this one.
    if (attempt == m_attempt) m_phase = Phase::idle;
    IKEv2Report failed;
    failed.attempt = attempt;
    failed.state = QStringLiteral("failed");
    failed.error = error;
    report(failed);
}

void IKEv2Driver::stop(qint64 attempt) {
    if (attempt != m_attempt) return;
    // With no system tunnel there is nothing to wait for: the attempt is down at once.
    m_phase = Phase::idle;
    IKEv2Report down;
    down.attempt = attempt;
    down.state = QStringLiteral("down");
    report(down);
}

void IKEv2Driver::report(const IKEv2Report &report) {
    if (!report.stats) {
        QString line = QStringLiteral("→ report ") + report.state;
        if (report.state == QStringLiteral("up") && !report.ipv4.isEmpty())
            line += QLatin1Char(' ') + logSafe(report.ipv4);
        else if (report.state == QStringLiteral("failed") && report.error)
            line += QLatin1Char(' ') + logSafe(report.error->code);
        else if (report.state == QStringLiteral("down") && report.error)
            line += QLatin1Char(' ') + logSafe(report.error->code);
        driverLog(line);
    }
    m_rpc.call(QStringLiteral("ikev2.report"), report.params(), [](const RpcOutcome &outcome) {
        if (const RpcError *error = rpcError(outcome))
            driverLog(QStringLiteral("report refused: ") + logSafe(error->message));
    });
}
