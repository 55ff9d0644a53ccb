// What the panel repaints while nothing happens: a clock tick repaints the session clock's label alone, and
// news that changes nothing the panel shows (a steady status poll) repaints nothing.

#include "doubles/test_home.h"
#include "panel_rig.h"
#include "shell/connected_summary_card.h"
#include "shell/header_bar.h"
#include "shell/kit_label.h"
#include "shell/panel_view.h"
#include "shell/theme.h"

#include <QApplication>
#include <QPaintEvent>

namespace {

// Every area painted in the window from the moment it is made, in the window's coordinates.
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
        return false;
    }

    QRegion painted;

private:
    QWidget *m_window;
};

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
};

void tst_IdleRepaint::clockTickRepaintsOnlyTheClock() {
    PanelRig rig;
    QVERIFY(rig.up(connectedSince(1, rig.clock.now().addSecs(-65), 1000)));
    PanelView view(rig.model);
    Theme::install(&view, Theme::Scheme::dark);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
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
}

void tst_IdleRepaint::steadyNewsRepaintsNothing() {
    PanelRig rig;
    const QDateTime since = rig.clock.now().addSecs(-65);
    QVERIFY(rig.up(connectedSince(1, since, 1000)));
    PanelView view(rig.model);
    Theme::install(&view, Theme::Scheme::dark);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    settle();

    PaintRecorder recorder(&view);
    // The status poll's answer: newer, and only the counters moved (they are not shown on the pane).
    QVERIFY(rig.pushState(connectedSince(2, since, 5000)));
    settle();
    QCOMPARE(recorder.painted.intersected(inWindow(view.headerBar())), QRegion());
    QCOMPARE(recorder.painted, QRegion());
}

ZK4_TEST_MAIN_WITH(QApplication, tst_IdleRepaint)
#include "tst_idle_repaint.moc"
