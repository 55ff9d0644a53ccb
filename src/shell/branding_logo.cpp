/*
 * Turns an organisation's logo text into an image and scales it for display. Text passes through
 * brandingLogo, which strips the prefix and decodes the Base64, to brandingLogoFromPng, which
 * checks the bytes and decodes the picture. The checks run from cheap to costly, so oversized
 * input is dropped before the work it would cause.
 */
#include "shell/branding_logo.h"

#include "support/ui_log.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QtMath>

namespace {

const QLatin1String kPngDataPrefix("data:image/png;base64,");
const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

std::optional<QImage> notReadable() {
    uiLog(QStringLiteral("ui"), QStringLiteral("branding logo ignored: not a readable PNG"));
    return std::nullopt;
}

} // namespace

std::optional<QImage> brandingLogo(const QString &text) {
    if (text.isEmpty()) return std::nullopt;
    if (!text.startsWith(kPngDataPrefix, Qt::CaseInsensitive)) {
        uiLog(QStringLiteral("ui"),
              QStringLiteral("branding logo ignored: unsupported format (PNG only in this version)"));
        return std::nullopt;
    }
    const QStringView payload = QStringView(text).mid(kPngDataPrefix.size());
    // Four Base64 characters carry three bytes: a longer text cannot hold a logo within the limit.
    if (payload.size() > (kLogoMaxBytes + 2) / 3 * 4) return notReadable();
    const auto decoded =
        QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return notReadable();
    // A text at the length limit, 349526 * 4 = 1398104 characters, can still decode to 1048578
    // bytes, two over the limit, so the byte count is checked again there.
    return brandingLogoFromPng(*decoded);
}

std::optional<QImage> brandingLogoFromPng(const QByteArray &bytes) {
    if (bytes.size() > kLogoMaxBytes || !bytes.startsWith(kPngSignature)) return notReadable();
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "png");
    // Keeps the reader to the PNG format named above instead of letting the content pick another
    // decoder.
    reader.setDecideFormatFromContent(false);
    // The header's size, read before any pixel is allocated.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kLogoMaxSide || size.height() > kLogoMaxSide) return notReadable();
    QImage image = reader.read();
    if (image.isNull()) return notReadable();
    const QSizeF points = image.deviceIndependentSize();
    uiLog(QStringLiteral("ui"), QStringLiteral("branding logo loaded (%1x%2)")
                                    .arg(static_cast<qint64>(points.width()))
                                    .arg(static_cast<qint64>(points.height())));
    return image;
}

// An image of 200 by 50 at height 20 becomes 80 by 20.
QSizeF scaledLogoSize(const QSize &imageSize, qreal height) {
    const qreal width =
        imageSize.height() > 0 ? qreal(imageSize.width()) / qreal(imageSize.height()) * height : height;
    return {width, height};
}

QImage scaledLogo(const QImage &image, qreal height, qreal devicePixelRatio) {
    const QSizeF logical = scaledLogoSize(image.size(), height);
    // Rounding up keeps a fractional edge: 32.4 by 20 logical at ratio 1.5 is 48.6 by 30, so 49 by
    // 30 pixels.
    const QSize pixels(qCeil(logical.width() * devicePixelRatio), qCeil(logical.height() * devicePixelRatio));
    if (pixels.isEmpty()) return {};
    QImage scaled(pixels, QImage::Format_ARGB32_Premultiplied);
    scaled.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds uninitialised pixels, which would show through the logo's transparent
    // parts.
    scaled.fill(Qt::transparent);
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), logical), image);
    return scaled;
}
