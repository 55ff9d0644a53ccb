#pragma once

#include <QString>

// Byte counts in decimal units; only the GB form follows the UI language's decimal separator.
[[nodiscard]] QString formatBytes(qint64 bytes);

// Bytes per second in decimal units, always with "." as the decimal separator.
[[nodiscard]] QString formatRate(double bytesPerSecond);
