/*
 * Plays a VPN connection in memory: configurations move from a working copy to a saved one, and a
 * status walks through connecting, connected, disconnecting and disconnected. Completions and the
 * last step of a stop are queued on the event loop, and a single-shot timer turns connecting into
 * connected, so a running event loop is needed. A scripted error makes its operation report that
 * error and leave the state as it was.
 */
#include "platform/simulated_vpn_manager.h"

#include <QPointer>

namespace {

VpnError simulatedError(qint64 code, const QString &text) {
    return {QStringLiteral("SimulatedVPN"), code, text};
}

} // namespace

SimulatedVpnManager::SimulatedVpnManager(QObject *parent)
    : VpnManager(parent) {
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(kConnectDelay);
    QObject::connect(&m_connectTimer, &QTimer::timeout, this, &SimulatedVpnManager::connectNow);
}

// Queued, so `done` runs only after the calling method has returned, with the error as it was at
// the time of the call. If this object is destroyed first, Qt drops the queued call and `done`
// does not run.
void SimulatedVpnManager::later(VpnCompletion done, const std::optional<VpnError> &error) {
    if (!done) return;
    QMetaObject::invokeMethod(
        this, [done = std::move(done), error] { done(error); }, Qt::QueuedConnection);
}

void SimulatedVpnManager::load(VpnCompletion done) {
    if (!loadError) {
        // Loading discards a configuration that was set but not saved; with nothing saved, the
        // working copy becomes empty.
        m_configuration = m_saved;
        // Assigned directly, so unlike a save this change of status emits no statusChanged.
        if (m_saved && m_status == VpnStatus::invalid) m_status = VpnStatus::disconnected;
    }
    later(std::move(done), loadError);
}

void SimulatedVpnManager::configure(const VpnConfiguration &configuration) {
    m_configuration = configuration;
}

void SimulatedVpnManager::save(VpnCompletion done) {
    if (saveError) {
        later(std::move(done), saveError);
        return;
    }
    if (!m_configuration) {
        later(std::move(done), simulatedError(1, QStringLiteral("nothing to save")));
        return;
    }
    m_saved = m_configuration;
    ++m_saves;
    // Only the first save after invalid changes the status; saving over a running connection
    // leaves it running.
    if (m_status == VpnStatus::invalid) setStatus(VpnStatus::disconnected);
    later(std::move(done), std::nullopt);
}

void SimulatedVpnManager::remove(VpnCompletion done) {
    if (!removeError) {
        m_connectTimer.stop();
        m_saved.reset();
        m_configuration.reset();
        setStatus(VpnStatus::invalid);
    }
    later(std::move(done), removeError);
}

void SimulatedVpnManager::startTunnel(VpnCompletion done) {
    if (startError) {
        later(std::move(done), startError);
        return;
    }
    if (!m_saved) {
        later(std::move(done), simulatedError(2, QStringLiteral("no configuration saved")));
        return;
    }
    // Counts only starts that got past both checks above.
    ++m_starts;
    m_lastDisconnectError.reset();
    setStatus(VpnStatus::connecting);
    // A second start while the timer runs begins the full delay again. Without autoConnect the
    // status stays at connecting until setStatus, drop, stopTunnel or remove moves it.
    if (autoConnect) m_connectTimer.start();
    later(std::move(done), std::nullopt);
}

void SimulatedVpnManager::stopTunnel() {
    // Counted even when there is nothing to stop.
    ++m_stops;
    m_connectTimer.stop();
    if (m_status == VpnStatus::invalid || m_status == VpnStatus::disconnected) return;
    m_lastDisconnectError.reset();
    setStatus(VpnStatus::disconnecting);
    const QPointer<SimulatedVpnManager> weak(this);
    QMetaObject::invokeMethod(
        this,
        [weak] {
            // The status is checked again because a start, drop or removal may have come before
            // this queued step; a new start's connecting must not be overwritten with
            // disconnected.
            if (weak && weak->m_status == VpnStatus::disconnecting) weak->setStatus(VpnStatus::disconnected);
        },
        Qt::QueuedConnection);
}

void SimulatedVpnManager::fetchLastDisconnectError(VpnCompletion done) {
    later(std::move(done), m_lastDisconnectError);
}

void SimulatedVpnManager::setStatus(VpnStatus status) {
    if (m_status == status) return;
    // Stored before the signal, so slots that read status() see the new value.
    m_status = status;
    Q_EMIT statusChanged();
}

void SimulatedVpnManager::drop(const std::optional<VpnError> &reason) {
    m_connectTimer.stop();
    // Set before the status changes, so a slot that fetches the error on statusChanged gets this
    // reason.
    m_lastDisconnectError = reason;
    setStatus(VpnStatus::disconnected);
}

void SimulatedVpnManager::connectNow() {
    // setStatus can move the connection without stopping the timer, so a late timeout must not
    // override, say, reasserting.
    if (m_status == VpnStatus::connecting) setStatus(VpnStatus::connected);
}
