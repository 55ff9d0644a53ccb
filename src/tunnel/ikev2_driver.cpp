/*
 * Runs hand-off attempts on the system VPN client and reports their course over RPC. An "up" event
 * passes through start, configureAndStart, configureResolved and startTunnel, each continuing from
 * a callback of the one before; status changes or the start guard then lead to connected or to an
 * end report. m_phase decides what a status change means, while m_attempt, m_task and m_connection
 * let late callbacks notice that they were overtaken. Once connected, a timer feeds interface
 * counters to the meter. The phase must be set to idle before reportEnd, because that is what
 * makes it delete the credentials.
 */
#include "tunnel/ikev2_driver.h"

#include "platform/interface_counters.h"
#include "platform/network_interfaces.h"
#include "platform/network_routes.h"
#include "platform/tunnel_dns.h"
#include "support/clock.h"
#include "support/json_number.h"
#include "support/ui_log.h"
#include "tunnel/tunnel_routes.h"

#include <QJsonArray>
#include <QPointer>

#include <cmath>

namespace {

const QString kTag = QStringLiteral("ikev2");
const QString kFailedCode = QString::fromLatin1(kIKEv2FailedCode);
const QString kLostCode = QStringLiteral("SVC-IKEV2-LOST");
const QString kUnreachableCode = QStringLiteral("SVC-IKEV2-UNREACHABLE");
const QString kDefaultName = QStringLiteral("ZK4 Veyra");

void driverLog(const QString &text) {
    uiLog(kTag, text);
}

// "attempt" is an integer: a missing value, a text or a fraction count as 0.
qint64 attemptNumber(const QJsonValue &value) {
    // Comparing with the truncated value finds fractions: 2.5 truncates to 2, differs, and the
    // attempt number becomes 0.
    if (!value.isDouble() || std::trunc(value.toDouble()) != value.toDouble()) return 0;
    return jsonInt64(value).value_or(0);
}

QString textOr(const QJsonObject &object, const QString &key, const QString &absent) {
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : absent;
}

// Errors from loading, saving or starting carry the general failure code; only disconnect errors
// are sorted further, in mapDisconnectError.
IKEv2Report::Error errorOf(const VpnError &error) {
    return {kFailedCode, errorDescription(error)};
}

bool isRunning(VpnStatus status) {
    return status == VpnStatus::connecting || status == VpnStatus::connected ||
           status == VpnStatus::reasserting;
}

// disconnecting belongs neither here nor in isRunning: a tunnel on its way down has not ended yet,
// so stop still waits for its final status.
bool isDown(VpnStatus status) {
    return status == VpnStatus::invalid || status == VpnStatus::disconnected;
}

} // namespace

// The address, DNS and route keys are written even when empty, while ipv6, error and the counters
// appear only when there is something to say. "stats": true marks a counter report, whose state is
// "up" like that of the first report of a connection.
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

// The credentials folder is read from m_parts because the parameter has been moved from by then;
// this needs m_parts to be declared before m_credentials. Without a manager the constructor stops
// after the timers, and a later "up" event is answered with a failure.
IKEv2Driver::IKEv2Driver(RpcClient &rpc, IKEv2Parts parts, QObject *parent)
    : QObject(parent)
    , m_rpc(rpc)
    , m_parts(std::move(parts))
    , m_credentials(m_parts.credentialsFolder) {
    m_guardTimer.setSingleShot(true);
    QObject::connect(&m_guardTimer, &QTimer::timeout, this, &IKEv2Driver::guardTick);
    m_statsTimer.setInterval(kStatsInterval);
    QObject::connect(&m_statsTimer, &QTimer::timeout, this, &IKEv2Driver::statsTick);
    if (!m_parts.manager) return;
    QObject::connect(m_parts.manager, &VpnManager::statusChanged, this, &IKEv2Driver::statusChanged);
    // A tunnel left by an earlier run of the program is stopped at launch, without a report.
    const QPointer<IKEv2Driver> weak(this);
    m_parts.manager->load([weak](const std::optional<VpnError> &error) {
        if (weak) weak->stopStaleTunnel(error);
    });
}

void IKEv2Driver::stopStaleTunnel(const std::optional<VpnError> &loadError) {
    // An attempt that began meanwhile has written its own credentials already.
    if (loadError || m_phase != Phase::idle) return;
    const VpnStatus status = m_parts.manager->status();
    if (isRunning(status)) {
        driverLog(QStringLiteral("stale system tunnel (%1): stopping it").arg(statusWord(status)));
        // The phase stays idle, so handleStatus ignores the disconnect that follows.
        m_parts.manager->stopTunnel();
    }
    // What an earlier run left (it quit while up, or was killed) goes now.
    forgetCredentials();
}

// Clears the secrets held by the manager as well as those in the credentials store. It must not
// run while an attempt is starting or up, hence the checks for the idle phase before both calls.
void IKEv2Driver::forgetCredentials() {
    if (m_parts.manager) m_parts.manager->clearSecrets();
    m_credentials.removeAll();
}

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

QString IKEv2Driver::statusWord(VpnStatus status) {
    switch (status) {
    case VpnStatus::invalid:
        return QStringLiteral("invalid");
    case VpnStatus::disconnected:
        return QStringLiteral("disconnected");
    case VpnStatus::connecting:
        return QStringLiteral("connecting");
    case VpnStatus::connected:
        return QStringLiteral("connected");
    case VpnStatus::reasserting:
        return QStringLiteral("reasserting");
    case VpnStatus::disconnecting:
        return QStringLiteral("disconnecting");
    }
    return QStringLiteral("unknown");
}

// --- events ---

void IKEv2Driver::handleEvent(const QJsonObject &params) {
    // A missing or unusable number becomes 0, and the event is still handled under that number.
    const qint64 attempt = attemptNumber(params.value(QStringLiteral("attempt")));
    const QString action = params.value(QStringLiteral("action")).toString();
    if (action == QStringLiteral("up")) {
        const QJsonValue config = params.value(QStringLiteral("config"));
        if (config.isObject()) {
            start(attempt, config.toObject());
            return;
        }
        // Stands alone: the attempt in progress, if any, is left as it is.
        reportEnd(attempt, QStringLiteral("failed"),
                  IKEv2Report::Error{kFailedCode, QStringLiteral("handoff without a configuration")});
    } else if (action == QStringLiteral("down")) {
        stop(attempt);
    }
}

void IKEv2Driver::start(qint64 attempt, const IKEv2Config &config) {
    // Has to be judged before the lines below overwrite m_config. The phase alone is not enough:
    // the manager must also say connected at this moment, and the whole configuration must be
    // equal, not just the host.
    const bool alreadyUp = m_phase == Phase::up && config == m_config && m_parts.manager &&
                           m_parts.manager->status() == VpnStatus::connected;
    m_attempt = attempt;
    m_config = config;
    // Outdates the callbacks of an earlier configuration task, even one that ran under the same
    // attempt number.
    ++m_task;
    m_routes = tunnelRoutes(config);
    driverLog(QStringLiteral("attempt %1: %2 auth=%3")
                  .arg(attempt)
                  .arg(logSafe(textOr(config, QStringLiteral("host"), QStringLiteral("?"))),
                       logSafe(textOr(config, QStringLiteral("auth"), QStringLiteral("?")))));
    if (alreadyUp) {
        // The same configuration is connected already: writing it again would bring no status change,
        // and the start guard would then stop a working tunnel.
        driverLog(QStringLiteral("attempt %1: system tunnel already connected").arg(attempt));
        // Sends a fresh "up" report under the new attempt number and starts counting again from
        // zero.
        connected(attempt);
        return;
    }
    m_phase = Phase::starting;
    // Until this is set again, a tunnel of the previous attempt that goes down does not end the
    // new one.
    m_tunnelRequested = false;
    const quint64 task = m_task;
    // Queued, so the work begins from the event loop after start has returned. Qt drops the call
    // if the driver is destroyed first. The lambda copies the configuration, so a later event that
    // replaces m_config does not change it.
    QMetaObject::invokeMethod(
        this, [this, task, attempt, config] { configureAndStart(task, attempt, config); },
        Qt::QueuedConnection);
}

// --- configuration task ---

void IKEv2Driver::configureAndStart(quint64 task, qint64 attempt, const IKEv2Config &config) {
    VpnManager *manager = m_parts.manager;
    if (!manager) {
        failAttempt(task, attempt, {kFailedCode, QStringLiteral("no system VPN manager on this computer")});
        return;
    }
    const QPointer<IKEv2Driver> weak(this);
    // The manager's current state is loaded before the configuration is replaced. The callbacks
    // from here on hold a weak pointer, since the driver may be gone when they run.
    manager->load([weak, task, attempt, config](const std::optional<VpnError> &error) {
        if (!weak) return;
        if (error) {
            weak->failAttempt(task, attempt, errorOf(*error));
            return;
        }
        const QString host = textOr(config, QStringLiteral("host"), QString());
        resolveIPv4(
            host, weak,
            [weak, task, attempt, config](const QString &address) {
                if (weak) weak->configureResolved(task, attempt, config, address);
            },
            weak->m_parts.lookup);
    });
}

void IKEv2Driver::configureResolved(quint64 task, qint64 attempt, const IKEv2Config &config,
                                    const QString &address) {
    const QString host = textOr(config, QStringLiteral("host"), QString());
    // A host that is already an IPv4 address normally comes back unchanged and needs no log line.
    if (address != host)
        driverLog(
            QStringLiteral("attempt %1: %2 → %3 (IPv4)").arg(attempt).arg(logSafe(host), logSafe(address)));
    // A refusal here comes before configure and save, so the manager's configuration has not been
    // touched by this attempt.
    const DriverOutcome<IKEv2Protocol> protocol = makeProtocol(config, address, m_credentials);
    if (const auto *error = std::get_if<DriverError>(&protocol)) {
        failAttempt(task, attempt, {error->code, error->text});
        return;
    }
    VpnManager *manager = m_parts.manager;
    manager->configure({std::get<IKEv2Protocol>(protocol),
                        textOr(config, QStringLiteral("name"), kDefaultName), true, false});
    const QPointer<IKEv2Driver> weak(this);
    // The saved configuration is loaded again before the tunnel is started. A failure of either
    // step ends the attempt with the system's error text.
    manager->save([weak, task, attempt, config](const std::optional<VpnError> &saveError) {
        if (!weak) return;
        if (saveError) {
            weak->failAttempt(task, attempt, errorOf(*saveError));
            return;
        }
        weak->m_parts.manager->load([weak, task, attempt, config](const std::optional<VpnError> &loadError) {
            if (!weak) return;
            if (loadError)
                weak->failAttempt(task, attempt, errorOf(*loadError));
            else
                weak->startTunnel(task, attempt, config);
        });
    });
}

void IKEv2Driver::startTunnel(quint64 task, qint64 attempt, const IKEv2Config &config) {
    // Stopped or replaced while the configuration was being written.
    if (!isCurrent(task) || m_phase != Phase::starting || m_attempt != attempt) return;
    // Set before the call, so a disconnect that arrives before its callback already counts as the
    // end of this attempt.
    m_tunnelRequested = true;
    const QPointer<IKEv2Driver> weak(this);
    m_parts.manager->startTunnel([weak, task, attempt, config](const std::optional<VpnError> &error) {
        if (!weak) return;
        if (error) {
            weak->failAttempt(task, attempt, errorOf(*error));
            return;
        }
        // The tunnel may have connected, ended or been replaced before this callback runs. The
        // guard is then not armed, as there is no start left to watch.
        if (weak->isCurrent(task) && weak->m_phase == Phase::starting) weak->armGuard(attempt, config);
        driverLog(QStringLiteral("attempt %1: system tunnel started").arg(attempt));
    });
}

void IKEv2Driver::failAttempt(quint64 task, qint64 attempt, const IKEv2Report::Error &error) {
    // A newer attempt that took over meanwhile keeps its phase; the report still goes out for this one.
    if (isCurrent(task) && m_phase == Phase::starting) m_phase = Phase::idle;
    reportEnd(attempt, QStringLiteral("failed"), error);
}

// --- start guard ---

void IKEv2Driver::armGuard(qint64 attempt, const IKEv2Config &config) {
    m_guardAttempt = attempt;
    m_guardConfig = config;
    // The deadline is kept on the monotonic clock, so a change of the wall clock neither shortens
    // nor extends the wait.
    m_guardDeadline = Clock::current().monotonic().addMSecs(kStartGuard.count());
    m_guardTimer.start(kStartGuard);
}

void IKEv2Driver::stopGuard() {
    m_guardTimer.stop();
    // Clearing the deadline as well makes a late guardTick return without effect.
    m_guardDeadline.reset();
}

void IKEv2Driver::guardTick() {
    if (!m_guardDeadline) return;
    // If the timer fires early, say with 200 ms left, it is started again for those 200 ms. Only a
    // deadline that has been reached goes on to guardTimerFired.
    const qint64 left = Clock::current().monotonic().msecsTo(*m_guardDeadline);
    if (left > 0) {
        m_guardTimer.start(std::chrono::milliseconds(left));
        return;
    }
    stopGuard();
    guardTimerFired(m_guardAttempt, m_guardConfig);
}

void IKEv2Driver::guardTimerFired(qint64 attempt, const IKEv2Config &config) {
    // The attempt may have been replaced since the guard was armed; a guard of attempt 4 must not
    // stop attempt 5.
    if (m_phase != Phase::starting || m_attempt != attempt) return;
    if (m_parts.manager && m_parts.manager->status() == VpnStatus::connected) {
        // Connected without a status change (the system kept a running tunnel): it is up, not silent.
        connected(attempt);
        return;
    }
    driverLog(QStringLiteral("attempt %1: no answer from the server in 75 s").arg(attempt));
    // Idle before stopTunnel: the disconnect it causes then finds no attempt to end, and the
    // report below stays the only one.
    m_phase = Phase::idle;
    if (m_parts.manager) m_parts.manager->stopTunnel();
    const QString host = textOr(config, QStringLiteral("host"), QStringLiteral("the server"));
    reportEnd(attempt, QStringLiteral("failed"),
              IKEv2Report::Error{kUnreachableCode, QStringLiteral("no IKE answer from ") + host});
}

// --- stop and status ---

void IKEv2Driver::stop(qint64 attempt) {
    // A late "down" for an attempt that has been replaced is dropped without a report.
    if (attempt != m_attempt) return;
    stopGuard();
    stopStats();
    // Without a manager the status counts as invalid and therefore as down, so the branch that
    // uses the manager's pointer is not entered.
    const VpnStatus status = m_parts.manager ? m_parts.manager->status() : VpnStatus::invalid;
    if (!isDown(status)) {
        // Set before stopTunnel, so the resulting disconnect is reported as a plain "down" without
        // an error. That report comes from handleStatus, not from here.
        m_phase = Phase::stopping;
        driverLog(QStringLiteral("attempt %1: stop requested (%2)").arg(attempt).arg(statusWord(status)));
        m_parts.manager->stopTunnel();
        return;
    }
    m_phase = Phase::idle;
    reportEnd(attempt, QStringLiteral("down"), std::nullopt);
}

void IKEv2Driver::statusChanged() {
    handleStatus(m_parts.manager->status());
}

void IKEv2Driver::handleStatus(VpnStatus status) {
    // A repeated notification of the same status must not be taken for a second change.
    if (status == m_lastStatus) return;
    m_lastStatus = status;
    driverLog(QStringLiteral("system tunnel %1 (phase %2)").arg(statusWord(status), phaseName(m_phase)));
    const qint64 attempt = m_attempt;
    const QPointer<IKEv2Driver> weak(this);
    if (status == VpnStatus::connected) {
        // A return to connected while already up, for example after reasserting, sends no second
        // "up" report and leaves the counting alone.
        if (m_phase == Phase::starting) connected(attempt);
        return;
    }
    if (!isDown(status)) return;
    switch (m_phase) {
    // Attempts that failed or ran into the guard were reported when they ended, so a disconnect
    // that comes afterwards adds nothing.
    case Phase::idle:
        return;
    case Phase::starting:
        // Writing the configuration moves the status from invalid to disconnected: the attempt only ends
        // by a disconnect once the system was asked to start its tunnel.
        if (!m_tunnelRequested) return;
        stopGuard();
        // The phase changes before the error is fetched, so a new attempt can begin in between.
        // The callback still reports the captured attempt number, and reportEnd then spares the
        // credentials because the phase is no longer idle.
        m_phase = Phase::idle;
        m_parts.manager->fetchLastDisconnectError([weak, attempt](const std::optional<VpnError> &error) {
            if (weak) weak->reportEnd(attempt, QStringLiteral("failed"), mapDisconnectError(error));
        });
        return;
    case Phase::up:
        m_phase = Phase::idle;
        stopStats();
        m_parts.manager->fetchLastDisconnectError([weak, attempt](const std::optional<VpnError> &error) {
            if (!weak) return;
            QString text = mapDisconnectError(error).text;
            if (text.isEmpty()) text = QStringLiteral("the IKEv2 tunnel is gone");
            // A tunnel that had been up is reported as lost whatever the cause; only the text
            // comes from mapDisconnectError, its code is replaced.
            weak->reportEnd(attempt, QStringLiteral("down"), IKEv2Report::Error{kLostCode, text});
        });
        return;
    case Phase::stopping:
        m_phase = Phase::idle;
        reportEnd(attempt, QStringLiteral("down"), std::nullopt);
        return;
    }
}

// Sorts the system's disconnect errors into report codes: lost, unreachable, authentication,
// server certificate or proposal. Codes not listed keep the general failure code, and the text
// keeps domain and number in each case, so the exact cause can still be read.
IKEv2Report::Error IKEv2Driver::mapDisconnectError(const std::optional<VpnError> &error) {
    if (!error) return {kFailedCode, QStringLiteral("the system IKEv2 client stopped without a reason")};
    // Error numbers have a meaning only within their domain, so a foreign domain must not reach
    // the switch.
    if (error->domain != kVpnConnectionErrorDomain) return {kFailedCode, errorDescription(*error)};
    QString code = kFailedCode;
    switch (VpnConnectionError(error->code)) {
    case VpnConnectionError::overslept:
    case VpnConnectionError::unrecoverableNetworkChange:
    case VpnConnectionError::serverDead:
    case VpnConnectionError::serverDisconnected:
        code = kLostCode;
        break;
    case VpnConnectionError::noNetworkAvailable:
    case VpnConnectionError::serverAddressResolutionFailed:
    case VpnConnectionError::serverNotResponding:
        code = kUnreachableCode;
        break;
    case VpnConnectionError::authenticationFailed:
    case VpnConnectionError::clientCertificateInvalid:
    case VpnConnectionError::clientCertificateNotYetValid:
    case VpnConnectionError::clientCertificateExpired:
        code = QStringLiteral("SVC-IKEV2-AUTH-FAILED");
        break;
    case VpnConnectionError::negotiationFailed:
        code = QStringLiteral("SVC-IKEV2-PROPOSAL");
        break;
    case VpnConnectionError::serverCertificateInvalid:
    case VpnConnectionError::serverCertificateNotYetValid:
    case VpnConnectionError::serverCertificateExpired:
        code = QStringLiteral("SVC-IKEV2-SERVER-CERT");
        break;
    default:
        break;
    }
    return {code, errorDescription(*error)};
}

// --- connected: interface, DNS, counting ---

std::optional<IKEv2Driver::TunnelInterface> IKEv2Driver::tunnelInterface() const {
    const VpnTunnelInfo info = m_parts.manager ? m_parts.manager->tunnel() : VpnTunnelInfo{};
    // The tunnel's IPv4 address is the key to the search below; without it no interface can be
    // matched.
    if (info.ipv4.isEmpty()) return std::nullopt;
    TunnelInterface found{info.interfaceName, info.ipv4, isLinkLocalIPv6(info.ipv6) ? QString() : info.ipv6};
    const QList<InterfaceAddress> addresses =
        m_parts.interfaces ? m_parts.interfaces->addresses() : QList<InterfaceAddress>{};
    const QString carrier =
        tunnelCarrier(addresses, tunnelRouteInterfaces(m_parts.routes, info.ipv4), info.ipv4);
    // The interface found through addresses and routes takes precedence over the name the system
    // gives, which serves only when none is found.
    if (!carrier.isEmpty()) found.name = carrier;
    if (found.name.isEmpty()) return std::nullopt;
    if (found.ipv6.isEmpty()) {
        // Takes the first IPv6 address on the chosen interface that is not link-local; if there is
        // none, the field stays empty and the report leaves it out.
        for (const InterfaceAddress &address : addresses) {
            if (address.name == found.name && address.family == InterfaceAddress::Family::ipv6 &&
                !isLinkLocalIPv6(address.address)) {
                found.ipv6 = address.address;
                break;
            }
        }
    }
    return found;
}

void IKEv2Driver::connected(qint64 attempt) {
    stopGuard();
    m_phase = Phase::up;
    // Numbers each connection, so a DNS answer meant for an earlier one is recognized even when
    // the attempt number is the same.
    const quint64 connection = ++m_connection;
    const VpnTunnelInfo info = m_parts.manager ? m_parts.manager->tunnel() : VpnTunnelInfo{};
    const DnsLists fromConnection{info.dns, info.domains};
    // Without a local interface that holds the address, what the system says of the connection is
    // still true and is reported; only the counting has to keep looking for an interface.
    const TunnelInterface interface = tunnelInterface().value_or(
        TunnelInterface{QString(), info.ipv4, isLinkLocalIPv6(info.ipv6) ? QString() : info.ipv6});
    const QPointer<IKEv2Driver> weak(this);
    // Shared by all three branches below, since the DNS may be read asynchronously. The "up"
    // report goes out first and counting starts after it, so no counter report can come before it.
    auto send = [weak, connection, attempt, interface](const DnsLists &dns) {
        // A disconnect or a newer attempt that came while the DNS was read has its own report.
        if (!weak || weak->m_connection != connection || weak->m_phase != Phase::up ||
            weak->m_attempt != attempt)
            return;
        IKEv2Report up;
        up.attempt = attempt;
        up.state = QStringLiteral("up");
        up.ifname = interface.name;
        up.ipv4 = interface.ipv4;
        up.ipv6 = interface.ipv6;
        up.dns = dns.servers;
        up.splitDns = dns.domains;
        up.routes = weak->m_routes;
        weak->report(up);
        weak->startStats(attempt, interface);
    };
    // Without an interface name there is nothing to read DNS settings from, so the lists given
    // with the connection are reported as they are.
    if (interface.name.isEmpty())
        send(fromConnection);
    else if (m_parts.dns)
        m_parts.dns->read(interface.name, fromConnection, send);
    else
        send(fromConnection);
}

void IKEv2Driver::startStats(qint64 attempt, const TunnelInterface &interface) {
    // Clears the verdict of the previous connection before a new meter starts to judge.
    stopStats();
    m_meter = IfMeter{};
    m_statsIfname = interface.name;
    m_elsewhereLogged = false;
    if (interface.name.isEmpty())
        driverLog(
            QStringLiteral("attempt %1: no tunnel interface yet: looking for it every 5 s").arg(attempt));
    else
        driverLog(
            QStringLiteral("attempt %1: counting %2 every 5 s").arg(attempt).arg(logSafe(interface.name)));
    m_statsAttempt = attempt;
    m_statsIpv4 = interface.ipv4;
    m_statsIpv6 = interface.ipv6;
    // The first sample is taken at once, without waiting for the timer. It usually only sets the
    // base: counters at 5000 give a total of 0, and 7000 at the next tick gives 2000.
    sampleTraffic(attempt, interface.ipv4, interface.ipv6);
    m_statsTimer.start();
}

void IKEv2Driver::stopStats() {
    m_statsTimer.stop();
    // Listeners are told only when there was a verdict to withdraw.
    if (!measured) return;
    measured.reset();
    if (onMeasured) onMeasured();
}

void IKEv2Driver::statsTick() {
    // An attempt that was replaced while up leaves the timer running; the next tick notices it
    // here and stops.
    if (m_phase != Phase::up || m_attempt != m_statsAttempt) {
        m_statsTimer.stop();
        return;
    }
    sampleTraffic(m_statsAttempt, m_statsIpv4, m_statsIpv6);
}

void IKEv2Driver::sampleTraffic(qint64 attempt, const QString &ipv4, const QString &ipv6) {
    if (m_statsIfname.isEmpty()) {
        // Searched again at each sample until an interface turns up; the name is then kept until
        // counting restarts.
        if (const std::optional<TunnelInterface> found = tunnelInterface()) m_statsIfname = found->name;
    }
    std::optional<ByteCounts> sample;
    if (!m_statsIfname.isEmpty() && m_parts.counters && countsTunnelTraffic(attempt, ipv4))
        sample = m_parts.counters->read(m_statsIfname);
    // A missing sample is passed on too, as the meter has to count misses: by default the third in
    // a row makes the traffic unmeasured.
    const std::optional<IfMeter::Bytes> totals = m_meter.update(sample, m_statsIfname);
    if (!m_meter.measured) {
        if (measured) {
            measured.reset();
            if (onMeasured) onMeasured();
        }
    } else if (measured != m_meter.measured) {
        // Reached only when the verdict changes, so the log line and the notification do not
        // repeat with each sample.
        measured = m_meter.measured;
        if (!*measured)
            driverLog(QStringLiteral("attempt %1: no usable counters for %2: traffic not measured")
                          .arg(attempt)
                          .arg(logSafe(m_statsIfname)));
        if (onMeasured) onMeasured();
    }
    // A miss sends no report, so the receiver keeps the last totals and never sees a false zero.
    if (!totals) return;
    IKEv2Report stats;
    stats.attempt = attempt;
    stats.state = QStringLiteral("up");
    stats.ifname = m_statsIfname;
    stats.ipv4 = ipv4;
    stats.ipv6 = ipv6;
    stats.stats = std::pair<qint64, qint64>{totals->rx, totals->tx};
    report(stats);
}

bool IKEv2Driver::countsTunnelTraffic(qint64 attempt, const QString &ipv4) {
    const QStringList through = tunnelRouteInterfaces(m_parts.routes, ipv4);
    // When no interface is known for the tunnel's routes, nothing speaks against the counters and
    // they are read.
    if (through.isEmpty() || through.contains(m_statsIfname)) return true;
    // ESP in the kernel: the address sits on an interface that nothing goes through, so its counters stay
    // at zero while traffic flows. Unread, they count as unusable: traffic is reported unmeasured.
    if (!m_elsewhereLogged)
        driverLog(QStringLiteral("attempt %1: the tunnel's routes leave by %2, not by %3, whose counters are "
                                 "not its traffic")
                      .arg(attempt)
                      .arg(logSafe(through.join(QStringLiteral(", "))), logSafe(m_statsIfname)));
    // One log line per counting period is enough, since the check runs again at each sample;
    // startStats resets the flag.
    m_elsewhereLogged = true;
    return false;
}

// --- reports ---

void IKEv2Driver::reportEnd(qint64 attempt, const QString &state,
                            const std::optional<IKEv2Report::Error> &error) {
    IKEv2Report end;
    end.attempt = attempt;
    end.state = state;
    end.error = error;
    report(end);
    // Nothing runs any more and nothing newer is starting: no secret or key stays behind.
    if (m_phase == Phase::idle) forgetCredentials();
}

void IKEv2Driver::report(const IKEv2Report &report) {
    // Counter reports repeat every few seconds while the tunnel is up, so they are sent but not
    // logged.
    if (!report.stats) {
        QString line = QStringLiteral("→ report ") + report.state;
        if (report.state == QStringLiteral("up") && !report.ipv4.isEmpty())
            line += QLatin1Char(' ') + logSafe(report.ipv4);
        else if (report.state != QStringLiteral("up") && report.error)
            line += QLatin1Char(' ') + logSafe(report.error->code);
        driverLog(line);
    }
    // A refused report is only logged: it is not sent again and does not change the phase.
    m_rpc.call(QStringLiteral("ikev2.report"), report.params(), [](const RpcOutcome &outcome) {
        if (const RpcError *error = rpcError(outcome))
            driverLog(QStringLiteral("report refused: ") + logSafe(error->message));
    });
}
