// Pictures of the authenticator tab from its review fixtures (each key state, the warning, an open
// timeline) in both palettes, drawn as the screenshot mode draws them (the whole panel at twice the
// resolution), checked for their size and for the pixels that tell the state. With ZK4_SHOT_DIR set
// they are kept there as "<fixture>[-open]-<theme>.png".

#include "../history_views/review_fixture.h"
#include "app/pane_makers.h"
#include "authenticator/approval_key_section.h"
#include "authenticator/authenticator_pane.h"
#include "authenticator/recent_timeline_view.h"
#include "doubles/panel_picture.h"
#include "doubles/test_home.h"
#include "model/model_rig.h"
#include "shell/accent_card.h"
#include "shell/link_button.h"
#include "shell/panel_metrics.h"
#include "shell/panel_view.h"

#include <QApplication>

class tst_AuthenticatorScreenshots : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { installPaneMakers(); }

    void pictures_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("open");
        QTest::addColumn<Theme::Scheme>("scheme");
        const QList<std::pair<const char *, bool>> shots{{"authenticator_no_key", false},
                                                         {"authenticator_key_on", false},
                                                         {"authenticator_key_on", true},
                                                         {"authenticator_revoked", true},
                                                         {"authenticator_service_old", false}};
        for (const auto &[name, open] : shots) {
            for (const auto scheme : {Theme::Scheme::light, Theme::Scheme::dark})
                QTest::addRow("%s%s %s", name, open ? " open" : "",
                              scheme == Theme::Scheme::light ? "light" : "dark")
                    << QString::fromLatin1(name) << open << scheme;
        }
    }

    void pictures() {
        QFETCH(QString, fixture);
        QFETCH(bool, open);
        QFETCH(Theme::Scheme, scheme);
        ModelRig rig;
        // Saturday 14 March 2026, 16:00 in Berlin: the fixtures' requests fall on today, yesterday and
        // the Monday before.
        rig.clock.set(QDateTime(QDate(2026, 3, 14), QTime(15, 0), Qt::UTC));
        const QJsonObject data = readFixture(fixture);
        QVERIFY(!data.isEmpty());
        rig.model.loadReview(data, true);
        rig.model.applyScreenshotPane(QStringLiteral("authenticator"));
        PanelView view(rig.model);
        Theme::install(&view, scheme);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *pane = view.findChild<AuthenticatorPane *>();
        QVERIFY(pane);
        RecentTimelineView *timeline = pane->timeline();
        if (open) {
            QTest::mouseClick(timeline->header(), Qt::LeftButton);
            timeline->finishAnimation();
            // The layouts above the opened list settle over a few turns of the event loop.
            QTRY_VERIFY(timeline->height() >= timeline->heightForWidth(timeline->width()));
        }
        const QImage image = pictureOf(view);
        keepPicture(image, fixture + (open ? QStringLiteral("-open") : QString()), scheme);
        QCOMPARE(image.size(), QSize(kPanelWidth * 2, panelHeight() * 2));

        const Theme &t = Theme::forScheme(scheme);
        const auto share = [&](const QWidget *widget, const QColor &color) {
            return colorShare(image, view, widget, color);
        };

        ApprovalKeySection *keys = pane->keySection();
        const bool manageable = !keys->buttonRow()->isHidden();
        QCOMPARE(manageable, fixture != QLatin1String("authenticator_service_old"));
        if (manageable) QVERIFY2(share(keys->buttonRow(), t.accent) > 0.005, "the key buttons");
        QCOMPARE(pane->enrolmentWarning()->isVisible(), fixture == QLatin1String("authenticator_revoked"));
        if (pane->enrolmentWarning()->isVisible()) QVERIFY(share(pane->enrolmentWarning(), t.warn) > 0.005);
        if (!open) return;
        QVERIFY(!timeline->rows().isEmpty());
        // The newest request's badge, in its fixed colour whatever the palette.
        QVERIFY2(share(timeline->rows().first()->rail(),
                       recentBadge(RecentRequestsRule::Outcome::approved).color) > 0.05,
                 "the approved badge");
    }
};

ZK4_TEST_MAIN_WITH(QApplication, tst_AuthenticatorScreenshots)
#include "tst_authenticator_screenshots.moc"
