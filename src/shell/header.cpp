/*
 * A label that upper-cases its text on the way in, through a static function that depends only on
 * the text and language it is given.
 */
#include "shell/header.h"

#include "shell/kit_font.h"
#include "support/localization.h"

#include <QLocale>

namespace {

QFont headerFont() {
    QFont font = systemFont(12);
    font.setLetterSpacing(QFont::AbsoluteSpacing, Header::kLetterSpacing);
    return font;
}

} // namespace

Header::Header(const QString &text, QWidget *parent)
    : KitLabel(QString(), headerFont(), &Theme::muted, parent) {
    setContentsMargins(kInset, 0, kInset, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The base was given an empty string because the text has to pass through this class's
    // setText().
    setText(text);
}

void Header::setText(const QString &text) {
    KitLabel::setText(displayText(text, uiLanguage()));
}

QString Header::displayText(const QString &text, const QString &language) {
    return QLocale(language).toUpper(text);
}
