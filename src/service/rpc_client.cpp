#include "service/rpc_client.h"

#include "platform/biometric_reader.h"
#include "service/line_framer.h"
#include "service/rpc_message.h"
#include "support/app_version.h"
#include "support/ui_log.h"

#include <QHash>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace std::chrono_literals;

namespace {

constexpr qint64 kReceiveLimit = 65'536;
// How much Qt may hold for us between receives: a few receives' worth keeps the socket drained in fewer
// wake-ups while still bounding what an unread peer can make us hold.
constexpr qint64 kSocketBufferBytes = 16 * kReceiveLimit;
// A line longer than this is not a message the service sends; holding it would let a broken peer
// grow the buffer without bound.
constexpr qsizetype kMaxLineBytes = 16 * 1024 * 1024;
constexpr std::chrono::milliseconds kReconnectDelay = 2s;
// Reading starts again when the events in flight have come down to this.
constexpr int kResumeEventsAt = RpcClient::kMaxEventsInFlight / 2;
// What a burst was is given back once it is over: glibc keeps what each thread freed for its next
// allocation, so the peak of 200,000 events would stay resident for good (a trim gave back 120 MiB). Only
// this much traffic arms the check, so an idle program never wakes for it; the burst counts as over when
// a whole quiet period brought less than kQuietBytes and every event has been handled.
constexpr qint64 kTrimAfterBytes = 4 * 1024 * 1024;
constexpr std::chrono::milliseconds kQuietPeriod = 1s;
constexpr qint64 kQuietBytes = 64 * 1024;
constexpr int kHandlingWaits = 5;

RpcError clientError(const char *message) {
    return RpcError{-1, QString::fromLatin1(message), QStringLiteral("SVC-NO-SERVICE"), std::nullopt};
}

} // namespace

// The count of events in flight, shared by the connection and every hold, which may outlive it.
struct EventFlow {
    std::atomic<int> inFlight{0};
    QMutex lock;                         // guards connection
    RpcConnection *connection = nullptr; // cleared when the connection goes
};

// Everything that touches the socket lives here, on the client's own thread; the public RpcClient only
// posts work to it. The owner outlives it: ~RpcClient deletes it on its thread before returning.
class RpcConnection : public QObject {
public:
    RpcConnection(RpcClient *owner, QString socketPath)
        : m_owner(owner)
        , m_socketPath(std::move(socketPath))
        , m_helloTimer(new QTimer(this))
        , m_trimTimer(new QTimer(this)) {
        m_flow->connection = this;
        m_trimTimer->setSingleShot(true);
        m_trimTimer->setInterval(kQuietPeriod);
        connect(m_trimTimer, &QTimer::timeout, this, &RpcConnection::trimIfQuiet);
        m_helloTimer->setSingleShot(true);
        m_helloTimer->setTimerType(Qt::PreciseTimer);
        m_helloTimer->setInterval(RpcClient::kHelloTimeout);
        connect(m_helloTimer, &QTimer::timeout, this, &RpcConnection::helloTimedOut);
    }
    ~RpcConnection() override {
        QMutexLocker lock(&m_flow->lock);
        m_flow->connection = nullptr;
    }

    void connectNow();
    void stop();
    void sendRequest(const QString &method, const QJsonObject &params, const RpcCompletion &completion);
    void setHelloTimeout(std::chrono::milliseconds timeout) { m_helloTimer->setInterval(timeout); }
    [[nodiscard]] RpcEventHold holdEvent();
    [[nodiscard]] int eventsInFlight() const { return m_flow->inFlight; }

    [[nodiscard]] QJsonObject hello() const {
        QMutexLocker lock(&m_helloLock);
        return m_hello;
    }

private:
    void receive(QLocalSocket *socket);
    void drainLines();
    void dispatch(const QJsonObject &message);
    void sendHello();
    void handleHelloReply(QLocalSocket *socket, const RpcOutcome &outcome);
    void helloTimedOut();
    void resumeReading();
    void connectionLost(QLocalSocket *socket);
    void dropSocket(QLocalSocket *socket);
    void countReceived(qint64 bytes);
    void trimIfQuiet();
    void setHello(const QJsonObject &hello) {
        QMutexLocker lock(&m_helloLock);
        m_hello = hello;
    }

    RpcClient *const m_owner;
    const QString m_socketPath;
    QLocalSocket *m_conn = nullptr;
    LineFramer m_framer{kMaxLineBytes};
    qint64 m_nextID = 1;
    QHash<qint64, RpcCompletion> m_pending;
    bool m_stopped = false;
    QTimer *const m_helloTimer;
    const std::shared_ptr<EventFlow> m_flow = std::make_shared<EventFlow>();
    bool m_held = false; // reading paused until the events in flight come down
    QTimer *const m_trimTimer;
    qint64 m_receivedSinceTrim = 0;
    qint64 m_receivedAtCheck = 0;
    int m_handlingWaits = 0;
    bool m_wasQuiet = false;
    mutable QMutex m_helloLock; // the owner reads the hello from its own thread
    QJsonObject m_hello;
};

void RpcConnection::connectNow() {
    if (m_stopped) return;
    auto *socket = new QLocalSocket(this);
    socket->setReadBufferSize(kSocketBufferBytes);
    m_conn = socket;
    m_framer.clear();
    connect(socket, &QLocalSocket::connected, this, [this, socket] {
        if (socket == m_conn) sendHello();
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { receive(socket); });
    // A missing socket file, a refused connection and a peer that closed all end the same way.
    connect(socket, &QLocalSocket::errorOccurred, this, [this, socket] { connectionLost(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { connectionLost(socket); });
    socket->connectToServer(m_socketPath);
}

void RpcConnection::stop() {
    m_stopped = true;
    m_helloTimer->stop();
    if (QLocalSocket *socket = std::exchange(m_conn, nullptr)) dropSocket(socket);
}

void RpcConnection::receive(QLocalSocket *socket) {
    while (socket == m_conn && !m_held && socket->bytesAvailable() > 0) {
        const qint64 got = socket->read(m_framer.prepare(kReceiveLimit), kReceiveLimit);
        m_framer.commit(qsizetype(std::max<qint64>(got, 0)));
        countReceived(got);
        drainLines();
        if (m_framer.failed()) {
            uiLog(QStringLiteral("rpc"),
                  QStringLiteral("line over %1 bytes from the service; reconnecting").arg(kMaxLineBytes));
            connectionLost(socket);
        }
    }
}

void RpcConnection::countReceived(qint64 bytes) {
    if (bytes <= 0) return;
    m_receivedSinceTrim += bytes;
    if (m_receivedSinceTrim < kTrimAfterBytes || m_trimTimer->isActive()) return;
    m_receivedAtCheck = m_receivedSinceTrim;
    m_trimTimer->start();
}

void RpcConnection::trimIfQuiet() {
    // The burst is over once a whole period brought next to nothing and no event was left to handle, so
    // that what the handling freed is given back too. A hold kept for long does not keep the timer going:
    // after a few periods the trim comes anyway.
    const bool quiet = m_receivedSinceTrim - m_receivedAtCheck < kQuietBytes;
    const bool handled = m_flow->inFlight == 0 || m_handlingWaits >= kHandlingWaits;
    if (!quiet || !handled || !m_wasQuiet) {
        m_wasQuiet = quiet && handled;
        m_handlingWaits = quiet ? m_handlingWaits + 1 : 0;
        m_receivedAtCheck = m_receivedSinceTrim;
        m_trimTimer->start();
        return;
    }
    m_receivedSinceTrim = 0;
    m_handlingWaits = 0;
    m_wasQuiet = false;
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void RpcConnection::drainLines() {
    // While held, the lines left are read when the events in flight have come down.
    m_framer.takeLines([this](QByteArrayView line) {
        if (const std::optional<QJsonObject> message = rpcMessage(line)) dispatch(*message);
        return !m_held;
    });
}

void RpcConnection::dispatch(const QJsonObject &message) {
    if (const std::optional<qint64> id = rpcReplyID(message)) {
        if (const auto found = m_pending.find(*id); found != m_pending.end()) {
            const RpcCompletion completion = std::move(found.value());
            m_pending.erase(found);
            completion(rpcReplyOutcome(message));
            return;
        }
    }
    const std::optional<RpcEvent> event = rpcEvent(message);
    if (!event || !m_owner->onEvent) return;
    m_owner->onEvent(event->name, event->params);
    if (m_flow->inFlight >= RpcClient::kMaxEventsInFlight) m_held = true;
}

RpcEventHold RpcConnection::holdEvent() {
    ++m_flow->inFlight;
    return RpcEventHold(m_flow.get(), [flow = m_flow](const void *) {
        // Only the hold that brings the count down to the mark wakes the reader; it may run on any thread.
        if (--flow->inFlight != kResumeEventsAt) return;
        QMutexLocker lock(&flow->lock);
        if (RpcConnection *connection = flow->connection)
            QMetaObject::invokeMethod(
                connection, [connection] { connection->resumeReading(); }, Qt::QueuedConnection);
    });
}

void RpcConnection::resumeReading() {
    if (!m_held || m_flow->inFlight > kResumeEventsAt) return;
    m_held = false;
    if (!m_conn) return;
    drainLines();
    receive(m_conn);
}

void RpcConnection::sendRequest(const QString &method, const QJsonObject &params,
                                const RpcCompletion &completion) {
    if (!m_conn || m_conn->state() != QLocalSocket::ConnectedState) {
        if (completion) completion(clientError("service not reachable"));
        return;
    }
    const qint64 id = m_nextID++;
    if (completion) m_pending.insert(id, completion);
    const QJsonObject request{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                              {QStringLiteral("id"), id},
                              {QStringLiteral("method"), method},
                              {QStringLiteral("params"), params}};
    m_conn->write(QJsonDocument(request).toJson(QJsonDocument::Compact).append('\n'));
}

void RpcConnection::sendHello() {
    const QJsonObject params{
        {QStringLiteral("client"), QStringLiteral("macos-app")},
        {QStringLiteral("version"), appVersion()},
        {QStringLiteral("rpc_version"), 1},
        {QStringLiteral("bio_reader"),
         hasBiometricReader() ? QStringLiteral("available") : QStringLiteral("unavailable")},
    };
    QPointer<RpcConnection> weak(this);
    QPointer<QLocalSocket> socket(m_conn);
    m_helloTimer->start();
    sendRequest(QStringLiteral("hello"), params, [weak, socket](const RpcOutcome &outcome) {
        if (weak) weak->handleHelloReply(socket, outcome);
    });
}

void RpcConnection::handleHelloReply(QLocalSocket *socket, const RpcOutcome &outcome) {
    if (socket && socket == m_conn) m_helloTimer->stop();
    const QJsonValue *result = std::get_if<QJsonValue>(&outcome);
    if (result && result->isObject()) {
        setHello(result->toObject());
        if (m_owner->onConnectionChange) m_owner->onConnectionChange(true);
        return;
    }
    // An unannounced connection would leave the program showing "no service" on a working socket until
    // the service restarts; starting over gives a service that was still starting a second chance.
    if (!socket || socket != m_conn)
        return; // the connection is already gone, and its loss scheduled the reconnect
    const RpcError *error = rpcError(outcome);
    const QString why = error ? QStringLiteral("%1 %2").arg(error->code).arg(logSafe(error->message))
                              : QStringLiteral("result is not an object");
    uiLog(QStringLiteral("rpc"), QStringLiteral("hello failed: ") + why);
    connectionLost(socket);
}

void RpcConnection::helloTimedOut() {
    if (!m_conn) return;
    // A reply that never came, or came with another id: the service is wedged or not ours to trust.
    uiLog(QStringLiteral("rpc"),
          QStringLiteral("hello unanswered after %1 ms; reconnecting").arg(m_helloTimer->interval()));
    connectionLost(m_conn);
}

void RpcConnection::connectionLost(QLocalSocket *socket) {
    if (!m_conn || m_conn != socket) return;
    m_conn = nullptr;
    m_helloTimer->stop();
    dropSocket(socket);
    const bool wasAnnounced = !hello().isEmpty();
    setHello({});
    const QHash<qint64, RpcCompletion> pending = std::exchange(m_pending, {});
    for (const RpcCompletion &completion : pending)
        completion(clientError("connection lost"));
    if (wasAnnounced && m_owner->onConnectionChange) m_owner->onConnectionChange(false);
    if (m_stopped) return;
    // A precise timer: a coarse one may fire up to 5 % early.
    QTimer::singleShot(kReconnectDelay, Qt::PreciseTimer, this, [this] { connectNow(); });
}

void RpcConnection::dropSocket(QLocalSocket *socket) {
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

RpcClient::RpcClient(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
    , m_thread(new QThread(this))
    , m_connection(new RpcConnection(this, m_socketPath)) {
    m_thread->setObjectName(QStringLiteral("com.zk4.veyra.rpc"));
    m_connection->moveToThread(m_thread);
    m_thread->start();
}

RpcClient::~RpcClient() {
    // Pending completions are dropped unanswered: their owners are being torn down with us.
    QMetaObject::invokeMethod(
        m_connection, [connection = m_connection] { delete connection; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

void RpcClient::setHelloTimeout(std::chrono::milliseconds timeout) {
    QMetaObject::invokeMethod(
        m_connection, [connection = m_connection, timeout] { connection->setHelloTimeout(timeout); },
        Qt::QueuedConnection);
}

RpcEventHold RpcClient::holdEvent() {
    return m_connection->holdEvent();
}

int RpcClient::eventsInFlight() const {
    return m_connection->eventsInFlight();
}

void RpcClient::start() {
    QMetaObject::invokeMethod(
        m_connection, [connection = m_connection] { connection->connectNow(); }, Qt::QueuedConnection);
}

void RpcClient::stop() {
    QMetaObject::invokeMethod(
        m_connection, [connection = m_connection] { connection->stop(); }, Qt::QueuedConnection);
}

void RpcClient::call(const QString &method, const QJsonObject &params, RpcCompletion completion) {
    if (answer) {
        if (std::optional<RpcOutcome> outcome = answer(method, params)) {
            if (completion)
                QMetaObject::invokeMethod(
                    m_connection,
                    [completion = std::move(completion), outcome = *outcome] { completion(outcome); },
                    Qt::QueuedConnection);
            return;
        }
    }
    QMetaObject::invokeMethod(
        m_connection,
        [connection = m_connection, method, params, completion = std::move(completion)] {
            connection->sendRequest(method, params, completion);
        },
        Qt::QueuedConnection);
}

QJsonObject RpcClient::hello() const {
    return m_connection->hello();
}
