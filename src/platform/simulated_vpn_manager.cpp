#include "platform/simulated_vpn_manager.h"

#include <QPointer>

SimulatedVpnManager::SimulatedVpnManager(QObject *parent)
    : VpnManager(parent) {
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(kConnectDelay);
    QObject::connect(&m_connectTimer, &QTimer::timeout, this, &SimulatedVpnManager::connectNow);
}

void SimulatedVpnManager::later(VpnCompletion done, const std::optional<VpnError> &error) {
    if (!done) return;
    QMetaObject::invokeMethod(
        this, [done = std::move(done), error] { done(error); }, Qt::QueuedConnection);
}

void SimulatedVpnManager::load(VpnCompletion done) {
    if (!loadError) {
        m_configuration = m_saved;
        if (m_saved && m_status == VpnStatus::invalid) m_status = VpnStatus::disconnected;
    }
    later(std::move(done), loadError);
}

void SimulatedVpnManager::configure(const VpnConfiguration &configuration) {
    m_configuration = configuration;
}

void SimulatedVpnManager::save(VpnCompletion done) {
    std::optional<VpnError> error = saveError;
    if (!error && !m_configuration)
        error = VpnError{QStringLiteral("SimulatedVPN"), 1, QStringLiteral("nothing to save")};
    if (!error) {
        m_saved = m_configuration;
        ++m_saves;
        if (m_status == VpnStatus::invalid) setStatus(VpnStatus::disconnected);
    }
    later(std::move(done), error);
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
    std::optional<VpnError> error = startError;
    if (!error && !m_saved)
        error = VpnError{QStringLiteral("SimulatedVPN"), 2, QStringLiteral("no configuration saved")};
    if (!error) {
        ++m_starts;
        m_lastDisconnectError.reset();
        setStatus(VpnStatus::connecting);
        if (autoConnect) m_connectTimer.start();
    }
    later(std::move(done), error);
}

void SimulatedVpnManager::stopTunnel() {
    ++m_stops;
    m_connectTimer.stop();
    if (m_status == VpnStatus::invalid || m_status == VpnStatus::disconnected) return;
    m_lastDisconnectError.reset();
    setStatus(VpnStatus::disconnecting);
    const QPointer<SimulatedVpnManager> weak(this);
    QMetaObject::invokeMethod(
        this,
        [weak] {
            if (weak && weak->m_status == VpnStatus::disconnecting) weak->setStatus(VpnStatus::disconnected);
        },
        Qt::QueuedConnection);
}

void SimulatedVpnManager::fetchLastDisconnectError(VpnCompletion done) {
    later(std::move(done), m_lastDisconnectError);
}

void SimulatedVpnManager::setStatus(VpnStatus status) {
    if (m_status == status) return;
    m_status = status;
    Q_EMIT statusChanged();
}

void SimulatedVpnManager::drop(const std::optional<VpnError> &reason) {
    m_connectTimer.stop();
    m_lastDisconnectError = reason;
    setStatus(VpnStatus::disconnected);
}

void SimulatedVpnManager::connectNow() {
    if (m_status == VpnStatus::connecting) setStatus(VpnStatus::connected);
}
