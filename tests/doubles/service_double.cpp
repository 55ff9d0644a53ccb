/*
 * Plays the server side of a line-based JSON-RPC protocol on a Unix socket, so tests can script
 * its answers and inspect what a client sent. Bytes from an accepted socket gather in that
 * connection's buffer, are cut into lines, and each valid request is recorded, matched to a
 * scripted reply, written back and then announced by signal. Requests, replies and connections are
 * plain members without locks, so calls belong on the thread whose event loop drives the sockets.
 * Closing a socket edits the connection list through its disconnected handler, which is why loops
 * that may close one walk a copy.
 */
#include "doubles/service_double.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

namespace {

constexpr std::chrono::milliseconds kLiveSocketProbe{200};

QJsonObject helloResult() {
    return QJsonObject{{QStringLiteral("service_version"), QStringLiteral("double")}};
}

// Uses lstat, so a symbolic link counts as a link even when it points to a socket, and a missing
// path gives false. Callers rely on this to leave everything but a real socket file in place.
bool isUnixSocket(const QString &path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// A socket file somebody still answers on belongs to a running service; replacing it would cut that
// service off, so only a dead one is cleared away.
bool someoneListensOn(const QString &path) {
    QLocalSocket probe;
    probe.connectToServer(path);
    // Waits up to 200 ms for the connection; a path where nothing accepts within that time counts
    // as dead, and listen() then clears it away.
    const bool live = probe.waitForConnected(int(kLiveSocketProbe.count()));
    probe.abort();
    return live;
}

} // namespace

ScriptedReply ScriptedReply::withResult(const QJsonValue &value) {
    ScriptedReply reply;
    reply.result = value;
    return reply;
}

// A fresh reply already holds an empty object as result, so the value has to be reset for
// replyLine() to leave the "result" key out.
ScriptedReply ScriptedReply::withoutResult() {
    ScriptedReply reply;
    reply.result.reset();
    return reply;
}

ScriptedReply ScriptedReply::withError(int code, const QString &message,
                                       const std::optional<QString> &serviceCode,
                                       const std::optional<qint64> &attemptsLeft) {
    QJsonObject error{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    // The optional members sit in a nested object, apart from the numeric outer code. For example
    // code 5, message "no" and 2 attempts left, without a service code, give
    // {"code":5,"message":"no","data":{"attempts_left":2}}; with neither option given, "data" is
    // absent.
    QJsonObject data;
    if (serviceCode) data.insert(QStringLiteral("code"), *serviceCode);
    if (attemptsLeft) data.insert(QStringLiteral("attempts_left"), *attemptsLeft);
    if (!data.isEmpty()) error.insert(QStringLiteral("data"), data);
    return withErrorValue(error);
}

ScriptedReply ScriptedReply::withErrorValue(const QJsonValue &error) {
    ScriptedReply reply;
    reply.kind = Kind::error;
    reply.result.reset();
    reply.error = error;
    return reply;
}

ScriptedReply ScriptedReply::noAnswer() {
    ScriptedReply reply;
    reply.kind = Kind::silence;
    return reply;
}

ScriptedReply ScriptedReply::dropConnection() {
    ScriptedReply reply;
    reply.kind = Kind::drop;
    return reply;
}

// Works on a copy, so one reply can be reused with different delays. A zero or negative delay
// makes answer() deliver at once.
ScriptedReply ScriptedReply::delayed(std::chrono::milliseconds after) const {
    ScriptedReply copy = *this;
    copy.delay = after;
    return copy;
}

ServiceDouble::ServiceDouble(QObject *parent)
    : QObject(parent)
    , m_dir(std::make_unique<QTemporaryDir>()) {
    // Without a folder there is no path to listen on: m_server stays null and m_socketPath empty,
    // and listen(), isListening() and stopListening() check for that.
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("cannot make a temporary folder: ") + m_dir->errorString();
        return;
    }
    m_socketPath = m_dir->filePath(QStringLiteral("rpc.sock"));
    setUp();
}

ServiceDouble::ServiceDouble(const QString &socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(socketPath) {
    setUp();
}

// The server is deleted here by hand, because the temporary folder goes with the members after
// this body, while QObject would delete its remaining children only after that. The socket file is
// thus gone before its folder.
ServiceDouble::~ServiceDouble() {
    for (const auto &connection : std::as_const(m_connections)) {
        if (QLocalSocket *socket = connection->socket) {
            // Cut the signals first: abort() would otherwise run the disconnected handler, which
            // removes entries from the list this loop is walking and emits clientDisconnected from
            // a half-destroyed object.
            disconnect(socket, nullptr, this, nullptr);
            socket->abort();
            delete socket;
        }
    }
    m_connections.clear();
    if (m_server) m_server->close(); // removes the socket file
    delete m_server;
    m_server = nullptr;
}

void ServiceDouble::setUp() {
    m_server = new QLocalServer(this);
    // Socket options take effect when listening starts, so they are set before listen(). This one
    // limits access to the user running the process.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &ServiceDouble::acceptConnections);
    listen();
}

bool ServiceDouble::isListening() const {
    return m_server && m_server->isListening();
}

// Calling it while already listening changes nothing and returns true. Otherwise the path is
// examined before anything is removed, and each failure leaves its reason in m_error, which a
// later success clears.
bool ServiceDouble::listen() {
    if (!m_server || m_socketPath.isEmpty()) return false;
    if (m_server->isListening()) return true;
    const QFileInfo existing(m_socketPath);
    // exists() follows links and is false for a dangling one, so the link itself is tested too.
    // Either way a link is refused below, since isUnixSocket() does not follow it.
    if (existing.exists() || existing.isSymLink()) {
        if (!isUnixSocket(m_socketPath)) {
            m_error = m_socketPath + QStringLiteral(" exists and is not a socket; left alone");
            return false;
        }
        if (someoneListensOn(m_socketPath)) {
            m_error = QStringLiteral("another service is listening on ") + m_socketPath;
            return false;
        }
        QLocalServer::removeServer(m_socketPath);
    }
    if (!m_server->listen(m_socketPath)) {
        m_error = m_server->errorString();
        return false;
    }
    m_error.clear();
    return true;
}

void ServiceDouble::stopListening() {
    if (m_server) m_server->close();
    // close() removes the file only when it was listening; a file left by anything else goes too, so
    // "missing" really means missing.
    if (isUnixSocket(m_socketPath)) QFile::remove(m_socketPath);
}

void ServiceDouble::dropConnections() {
    // Each abort() runs the disconnected handler, which removes the entry from m_connections. The
    // copy keeps both the iteration and the Connection objects valid.
    const auto connections = m_connections;
    for (const auto &connection : connections) {
        if (QLocalSocket *socket = connection->socket) {
            socket->flush();
            socket->abort();
        }
    }
}

void ServiceDouble::setReply(const QString &method, const ScriptedReply &reply) {
    m_set.insert(method, reply);
}

void ServiceDouble::queueReply(const QString &method, const ScriptedReply &reply) {
    m_queued[method].append(reply);
}

void ServiceDouble::clearReplies(const QString &method) {
    m_set.remove(method);
    m_queued.remove(method);
}

void ServiceDouble::clearAllReplies() {
    m_set.clear();
    m_queued.clear();
}

// Searches from the newest request back, so when an id was used more than once the latest request
// is answered. If that one's connection has closed the result is false, and older requests with
// the same id are not tried. The reply echoes the raw id.
bool ServiceDouble::reply(qint64 id, const ScriptedReply &reply) {
    for (auto it = m_requests.crbegin(); it != m_requests.crend(); ++it) {
        if (it->id != id) continue;
        const auto connections = m_connections; // a drop reply edits the list
        for (const auto &connection : connections) {
            if (connection->number == it->connection && connection->socket &&
                connection->socket->state() == QLocalSocket::ConnectedState) {
                answer(connection->socket, it->rawId, reply);
                return true;
            }
        }
        return false;
    }
    return false;
}

bool ServiceDouble::pushEvent(const QString &event, const QJsonObject &params) {
    const QByteArray line = eventLine(event, params);
    bool written = false;
    const auto connections = m_connections; // a failing write may close one and edit the list
    for (const auto &connection : connections) {
        QLocalSocket *socket = connection->socket;
        if (!socket || socket->state() != QLocalSocket::ConnectedState) continue;
        socket->write(line);
        socket->flush();
        written = true;
    }
    return written;
}

bool ServiceDouble::writeRaw(const QByteArray &bytes) {
    QLocalSocket *socket = newestSocket();
    if (!socket) return false;
    socket->write(bytes);
    socket->flush();
    return true;
}

bool ServiceDouble::writeChunks(const QList<QByteArray> &chunks, std::chrono::milliseconds interval) {
    QLocalSocket *socket = newestSocket();
    if (!socket) return false;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        const QByteArray chunk = chunks.at(i);
        // Delays count from this call, not from the previous chunk: three chunks at 10 ms are due
        // at 0, 10 and 20 ms. The socket is the timer's context, so deleting it cancels what is
        // still due; the state check covers the time between disconnecting and deletion.
        QTimer::singleShot(interval * i, socket, [socket, chunk] {
            if (socket->state() != QLocalSocket::ConnectedState) return;
            socket->write(chunk);
            socket->flush();
        });
    }
    return true;
}

// A result reply without a value yields a message with neither key, such as
// {"id":7,"jsonrpc":"2.0"}. Compact output contains no raw line breaks, since JSON escapes them
// inside strings, so the appended newline is the only one and ends the message.
QByteArray ServiceDouble::replyLine(const QJsonValue &id, const ScriptedReply &reply) {
    QJsonObject message{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}};
    message.insert(QStringLiteral("id"), id);
    switch (reply.kind) {
    case ScriptedReply::Kind::result:
        if (reply.result) message.insert(QStringLiteral("result"), *reply.result);
        break;
    case ScriptedReply::Kind::error:
        message.insert(QStringLiteral("error"), reply.error);
        break;
    case ScriptedReply::Kind::silence:
    case ScriptedReply::Kind::drop:
        return {};
    }
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray ServiceDouble::eventLine(const QString &event, const QJsonObject &params) {
    QJsonObject body = params;
    // Inserted last, so the event name replaces an "event" member the caller may have put in
    // params.
    body.insert(QStringLiteral("event"), event);
    const QJsonObject message{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                              {QStringLiteral("method"), QStringLiteral("event")},
                              {QStringLiteral("params"), body}};
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

QList<ReceivedRequest> ServiceDouble::requests(const QString &method) const {
    QList<ReceivedRequest> matching;
    for (const auto &request : m_requests) {
        if (request.method == method) matching.append(request);
    }
    return matching;
}

int ServiceDouble::requestCount(const QString &method) const {
    return int(std::count_if(m_requests.cbegin(), m_requests.cend(),
                             [&method](const ReceivedRequest &request) { return request.method == method; }));
}

// Counting in waitForRequest() and requestCount() starts over after this, and reply() no longer
// finds the earlier requests. The number of accepted connections and the scripted replies stay as
// they are.
void ServiceDouble::clearRecord() {
    m_requests.clear();
    m_invalidLines.clear();
}

std::optional<ReceivedRequest> ServiceDouble::waitForRequest(const QString &method, int number,
                                                             std::chrono::milliseconds timeout) {
    const auto found = [&]() -> std::optional<ReceivedRequest> {
        // Counts only requests of this method: with hello, ping, hello on record, number 2 for
        // hello picks the third entry.
        int seen = 0;
        for (const auto &request : std::as_const(m_requests)) {
            if (request.method == method && ++seen == number) return request;
        }
        return std::nullopt;
    };
    // A request already on record sends no further signal, so it must be looked for before the
    // loop starts.
    if (auto request = found()) return request;
    QEventLoop loop;
    // The loop is the context object, so the connection ends with it and the lambda's references
    // to locals cannot outlive this call.
    connect(this, &ServiceDouble::requestReceived, &loop, [&](const QString &arrived) {
        if (arrived == method && requestCount(method) >= number) loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
    // Looks again instead of noting why the loop ended; after a time-out this gives nullopt unless
    // the request is there after all.
    return found();
}

bool ServiceDouble::waitForConnection(int number, std::chrono::milliseconds timeout) {
    // m_accepted never goes down, so connections that have closed since still count.
    if (m_accepted >= number) return true;
    QEventLoop loop;
    connect(this, &ServiceDouble::clientConnected, &loop, [&] {
        if (m_accepted >= number) loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
    return m_accepted >= number;
}

int ServiceDouble::openConnections() const {
    return int(std::count_if(m_connections.cbegin(), m_connections.cend(), [](const auto &connection) {
        return connection->socket && connection->socket->state() == QLocalSocket::ConnectedState;
    }));
}

void ServiceDouble::acceptConnections() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Pending sockets belong to the server; taking over the parent keeps an accepted socket
        // from being deleted along with it.
        socket->setParent(this);
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connection->number = ++m_accepted;
        m_connections.append(connection);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // The number is captured by value because the entry is removed before the signal goes out.
        // The socket is still emitting its own signal here, so it is deleted later, from the event
        // loop.
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, number = connection->number] {
            m_connections.removeIf([socket](const auto &c) { return c->socket == socket || !c->socket; });
            socket->deleteLater();
            Q_EMIT clientDisconnected(number);
        });
        Q_EMIT clientConnected(connection->number);
        // Bytes may have come with the connection itself.
        if (socket->bytesAvailable() > 0) readFrom(socket);
    }
}

// Cuts the stream into lines no matter how the bytes arrive: after "a\nb" the line "a" is handled
// and "b" waits in the buffer for its newline. The shared pointer keeps the Connection alive when
// handling a line removes it from the list.
void ServiceDouble::readFrom(QLocalSocket *socket) {
    std::shared_ptr<Connection> connection;
    for (const auto &candidate : std::as_const(m_connections)) {
        if (candidate->socket == socket) connection = candidate;
    }
    if (!connection) return;
    connection->buffer += socket->readAll();
    qsizetype end;
    while ((end = connection->buffer.indexOf('\n')) >= 0) {
        const QByteArray line = connection->buffer.left(end);
        // Taken out before handling, so a slot that runs the event loop and gets back into this
        // method does not meet the same line again.
        connection->buffer.remove(0, end + 1);
        handleLine(*connection, line);
        if (!connection->socket || connection->socket->state() != QLocalSocket::ConnectedState)
            return; // a drop reply closed it; what follows was never meant to be read
    }
}

void ServiceDouble::handleLine(Connection &connection, const QByteArray &line) {
    if (line.trimmed().isEmpty()) return;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    const QJsonObject message = document.object();
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        !message.value(QStringLiteral("method")).isString()) {
        m_invalidLines.append(line);
        return;
    }
    ReceivedRequest request;
    request.method = message.value(QStringLiteral("method")).toString();
    request.params = message.value(QStringLiteral("params")).toObject();
    request.rawId = message.value(QStringLiteral("id"));
    if (request.rawId.isDouble()) {
        const double id = request.rawId.toDouble();
        // Only whole numbers become the integer id: 7 gives 7, while 7.5 or a text leaves -1. The
        // raw value is kept in each case for the echo.
        if (id == double(qint64(id))) request.id = qint64(id);
    }
    request.message = message;
    request.connection = connection.number;
    // Recorded before the reply is chosen, so a responder that looks at the record already finds
    // this request there.
    m_requests.append(request);

    // Only an absent id marks a notification; an explicit null is a value and gets an answer. The
    // signal follows the answer, so its listeners run after an undelayed reply was written.
    if (!request.rawId.isUndefined()) answer(connection.socket, request.rawId, replyFor(request));
    Q_EMIT requestReceived(request.method, request.id);
}

// With A set and B then C queued for one method, successive requests get B, C, A, A. A responder
// returning nullopt falls through to these rules.
ScriptedReply ServiceDouble::replyFor(const ReceivedRequest &request) {
    if (m_responder) {
        if (auto reply = m_responder(request)) return *reply;
    }
    auto queued = m_queued.find(request.method);
    // takeFirst() leaves an empty list behind once the queue is used up, hence the test for
    // emptiness besides the lookup.
    if (queued != m_queued.end() && !queued->isEmpty()) return queued->takeFirst();
    const auto set = m_set.constFind(request.method);
    if (set != m_set.cend()) return *set;
    if (request.method == QLatin1String("hello")) return ScriptedReply::withResult(helloResult());
    return ScriptedReply::withResult(QJsonObject{});
}

void ServiceDouble::answer(const QPointer<QLocalSocket> &socket, const QJsonValue &id,
                           const ScriptedReply &reply) {
    if (reply.kind == ScriptedReply::Kind::silence) return;
    // Everything is captured by value because a delayed run happens after the caller's arguments
    // are gone. The QPointer turns null when the socket is deleted, and a closed connection makes
    // the delivery do nothing.
    const auto deliver = [socket, id, reply] {
        if (!socket || socket->state() != QLocalSocket::ConnectedState) return;
        if (reply.kind == ScriptedReply::Kind::drop) {
            // Pushes out lines written earlier before abort() discards whatever is still buffered.
            socket->flush();
            socket->abort();
            return;
        }
        socket->write(replyLine(id, reply));
        socket->flush();
    };
    if (reply.delay.count() > 0 && socket)
        QTimer::singleShot(reply.delay, socket.data(), deliver);
    else
        deliver();
}

// Entries are appended in the order of acceptance, so the walk goes backwards and skips sockets
// that are closing. Returns null when no client is connected.
QLocalSocket *ServiceDouble::newestSocket() const {
    for (auto it = m_connections.crbegin(); it != m_connections.crend(); ++it) {
        QLocalSocket *socket = (*it)->socket;
        if (socket && socket->state() == QLocalSocket::ConnectedState) return socket;
    }
    return nullptr;
}
