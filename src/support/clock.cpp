#include "support/clock.h"

#include <QElapsedTimer>

#include <atomic>

namespace {

SystemClock g_systemClock;
std::atomic<Clock *> g_clock{&g_systemClock};

} // namespace

Clock &Clock::current() {
    return *g_clock.load(std::memory_order_acquire);
}

void Clock::install(Clock *clock) {
    g_clock.store(clock ? clock : &g_systemClock, std::memory_order_release);
}

MonotonicTime SystemClock::monotonic() const {
    // The distance from the monotonic clock's own reference point (boot on Linux): it never steps.
    QElapsedTimer timer;
    timer.start();
    return {timer.msecsSinceReference()};
}
