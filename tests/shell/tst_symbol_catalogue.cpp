#include "doubles/test_home.h"
#include "shell/symbol_catalogue.h"

#include <QApplication>
#include <QPainter>

namespace {

constexpr qreal kSize = 48;

// The symbol in black on a transparent square, one pixel per point.
QImage render(const QString &name, SymbolWeight weight = SymbolWeight::regular) {
    QImage image{int(kSize), int(kSize), QImage::Format_ARGB32};
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawSymbol(painter, name, QPointF(kSize / 2, kSize / 2), kSize, weight, Qt::black);
    return image;
}

int inkedPixels(const QImage &image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128) ++count;
    return count;
}

// A point of the 24-unit design grid in the rendered square.
bool inkedAt(const QImage &image, qreal gridX, qreal gridY) {
    return qAlpha(image.pixel(int(gridX * kSize / 24), int(gridY * kSize / 24))) > 128;
}

} // namespace

class tst_SymbolCatalogue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everySymbolTheViewsNameIsDrawn_data();
    void everySymbolTheViewsNameIsDrawn();
    void unknownNameDrawsNothing();
    void heavierWeightDrawsThickerLines();
    void filledSymbolsCarveTheirMarkOut_data();
    void filledSymbolsCarveTheirMarkOut();
    void pixmapHonoursDevicePixelRatio();
    void droppedSessionBoltIsOneSolidShape();
};

void tst_SymbolCatalogue::everySymbolTheViewsNameIsDrawn_data() {
    QTest::addColumn<QString>("name");
    const char *const names[] = {// state ring, rows, header, flyout, tab bar, steps
                                 "power", "checkmark", "exclamationmark", "xmark", "shield", "chevron.right",
                                 "chevron.left", "chevron.down", "chevron.up", "chevron.up.chevron.down",
                                 "gearshape",
                                 // tray item without a logo
                                 "lock.shield.fill", "arrow.triangle.2.circlepath",
                                 "exclamationmark.shield.fill", "shield.slash", "lock.open",
                                 // approval cards, history and device checks
                                 "qrcode", "checkmark.circle", "xmark.circle", "clock", "info.circle",
                                 "arrow.up.right", "bolt.horizontal", "checkmark.shield",
                                 "checkmark.circle.fill", "exclamationmark.circle.fill", "xmark.circle.fill"};
    for (const char *name : names)
        QTest::newRow(name) << QString::fromLatin1(name);
}

void tst_SymbolCatalogue::everySymbolTheViewsNameIsDrawn() {
    QFETCH(QString, name);
    QVERIFY(hasSymbol(name));
    QVERIFY(symbolNames().contains(name));
    const QRectF ink = symbolInkRect(name, kSize, SymbolWeight::bold);
    // Inside its square even at the heaviest weight, and big enough to read.
    QVERIFY2(QRectF(0, 0, kSize, kSize).contains(ink), qPrintable(QStringLiteral("%1 spills out").arg(name)));
    QVERIFY(qMax(ink.width(), ink.height()) > kSize * 0.45);
    QVERIFY(inkedPixels(render(name)) > 30);
}

void tst_SymbolCatalogue::unknownNameDrawsNothing() {
    const QString name = QStringLiteral("wifi.exclamationmark");
    QVERIFY(!hasSymbol(name));
    QVERIFY(symbolPath(name, kSize).isEmpty());
    QVERIFY(symbolPixmap(name, kSize, SymbolWeight::regular, Qt::black).isNull());
    QVERIFY(symbolIcon(name, kSize, SymbolWeight::regular, Qt::black).isNull());
    QCOMPARE(inkedPixels(render(name)), 0);
}

void tst_SymbolCatalogue::heavierWeightDrawsThickerLines() {
    const int regular = inkedPixels(render(QStringLiteral("checkmark"), SymbolWeight::regular));
    const int semibold = inkedPixels(render(QStringLiteral("checkmark"), SymbolWeight::semibold));
    const int bold = inkedPixels(render(QStringLiteral("checkmark"), SymbolWeight::bold));
    QVERIFY(regular < semibold);
    QVERIFY(semibold < bold);
}

void tst_SymbolCatalogue::filledSymbolsCarveTheirMarkOut_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPointF>("solid"); // grid point inside the shape, away from the mark
    QTest::addColumn<QPointF>("cut");   // grid point on the carved mark
    QTest::newRow("lock in shield") << QStringLiteral("lock.shield.fill") << QPointF(12, 5)
                                    << QPointF(12, 14);
    QTest::newRow("bang in shield") << QStringLiteral("exclamationmark.shield.fill") << QPointF(8, 8)
                                    << QPointF(12, 10);
    QTest::newRow("check in disc") << QStringLiteral("checkmark.circle.fill") << QPointF(12, 5)
                                   << QPointF(10.6, 15.4);
    QTest::newRow("cross in disc") << QStringLiteral("xmark.circle.fill") << QPointF(12, 5)
                                   << QPointF(12, 12);
    QTest::newRow("bang in disc") << QStringLiteral("exclamationmark.circle.fill") << QPointF(6, 12)
                                  << QPointF(12, 9);
}

void tst_SymbolCatalogue::filledSymbolsCarveTheirMarkOut() {
    QFETCH(QString, name);
    QFETCH(QPointF, solid);
    QFETCH(QPointF, cut);
    const QImage image = render(name);
    QVERIFY(inkedAt(image, solid.x(), solid.y()));
    QVERIFY(!inkedAt(image, cut.x(), cut.y()));
}

void tst_SymbolCatalogue::pixmapHonoursDevicePixelRatio() {
    const QPixmap pixmap = symbolPixmap(QStringLiteral("gearshape"), 18, SymbolWeight::medium, Qt::red, 2.0);
    QCOMPARE(pixmap.size(), QSize(36, 36));
    QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(18, 18));
    const QImage image = pixmap.toImage();
    // Inside the top tooth's rim, in the colour asked for.
    QCOMPARE(image.pixelColor(18, 3), QColor(Qt::red));
}

// The history row's bolt is drawn at 11 points: an outline with a hole reads there as two loose
// triangles, so it is one filled shape, solid across its middle.
void tst_SymbolCatalogue::droppedSessionBoltIsOneSolidShape() {
    const QPainterPath bolt = symbolPath(QStringLiteral("bolt.horizontal"), 11);
    QCOMPARE(bolt.toFillPolygons().size(), 1);
    QVERIFY(bolt.contains(QPointF(5.5, 5.5)));
    const QRectF ink = symbolInkRect(QStringLiteral("bolt.horizontal"), 11);
    // Wider than tall: it lies on its side.
    QVERIFY(ink.width() > ink.height());
}

ZK4_TEST_MAIN_WITH(QApplication, tst_SymbolCatalogue)
#include "tst_symbol_catalogue.moc"
