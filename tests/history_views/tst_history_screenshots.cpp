// Pictures of the history screens from the week's review fixture in both palettes, drawn as the
// screenshot mode draws them (the whole panel at twice the resolution), checked for their size and the
// pixels that tell the record, in every language, with no text cut. With ZK4_SHOT_DIR set they are kept
// there as "<pane>-<language>-<theme>.png".

#include "app/pane_makers.h"
#include "doubles/cut_texts.h"
#include "doubles/panel_picture.h"
#include "doubles/scoped_ui_language.h"
#include "doubles/test_home.h"
#include "history_views/checks_block.h"
#include "history_views/do_block.h"
#include "history_views/history_item_pane.h"
#include "history_views/history_pane.h"
#include "history_views/history_row_list.h"
#include "history_views/history_row_view.h"
#include "history_views/outcome_icon.h"
#include "history_views/record_header.h"
#include "history_views/session_graph.h"
#include "history_views/week_summary.h"
#include "model/model_rig.h"
#include "review_fixture.h"
#include "shell/link_button.h"
#include "shell/panel_metrics.h"
#include "shell/panel_view.h"
#include "shell/traffic_chart.h"

#include <QApplication>

class tst_HistoryScreenshots : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installPaneMakers(); }

    // Every history screen in the eight languages of the string tables, in both palettes.
    void pictures_data() {
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QString>("language");
        QTest::addColumn<Theme::Scheme>("scheme");
        for (const char *language : {"en", "tr", "de", "es", "fr", "pt", "ru", "ja"})
            for (const char *name : {"history", "history-deny", "history-warn", "history-fail",
                                     "history-session", "history-long", "live"}) {
                QTest::addRow("%s %s light", name, language)
                    << QString::fromLatin1(name) << QString::fromLatin1(language) << Theme::Scheme::light;
                QTest::addRow("%s %s dark", name, language)
                    << QString::fromLatin1(name) << QString::fromLatin1(language) << Theme::Scheme::dark;
            }
    }

    void pictures() {
        QFETCH(QString, pane);
        QFETCH(QString, language);
        QFETCH(Theme::Scheme, scheme);
        const ScopedUiLanguage scoped(language);
        ModelRig rig;
        rig.clock.set(fixtureNoon());
        const QJsonObject fixture = readFixture(QStringLiteral("history_week"));
        QVERIFY(!fixture.isEmpty());
        rig.model.loadReview(fixture, true);
        rig.model.applyScreenshotPane(pane);
        PanelView view(rig.model);
        Theme::install(&view, scheme);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage image = pictureOf(view);
        keepPicture(image, pane + u'-' + language, scheme);
        QCOMPARE(image.size(), QSize(kPanelWidth * 2, panelHeight() * 2));
        // No text cut or squeezed: the German and Russian durations of the record's tiles, the week's
        // figures, the explanation paragraphs.
        const QStringList cut = cutTexts(view);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));

        const Theme &t = Theme::forScheme(scheme);
        const auto share = [&](const QWidget *widget, const QColor &color) {
            return colorShare(image, view, widget, color);
        };

        if (pane == QLatin1String("history")) {
            auto *list = view.findChild<HistoryPane *>();
            QVERIFY(list);
            QVERIFY(share(list->weekSummary(), t.good) > 0.02);  // the bars of the busy days
            QVERIFY(share(list->weekSummary(), t.warn) > 0.001); // the success tile: failed attempts
            // The running row's check and badge (German's short badge and two-line row: 0.3 %).
            QVERIFY(share(list->rowLists().first(), t.good) > 0.002);
            return;
        }
        auto *detail = view.findChild<HistoryItemPane *>();
        QVERIFY(detail && detail->showsRecord());
        const OutcomeLook look = outcomeLook(detail->shown());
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
