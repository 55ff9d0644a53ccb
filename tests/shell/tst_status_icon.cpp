/*
 * Checks the status icon in three layers: the choices made from mode, logo and service link, the
 * geometry of a logo with its badge, and the pixels that result. The choices are checked from
 * tables, while the drawing tests render with a known tint and a flat-coloured logo, so that a
 * sampled pixel can be traced to the part that drew it. The tests on QIcon compare what the icon
 * hands out with a direct drawing at the same size, and count how often the engine really draws.
 */
#include "doubles/test_home.h"
#include "shell/app_icon.h"
#include "shell/drawn_icon_engine.h"
#include "shell/status_icon.h"

#include <QApplication>
#include <QPainter>
#include <QSet>

namespace {

const QColor kTint(20, 20, 20);
const QColor kLogoColor(40, 120, 200);

// The flat colour makes any pixel inside the logo predictable however it is scaled, so only the
// width and height given here influence a test.
QImage solidLogo(int width, int height) {
    QImage logo(width, height, QImage::Format_ARGB32);
    logo.fill(kLogoColor);
    return logo;
}

// Building a QColor from a QRgb ignores its alpha, and rgb() reports alpha 255, so results compare
// equal to the rgb() of an opaque colour. A transparent pixel would come back as plain black;
// transparency has to be checked with qAlpha on the raw pixel instead.
QRgb opaque(const QImage &image, int x, int y) {
    return QColor(image.pixel(x, y)).rgb();
}

} // namespace

class tst_StatusIcon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void iconKey_data();
    void iconKey();
    void symbolByMode_data();
    void symbolByMode();
    void badgeColour_data();
    void badgeColour();
    void wideLogoIsFittedInItsBox();
    void logoWithoutSizeIsStretchedOverTheBox();
    void badgedLogoShowsTheModeColour_data();
    void badgedLogoShowsTheModeColour();
    void badgedLogoIgnoresTheServiceLink();
    void symbolIconsDifferByKeyAndUseTheTint();
    void iconIsAMaskOnlyWithoutLogo();
    void iconsAreDrawnAtTheSizeAskedFor_data();
    void iconsAreDrawnAtTheSizeAskedFor();
    void drawnIconDrawsOnlyWhatIsAskedFor();
};

// The key is the mode, then "+logo", then "-svc" when the service is down. With both suffixes the
// order is fixed: "err", a logo and no service give "err+logo-svc".
void tst_StatusIcon::iconKey_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("hasLogo");
    QTest::addColumn<bool>("serviceOk");
    QTest::addColumn<QString>("key");
    QTest::newRow("plain") << "on" << false << true << "on";
    QTest::newRow("logo") << "busy" << true << true << "busy+logo";
    QTest::newRow("service down") << "err" << false << false << "err-svc";
    QTest::newRow("logo, service down") << "err" << true << false << "err+logo-svc";
}

void tst_StatusIcon::iconKey() {
    QFETCH(QString, mode);
    QFETCH(bool, hasLogo);
    QFETCH(bool, serviceOk);
    // The leading :: is needed because the test slot of the same name hides the free function
    // inside the class.
    QTEST(::iconKey(mode, hasLogo, serviceOk), "key");
}

// The service link changes the symbol for "err" only: "on" keeps its shield with the link down. A
// mode outside the table falls back to the open lock of "off".
void tst_StatusIcon::symbolByMode_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("serviceOk");
    QTest::addColumn<QString>("symbol");
    QTest::newRow("on") << "on" << true << "lock.shield.fill";
    QTest::newRow("busy") << "busy" << true << "arrow.triangle.2.circlepath";
    QTest::newRow("err, link up") << "err" << true << "exclamationmark.shield.fill";
    QTest::newRow("err, link down") << "err" << false << "shield.slash";
    QTest::newRow("off") << "off" << true << "lock.open";
    QTest::newRow("on, link down keeps its symbol") << "on" << false << "lock.shield.fill";
    QTest::newRow("unknown mode") << "sleeping" << true << "lock.open";
}

void tst_StatusIcon::symbolByMode() {
    QFETCH(QString, mode);
    QFETCH(bool, serviceOk);
    QTEST(menuBarSymbolName(mode, serviceOk), "symbol");
}

// Modes are matched exactly, so "ON" is an unknown mode and takes the grey of "off", just as
// "sleeping" does.
void tst_StatusIcon::badgeColour_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QColor>("color");
    QTest::newRow("on") << "on" << QColor(0, 176, 240);
    QTest::newRow("busy") << "busy" << QColor(68, 149, 234);
    QTest::newRow("err") << "err" << QColor(229, 57, 53);
    QTest::newRow("off") << "off" << QColor(140, 148, 158);
    QTest::newRow("unknown takes off") << "sleeping" << QColor(140, 148, 158);
    QTest::newRow("case matters") << "ON" << QColor(140, 148, 158);
}

void tst_StatusIcon::badgeColour() {
    QFETCH(QString, mode);
    QTEST(statusColor(mode), "color");
}

void tst_StatusIcon::wideLogoIsFittedInItsBox() {
    // On a 64-point square one unit is one point.
    const LogoBadgeGeometry g = logoBadgeGeometry(QSizeF(64, 64), QSize(100, 50));
    // The 100x50 logo is scaled by 0.5 to fill the box's width of 50, which makes it 25 high. The
    // 25 points left over are split evenly, so its top is at 7 + 12.5 = 19.5.
    QCOMPARE(g.logoBox, QRectF(1, 7, 50, 50));
    QCOMPARE(g.logo, QRectF(1, 19.5, 50, 25));
    // Ring and dot share the centre (51, 51). With radii of 12 and 8 this leaves a band 4 points
    // wide around the dot, which the pixel test below samples.
    QCOMPARE(g.ring, QRectF(39, 39, 24, 24));
    QCOMPARE(g.dot, QRectF(43, 43, 16, 16));
    QCOMPARE(g.ring.center(), g.dot.center());
}

// A width of 0 gives no aspect ratio to keep, so the logo takes the whole box; one zero side is
// enough, even though the height here is 10.
void tst_StatusIcon::logoWithoutSizeIsStretchedOverTheBox() {
    const LogoBadgeGeometry g = logoBadgeGeometry(QSizeF(18, 18), QSize(0, 10));
    QCOMPARE(g.logo, g.logoBox);
}

void tst_StatusIcon::badgedLogoShowsTheModeColour_data() {
    QTest::addColumn<QString>("mode");
    for (const char *mode : {"on", "busy", "err", "off", "sleeping"})
        QTest::newRow(mode) << mode;
}

// Uses the same 64-point square and 100x50 logo as the geometry test, so its rectangles tell which
// part each sample hits: (51, 40) lies about 11 from the badge centre, between the radii 8 and 12,
// and (10, 12) lies below the box's top at 7 but above the logo's at 19.5.
void tst_StatusIcon::badgedLogoShowsTheModeColour() {
    QFETCH(QString, mode);
    const QImage image = menuBarImage(solidLogo(100, 50), mode, true, kTint, 64);
    QCOMPARE(image.size(), QSize(64, 64));
    QCOMPARE(opaque(image, 51, 51), statusColor(mode).rgb()); // the dot's centre
    QCOMPARE(opaque(image, 51, 40), badgeRingColor().rgb());  // between the dot and the ring's edge
    QCOMPARE(opaque(image, 10, 32), kLogoColor.rgb());        // the logo
    QCOMPARE(qAlpha(image.pixel(10, 12)), 0);                 // above the wide logo, inside its box
}

// "err" is the mode whose symbol depends on the link, so it is the one where a dependence could
// leak into the badged picture. With a logo both pictures must be identical.
void tst_StatusIcon::badgedLogoIgnoresTheServiceLink() {
    const QImage up = menuBarImage(solidLogo(40, 40), QStringLiteral("err"), true, kTint, 32);
    const QImage down = menuBarImage(solidLogo(40, 40), QStringLiteral("err"), false, kTint, 32);
    QCOMPARE(up, down);
}

void tst_StatusIcon::symbolIconsDifferByKeyAndUseTheTint() {
    QSet<QByteArray> seen;
    // "err" appears twice because its symbol differs with the link; the five entries must give
    // five different pictures.
    const QList<QPair<QString, bool>> keys = {{QStringLiteral("on"), true},
                                              {QStringLiteral("busy"), true},
                                              {QStringLiteral("err"), true},
                                              {QStringLiteral("err"), false},
                                              {QStringLiteral("off"), true}};
    for (const auto &[mode, serviceOk] : keys) {
        const QImage image = menuBarImage(std::nullopt, mode, serviceOk, kTint, 22);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Fainter edge pixels are skipped, since converting them back from premultiplied
                // alpha loses too much colour precision to compare with the tint.
                if (pixel.alpha() < 200) continue;
                ++inked;
                // Edge pixels round a little through premultiplied alpha.
                QVERIFY(qAbs(pixel.red() - kTint.red()) <= 3 && qAbs(pixel.green() - kTint.green()) <= 3 &&
                        qAbs(pixel.blue() - kTint.blue()) <= 3);
            }
        }
        QVERIFY2(inked > 20, qPrintable(mode));
        // QByteArray copies the pixels here, so the entries stay valid after the image goes out of
        // scope at the end of each round.
        seen.insert(QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()));
    }
    QCOMPARE(seen.size(), keys.size());
}

void tst_StatusIcon::iconIsAMaskOnlyWithoutLogo() {
    const QIcon plain = menuBarIcon(std::nullopt, QStringLiteral("on"), true, kTint);
    QVERIFY(plain.isMask());
    QVERIFY(plain.availableSizes().contains(QSize(22, 22)));
    const QIcon branded = menuBarIcon(solidLogo(20, 20), QStringLiteral("on"), true, kTint);
    QVERIFY(!branded.isMask());
    // A null image inside the optional counts as no logo: the icon stays a mask, as with
    // std::nullopt.
    const QIcon emptyLogo = menuBarIcon(QImage(), QStringLiteral("on"), true, kTint);
    QVERIFY(emptyLogo.isMask());
}

void tst_StatusIcon::iconsAreDrawnAtTheSizeAskedFor_data() {
    QTest::addColumn<int>("side");
    // Sizes between and beyond the offered ones: a picture scaled from a neighbour would differ.
    QTest::newRow("20") << 20;
    QTest::newRow("30") << 30;
    QTest::newRow("96") << 96;
}

void tst_StatusIcon::iconsAreDrawnAtTheSizeAskedFor() {
    QFETCH(int, side);
    // QImage equality also compares the pixel format, so the pixmap's image is brought to the
    // premultiplied format before it is compared with a direct drawing.
    const auto drawn = [side](const QIcon &icon) {
        return icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    QCOMPARE(drawn(AppIcon::icon()), AppIcon::image(side));
    QCOMPARE(drawn(menuBarIcon(std::nullopt, QStringLiteral("busy"), true, kTint)),
             menuBarImage(std::nullopt, QStringLiteral("busy"), true, kTint, side));
    QCOMPARE(drawn(menuBarIcon(solidLogo(30, 20), QStringLiteral("on"), true, kTint)),
             menuBarImage(solidLogo(30, 20), QStringLiteral("on"), true, kTint, side));
}

void tst_StatusIcon::drawnIconDrawsOnlyWhatIsAskedFor() {
    // QIcon takes ownership of the engine. The raw pointer is kept only to read the count and is
    // valid as long as the icon lives.
    auto *engine =
        new DrawnIconEngine([](int side) { return AppIcon::image(side); }, AppIcon::kWindowPixelSizes);
    const QIcon icon(engine);
    // Offered sizes for hosts that pick one, none of them drawn until asked; the largest offered is small.
    QCOMPARE(icon.availableSizes().size(), AppIcon::kWindowPixelSizes.size());
    QVERIFY(AppIcon::kWindowPixelSizes.last() <= 128);
    QCOMPARE(engine->drawnCount(), 0);
    QCOMPARE(icon.pixmap(QSize(22, 22)).size(), QSize(22, 22));
    QCOMPARE(engine->drawnCount(), 1);
    QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    // Painting into a 32-pixel square must add one more drawing, at 32, rather than reuse the
    // 22-pixel one. The canvas starts transparent and the copy cuts out the same square, so the
    // result can match the direct drawing exactly.
    icon.paint(&painter, QRect(4, 4, 32, 32));
    painter.end();
    QCOMPARE(engine->drawnCount(), 2);
    QCOMPARE(canvas.copy(4, 4, 32, 32), AppIcon::image(32));
}

ZK4_TEST_MAIN_WITH(QApplication, tst_StatusIcon)
#include "tst_status_icon.moc"
