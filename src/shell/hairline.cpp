/*
 * Fills a widget of fixed height 1 with the theme's line colour, looked up at every paint.
 */
#include "shell/hairline.h"

#include "shell/theme.h"

#include <QPainter>

Hairline::Hairline(QWidget *parent)
    : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), Theme::of(this).line);
}
