#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <utility>

// The one source of "now" for every time rule (watchdogs, expiry, "older than"). Tests replace it with a
// fake they move by hand, then call the timer's work method, so no test waits for real time to pass.
class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual QDateTime now() const = 0;
    [[nodiscard]] qint64 nowMs() const { return now().toMSecsSinceEpoch(); }

    // The process-wide clock; the system clock unless a test installed another.
    static Clock &current();
    static void install(Clock *clock); // nullptr restores the system clock
};

class SystemClock final : public Clock {
public:
    [[nodiscard]] QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

// A clock that stands still until the test moves it.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC))
        : m_now(std::move(start)) {}
    [[nodiscard]] QDateTime now() const override { return m_now; }
    void advanceMs(qint64 ms) { m_now = m_now.addMSecs(ms); }
    void set(const QDateTime &when) { m_now = when; }

private:
    QDateTime m_now;
};
