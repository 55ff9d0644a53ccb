#include "support/formatters.h"

#include "support/localization.h"

#include <QLocale>

#include <array>
#include <charconv>

namespace {

// printf's "%.<digits>f" without the process locale: std::to_chars rounds the exact binary value the
// way printf does (ties to even), where Qt's own conversions round ties away from zero.
QString fixed(double value, int digits) {
    std::array<char, 400> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, digits);
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

} // namespace

QString formatBytes(qint64 bytes) {
    const double n = static_cast<double>(bytes);
    if (bytes < 1'000) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1'000'000) return fixed(n / 1e3, 0) + QStringLiteral(" KB");
    if (bytes < 1'000'000'000) return fixed(n / 1e6, 0) + QStringLiteral(" MB");
    // Digits without grouping, as the format string writes them; only the decimal mark is the language's.
    const QString number = fixed(n / 1e9, 1);
    return QString(number).replace(QLatin1Char('.'), QLocale(uiLanguage()).decimalPoint()) +
           QStringLiteral(" GB");
}

QString formatRate(double bytesPerSecond) {
    if (bytesPerSecond >= 1e6) return fixed(bytesPerSecond / 1e6, 1) + QStringLiteral(" MB/s");
    if (bytesPerSecond >= 1e3) return fixed(bytesPerSecond / 1e3, 0) + QStringLiteral(" KB/s");
    return fixed(bytesPerSecond, 0) + QStringLiteral(" B/s");
}
