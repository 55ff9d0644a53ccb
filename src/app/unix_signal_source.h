#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

// A Unix signal delivered as a Qt signal on the thread that made the source. The handler only writes a
// byte to a pipe (the one thing a signal handler may safely do); a QSocketNotifier on the pipe's other
// end emits raised() from the event loop. One source per signal number at a time; destroying the source
// gives the signal back the action it had before.
class UnixSignalSource : public QObject {
    Q_OBJECT
public:
    explicit UnixSignalSource(int signalNumber, QObject *parent = nullptr);
    ~UnixSignalSource() override;
    UnixSignalSource(const UnixSignalSource &) = delete;
    UnixSignalSource &operator=(const UnixSignalSource &) = delete;

    // False when the pipe or the handler could not be set up; the signal then keeps its old action.
    [[nodiscard]] bool isActive() const { return m_notifier != nullptr; }
    [[nodiscard]] int signalNumber() const { return m_signal; }

Q_SIGNALS:
    void raised();

private:
    void drain();

    int m_signal;
    int m_pipe[2] = {-1, -1};
    struct sigaction m_previous {};
    QSocketNotifier *m_notifier = nullptr;
};
