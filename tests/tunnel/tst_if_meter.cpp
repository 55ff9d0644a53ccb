#include "tunnel/if_meter.h"

#include "doubles/test_home.h"

using Bytes = IfMeter::Bytes;
using Sample = std::optional<Bytes>;
using Totals = std::optional<Bytes>;

Q_DECLARE_METATYPE(Sample)

namespace {

struct Step {
    Sample sample;
    QString source;
    Totals totals;
    std::optional<bool> measured;
};

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class tst_IfMeter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void update_data();
    void update();
};

void tst_IfMeter::update_data() {
    QTest::addColumn<QList<Step>>("steps");
    const QString tun = QStringLiteral("tun7");
    const std::optional<bool> none;
    QTest::newRow("first usable sample is the base: zero totals, measured") << QList<Step>{
        {Bytes{5000, 700}, tun, Bytes{0, 0}, true}, {Bytes{5400, 900}, tun, Bytes{400, 200}, true}};
    QTest::newRow("64-bit counters past 4 GiB continue without a drop")
        << QList<Step>{{Bytes{4'294'967'000, 0}, tun, Bytes{0, 0}, true},
                       {Bytes{4'294'967'396, 10}, tun, Bytes{396, 10}, true}};
    QTest::newRow("a re-created interface restarts from zero on top, no phantom wrap")
        << QList<Step>{{Bytes{5000, 5000}, tun, Bytes{0, 0}, true},
                       {Bytes{6000, 5500}, tun, Bytes{1000, 500}, true},
                       {Bytes{100, 9000}, tun, Bytes{1100, 9500}, true},
                       {Bytes{300, 9100}, tun, Bytes{1300, 9600}, true}};
    QTest::newRow("zero while a base is set keeps the totals")
        << QList<Step>{{Bytes{50, 50}, tun, Bytes{0, 0}, true},
                       {Bytes{80, 60}, tun, Bytes{30, 10}, true},
                       {Bytes{0, 0}, tun, Bytes{30, 10}, true},
                       {Bytes{5, 5}, tun, Bytes{35, 15}, true}};
    QTest::newRow("zero before any base is a miss") << QList<Step>{{Bytes{0, 0}, tun, std::nullopt, none}};
    QTest::newRow("three misses judge it unusable, the fourth changes nothing, a sample revives it")
        << QList<Step>{{std::nullopt, tun, std::nullopt, none},
                       {std::nullopt, tun, std::nullopt, none},
                       {std::nullopt, tun, std::nullopt, false},
                       {std::nullopt, tun, std::nullopt, false},
                       {Bytes{10, 10}, tun, Bytes{0, 0}, true}};
    QTest::newRow("another interface starts a new stretch on top of the totals")
        << QList<Step>{{Bytes{100, 100}, tun, Bytes{0, 0}, true},
                       {Bytes{150, 120}, tun, Bytes{50, 20}, true},
                       {Bytes{9000, 9000}, QStringLiteral("tun8"), Bytes{50, 20}, true},
                       {Bytes{9010, 9001}, QStringLiteral("tun8"), Bytes{60, 21}, true}};
}

void tst_IfMeter::update() {
    QFETCH(QList<Step>, steps);
    IfMeter meter;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step &step = steps.at(i);
        const Totals totals = meter.update(step.sample, step.source);
        QVERIFY2(totals == step.totals, qPrintable(QStringLiteral("totals of step %1").arg(i)));
        QVERIFY2(meter.measured == step.measured, qPrintable(QStringLiteral("judgement of step %1").arg(i)));
    }
}

ZK4_TEST_GUILESS_MAIN(tst_IfMeter)
#include "tst_if_meter.moc"
