/*
 * Paints one history record as a single button and tells layouts how tall it must be. The title
 * and subtitle are fixed at construction, while the trailing text is worked out from the clock at
 * each call. Measuring and painting share the same helpers: textWidth takes the icon, gaps and
 * trailing part off the row's width, and subtitleLines breaks the subtitle at what is left.
 * computeHeight and paintEvent add up the same title, gap and line heights, so a change to one
 * needs the same change in the other, or the text no longer fits its row.
 */
#include "history/views/history_row_view.h"

#include "history/history_wording.h"
#include "shell/focus_ring.h"
#include "shell/kit_font.h"
#include "shell/symbol_catalogue.h"
#include "support/clock.h"
#include "support/formatters.h"
#include "support/localization.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

// No-break spaces keep an arrow, its number and its unit together when the subtitle wraps at word
// boundaries.
QString glued(QString text) {
    return text.replace(u' ', QChar(0x00A0));
}

QFont titleFont() {
    return systemFont(HistoryRowView::kTitlePx, QFont::Medium);
}
QFont subtitleFont() {
    return systemFont(HistoryRowView::kSubtitlePx);
}
QFont trailingFont() {
    return systemFont(HistoryRowView::kTrailingPx);
}

// Empty parts are dropped before joining, so no dot stands alone: "A", "" and "B" give "A · B".
QString joinParts(const QStringList &parts) {
    QStringList kept;
    for (const QString &part : parts)
        if (!part.isEmpty()) kept.append(part);
    return kept.join(kDot);
}

} // namespace

HistoryRowView::HistoryRowView(const HistoryItem &item, bool chevron, QWidget *parent)
    : QAbstractButton(parent)
    , m_item(item)
    , m_chevron(chevron)
    , m_title(rowTitle(item))
    , m_subtitle(rowSubtitle(item)) {
    makeKeyboardControl(this);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred, QSizePolicy::PushButton));
    // sizePolicy() returns a copy, so the height-for-width flag counts only once the policy is set
    // back.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The texts are painted, not held in child labels, so a screen reader gets them from this
    // name.
    setAccessibleName(m_title + kDot + m_subtitle);
}

QString HistoryRowView::clockText(const QDateTime &when) {
    return when.toLocalTime().toString(QStringLiteral("HH:mm"));
}

QString HistoryRowView::rowTitle(const HistoryItem &item) {
    if (item.kind == QLatin1String("connected")) {
        // A session from 09:05 to 10:40 reads "09:05 – 10:40"; without an end it stops after the
        // dash, "09:05 –".
        QString span = clockText(item.at) + QStringLiteral(" \u2013");
        if (item.end) span += u' ' + clockText(*item.end);
        return span;
    }
    if (item.kind == QLatin1String("failed")) return localized(QStringLiteral("hist.failed"));
    if (item.kind == QLatin1String("dropped")) return localized(QStringLiteral("hist.dropped"));
    // Any kind not matched above also reads as disconnected.
    return localized(QStringLiteral("hist.disconnected"));
}

QString HistoryRowView::rowSubtitle(const HistoryItem &item) {
    if (item.kind != QLatin1String("connected"))
        return joinParts({historyErrorText(item.code, item.network), item.note});
    // Stays empty when nothing was counted, and joinParts then leaves it out. Otherwise the two
    // plain spaces between the glued halves are where the line may break.
    QString traffic;
    // Summed as doubles: two counters near the 64-bit limit must not overflow into "no traffic".
    if (double(item.rx) + double(item.tx) > 0)
        traffic = glued(QStringLiteral("\u2193 ") + formatBytes(item.rx)) + QStringLiteral("  ") +
                  glued(QStringLiteral("\u2191 ") + formatBytes(item.tx));
    QString dropped;
    // A drop without a known reason still gets the general word, so the subtitle shows how the
    // session ended.
    if (item.ended == QLatin1String("dropped")) {
        dropped = historyErrorText(item.code, item.network);
        if (dropped.isEmpty()) dropped = localized(QStringLiteral("hist.dropped"));
    }
    return joinParts({protocolLabel(item.transport, item.proto), traffic, dropped, item.note});
}

// A recorded duration wins over the running count. The count drops part seconds: 61,999 ms since
// the start gives 61 s. A session with neither gives an empty text, for which trailingWidth
// reserves no room.
QString HistoryRowView::rowTrailingText(const HistoryItem &item, const QDateTime &now) {
    if (item.kind != QLatin1String("connected")) return clockText(item.at);
    if (item.durationS) return shortDuration(*item.durationS);
    if (item.ongoing) return shortDuration(item.at.msecsTo(now) / 1000);
    return {};
}

QString HistoryRowView::trailingText() const {
    return rowTrailingText(m_item, Clock::current().now());
}

QStringList HistoryRowView::subtitleLines(const QString &subtitle, int width) {
    if (subtitle.isEmpty() || width <= 0) return {};
    const QFont font = subtitleFont();
    QTextLayout layout(subtitle, font);
    QTextOption option;
    // Breaking anywhere is the fallback for a single word wider than the line, which would
    // otherwise run out of the row.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A line takes in text only once its width is set; textLength and the start of the next
        // line depend on it.
        line.setLineWidth(width);
        // With kSubtitleLines at 2, this branch is taken as soon as one line is stored.
        if (lines.size() == kSubtitleLines - 1) {
            // The last line takes the rest of the text, cut to the width.
            lines.append(
                QFontMetrics(font).elidedText(subtitle.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        // A wrapped line keeps the space it broke at, hence the trim.
        lines.append(subtitle.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// Each piece that is present brings its own kSpacing, so a row without trailing text and chevron
// gives 0.
int HistoryRowView::trailingWidth() const {
    const QString text = trailingText();
    int width = text.isEmpty() ? 0 : QFontMetrics(trailingFont()).horizontalAdvance(text) + kSpacing;
    if (m_chevron)
        width += int(symbolInkRect(QStringLiteral("chevron.right"), kChevronPx).width()) + kSpacing;
    return width;
}

// At width 360 with nothing on the right, 360 - 24 - 26 - 10 - 6 leaves 294 for the text. A row
// too narrow gives 0, never a negative width, and subtitleLines then returns no lines.
int HistoryRowView::textWidth(int width) const {
    return std::max(0, width - 2 * kInsetX - kIconSide - kSpacing - kMinGap - trailingWidth());
}

int HistoryRowView::heightForWidth(int width) const {
    // Layouts ask several times a pass; the subtitle's text layout is the row's dearest work.
    if (width == m_hfwWidth) return m_hfwHeight;
    m_hfwWidth = width;
    m_hfwHeight = computeHeight(width);
    return m_hfwHeight;
}

// The icon sets the least height: a text block of 20 gives 16 + 26 = 42, one of 36 gives 16 + 36 =
// 52.
int HistoryRowView::computeHeight(int width) const {
    const QFontMetrics title(titleFont());
    const int titleHeight = std::max(title.height(), m_item.ongoing ? OngoingBadge::badgeSize().height() : 0);
    const int lines = int(subtitleLines(m_subtitle, textWidth(width)).size());
    const int textHeight =
        titleHeight + (lines ? kLineGap + lines * QFontMetrics(subtitleFont()).lineSpacing() : 0);
    return 2 * kInsetY + std::max(kIconSide, textHeight);
}

QSize HistoryRowView::sizeHint() const {
    const int width = 360;
    return {width, heightForWidth(width)};
}

QSize HistoryRowView::minimumSizeHint() const {
    return {2 * kInsetX + kIconSide, heightForWidth(width() > 0 ? width() : 360)};
}

void HistoryRowView::paintEvent(QPaintEvent *) {
    const Theme &theme = Theme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect content = rect().adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY);

    // QRect::center() is a whole pixel. In a row 43 high it is 21 while the true middle is 21.5,
    // which the added half restores.
    const QRectF icon(content.left(), rect().center().y() - kIconSide / 2.0 + 0.5, kIconSide, kIconSide);
    OutcomeIcon::paintBadge(painter, icon, outcomeLook(m_item), kIconSymbol, theme);

    // QRect::right() is the last pixel inside, so one is added to get the edge. The edge then
    // moves left past the chevron before the trailing text is placed.
    int right = content.right() + 1;
    if (m_chevron) {
        const qreal side = kChevronPx;
        const QRectF ink = symbolInkRect(QStringLiteral("chevron.right"), side, SymbolWeight::semibold);
        const QPointF centre(right - ink.width() / 2.0, rect().center().y() + 0.5);
        // The symbol's ink need not sit in the middle of its square, so the shift puts the ink,
        // not the square, against the right edge.
        drawSymbol(painter, QStringLiteral("chevron.right"), centre - QPointF(ink.center().x() - side / 2, 0),
                   side, SymbolWeight::semibold, theme.off);
        right -= int(ink.width()) + kSpacing;
    }
    const QString trailing = trailingText();
    if (!trailing.isEmpty()) {
        painter.setFont(trailingFont());
        painter.setPen(theme.muted);
        const int w = QFontMetrics(trailingFont()).horizontalAdvance(trailing);
        painter.drawText(QRect(right - w, rect().top(), w, rect().height()),
                         Qt::AlignVCenter | Qt::AlignRight, trailing);
    }

    const int textLeft = content.left() + kIconSide + kSpacing;
    // The same width as in computeHeight, so the lines drawn are those the height was reserved
    // for.
    const int width = textWidth(this->width());
    const QStringList lines = subtitleLines(m_subtitle, width);
    const QFontMetrics titleMetrics(titleFont());
    const QFontMetrics subMetrics(subtitleFont());
    const int titleHeight =
        std::max(titleMetrics.height(), m_item.ongoing ? OngoingBadge::badgeSize().height() : 0);
    const int textHeight =
        titleHeight + (lines.isEmpty() ? 0 : kLineGap + int(lines.size()) * subMetrics.lineSpacing());
    // Centres the text block: in a row 52 high with 36 of text, 25 - 18 + 1 gives 8, which is
    // kInsetY.
    int y = rect().center().y() - textHeight / 2 + 1;

    painter.setFont(titleFont());
    painter.setPen(theme.ink);
    const QString title = titleMetrics.elidedText(m_title, Qt::ElideRight, width);
    painter.drawText(QRect(textLeft, y, width, titleHeight), Qt::AlignVCenter | Qt::AlignLeft, title);
    if (m_item.ongoing) {
        const QSize badge = OngoingBadge::badgeSize();
        // Measured from the shortened title, so the badge follows the text that is really drawn.
        const int x = textLeft + titleMetrics.horizontalAdvance(title) + kBadgeGap;
        OngoingBadge::paintBadge(
            painter, QRectF(x, y + (titleHeight - badge.height()) / 2.0, badge.width(), badge.height()),
            theme);
    }
    y += titleHeight + kLineGap;
    painter.setFont(subtitleFont());
    painter.setPen(theme.muted);
    for (const QString &line : lines) {
        painter.drawText(QRect(textLeft, y, width, subMetrics.lineSpacing()),
                         Qt::AlignVCenter | Qt::AlignLeft, line);
        y += subMetrics.lineSpacing();
    }

    // Painted last so that nothing in the row covers the ring.
    if (showsFocusRing(this)) paintFocusRing(painter, rect(), kFocusRadius, theme);
}
