/*
 * Checks StateRing from its static tables to its painted pixels. Each Look is mapped to colours,
 * halo, symbol and weight by static functions, which are compared with the light theme. Rings that
 * were never shown are then rendered into an image and sampled at points worked out from the
 * ring's constants. The turning of the busy arc depends on both look and visibility, so that test
 * shows, hides and changes rings in turn.
 */
#include "doubles/test_home.h"
#include "shell/state_ring.h"

#include <QApplication>

Q_DECLARE_METATYPE(StateRing::Look)
Q_DECLARE_METATYPE(SymbolWeight)

namespace {

// An opaque backdrop, so that the translucent halo's colour can be calculated with over().
const QColor kBehind(242, 242, 247);

// The ring painted over the light panel's background, before it was ever on screen.
QImage painted(StateRing &ring) {
    // Only what the ring paints itself lands in the image, since DrawChildren leaves out the
    // window background. An unshown ring does not turn, which keeps the picture the same from run
    // to run.
    QImage image(ring.size(), QImage::Format_ARGB32);
    image.fill(kBehind);
    ring.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The samples lie on antialiased curves, so small differences per channel are let through.
bool near(const QColor &a, const QColor &b, int tolerance = 3) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// Ordinary alpha blending per channel on an opaque bottom. For instance 0 at opacity 0.25 over 200
// gives 0 * 0.25 + 200 * 0.75 = 150.
QColor over(const QColor &top, qreal opacity, const QColor &bottom) {
    const auto mix = [opacity](int t, int b) { return qRound(t * opacity + b * (1 - opacity)); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
                  mix(top.blue(), bottom.blue()));
}

} // namespace

class tst_StateRing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void looks_data();
    void looks();
    void busyArcTurnsOnlyWhileOnScreen();
    void busyShowsTrackAndArc();
    void haloSurroundsOkAndWarn_data();
    void haloSurroundsOkAndWarn();
};

void tst_StateRing::looks_data() {
    QTest::addColumn<StateRing::Look>("look");
    QTest::addColumn<QColor>("lookColor");
    QTest::addColumn<QColor>("ringColor");
    QTest::addColumn<bool>("halo");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<SymbolWeight>("weight");
    QTest::addColumn<QColor>("symbolColor");
    const Theme &t = Theme::light();
    using L = StateRing::Look;
    using W = SymbolWeight;
    QTest::newRow("off") << L::off << t.off << t.off << false << "power" << W::semibold << t.ink;
    QTest::newRow("ok") << L::ok << t.good << t.good << true << "checkmark" << W::bold << t.good;
    QTest::newRow("warn") << L::warn << t.warn << t.warn << true << "exclamationmark" << W::semibold
                          << t.warn;
    QTest::newRow("bad") << L::bad << t.bad << t.bad << false << "xmark" << W::semibold << t.bad;
    // The one look whose two colours differ: the ring is a pale track in the fill colour, and the
    // accent belongs to the arc running on it.
    QTest::newRow("busy") << L::busy << t.accent << t.fill << false << "power" << W::semibold << t.ink;
    QTest::newRow("shield") << L::shield << t.accent << t.accent << false << "shield" << W::semibold << t.ink;
}

void tst_StateRing::looks() {
    QFETCH(StateRing::Look, look);
    const Theme &t = Theme::light();
    QTEST(StateRing::lookColor(look, t), "lookColor");
    QTEST(StateRing::ringColor(look, t), "ringColor");
    QTEST(StateRing::hasHalo(look), "halo");
    QTEST(StateRing::symbolFor(look), "symbol");
    QTEST(StateRing::symbolWeight(look), "weight");
    QTEST(StateRing::symbolColor(look, t), "symbolColor");
}

void tst_StateRing::busyArcTurnsOnlyWhileOnScreen() {
    StateRing ring(StateRing::Look::busy);
    // Being busy is not enough: before the first show there is no spin and nothing turns.
    QVERIFY(!ring.spin());
    QVERIFY(!ring.isTurning());

    ring.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ring));
    QVERIFY(ring.spin());
    QVERIFY(ring.isTurning());

    // Hiding stops the turning but keeps spin() set, so showing the ring again resumes it.
    ring.hide();
    QVERIFY(!ring.isTurning());
    QVERIFY(ring.spin()); // never set back

    ring.show();
    QVERIFY(ring.isTurning());
    // Leaving busy stops the arc although the ring is still on screen.
    ring.setLook(StateRing::Look::ok);
    QVERIFY(!ring.isTurning());

    // The other order: this ring is on screen first and becomes busy later, so setLook has to
    // start the turning that show() started above.
    StateRing calm(StateRing::Look::ok);
    calm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&calm));
    QVERIFY(!calm.spin());
    calm.setLook(StateRing::Look::busy);
    QVERIFY(calm.spin());
    QVERIFY(calm.isTurning());
}

void tst_StateRing::busyShowsTrackAndArc() {
    StateRing ring(StateRing::Look::busy);
    const QImage image = painted(ring);
    const QPoint centre(StateRing::kSide / 2, StateRing::kSide / 2);
    const int r = int(StateRing::kRingDiameter / 2);
    // Not yet on screen, the arc rests at its start: from three o'clock clockwise over 30 % of the circle.
    QVERIFY(near(image.pixelColor(centre + QPoint(r, 8)), Theme::light().accent));
    // 30 % of the circle is 108 degrees, so the arc ends 18 degrees past six o'clock. Twelve
    // o'clock, 270 degrees from the start, and nine o'clock, 180 degrees, show the bare track. The
    // accent sample sits 8 pixels below three o'clock, clear of the arc's starting edge; y grows
    // downwards, so that is clockwise.
    QVERIFY(near(image.pixelColor(centre + QPoint(0, -r)), Theme::light().fill));
    QVERIFY(near(image.pixelColor(centre + QPoint(-r, 0)), Theme::light().fill));
}

void tst_StateRing::haloSurroundsOkAndWarn_data() {
    QTest::addColumn<StateRing::Look>("look");
    QTest::addColumn<QColor>("halo"); // invalid: none
    QTest::newRow("ok") << StateRing::Look::ok << over(Theme::light().good, StateRing::kHaloOpacity, kBehind);
    QTest::newRow("warn") << StateRing::Look::warn
                          << over(Theme::light().warn, StateRing::kHaloOpacity, kBehind);
    // Without a halo the backdrop itself must show at the same spot, so a faint halo painted by
    // mistake would be caught.
    QTest::newRow("bad has none") << StateRing::Look::bad << kBehind;
}

void tst_StateRing::haloSurroundsOkAndWarn() {
    QFETCH(StateRing::Look, look);
    QFETCH(QColor, halo);
    StateRing ring(look);
    const QImage image = painted(ring);
    const int centre = StateRing::kSide / 2;
    // Both samples lie straight above the centre, at half the halo's diameter and at half the
    // ring's, so one vertical line covers halo and ring.
    const int haloRadius = qRound(StateRing::kHaloDiameter / 2);
    QVERIFY(near(image.pixelColor(centre, centre - haloRadius), halo));
    // The ring itself in the look's colour.
    QVERIFY(near(image.pixelColor(centre, centre - int(StateRing::kRingDiameter / 2)),
                 StateRing::ringColor(look, Theme::light())));
}

// The moc output below belongs to the Q_OBJECT class defined in this source file.
ZK4_TEST_MAIN_WITH(QApplication, tst_StateRing)
#include "tst_state_ring.moc"
