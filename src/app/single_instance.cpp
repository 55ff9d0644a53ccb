#include "app/single_instance.h"

#include "support/private_files.h"
#include "support/ui_log.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace {

const QString kTag = QStringLiteral("app");
constexpr std::chrono::milliseconds kRetryPause{100};

} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultFolder() {
    // Only a folder of this user's that is closed to others: in one another local user made first (as
    // /tmp/runtime-<user>, where Qt looks without XDG_RUNTIME_DIR, can be) they could take the socket,
    // or Qt gives up and every later launch, sign-in links among them, would start a copy of its own.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime)) return runtime;
    const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                        QStringLiteral("/zk4vpn/runtime");
    if (makePrivateFolder(own)) return own;
    return {};
}

QString SingleInstance::socketPath() const {
    return m_folder.isEmpty() ? QString() : m_folder + QStringLiteral("/zk4vpn.sock");
}

bool SingleInstance::isListening() const {
    return m_server && m_server->isListening();
}

SingleInstance::Role SingleInstance::claim(const QString &request) {
    if (m_folder.isEmpty()) {
        uiLog(kTag, QStringLiteral("single instance: no runtime folder, running without"));
        return Role::primary;
    }
    m_lock = std::make_unique<QLockFile>(m_folder + QStringLiteral("/zk4vpn.lock"));
    // The running program holds the lock for its whole life; a lock left by a process that died is
    // recognised as stale and taken over.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return Role::primary;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        uiLog(kTag, QStringLiteral("single instance: lock file cannot be made, running without"));
        return Role::primary;
    }
    // The other process may be starting up and not listen yet: try until the time-out.
    const QDeadlineTimer deadline(kHandOverTimeout);
    while (!deadline.hasExpired()) {
        if (handOver(request)) return Role::handedOver;
        QThread::msleep(static_cast<unsigned long>(kRetryPause.count()));
    }
    return Role::unreachable;
}

bool SingleInstance::handOver(const QString &request) const {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(static_cast<int>(kHandOverTimeout.count()))) return false;
    socket.write(request.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(static_cast<int>(kHandOverTimeout.count()))) return false;
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::listen() {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a process that died would keep listen() from working.
    QLocalServer::removeServer(socketPath());
    if (!m_server->listen(socketPath())) {
        uiLog(kTag, QStringLiteral("single instance: cannot listen: ") + logSafe(m_server->errorString()));
        return;
    }
    QObject::connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

void SingleInstance::accept() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (m_open >= kMaxConnections) {
            drop(socket);
            continue;
        }
        ++m_open;
        QObject::connect(socket, &QObject::destroyed, this, [this] { --m_open; });
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(m_idleLimit);
        QObject::connect(idle, &QTimer::timeout, socket, [socket] { drop(socket); });
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket, idle] {
            idle->start();
            readFrom(socket);
        });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        idle->start();
        readFrom(socket);
    }
}

void SingleInstance::drop(QLocalSocket *socket) {
    socket->abort();
    socket->deleteLater();
}

void SingleInstance::readFrom(QLocalSocket *socket) {
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(kMaxRequest + 1);
        if (!line.endsWith('\n')) {
            uiLog(kTag, QStringLiteral("single instance: request over ") + QString::number(kMaxRequest) +
                            QStringLiteral(" bytes refused"));
            drop(socket);
            return;
        }
        Q_EMIT requested(QString::fromUtf8(line.chopped(1)));
    }
    if (socket->bytesAvailable() > kMaxRequest) {
        uiLog(kTag, QStringLiteral("single instance: request over ") + QString::number(kMaxRequest) +
                        QStringLiteral(" bytes refused"));
        drop(socket);
    }
}
