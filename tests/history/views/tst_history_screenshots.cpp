// Pictures of the history screens from the week's review fixture in both palettes, drawn as the
// screenshot mode draws them (the whole panel at twice the resolution), checked for their size and the
// pixels that tell the record. With ZK4_SHOT_DIR set they are kept there as "<pane>-<theme>.png".

#include "app/pane_makers.h"
#include "doubles/test_home.h"
#include "history/views/checks_block.h"
#include "history/views/do_block.h"
#include "history/views/history_item_pane.h"
#include "history/views/history_pane.h"
#include "history/views/history_row_list.h"
#include "history/views/history_row_view.h"
#include "history/views/outcome_icon.h"
#include "history/views/record_header.h"
#include "history/views/session_graph.h"
#include "history/views/week_summary.h"
#include "model/model_rig.h"
#include "review_fixture.h"
#include "shell/link_button.h"
#include "shell/panel_metrics.h"
#include "shell/panel_view.h"
#include "shell/traffic_chart.h"

#include <QApplication>

namespace {

// Scales the image, its painter and the areas searched in it, so all of them have to use this one
// value. The size check in pictures() spells the same factor as a plain 2.
constexpr qreal kRatio = 2;

// Adds up the differences of the three channels and ignores alpha, so pixels blended slightly at
// an edge still count. Seven off in each channel makes 21 and is near; eight off makes 24 and is
// not.
bool near(const QColor &a, const QColor &b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
}

} // namespace

class tst_HistoryScreenshots : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first data row, so the makers are in place before a PanelView is built.
    void initTestCase() { installPaneMakers(); }

    void pictures_data() {
        QTest::addColumn<QString>("pane");
        QTest::addColumn<Theme::Scheme>("scheme");
        // Each name is the argument of applyScreenshotPane, the start of the file name and the
        // switch for the checks at the end. Six names in two palettes give twelve rows.
        for (const char *name :
             {"history", "history-deny", "history-warn", "history-fail", "history-session", "live"}) {
            QTest::addRow("%s light", name) << QString::fromLatin1(name) << Theme::Scheme::light;
            QTest::addRow("%s dark", name) << QString::fromLatin1(name) << Theme::Scheme::dark;
        }
    }

    void pictures() {
        QFETCH(QString, pane);
        QFETCH(Theme::Scheme, scheme);
        ModelRig rig;
        // One session of the fixture is still running, so what is drawn depends on the time; a
        // fixed clock keeps the picture the same on each run.
        rig.clock.set(fixtureNoon());
        const QJsonObject fixture = readFixture(QStringLiteral("history_week"));
        // readFixture answers a file it cannot open or parse with an empty object; this stops here
        // instead of failing later on missing records.
        QVERIFY(!fixture.isEmpty());
        rig.model.loadReview(fixture, true);
        rig.model.applyScreenshotPane(pane);
        PanelView view(rig.model);
        Theme::install(&view, scheme);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        QImage image(view.size() * kRatio, QImage::Format_ARGB32_Premultiplied);
        // With the ratio set, the painter works in the panel's logical coordinates and fills the
        // whole image; without it the panel would cover only the top left quarter.
        image.setDevicePixelRatio(kRatio);
        image.fill(Qt::transparent);
        view.render(&image);
        if (const QString dir = qEnvironmentVariable("ZK4_SHOT_DIR"); !dir.isEmpty())
            image.save(dir + u'/' + pane +
                       (scheme == Theme::Scheme::light ? QStringLiteral("-light.png")
                                                       : QStringLiteral("-dark.png")));
        QCOMPARE(image.size(), QSize(kPanelWidth * 2, panelHeight() * 2));

        const Theme &t = Theme::forScheme(scheme);
        // The part of a widget's pixels, from 0 to 1, that are near a colour. A missing or hidden
        // widget gives 0, so it fails each "greater than" check instead of crashing.
        const auto share = [&](const QWidget *widget, const QColor &color) {
            if (!widget || !widget->isVisible()) return 0.0;
            // pixelColor counts device pixels, while mapTo and size are logical: a widget at (10,
            // 20) starts at pixel (20, 40).
            const QRect area(widget->mapTo(&view, QPoint(0, 0)) * kRatio, widget->size() * kRatio);
            int hits = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (near(image.pixelColor(x, y), color)) ++hits;
            return area.isEmpty() ? 0.0 : double(hits) / (area.width() * area.height());
        };

        if (pane == QLatin1String("history")) {
            auto *list = view.findChild<HistoryPane *>();
            QVERIFY(list);
            QVERIFY(share(list->weekSummary(), t.good) > 0.02);       // the bars of the busy days
            QVERIFY(share(list->weekSummary(), t.warn) > 0.001);      // the success tile: failed attempts
            QVERIFY(share(list->rowLists().first(), t.good) > 0.005); // the running row's check and badge
            // The checks further down need the detail pane of a single record.
            return;
        }
        auto *detail = view.findChild<HistoryItemPane *>();
        QVERIFY(detail && detail->showsRecord());
        const OutcomeLook look = outcomeLook(detail->shown());
        // The look holds a pointer to a Theme member, which is resolved here against the palette
        // under test.
        QVERIFY2(share(detail->header()->icon(), t.*look.color) > 0.01, "the outcome badge's symbol");
        auto *checks = qobject_cast<ChecksBlock *>(detail->section(HistoryItemPane::Section::checks));
        QVERIFY(checks);
        if (pane == QLatin1String("history-deny")) QVERIFY(share(checks, t.bad) > 0.002);
        // The program's detail pane offers the diagnostics package wherever it says what to do.
        if (auto *doBlock = qobject_cast<DoBlock *>(detail->section(HistoryItemPane::Section::doBlock)))
            QVERIFY(!doBlock->saveButton()->isHidden());
        if (auto *graph = qobject_cast<SessionGraph *>(detail->section(HistoryItemPane::Section::graph));
            graph && graph->showsChart())
            QVERIFY(share(graph->chart(), t.accent) > 0.01);
        if (pane == QLatin1String("live")) QVERIFY(detail->header()->showsOngoingBadge());
    }
};

ZK4_TEST_MAIN_WITH(QApplication, tst_HistoryScreenshots)
#include "tst_history_screenshots.moc"
