/*
 * Builds a new QFont on each call: a family is chosen first, then a style hint that steers Qt's
 * substitute where that family is not installed.
 */
#include "shell/kit_font.h"

#include <QFontDatabase>
#include <QStringList>

QFont systemFont(int pixelSize, QFont::Weight weight) {
    QFont font;
    font.setFamilies(QStringList{QStringLiteral("Inter")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont monoFont(int pixelSize, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}
