/*
 * Checks the geometry of SlimScrollBar's thumb as pure arithmetic, then the bar inside a pane's
 * scroll area, and last on its own under the mouse. The same proportions underlie all three: the
 * thumb is to the track as the page is to the whole content, and its place follows the offset.
 * Changes to the content reach the bar through the layout, so its visibility is waited for, while
 * value changes from the mouse are read at once.
 */
#include "shell/slim_scroll_bar.h"
#include "shell/status_cards.h"

#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

using Thumb = SlimScrollBar::Thumb;
// Needed for the optional column below; an empty optional is the expected result when there is
// nothing to scroll.
Q_DECLARE_METATYPE(std::optional<SlimScrollBar::Thumb>)

class tst_SlimScrollBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void thumb_data();
    void thumb();
    void paneBodyShowsItOnlyWhenTheContentOverflows();
    void dragsAndPages();
};

void tst_SlimScrollBar::thumb_data() {
    QTest::addColumn<qreal>("track");
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("offset");
    QTest::addColumn<std::optional<Thumb>>("expected");
    // Thumb length is track * page / (range + page), so 400 * 400 / 800 = 200, and its start is
    // offset / range of the space left, 0 to 200. With range 40000 the length would be about 4 and
    // is raised to 24, so half way down it starts at (400 - 24) / 2 = 188. An offset of 900 counts
    // as 400, the end of the range.
    QTest::newRow("nothing scrolls") << 400.0 << 0 << 400 << 0 << std::optional<Thumb>();
    QTest::newRow("half the content shown, at the top")
        << 400.0 << 400 << 400 << 0 << std::optional(Thumb{0, 200});
    QTest::newRow("at the end") << 400.0 << 400 << 400 << 400 << std::optional(Thumb{200, 200});
    QTest::newRow("long content keeps a thumb one can take")
        << 400.0 << 40000 << 400 << 20000 << std::optional(Thumb{188, 24});
    QTest::newRow("an offset past the end stays at the end")
        << 400.0 << 400 << 400 << 900 << std::optional(Thumb{200, 200});
}

void tst_SlimScrollBar::thumb() {
    QFETCH(qreal, track);
    QFETCH(int, range);
    QFETCH(int, page);
    QFETCH(int, offset);
    QFETCH(std::optional<Thumb>, expected);
    QCOMPARE(SlimScrollBar::thumbFor(track, range, page, offset), expected);
}

// The pane body's bar lies over the content's trailing edge, so the content keeps its full width,
// and shows exactly while the content is taller than the view.
void tst_SlimScrollBar::paneBodyShowsItOnlyWhenTheContentOverflows() {
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    content->setMinimumHeight(200);
    auto *body = static_cast<QScrollArea *>(paneScrollBody(content));
    layout->addWidget(body);
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *bar = qobject_cast<SlimScrollBar *>(body->verticalScrollBar());
    QVERIFY(bar);
    QTRY_VERIFY(!bar->isVisible());
    QCOMPARE(content->width(), 400);

    // Now 900 is taller than the window's 300, so the bar appears. The content's width must stay
    // 400: a bar that took its own column would narrow it.
    content->setMinimumHeight(900);
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(content->width(), 400);
    QVERIFY(!bar->thumbRect().isEmpty());
    // The bar's last pixel column is the window's last, 399 of 0 to 399.
    QCOMPARE(bar->mapTo(&window, QPoint(bar->width() - 1, 0)).x(), 399);

    content->setMinimumHeight(200);
    QTRY_VERIFY(!bar->isVisible());
}

void tst_SlimScrollBar::dragsAndPages() {
    SlimScrollBar bar;
    bar.setRange(0, 600);
    bar.setPageStep(300);
    bar.resize(SlimScrollBar::kWidth, 304);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    const QRectF thumb = bar.thumbRect();
    // 300 of 900 units are visible, so the thumb is a third of the track. A height of 100 means a
    // track of 300, 4 less than the bar's 304.
    QCOMPARE(thumb.height(), 100.0);

    // A press below the thumb pages down; a drag takes the thumb to the end.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(5, 250));
    QCOMPARE(bar.value(), 300);
    bar.setValue(0);
    const QPoint grab = bar.thumbRect().center().toPoint();
    QTest::mousePress(&bar, Qt::LeftButton, {}, grab);
    QTest::mouseMove(&bar, grab + QPoint(0, 300));
    // The thumb has 200 left to travel for a range of 600. Moving 300 overshoots, and the value
    // stops at the maximum.
    QCOMPARE(bar.value(), 600);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, grab + QPoint(0, 300));
    QVERIFY(!bar.isSliderDown());
}

// The moc output is included below because the test class has no header of its own.
QTEST_MAIN(tst_SlimScrollBar)
#include "tst_slim_scroll_bar.moc"
