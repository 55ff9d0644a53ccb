#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QTemporaryDir;

// What the double does with one request.
struct ScriptedReply {
    enum class Kind {
        result, // {"jsonrpc":"2.0","id":…,"result":…}; without a value the "result" key is left out
        error, // {"jsonrpc":"2.0","id":…,"error":…}; the "error" value is written as given, any JSON value
        silence, // no answer at all: the request stays outstanding on the client's side
        drop,    // the connection that sent the request is closed instead of answered
    };

    Kind kind = Kind::result;
    std::optional<QJsonValue> result = QJsonValue(QJsonObject{});
    QJsonValue error;
    // The answer is written this long after the request arrived (on the double's thread, by a timer).
    std::chrono::milliseconds delay{0};

    [[nodiscard]] static ScriptedReply withResult(const QJsonValue &value);
    // A reply with neither "result" nor "error".
    [[nodiscard]] static ScriptedReply withoutResult();
    // The usual error object: {"code":code,"message":message,"data":{"code":…,"attempts_left":…}}, "data"
    // present only when one of its members is given.
    [[nodiscard]] static ScriptedReply withError(int code, const QString &message,
                                                 const std::optional<QString> &serviceCode = std::nullopt,
                                                 const std::optional<qint64> &attemptsLeft = std::nullopt);
    // Any "error" value, for odd shapes (no code, a text instead of an object …).
    [[nodiscard]] static ScriptedReply withErrorValue(const QJsonValue &error);
    [[nodiscard]] static ScriptedReply noAnswer();
    [[nodiscard]] static ScriptedReply dropConnection();
    // A copy of this reply answered after the given time.
    [[nodiscard]] ScriptedReply delayed(std::chrono::milliseconds after) const;
};

// One line the double received that was a request (a JSON object with a text "method").
struct ReceivedRequest {
    QString method;
    QJsonObject params;  // the "params" object; empty when absent or not an object
    qint64 id = -1;      // the "id" when it is an integer, else -1
    QJsonValue rawId;    // the "id" as sent (undefined when absent); replies echo it
    QJsonObject message; // the whole request object
    int connection = 0;  // which accepted connection sent it, counted from 1
};

// A scripted JSON-RPC peer on a real Unix socket, speaking the service's wire format: one compact JSON
// text per line, ended by "\n", in both directions.
//
// Thread: the double and its sockets live on the thread that created it and act only while that thread
// runs its event loop (QTRY_*, QSignalSpy::wait, waitForRequest below). The client under test runs on
// its own thread, so a test's main thread drives the double while it waits.
//
// How a request is answered, first match wins:
//   1. the responder hook, when set and it returns a reply;
//   2. the oldest reply queued for the method by queueReply (each is used once, in order);
//   3. the reply set for the method by setReply (it answers every request of the method, it sticks);
//   4. the built-in default: "hello" gets {"service_version":"double"}, every other method an empty
//      object as result.
// A request without an "id" (a notification) is recorded but never answered. A line that is not JSON,
// not an object or has no text "method" is kept in invalidLines() and otherwise ignored; CR before LF and
// empty lines are tolerated.
//
// Connections are accepted one after another and all stay served; writes that target "the client" go to
// the newest open connection.
class ServiceDouble : public QObject {
    Q_OBJECT
public:
    using Responder = std::function<std::optional<ScriptedReply>(const ReceivedRequest &request)>;

    // Listens on "rpc.sock" inside a fresh temporary folder, removed with the double.
    explicit ServiceDouble(QObject *parent = nullptr);
    // Listens on the given path. A stale socket file there (nobody answers on it) is removed first; a
    // live socket or any other kind of file is left alone and listening fails (isListening() false,
    // errorString() says why).
    explicit ServiceDouble(const QString &socketPath, QObject *parent = nullptr);
    ~ServiceDouble() override;

    [[nodiscard]] QString socketPath() const { return m_socketPath; }
    [[nodiscard]] bool isListening() const;
    [[nodiscard]] QString errorString() const { return m_error; }

    // Starts listening again at the same path (after stopListening). True when listening.
    bool listen();
    // Stops accepting and removes the socket file, so a client finds no socket at all. Open connections
    // stay open; combine with dropConnections() for a service that went away.
    void stopListening();
    // Closes every open connection (the client sees the peer close).
    void dropConnections();

    // Scripting, per method; see the order of the rules above.
    void setReply(const QString &method, const ScriptedReply &reply);
    void queueReply(const QString &method, const ScriptedReply &reply);
    // Forgets the queued and the set replies of one method, or of all methods.
    void clearReplies(const QString &method);
    void clearAllReplies();
    void setResponder(Responder responder) { m_responder = std::move(responder); }

    // Answers a recorded request by hand (typically one scripted noAnswer), on the connection that sent
    // it. False when no request with that id was recorded or its connection is gone. The reply's delay
    // is honoured; a silence reply writes nothing.
    bool reply(qint64 id, const ScriptedReply &reply);

    // Writes {"jsonrpc":"2.0","method":"event","params":{…params,"event":name}} to every open connection.
    // False when no client is connected.
    bool pushEvent(const QString &event, const QJsonObject &params = {});
    // Writes bytes exactly as given to the newest open connection, flushed at once. False without client.
    bool writeRaw(const QByteArray &bytes);
    // Writes each chunk as its own write, flushed, the next one `interval` later (0 = on the next turns
    // of the event loop). A gap of a few milliseconds makes the client receive them apart. False
    // without client; chunks still due when the connection closes are dropped.
    bool writeChunks(const QList<QByteArray> &chunks, std::chrono::milliseconds interval);

    // The exact lines the double writes, "\n" included, for building raw writes in tests; empty for a
    // silence or drop reply.
    [[nodiscard]] static QByteArray replyLine(const QJsonValue &id, const ScriptedReply &reply);
    [[nodiscard]] static QByteArray eventLine(const QString &event, const QJsonObject &params = {});

    // Record of everything received, oldest first, kept until clearRecord().
    [[nodiscard]] const QList<ReceivedRequest> &requests() const { return m_requests; }
    [[nodiscard]] QList<ReceivedRequest> requests(const QString &method) const;
    [[nodiscard]] int requestCount(const QString &method) const;
    [[nodiscard]] const QList<QByteArray> &invalidLines() const { return m_invalidLines; }
    void clearRecord();

    // Runs the event loop until the `number`-th request of the method (counted from 1 over the whole
    // record) has arrived or the time-out passed. Answered by then unless it was scripted otherwise.
    [[nodiscard]] std::optional<ReceivedRequest>
    waitForRequest(const QString &method, int number = 1,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // Runs the event loop until `number` connections were accepted in all (counted from 1).
    [[nodiscard]] bool waitForConnection(int number = 1,
                                         std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    [[nodiscard]] int connectionsAccepted() const { return m_accepted; }
    [[nodiscard]] int openConnections() const;

Q_SIGNALS:
    // After the request was recorded and its answer written (or scheduled, for a delayed one).
    void requestReceived(const QString &method, qint64 id);
    void clientConnected(int connection);
    void clientDisconnected(int connection);

private:
    struct Connection {
        QPointer<QLocalSocket> socket;
        QByteArray buffer;
        int number = 0;
    };

    void setUp();
    void acceptConnections();
    void readFrom(QLocalSocket *socket);
    void handleLine(Connection &connection, const QByteArray &line);
    [[nodiscard]] ScriptedReply replyFor(const ReceivedRequest &request);
    void answer(const QPointer<QLocalSocket> &socket, const QJsonValue &id, const ScriptedReply &reply);
    [[nodiscard]] QLocalSocket *newestSocket() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_socketPath;
    QString m_error;
    QLocalServer *m_server = nullptr;
    QList<std::shared_ptr<Connection>> m_connections;
    int m_accepted = 0;
    Responder m_responder;
    QHash<QString, QList<ScriptedReply>> m_queued;
    QHash<QString, ScriptedReply> m_set;
    QList<ReceivedRequest> m_requests;
    QList<QByteArray> m_invalidLines;
};
