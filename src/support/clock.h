#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <utility>

// A reading of the monotonic clock, in milliseconds from an arbitrary origin. Only the distance between
// two readings means anything; it keeps running when the wall clock is set back or forward (by the
// user, the time service or a resume), so every "after N seconds" rule measures with it.
struct MonotonicTime {
    qint64 ms = 0;

    [[nodiscard]] qint64 msecsTo(MonotonicTime later) const { return later.ms - ms; }
    [[nodiscard]] MonotonicTime addMSecs(qint64 delta) const { return {ms + delta}; }
    auto operator<=>(const MonotonicTime &) const = default;
};

// The one source of "now" for every time rule (watchdogs, expiry, "older than"). Tests replace it with a
// fake they move by hand, then call the timer's work method, so no test waits for real time to pass.
// now() is the wall clock, for dates that are shown, stored or compared with the service's dates;
// monotonic() is for measuring how long something took or has waited.
class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual QDateTime now() const = 0;
    [[nodiscard]] virtual MonotonicTime monotonic() const = 0;
    [[nodiscard]] qint64 nowMs() const { return now().toMSecsSinceEpoch(); }

    // The process-wide clock; the system clock unless a test installed another.
    static Clock &current();
    static void install(Clock *clock); // nullptr restores the system clock
};

class SystemClock final : public Clock {
public:
    [[nodiscard]] QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    [[nodiscard]] MonotonicTime monotonic() const override;
};

// A clock that stands still until the test moves it. Time passing moves both readings; a step of the
// wall clock (setting the date) moves only the wall reading.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC))
        : m_now(std::move(start)) {}
    [[nodiscard]] QDateTime now() const override { return m_now; }
    [[nodiscard]] MonotonicTime monotonic() const override { return m_monotonic; }
    void advanceMs(qint64 ms) {
        m_now = m_now.addMSecs(ms);
        m_monotonic = m_monotonic.addMSecs(ms);
    }
    // The wall clock is set: forward for a positive step, back for a negative one; no time passes.
    void stepWallMs(qint64 ms) { m_now = m_now.addMSecs(ms); }
    void set(const QDateTime &when) { m_now = when; }

private:
    QDateTime m_now;
    MonotonicTime m_monotonic{1'000'000}; // far from 0, so a reading of 0 is never "now"
};
