#include "support/second_tick.h"

#include "support/clock.h"

#include <QCoreApplication>
#include <QPointer>

SecondTick &SecondTick::shared() {
    static QPointer<SecondTick> tick;
    if (!tick) tick = new SecondTick(QCoreApplication::instance());
    return *tick;
}

SecondTick::SecondTick(QObject *parent)
    : QObject(parent) {
    m_timer.setSingleShot(true);
    // A coarse timer may be late by 5 % of its interval: the clock would stutter.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SecondTick::fire);
}

void SecondTick::hold(const QObject *holder) {
    if (!holder || m_holders.contains(holder)) return;
    m_holders.insert(holder);
    connect(holder, &QObject::destroyed, this, [this, holder] { release(holder); });
    if (!m_timer.isActive()) schedule();
}

void SecondTick::release(const QObject *holder) {
    if (!m_holders.remove(holder)) return;
    disconnect(holder, &QObject::destroyed, this, nullptr);
    if (m_holders.isEmpty()) m_timer.stop();
}

int SecondTick::delayToNextSecond(qint64 nowMs) {
    const qint64 intoSecond = ((nowMs % 1000) + 1000) % 1000;
    // Always the next second's: a tick that came a little early (within the slack) is still past its
    // own second, and must not be followed by a second tick a few milliseconds later.
    return int(1000 - intoSecond + kPastTheSecond.count());
}

int SecondTick::delayOnTheSecond(qint64 nowMs, std::chrono::milliseconds interval) {
    return delayToNextSecond(nowMs) + int(interval.count()) - 1000;
}

void SecondTick::fire() {
    Q_EMIT ticked();
    // A holder may have let go during the tick.
    if (!m_holders.isEmpty()) schedule();
}

void SecondTick::schedule() {
    m_timer.start(delayToNextSecond(Clock::current().nowMs()));
}
