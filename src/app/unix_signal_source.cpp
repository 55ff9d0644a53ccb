#include "app/unix_signal_source.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The write end of each signal's pipe plus one (0: no source), read by the handler. Signal numbers on
// Linux stay below 65.
constexpr int kMaxSignal = 65;
std::array<std::atomic<int>, kMaxSignal> g_writeEnds{};

void onSignal(int signalNumber) {
    const int savedErrno = errno;
    const int fd = signalNumber >= 0 && signalNumber < kMaxSignal ? g_writeEnds[signalNumber].load() - 1 : -1;
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds an unread wake-up; losing this byte loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

UnixSignalSource::UnixSignalSource(int signalNumber, QObject *parent)
    : QObject(parent)
    , m_signal(signalNumber) {
    if (m_signal <= 0 || m_signal >= kMaxSignal || g_writeEnds[m_signal].load() != 0) return;
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    g_writeEnds[m_signal].store(m_pipe[1] + 1);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(m_signal, &action, &m_previous) != 0) {
        g_writeEnds[m_signal].store(0);
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    QObject::connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignalSource::drain);
}

UnixSignalSource::~UnixSignalSource() {
    if (!m_notifier) return;
    ::sigaction(m_signal, &m_previous, nullptr);
    g_writeEnds[m_signal].store(0);
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void UnixSignalSource::drain() {
    // Several signals before the loop got here count as one wake-up, as a dispatch source coalesces them.
    char buffer[64];
    while (::read(m_pipe[0], buffer, sizeof buffer) > 0) {
    }
    Q_EMIT raised();
}
