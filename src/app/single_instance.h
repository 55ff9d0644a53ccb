#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;

// One running program per user. The first launch takes a lock file in the user's runtime folder and
// listens on a socket beside it; a later launch finds the lock taken, hands its request line to the
// running program over the socket and ends. Both files live in the runtime folder, which only the user
// can enter, and the socket itself is made for the user alone. Main thread.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,    // this process is the running program; requests() come here
        handedOver, // another process runs and took the request; this one should end
        unreachable // another process holds the lock but did not take the request in time
    };
    static constexpr std::chrono::milliseconds kHandOverTimeout{3000};
    // The longest request line accepted (a 64 KiB link and its prefix); a connection that sends more is
    // dropped with a log line.
    static constexpr qsizetype kMaxRequest = 64 * 1024 + 64;
    // A later launch connects, writes one line and leaves: more connections at once than this, or one
    // that sends nothing for kIdleLimit, is not a launch and is closed.
    static constexpr int kMaxConnections = 8;
    static constexpr std::chrono::milliseconds kIdleLimit{3000};

    // `folder`: where the lock and the socket go; empty: nowhere (every claim is primary, no requests).
    explicit SingleInstance(QString folder = defaultFolder(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running program, or hands `request` (one line, no line break) to the one that runs.
    [[nodiscard]] Role claim(const QString &request);

    [[nodiscard]] QString socketPath() const;
    [[nodiscard]] bool isListening() const;
    // $XDG_RUNTIME_DIR when it is the user's and closed to others, else a folder of the user's own in the
    // cache (made 0700); empty only when neither can be had.
    [[nodiscard]] static QString defaultFolder();
    // kIdleLimit unless a test shortens it; set before claim().
    void setIdleLimit(std::chrono::milliseconds limit) { m_idleLimit = limit; }

Q_SIGNALS:
    // A later launch's request line, on the main thread.
    void requested(const QString &request);

private:
    [[nodiscard]] bool handOver(const QString &request) const;
    void listen();
    void accept();
    void readFrom(QLocalSocket *socket);
    static void drop(QLocalSocket *socket);

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    std::chrono::milliseconds m_idleLimit = kIdleLimit;
    int m_open = 0; // accepted connections not yet gone
};
