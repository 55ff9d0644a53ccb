#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <optional>

// Limits on an organisation's logo: it comes from the service as outside data and is decoded on the main
// thread, so anything larger than a logo needs to be is refused before it is decoded.
inline constexpr qsizetype kLogoMaxBytes = 1024 * 1024;
inline constexpr int kLogoMaxSide = 1024;

// The branding logo as the service sends it, "data:image/png;base64,…" (prefix in any case). Gives none
// for the empty text (silently) and for anything that is not a readable PNG within the limits, with one
// "ui" log line saying why; a loaded logo logs its size.
[[nodiscard]] std::optional<QImage> brandingLogo(const QString &text);

// The PNG bytes of a logo, checked and decoded the same way (the log lines are brandingLogo's).
[[nodiscard]] std::optional<QImage> brandingLogoFromPng(const QByteArray &bytes);

// The size of an image scaled to a height: its width keeps the aspect ratio; an image without height
// becomes a square.
[[nodiscard]] QSizeF scaledLogoSize(const QSize &imageSize, qreal height);

// The whole image drawn into scaledLogoSize logical pixels, at the given device pixel ratio.
[[nodiscard]] QImage scaledLogo(const QImage &image, qreal height, qreal devicePixelRatio = 1.0);
