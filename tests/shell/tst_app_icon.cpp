#include "shell/app_icon.h"

#include <QGuiApplication>
#include <QTest>

// The program's icon at the sizes a desktop shows it: the small ones must still read as a lock.
class tst_AppIcon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void smallIconCarriesACrispLock();
    void largeIconsKeepTheShield();
};

// At 16 pixels the padlock lies on whole pixels: every pixel of its body is the glyph's white, none a
// blend; the shackle's sides are whole pixels too, with the plate showing between them.
void tst_AppIcon::smallIconCarriesACrispLock() {
    const QImage image = AppIcon::image(16).convertToFormat(QImage::Format_ARGB32);
    const QColor white = AppIcon::glyphColor();
    for (int y = 7; y <= 12; ++y)
        for (int x = 4; x <= 11; ++x) {
            const bool corner = (x == 4 || x == 11) && (y == 7 || y == 12);
            if (!corner)
                QVERIFY2(image.pixelColor(x, y) == white, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    for (const QPoint at : {QPoint(5, 6), QPoint(10, 6), QPoint(8, 3)})
        QVERIFY2(image.pixelColor(at).lightness() > 240,
                 qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
    QVERIFY(image.pixelColor(7, 6).lightness() < 160);
}

void tst_AppIcon::largeIconsKeepTheShield() {
    const QImage image = AppIcon::image(64).convertToFormat(QImage::Format_ARGB32);
    const QRectF shield = AppIcon::glyph().boundingRect();
    // Above the plain lock's body the large icon is filled by the shield.
    QVERIFY(shield.height() > 30);
    QCOMPARE(image.pixelColor(int(shield.center().x()), int(shield.top()) + 3), AppIcon::glyphColor());
}

QTEST_MAIN(tst_AppIcon)
#include "tst_app_icon.moc"
