/*
 * Tests a shared tick that comes shortly after each wall-clock second and runs only while some
 * object holds it. The first test checks the delay arithmetic on given times, the second drives
 * holding, releasing and firing by hand, and the last lets a real timer run against a fake clock.
 */
#include "doubles/test_home.h"
#include "support/clock.h"
#include "support/second_tick.h"

#include <QSignalSpy>

#include <memory>

class tst_SecondTick : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void delayLandsJustPastTheNextSecond_data();
    void delayLandsJustPastTheNextSecond();
    void runsWhileAnyoneHoldsIt();
    void tickFollowsTheWallClockSecond();
};

void tst_SecondTick::delayLandsJustPastTheNextSecond_data() {
    QTest::addColumn<qint64>("nowMs");
    QTest::addColumn<int>("delay");
    const int slack = int(SecondTick::kPastTheSecond.count());
    QTest::newRow("on a whole second") << qint64(1'000'000) << 1000 + slack;
    // Exactly on this second's tick, so the next is a full second away.
    QTest::newRow("a tick on time: the next second's") << qint64(1'000'000 + slack) << 1000;
    // The tick's instant is 1 ms ahead, but this second counts as served: 1 + 1000 gives 1001.
    QTest::newRow("a tick a little early: no second tick in its second")
        << qint64(1'000'000 + slack - 1) << 1001;
    QTest::newRow("just before a second") << qint64(999'999) << 1 + slack;
    QTest::newRow("mid-second") << qint64(1'000'400) << 600 + slack;
    // The next second is -1000, 250 ms ahead. A plain % keeps the minus sign and would give 1250.
    QTest::newRow("before 1970") << qint64(-1'250) << 250 + slack;
}

void tst_SecondTick::delayLandsJustPastTheNextSecond() {
    QFETCH(qint64, nowMs);
    QFETCH(int, delay);
    QCOMPARE(SecondTick::delayToNextSecond(nowMs), delay);
    // A 5 s poll lands on the same instant, four seconds later.
    QCOMPARE(SecondTick::delayOnTheSecond(nowMs, std::chrono::seconds(5)), delay + 4000);
}

void tst_SecondTick::runsWhileAnyoneHoldsIt() {
    SecondTick tick;
    QObject first;
    auto second = std::make_unique<QObject>();
    QVERIFY(!tick.isRunning());
    tick.hold(&first);
    // Holding twice counts once, so the single release below is enough.
    tick.hold(&first);
    tick.hold(second.get());
    QVERIFY(tick.isRunning());
    tick.release(&first);
    QVERIFY(tick.isRunning());
    QVERIFY(!tick.isHeldBy(&first));
    // A holder that goes away lets go by itself.
    second.reset();
    QVERIFY(!tick.isRunning());

    // Released during its own tick: no next one is set.
    tick.hold(&first);
    connect(&tick, &SecondTick::ticked, &first, [&] { tick.release(&first); });
    QSignalSpy ticks(&tick, &SecondTick::ticked);
    // Called directly, so the tick and the release inside it happen before the next line.
    tick.fire();
    QCOMPARE(ticks.count(), 1);
    QVERIFY(!tick.isRunning());
}

void tst_SecondTick::tickFollowsTheWallClockSecond() {
    FakeClock clock(QDateTime(QDate(2026, 3, 14), QTime(9, 0, 0, 990), Qt::UTC));
    Clock::install(&clock);
    SecondTick tick;
    QObject holder;
    QSignalSpy ticks(&tick, &SecondTick::ticked);
    tick.hold(&holder);
    // 10 ms before the second, plus the slack: a real timer that short is waited for.
    QVERIFY(ticks.wait(200));
    QCOMPARE(ticks.count(), 1);
    QVERIFY(tick.isRunning());
    // The clock is a local object, so it must not stay installed after this function.
    Clock::install(nullptr);
}

ZK4_TEST_GUILESS_MAIN(tst_SecondTick)
#include "tst_second_tick.moc"
