/*
 * Draws text on a limited number of lines, cutting out the middle when it is too long. Measuring
 * and painting share one line-breaking routine, so the height reported to the parent layout
 * belongs to the same lines that get painted. The shortened form is not stored: it is worked out
 * from the text, font and width whenever a height or a paint needs it, so a resize leaves nothing
 * to refresh.
 */
#include "authenticator/site_label.h"

#include <QPainter>
#include <QTextLayout>

namespace {

const QString kEllipsis = QStringLiteral("…");

QTextOption anywhere() {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

struct Laid {
    int lines = 0;
    qreal height = 0;
};

// Lays the text out in lines of `width`: how many it needs and how tall they are together. A line with
// glyphs from a fallback font (Japanese) is taller than the label's own font says.
Laid layOut(const QString &text, const QFont &font, qreal width, QTextLayout *layout = nullptr) {
    QTextLayout own(text, font);
    QTextLayout &lay = layout ? *layout : own;
    if (layout) {
        lay.setText(text);
        lay.setFont(font);
    }
    lay.setTextOption(anywhere());
    lay.beginLayout();
    int lines = 0;
    qreal y = 0;
    // A line's height is known only after its width is set, so `y` grows last; createLine gives an
    // invalid line once the text is used up.
    for (QTextLine line = lay.createLine(); line.isValid(); line = lay.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
    }
    lay.endLayout();
    return {lines, y};
}

int linesNeeded(const QString &text, const QFont &font, qreal width) {
    return layOut(text, font, width).lines;
}

} // namespace

SiteLabel::SiteLabel(const QFont &font, Tint tint, QWidget *parent)
    : QWidget(parent)
    , m_tint(tint) {
    setFont(font);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QString SiteLabel::fitted(const QString &text, const QFont &font, qreal width, int maxLines) {
    if (width <= 0 || linesNeeded(text, font, width) <= maxLines) return text;
    // Keep as many characters as fit, half from the start and half from the end.
    qsizetype low = 0;
    qsizetype high = text.size();
    while (low < high) {
        // Rounding up makes `low = keep` move forward; rounding down could loop for ever at low 4,
        // high 5. A keep of 5 takes 3 characters from the start and 2 from the end.
        const qsizetype keep = (low + high + 1) / 2;
        const QString candidate = text.left(keep - keep / 2) + kEllipsis + text.right(keep / 2);
        if (linesNeeded(candidate, font, width) <= maxLines)
            low = keep;
        else
            high = keep - 1;
    }
    return text.left(low - low / 2) + kEllipsis + text.right(low / 2);
}

void SiteLabel::setText(const QString &text) {
    if (text == m_text) return;
    m_text = text;
    // The size hint depends on the text, so the parent layout must ask again; a new tint only
    // needs a repaint.
    updateGeometry();
    update();
}

void SiteLabel::setTint(Tint tint) {
    if (tint == m_tint) return;
    m_tint = tint;
    update();
}

QString SiteLabel::shownText() const {
    return fitted(m_text, font(), width(), kMaxLines);
}

int SiteLabel::heightForWidth(int width) const {
    const Laid laid = layOut(fitted(m_text, font(), width, kMaxLines), font(), width);
    // At least one line is counted, so an empty label keeps its height.
    const int lines = std::min(kMaxLines, std::max(1, laid.lines));
    return qCeil(std::max(lines * QFontMetricsF(font()).lineSpacing(), laid.height));
}

QSize SiteLabel::sizeHint() const {
    const int width = QFontMetrics(font()).horizontalAdvance(m_text);
    return {width, heightForWidth(std::max(1, width))};
}

QSize SiteLabel::minimumSizeHint() const {
    return {0, QFontMetrics(font()).lineSpacing()};
}

void SiteLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setPen(m_tint.resolve(Theme::of(this)));
    QTextLayout layout;
    layOut(shownText(), font(), width(), &layout);
    layout.draw(&painter, QPointF(0, 0));
}
