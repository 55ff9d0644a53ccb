#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QThread;
class RpcConnection;

// The failure of a request: the reply's JSON-RPC error, or one the client made itself (code -1).
struct RpcError {
    int code = -1;
    QString message;
    std::optional<QString> zk4Code;
    std::optional<qint64> attemptsLeft;
};

using RpcOutcome = std::variant<QJsonValue, RpcError>;
using RpcCompletion = std::function<void(const RpcOutcome &)>;
// Keeps one event counted as in flight while any copy of it lives (see RpcClient::holdEvent).
using RpcEventHold = std::shared_ptr<const void>;

[[nodiscard]] inline const RpcError *rpcError(const RpcOutcome &outcome) {
    return std::get_if<RpcError>(&outcome);
}

// The one link to the background service: newline-framed JSON-RPC over its Unix socket. The connection,
// framing and reconnection run on the serial thread "com.zk4.veyra.rpc". Completions, onEvent and
// onConnectionChange run on that thread too; hop to the main thread before touching a model.
class RpcClient : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kDefaultSocketPath = "/var/run/zk4-vpn/rpc.sock";
    // A hello still unanswered this long after it was sent counts as a lost connection.
    static constexpr std::chrono::milliseconds kHelloTimeout{10'000};
    // While this many events are held (handed to another thread and not yet handled there), nothing more
    // is read from the socket: a flooding service is held back by the socket instead of growing our
    // memory, and nothing is dropped. Reading resumes once half of them are done.
    static constexpr int kMaxEventsInFlight = 1000;

    explicit RpcClient(QString socketPath = QString::fromLatin1(kDefaultSocketPath),
                       QObject *parent = nullptr);
    ~RpcClient() override;

    // Set before start(); called on the RPC thread.
    std::function<void(const QString &event, const QJsonObject &params)> onEvent;
    std::function<void(bool up)> onConnectionChange;
    // When set, consulted on the caller's thread before anything is sent; an outcome it returns
    // replaces the request and is delivered on the RPC thread.
    std::function<std::optional<RpcOutcome>(const QString &method, const QJsonObject &params)> answer;

    // Set before start(); tests shorten it.
    void setHelloTimeout(std::chrono::milliseconds timeout);

    void start();
    // Final: closes the connection and never opens another. Pending completions are not failed.
    void stop();
    // Any thread; returns at once. A request made while no connection is ready fails at once with
    // "service not reachable"; nothing is queued for later.
    void call(const QString &method, const QJsonObject &params = {}, RpcCompletion completion = {});

    // Called inside onEvent by an owner that finishes the event on another thread: the event counts as
    // in flight until the last copy of the hold is gone. An event nobody holds is done when onEvent
    // returns.
    [[nodiscard]] RpcEventHold holdEvent();
    [[nodiscard]] int eventsInFlight() const;

    // The result of the last successful hello; empty while not announced.
    [[nodiscard]] QJsonObject hello() const;
    [[nodiscard]] QString socketPath() const { return m_socketPath; }

private:
    const QString m_socketPath;
    QThread *m_thread = nullptr;
    RpcConnection *m_connection = nullptr; // lives on m_thread
};
