#pragma once

#include <QFont>

// The views' "system font": Inter, falling back to the platform's sans-serif, sized in logical pixels
// (the sizes the views name are points, which are logical pixels here).
[[nodiscard]] QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// The monospaced design of the system font: the platform's fixed-pitch font at the same size.
[[nodiscard]] QFont monoFont(int pixelSize, QFont::Weight weight = QFont::Normal);
