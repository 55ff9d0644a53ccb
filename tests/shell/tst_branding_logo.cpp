/*
 * Checks how a logo handed over as a data URL becomes an image, which texts are refused, and what
 * each leaves in the UI log. Source pictures are built and encoded in memory, passed to the
 * decoder, and the log is then read back from disk and compared whole. That comparison needs the
 * log file removed before each row, which init() does. The remaining tests cover kept pixels, the
 * scaled size and drawing at a pixel ratio of 2.
 */
#include "doubles/test_home.h"
#include "shell/branding_logo.h"
#include "support/ui_log.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>

namespace {

// The buffer writes straight into the local array, so the array holds the complete encoded file
// once save() returns.
QByteArray encoded(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray pngOf(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(30, 90, 160));
    return encoded(image, "png");
}

QString dataUrl(const QByteArray &bytes, const QString &prefix = QStringLiteral("data:image/png;base64,")) {
    return prefix + QString::fromLatin1(bytes.toBase64());
}

// A valid PNG padded with bytes after its end marker, which a PNG reader does not look at.
QByteArray paddedPng(qsizetype total) {
    // The total must be at least the size of the bare 4x4 file; below that the padding count is
    // negative and nothing is added.
    QByteArray bytes = pngOf(4, 4);
    bytes.append(QByteArray(total - bytes.size(), '\0'));
    return bytes;
}

// A log that cannot be opened gives an empty list, which is the normal result when nothing was
// written since init() and is what the silent row expects.
QStringList logLines() {
    QFile file(uiLogURL());
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Splitting after the final newline yields an empty last piece, which would otherwise
        // count as a log line.
        if (line.isEmpty()) continue;
        // "yyyy-MM-dd HH:mm:ss.SSS " comes first; the tag and text follow.
        lines << QString::fromUtf8(line.mid(24));
    }
    return lines;
}

const QString kLoaded4x4 = QStringLiteral("[ui] branding logo loaded (4x4)");
// Used for rows whose prefix is accepted but whose data is not; kUnsupported is for rows already
// refused by their prefix.
const QString kNotReadable = QStringLiteral("[ui] branding logo ignored: not a readable PNG");
const QString kUnsupported =
    QStringLiteral("[ui] branding logo ignored: unsupported format (PNG only in this version)");

} // namespace

class tst_BrandingLogo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void decoding_data();
    void decoding();
    void loadedLogoKeepsItsPixels();
    void scaledLogoSize_data();
    void scaledLogoSize();
    void scaledLogoIsDrawnAtThePixelRatio();
};

// QtTest runs this before each data row too, so lines from one row never reach the next.
void tst_BrandingLogo::init() {
    QFile::remove(uiLogURL());
}

void tst_BrandingLogo::decoding_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("size"); // invalid: no image
    QTest::addColumn<QString>("logLine");

    const QString png = dataUrl(pngOf(4, 4));
    QTest::newRow("empty text, silent") << QString() << QSize() << QString();
    QTest::newRow("png") << png << QSize(4, 4) << kLoaded4x4;
    QTest::newRow("prefix in capitals")
        << dataUrl(pngOf(4, 4), QStringLiteral("DATA:IMAGE/PNG;BASE64,")) << QSize(4, 4) << kLoaded4x4;
    QTest::newRow("logged size is the image's")
        << dataUrl(pngOf(120, 30)) << QSize(120, 30) << QStringLiteral("[ui] branding logo loaded (120x30)");

    QImage photo(4, 4, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    // The content decides, not the declared type: JPEG bytes behind the PNG prefix are refused.
    QTest::newRow("jpeg behind the png prefix") << dataUrl(encoded(photo, "jpg")) << QSize() << kNotReadable;
    // The prefix is 22 characters long, so the break falls 18 characters into the base64. A
    // lenient decoder would skip it and still find the picture; the expected refusal demands
    // strict decoding.
    QTest::newRow("line break in base64")
        << png.left(40) + QLatin1Char('\n') + png.mid(40) << QSize() << kNotReadable;
    QTest::newRow("space in base64") << png.left(40) + QLatin1Char(' ') + png.mid(40) << QSize()
                                     << kNotReadable;
    QTest::newRow("not base64") << QStringLiteral("data:image/png;base64,%%%%") << QSize() << kNotReadable;
    QTest::newRow("signature only") << dataUrl(QByteArray("\x89PNG\r\n\x1a\n", 8)) << QSize() << kNotReadable;
    // The signature takes 8 bytes and the header chunk 25, so 40 bytes break off 7 bytes into the
    // chunk after it.
    QTest::newRow("truncated png") << dataUrl(pngOf(4, 4).left(40)) << QSize() << kNotReadable;
    QTest::newRow("non-latin text") << QStringLiteral("data:image/png;base64,iVBOR\u00e9w0K") << QSize()
                                    << kNotReadable;

    // The limit holds for each side on its own: 1024 passes and 1025 fails even when the other
    // side is 1.
    QTest::newRow("widest accepted") << dataUrl(pngOf(1024, 1)) << QSize(1024, 1)
                                     << QStringLiteral("[ui] branding logo loaded (1024x1)");
    QTest::newRow("too wide") << dataUrl(pngOf(1025, 1)) << QSize() << kNotReadable;
    QTest::newRow("too tall") << dataUrl(pngOf(1, 1025)) << QSize() << kNotReadable;
    // The limit counts decoded bytes: this text is about a third longer than kLogoMaxBytes and
    // still passes. One more byte is refused although the picture is the same.
    QTest::newRow("data at the limit") << dataUrl(paddedPng(kLogoMaxBytes)) << QSize(4, 4) << kLoaded4x4;
    QTest::newRow("data over the limit") << dataUrl(paddedPng(kLogoMaxBytes + 1)) << QSize() << kNotReadable;
    // The 4 MiB of letters are valid base64 for 3 MiB of zero bytes.
    QTest::newRow("text far over the limit")
        << QStringLiteral("data:image/png;base64,") + QString(4 * 1024 * 1024, QLatin1Char('A')) << QSize()
        << kNotReadable;

    QTest::newRow("jpeg data url") << dataUrl(encoded(photo, "jpg"),
                                              QStringLiteral("data:image/jpeg;base64,"))
                                   << QSize() << kUnsupported;
    QTest::newRow("web address") << QStringLiteral("https://example.com/logo.png") << QSize() << kUnsupported;
    QTest::newRow("prefix without comma")
        << QStringLiteral("data:image/png;base64") << QSize() << kUnsupported;
}

void tst_BrandingLogo::decoding() {
    QFETCH(QString, text);
    QFETCH(QSize, size);
    QFETCH(QString, logLine);
    const std::optional<QImage> logo = brandingLogo(text);
    // One comparison covers both outcomes, since a default QSize is invalid and marks a row
    // without an image.
    QCOMPARE(logo.has_value(), size.isValid());
    if (logo) QCOMPARE(logo->size(), size);
    QCOMPARE(logLines(), logLine.isEmpty() ? QStringList() : QStringList{logLine});
}

void tst_BrandingLogo::loadedLogoKeepsItsPixels() {
    QImage source(3, 2, QImage::Format_ARGB32);
    source.fill(Qt::transparent);
    // Only the last pixel is coloured, so a lost alpha channel or a shifted picture shows up in
    // the two checks below.
    source.setPixelColor(2, 1, QColor(200, 10, 10));
    const std::optional<QImage> logo = brandingLogoFromPng(encoded(source, "png"));
    QVERIFY(logo);
    QCOMPARE(logo->pixelColor(2, 1), QColor(200, 10, 10));
    QCOMPARE(logo->pixelColor(0, 0).alpha(), 0);
}

void tst_BrandingLogo::scaledLogoSize_data() {
    QTest::addColumn<QSize>("image");
    QTest::addColumn<qreal>("height");
    QTest::addColumn<QSizeF>("expected");
    // Width follows the image's proportions: 32 * 100 / 50 = 64.
    QTest::newRow("wide") << QSize(100, 50) << 32.0 << QSizeF(64, 32);
    QTest::newRow("tall") << QSize(50, 100) << 32.0 << QSizeF(16, 32);
    // A height of 0 leaves no ratio to divide by, so the width falls back to the requested height.
    QTest::newRow("no height gives a square") << QSize(100, 0) << 32.0 << QSizeF(32, 32);
    QTest::newRow("fractional") << QSize(3, 2) << 24.0 << QSizeF(36, 24);
}

void tst_BrandingLogo::scaledLogoSize() {
    QFETCH(QSize, image);
    QFETCH(qreal, height);
    // The leading :: is needed because the test method of the same name hides the free function.
    QTEST(::scaledLogoSize(image, height), "expected");
}

void tst_BrandingLogo::scaledLogoIsDrawnAtThePixelRatio() {
    QImage source(100, 50, QImage::Format_ARGB32);
    source.fill(QColor(0, 128, 0));
    // A height of 32 gives 64x32 logical units, and a ratio of 2.0 makes that 128x64 pixels. The
    // device-independent size is 64x32 again only if the result carries its ratio.
    const QImage scaled = scaledLogo(source, 32, 2.0);
    QCOMPARE(scaled.size(), QSize(128, 64));
    QCOMPARE(scaled.deviceIndependentSize(), QSizeF(64, 32));
    QCOMPARE(scaled.pixelColor(127, 63), QColor(0, 128, 0));
}

ZK4_TEST_MAIN_WITH(QApplication, tst_BrandingLogo)
#include "tst_branding_logo.moc"
