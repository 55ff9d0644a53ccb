// Pictures of the panel from the review fixtures in both palettes, drawn as the screenshot mode draws
// them (the whole panel at twice the resolution), checked for their size and the pixels that tell the
// state. With ZK4_SHOT_DIR set the pictures are kept there as "<fixture>-<theme>.png" for a look.

#include "doubles/cut_texts.h"
#include "doubles/panel_picture.h"
#include "doubles/scoped_ui_language.h"
#include "doubles/test_home.h"
#include "history_views/review_fixture.h"
#include "model/model_rig.h"
#include "shell/connected_summary_card.h"
#include "shell/kit_label.h"
#include "shell/link_button.h"
#include "shell/main_button.h"
#include "shell/network_flyout.h"
#include "shell/network_peek.h"
#include "shell/panel_metrics.h"
#include "shell/panel_view.h"
#include "shell/primary_button.h"
#include "shell/slim_scroll_bar.h"
#include "shell/status_cards.h"
#include "shell/status_pane.h"
#include "shell/traffic_chart.h"

#include <QApplication>

namespace {

// The picture and the panel it was taken of, for finding where things are.
class Shot {
public:
    Shot(const QString &fixture, Theme::Scheme scheme) {
        const QJsonObject object = readFixture(fixture);
        m_loaded = !object.isEmpty();
        rig.model.loadReview(object, fixture != QLatin1String("no_service"));
        view = std::make_unique<PanelView>(rig.model);
        Theme::install(view.get(), scheme);
        view->show();
        theme = &Theme::forScheme(scheme);
    }

    [[nodiscard]] bool take() {
        if (!m_loaded || !QTest::qWaitForWindowExposed(view.get())) return false;
        image = pictureOf(*view);
        return true;
    }

    // How much of a widget's area (0 to 1) is painted in a colour.
    [[nodiscard]] double share(const QWidget *widget, const QColor &color) const {
        return colorShare(image, *view, widget, color);
    }

    [[nodiscard]] StatusPane *pane() const { return view->findChild<StatusPane *>(); }

    ModelRig rig;
    std::unique_ptr<PanelView> view;
    const Theme *theme = nullptr;
    QImage image;

private:
    bool m_loaded = false;
};

} // namespace

class tst_StatusScreenshots : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pictures_data();
    void pictures();
    void everyLanguage_data();
    void everyLanguage();
};

// The states whose texts run longest (the error cards with their codes and titles, the connected
// summary, the switch question), in the eight languages of the string tables and both palettes: no text
// cut or squeezed. With ZK4_SHOT_DIR set the pictures are kept as "<fixture>-<language>-<theme>.png".
void tst_StatusScreenshots::everyLanguage_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("language");
    QTest::addColumn<Theme::Scheme>("scheme");
    for (const char *language : {"en", "tr", "de", "es", "fr", "pt", "ru", "ja"})
        for (const char *name : {"error", "not_responding", "connected", "switch", "disconnected"}) {
            QTest::addRow("%s %s light", name, language)
                << QString::fromLatin1(name) << QString::fromLatin1(language) << Theme::Scheme::light;
            QTest::addRow("%s %s dark", name, language)
                << QString::fromLatin1(name) << QString::fromLatin1(language) << Theme::Scheme::dark;
        }
}

void tst_StatusScreenshots::everyLanguage() {
    QFETCH(QString, fixture);
    QFETCH(QString, language);
    QFETCH(Theme::Scheme, scheme);
    const ScopedUiLanguage scoped(language);
    Shot shot(fixture, scheme);
    QVERIFY2(shot.take(), qPrintable(fixture));
    keepPicture(shot.image, fixture + u'-' + language, scheme);
    const QStringList cut = cutTexts(*shot.view);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));
}

void tst_StatusScreenshots::pictures_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<Theme::Scheme>("scheme");
    for (const char *name : {"disconnected", "connecting", "connected", "error", "not_responding", "peek",
                             "switch", "flyout_open", "no_service"}) {
        QTest::addRow("%s light", name) << QString::fromLatin1(name) << Theme::Scheme::light;
        QTest::addRow("%s dark", name) << QString::fromLatin1(name) << Theme::Scheme::dark;
    }
}

void tst_StatusScreenshots::pictures() {
    QFETCH(QString, fixture);
    QFETCH(Theme::Scheme, scheme);
    Shot shot(fixture, scheme);
    QVERIFY2(shot.take(), qPrintable(fixture));
    keepPicture(shot.image, fixture, scheme);
    QCOMPARE(shot.image.size(), QSize(kPanelWidth * 2, panelHeight() * 2));
    const Theme &t = *shot.theme;
    StatusPane *pane = shot.pane();
    QVERIFY(pane);
    QVERIFY2(shot.share(shot.view.get(), t.bg) > 0.2, "the panel's background shows between the cards");

    // The scroll indicator shows exactly while the body is longer than the pane: a thumb over the
    // background down the trailing edge, where nothing else is drawn, and nothing there when it fits.
    const bool overflows =
        QStringList{QStringLiteral("connected"), QStringLiteral("switch"), QStringLiteral("flyout_open")}
            .contains(fixture);
    const QRect body(pane->mapTo(shot.view.get(), QPoint(0, 0)), pane->size());
    const int x =
        qRound((kPanelWidth - SlimScrollBar::kEdgeInset - SlimScrollBar::kThumbWidth / 2) * kPictureRatio);
    int marked = 0;
    for (int y = body.top() * kPictureRatio; y < body.bottom() * kPictureRatio; ++y)
        if (!nearColor(shot.image.pixelColor(x, y), t.bg)) ++marked;
    if (overflows)
        QVERIFY2(marked > body.height(), qPrintable(QString::number(marked)));
    else
        QCOMPARE(marked, 0);
    const auto ring = [&](const QColor &color) { return shot.share(pane->ring(), color); };
    PrimaryButton *button = pane->mainButton()->mainButton();
    if (fixture == QLatin1String("disconnected")) {
        QVERIFY(ring(t.off) > 0.1);
        QVERIFY(shot.share(button, t.accent) > 0.6);
    } else if (fixture == QLatin1String("connecting")) {
        QVERIFY(ring(t.fill) > 0.05);
        QVERIFY(ring(t.accent) > 0.01);
        QVERIFY(shot.share(button, t.fill) > 0.6);                   // the secondary cancel button
        QVERIFY(shot.share(pane->mainCardWidget(), t.good) > 0.005); // the done step's disc
    } else if (fixture == QLatin1String("connected") || fixture == QLatin1String("flyout_open")) {
        auto *summary = qobject_cast<SummaryCard *>(pane->mainCardWidget());
        QVERIFY(summary);
        QVERIFY(shot.share(summary->chart(), t.accent) > 0.01);
        QVERIFY(shot.share(summary->chart(), t.good) > 0.01);
        if (fixture == QLatin1String("connected")) {
            QVERIFY(ring(t.good) > 0.1);
            // The session began at the fixture's "since", 08:47:55, and the rig's clock says 09:00:00.
            KitLabel *clock = summary->clockLabel();
            QVERIFY(clock->isVisible());
            QCOMPARE(clock->text(), QStringLiteral("00:12:05"));
            QVERIFY(QFontMetrics(clock->font()).horizontalAdvance(clock->text()) <= clock->width());
        } else {
            auto *flyout = shot.view->findChild<NetworkFlyout *>();
            QVERIFY(flyout && flyout->isVisible());
            QVERIFY(shot.share(flyout, t.surface) > 0.3);
        }
    } else if (fixture == QLatin1String("error") || fixture == QLatin1String("not_responding")) {
        QVERIFY(ring(t.bad) > 0.1);
        auto *error = qobject_cast<ErrorCard *>(pane->mainCardWidget());
        QVERIFY(error);
        QVERIFY(shot.share(error, t.bad) > 0.005); // the edge
        QCOMPARE(error->retryLink()->isVisible(), fixture == QLatin1String("not_responding"));
    } else if (fixture == QLatin1String("peek") || fixture == QLatin1String("switch")) {
        PeekBody *peek = pane->peekBody();
        QVERIFY(peek->isVisible());
        QWidget *action = fixture == QLatin1String("peek") ? static_cast<QWidget *>(peek->connectButton())
                                                           : peek->mainButton()->mainButton();
        QVERIFY(shot.share(action, t.accent) > 0.6);
        QCOMPARE(peek->mainButton()->isVisible(), fixture == QLatin1String("switch"));
    } else if (fixture == QLatin1String("no_service")) {
        QVERIFY(ring(t.off) > 0.1);
        QVERIFY(!button->isVisible());
        QVERIFY(!pane->helpCard()->isVisible());
    }
}

ZK4_TEST_MAIN_WITH(QApplication, tst_StatusScreenshots)
#include "tst_status_screenshots.moc"
