#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

// The longest the calling thread's event loop went without turning while the watch exists: a timer
// every 10 ms that notes the gaps between its shots.
class LoopWatch {
public:
    LoopWatch() {
        m_tick.setInterval(10);
        QObject::connect(&m_tick, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_since.restart()); });
        m_since.start();
        m_tick.start();
    }
    [[nodiscard]] qint64 longestMs() const { return std::max(m_longest, m_since.elapsed()); }

private:
    QTimer m_tick;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};
