#pragma once

#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>

// The one timer of the jobs that run once a second (the model's watchdog, the session clock on screen,
// the approval cards' countdowns): it fires just after each whole second of the wall clock, so those jobs
// wake the program together and a clock of whole seconds moves exactly when its second changes. It runs
// only while someone holds it; with no holder nothing ticks. Main thread only.
class SecondTick : public QObject {
    Q_OBJECT
public:
    // How far past the whole second the tick lands: a timer may fire a little early, and a clock read
    // just before its second changes would show the old second for one more tick.
    static constexpr std::chrono::milliseconds kPastTheSecond{5};

    // The program's one tick (made on first use, owned by the application object).
    [[nodiscard]] static SecondTick &shared();

    explicit SecondTick(QObject *parent = nullptr);

    // A holder keeps the tick running until it releases it or is destroyed; holding twice counts once.
    void hold(const QObject *holder);
    void release(const QObject *holder);
    [[nodiscard]] bool isRunning() const { return m_timer.isActive(); }
    [[nodiscard]] bool isHeldBy(const QObject *holder) const { return m_holders.contains(holder); }

    // Milliseconds from the wall-clock reading nowMs (since 1970) to kPastTheSecond after the next
    // whole second.
    [[nodiscard]] static int delayToNextSecond(qint64 nowMs);
    // For a job every `interval` (whole seconds) that should wake with the tick: the delay to the same
    // point past a whole second, between interval − 1 s and interval from now.
    [[nodiscard]] static int delayOnTheSecond(qint64 nowMs, std::chrono::milliseconds interval);

    // The timer's work: ticked(), then the next tick is set from the clock.
    void fire();

Q_SIGNALS:
    void ticked();

private:
    void schedule();

    QSet<const QObject *> m_holders;
    QTimer m_timer;
};
