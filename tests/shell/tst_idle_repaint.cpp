// What the panel repaints while nothing happens: a clock tick repaints the session clock's label alone and
// lays nothing out, news that changes nothing the panel shows (a steady status poll) repaints nothing,
// and a traffic poll repaints the rates and the chart.

#include "doubles/test_home.h"
#include "panel_rig.h"
#include "shell/connected_summary_card.h"
#include "shell/header_bar.h"
#include "shell/kit_label.h"
#include "shell/panel_view.h"
#include "shell/theme.h"
#include "shell/traffic_chart.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPointer>

namespace {

// Every area painted in the window from the moment it is made, in the window's coordinates, and the
// widgets laid out again (a relayout measures every wrapped text of the pane anew).
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget *window)
        : m_window(window) {
        qApp->installEventFilter(this);
    }
    ~PaintRecorder() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::Paint && widget && widget->window() == m_window) {
            const QRect area = static_cast<QPaintEvent *>(event)->rect();
            painted += QRect(widget->mapTo(m_window, area.topLeft()), area.size());
        }
        if (event->type() == QEvent::LayoutRequest && widget && widget->window() == m_window)
            laidOut.append(widget);
        return false;
    }

    QRegion painted;
    QList<QPointer<QWidget>> laidOut;

private:
    QWidget *m_window;
};

// The panel on screen in the dark theme, as a user leaves it open.
bool shownInTheDark(PanelView &view) {
    Theme::install(&view, Theme::Scheme::dark);
    view.show();
    return QTest::qWaitForWindowExposed(&view);
}

// Lets every posted update reach the screen.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QRect inWindow(const QWidget *widget) {
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

QJsonObject connectedSince(qint64 seq, const QDateTime &since, qint64 rx) {
    QJsonObject snap = snapshotWith(QStringLiteral("connected"), seq, oneNetwork());
    snap.insert(QStringLiteral("tunnel"), QJsonObject{{QStringLiteral("since"), since.toString(Qt::ISODate)},
                                                      {QStringLiteral("mode"), QStringLiteral("split")},
                                                      {QStringLiteral("rx_bytes"), rx},
                                                      {QStringLiteral("tx_bytes"), rx / 4}});
    return snap;
}

} // namespace

class tst_IdleRepaint : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void clockTickRepaintsOnlyTheClock();
    void steadyNewsRepaintsNothing();
    void trafficPollRepaintsTheRatesAndTheChart();
};

void tst_IdleRepaint::clockTickRepaintsOnlyTheClock() {
    PanelRig rig;
    QVERIFY(rig.up(connectedSince(1, rig.clock.now().addSecs(-65), 1000)));
    PanelView view(rig.model);
    QVERIFY(shownInTheDark(view));
    auto *summary = view.findChild<SummaryCard *>();
    QVERIFY(summary);
    settle();

    PaintRecorder recorder(&view);
    summary->tick(); // the same second: nothing to draw
    settle();
    QVERIFY2(recorder.painted.isEmpty(), "a tick within the same second repainted something");

    rig.clock.advanceMs(1000);
    summary->tick();
    settle();
    QCOMPARE(summary->clockLabel()->text(), QStringLiteral("00:01:06"));
    QVERIFY(!recorder.painted.isEmpty());
    QCOMPARE(recorder.painted.subtracted(inWindow(summary->clockLabel())), QRegion());
    QCOMPARE(recorder.laidOut.size(), 0);

    // A clock that gains a digit needs a wider label: the row around it is laid out again.
    rig.clock.advanceMs(100LL * 3600 * 1000);
    const int before = summary->clockLabel()->width();
    summary->tick();
    settle();
    QCOMPARE(summary->clockLabel()->text(), QStringLiteral("100:01:06"));
    QVERIFY(summary->clockLabel()->width() > before);
    QCOMPARE(summary->clockLabel()->width(), summary->clockLabel()->sizeHint().width());
}

void tst_IdleRepaint::steadyNewsRepaintsNothing() {
    PanelRig rig;
    const QDateTime since = rig.clock.now().addSecs(-65);
    QVERIFY(rig.up(connectedSince(1, since, 1000)));
    PanelView view(rig.model);
    QVERIFY(shownInTheDark(view));
    settle();

    PaintRecorder recorder(&view);
    // The status poll's answer: newer, and only the counters moved (they are not shown on the pane).
    QVERIFY(rig.pushState(connectedSince(2, since, 5000)));
    settle();
    QCOMPARE(recorder.painted.intersected(inWindow(view.headerBar())), QRegion());
    QCOMPARE(recorder.painted, QRegion());
}

// Five minutes of samples 5 s apart up to `endMs`, at a steady `down` bytes a second received and a
// fifth of it sent.
QList<TrafficSample> steadyTraffic(double endMs, qint64 down) {
    QList<TrafficSample> samples;
    for (int i = 0; i <= 60; ++i) {
        const qint64 seconds = qint64(endMs / 1000) - (60 - i) * 5;
        samples.append({seconds * 1000.0, seconds * down / 5, seconds * down});
    }
    return samples;
}

void tst_IdleRepaint::trafficPollRepaintsTheRatesAndTheChart() {
    PanelRig rig;
    QVERIFY(rig.up(connectedSince(1, rig.clock.now().addSecs(-65), 1000)));
    PanelView view(rig.model);
    QVERIFY(shownInTheDark(view));
    auto *summary = view.findChild<SummaryCard *>();
    QVERIFY(summary);
    const double now = double(rig.clock.now().toMSecsSinceEpoch());
    rig.model.applyTraffic(steadyTraffic(now, 5000));
    settle();
    const QString rate = summary->downLabel()->text();

    // The next poll: the window slides on by one sample, at rates of other digits but as many.
    PaintRecorder recorder(&view);
    rig.model.applyTraffic(steadyTraffic(now + 5000, 6000));
    settle();
    QVERIFY(summary->downLabel()->text() != rate);
    QCOMPARE(summary->downLabel()->text().size(), rate.size());
    QVERIFY(recorder.painted.intersects(inWindow(summary->chart())));
    // The backing store paints the two areas as the one rectangle around them.
    const QRect ratesAndChart =
        inWindow(summary->downLabel()->parentWidget()).united(inWindow(summary->chart()));
    QCOMPARE(recorder.painted.subtracted(ratesAndChart), QRegion());
    QCOMPARE(recorder.laidOut.size(), 0);
}

ZK4_TEST_MAIN_WITH(QApplication, tst_IdleRepaint)
#include "tst_idle_repaint.moc"
