/*
 * Feeds status snapshots through one StatusOrder per row and checks which it accepts and which run
 * and number it keeps, then checks the limit that stepLimit gives for a state name. A row is a
 * history: each verdict depends on what the earlier snapshots left in the same object, so
 * reordering a row changes its meaning.
 */
#include "doubles/test_home.h"
#include "service/status_order.h"

using namespace std::chrono_literals;

namespace {

// An Undefined argument leaves its key out, so a row can tell a missing field from an empty or
// zero one.
QJsonObject snapshot(const QJsonValue &run, const QJsonValue &seq) {
    QJsonObject out;
    if (!run.isUndefined()) out.insert(QStringLiteral("run_id"), run);
    if (!seq.isUndefined()) out.insert(QStringLiteral("seq"), seq);
    return out;
}

} // namespace

class tst_StatusOrder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void accept_data();
    void accept();
    void stepLimits_data();
    void stepLimits();
};

void tst_StatusOrder::accept_data() {
    // Each row feeds snapshots in order; "verdicts" says which were accepted, "stored" what is kept.
    QTest::addColumn<QList<QJsonObject>>("snapshots");
    QTest::addColumn<QList<bool>>("verdicts");
    QTest::addColumn<QString>("storedRun");
    QTest::addColumn<quint64>("storedSeq");

    QTest::newRow("repeated and older are stale, newer goes")
        << QList{snapshot("a", 5), snapshot("a", 5), snapshot("a", 4), snapshot("a", 6)}
        << QList{true, false, false, true} << "a" << quint64(6);
    // Numbers compare only within a run: "b" with 1 passes although 9 was stored, and the last 3
    // is stale against 10.
    QTest::newRow("another run always goes and becomes the reference")
        << QList{snapshot("a", 9), snapshot("b", 1), snapshot("a", 10), snapshot("a", 3)}
        << QList{true, true, true, false} << "a" << quint64(10);
    // After 5 is stored, an empty run, a seq of 0 and a string "7" count as missing, so a/5 stays.
    QTest::newRow("without a run or a seq: accepted, nothing stored")
        << QList{snapshot("a", 5), snapshot(QJsonValue::Undefined, 1),
                 snapshot("", 2),  snapshot("a", QJsonValue::Undefined),
                 snapshot("a", 0), snapshot("a", "7")}
        << QList{true, true, true, true, true, true} << "a" << quint64(5);
    // 9.3e18 is above the signed 64-bit maximum of about 9.22e18 and 9.2e18 is below it, so a
    // signed conversion would get their order wrong.
    QTest::newRow("seq beyond the signed range keeps its order")
        << QList{snapshot("a", 9.3e18), snapshot("a", 9.2e18), snapshot("a", 1.8e19)}
        << QList{true, false, true} << "a" << quint64(18'000'000'000'000'000'000ull);
    // 2.9 is kept as 2, which makes the whole 2 after it a repeat.
    QTest::newRow("negative or fractional seq")
        << QList{snapshot("a", -4), snapshot("a", 2.9), snapshot("a", 2)} << QList{true, true, false} << "a"
        << quint64(2);
}

void tst_StatusOrder::accept() {
    QFETCH(QList<QJsonObject>, snapshots);
    QFETCH(QList<bool>, verdicts);
    StatusOrder order;
    for (qsizetype i = 0; i < snapshots.size(); ++i)
        QVERIFY2(order.accept(snapshots[i]) == verdicts[i], qPrintable(QStringLiteral("snapshot %1").arg(i)));
    QTEST(order.run(), "storedRun");
    QTEST(order.seq(), "storedSeq");
}

void tst_StatusOrder::stepLimits_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("seconds");
    QTest::newRow("disconnecting") << "disconnecting" << 10;
    for (const char *slow : {"connecting", "reconnecting", "posture_checking", "authenticating"})
        QTest::newRow(slow) << slow << 20;
    for (const char *none : {"connected", "disconnected", "blocked", "trusted_network", ""})
        QTest::newRow(none) << none << 0;
}

void tst_StatusOrder::stepLimits() {
    QFETCH(QString, state);
    // count() drops the unit, so the expected 10 and 20 hold only for a limit counted in seconds.
    QTEST(int(stepLimit(state).count()), "seconds");
}

ZK4_TEST_GUILESS_MAIN(tst_StatusOrder)
#include "tst_status_order.moc"
