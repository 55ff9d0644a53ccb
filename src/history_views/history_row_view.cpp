#include "history_views/history_row_view.h"

#include "history/history_wording.h"
#include "shell/focus_ring.h"
#include "shell/kit_font.h"
#include "shell/symbol_catalogue.h"
#include "shell/text_lines.h"
#include "shell/theme.h"
#include "support/clock.h"
#include "support/formatters.h"
#include "support/localization.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");
// How close, in pixels, a subtitle's measured width may come to the room it has before the line
// breaker, not the measure, decides how it wraps.
constexpr int kTie = 2;
// How far a subtitle's width summed character by character may lie from its shaped width: kerning
// moves it by a few per cent (measured over every text of the string tables in the system font at
// 12 px: -2.4 % to +3.4 %, at most 2 px on a word).
constexpr qreal kEstimateSlack = 0.04;
constexpr qreal kEstimateSlackPx = 3;

// Whether a script's text is laid out as its characters one after another, give or take kerning; any
// other (combining marks, scripts that join or reorder) is always shaped to be measured.
bool measuredByCharacters(const QString &text) {
    for (const QChar c : text) {
        switch (c.script()) {
        case QChar::Script_Common:
        case QChar::Script_Latin:
        case QChar::Script_Greek:
        case QChar::Script_Cyrillic:
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
            break;
        default:
            return false;
        }
    }
    return true;
}

// Between the traffic's two halves: two spaces, where the line may break, or two that hold them together.
const QString kHalvesGap = QStringLiteral("  ");
const QString kHalvesGlued = QStringLiteral("\u00A0\u00A0");

// The subtitle's traffic part ("↓ 48 MB  ↑ 6 MB"), or empty when it has none.
QString trafficPart(const QString &subtitle) {
    for (const QString &part : subtitle.split(kDot))
        if (part.startsWith(u'\u2193') && part.contains(kHalvesGap)) return part;
    return {};
}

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

QString joinParts(const QStringList &parts) {
    QStringList kept;
    for (const QString &part : parts)
        if (!part.isEmpty()) kept.append(part);
    return kept.join(kDot);
}

} // namespace

HistoryRowView::Fonts::Fonts()
    : title(titleFont())
    , subtitle(subtitleFont())
    , trailing(trailingFont())
    , titleMetrics(title)
    , subtitleMetrics(subtitle)
    , trailingMetrics(trailing)
    , subtitleMetricsF(subtitle)
    , chevronWidth(int(symbolInkRect(QStringLiteral("chevron.right"), kChevronPx).width())) {}

qreal HistoryRowView::Fonts::subtitleAdvance(QChar c) const {
    auto known = subtitleAdvances.constFind(c.unicode());
    if (known == subtitleAdvances.cend())
        known = subtitleAdvances.insert(c.unicode(), subtitleMetricsF.horizontalAdvance(c));
    return *known;
}

HistoryRowView::HistoryRowView(const HistoryItem &item, bool chevron, std::shared_ptr<const Fonts> fonts)
    : m_item(item)
    , m_chevron(chevron)
    , m_fonts(fonts ? std::move(fonts) : std::make_shared<const Fonts>())
    , m_title(rowTitle(item))
    , m_subtitle(rowSubtitle(item)) {}

QString HistoryRowView::accessibleName() const {
    return joinParts({m_title, m_subtitle});
}

QString HistoryRowView::clockText(const QDateTime &when) {
    return when.toLocalTime().toString(QStringLiteral("HH:mm"));
}

QString HistoryRowView::rowTitle(const HistoryItem &item) {
    if (item.kind == QLatin1String("connected")) {
        QString span = clockText(item.at) + QStringLiteral(" \u2013");
        if (item.end) span += u' ' + clockText(*item.end);
        return span;
    }
    if (item.kind == QLatin1String("failed")) return localized(QStringLiteral("hist.failed"));
    if (item.kind == QLatin1String("dropped")) return localized(QStringLiteral("hist.dropped"));
    return localized(QStringLiteral("hist.disconnected"));
}

QString HistoryRowView::rowSubtitle(const HistoryItem &item) {
    if (item.kind != QLatin1String("connected"))
        return joinParts({historyErrorText(item.code, item.network), item.note});
    QString traffic;
    // Summed as doubles: two counters near the 64-bit limit must not overflow into "no traffic".
    if (double(item.rx) + double(item.tx) > 0)
        traffic = glued(QStringLiteral("\u2193 ") + formatBytes(item.rx)) + kHalvesGap +
                  glued(QStringLiteral("\u2191 ") + formatBytes(item.tx));
    QString dropped;
    if (item.ended == QLatin1String("dropped")) {
        dropped = historyErrorText(item.code, item.network);
        if (dropped.isEmpty()) dropped = localized(QStringLiteral("hist.dropped"));
    }
    return joinParts({protocolLabel(item.transport, item.proto), traffic, dropped, item.note});
}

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
    // The traffic's two halves part only when the lines cannot hold the text otherwise: a break
    // between the subtitle's parts reads better than "↓ 48 MB" above "↑ 6 MB".
    const QString traffic = trafficPart(subtitle);
    if (!traffic.isEmpty()) {
        const QString together = QString(traffic).replace(kHalvesGap, kHalvesGlued);
        const QStringList lines = wrappedLines(QString(subtitle).replace(traffic, together), subtitleFont(),
                                               width, kSubtitleLines + 1);
        const bool whole = std::any_of(lines.cbegin(), lines.cend(),
                                       [&together](const QString &line) { return line.contains(together); });
        if (lines.size() <= kSubtitleLines && whole) return lines;
    }
    return wrappedLines(subtitle, subtitleFont(), width, kSubtitleLines);
}

int HistoryRowView::subtitleWidth() const {
    if (m_subtitleWidth >= 0) return m_subtitleWidth;
    if (m_subtitle.isEmpty()) return m_subtitleWidth = 0;
    auto known = m_fonts->subtitleWidths.constFind(m_subtitle);
    if (known == m_fonts->subtitleWidths.cend())
        known = m_fonts->subtitleWidths.insert(m_subtitle,
                                               m_fonts->subtitleMetrics.horizontalAdvance(m_subtitle));
    return m_subtitleWidth = *known;
}

qreal HistoryRowView::subtitleEstimate() const {
    if (m_subtitleEstimate < 0) {
        m_subtitleEstimate = 0;
        for (const QChar c : m_subtitle)
            m_subtitleEstimate += m_fonts->subtitleAdvance(c);
    }
    return m_subtitleEstimate;
}

int HistoryRowView::lineCount(int textWidth) const {
    if (m_subtitle.isEmpty() || textWidth <= 0) return 0;
    // Shaping text costs some 30 µs a line, too much for a thousand rows on opening the list; adding up
    // the characters' widths costs a tenth of that and tells all but the near misses apart.
    if (measuredByCharacters(m_subtitle)) {
        const qreal estimate = subtitleEstimate();
        if (estimate < textWidth * (1 - kEstimateSlack) - kEstimateSlackPx) return 1;
        if (estimate > textWidth * (1 + kEstimateSlack) + kEstimateSlackPx) return kSubtitleLines;
    }
    // Text that does not fit on one line wraps, and the second line takes the rest: two. Within a pixel
    // or two of the width the measure and the line breaker may judge apart: there the breaker decides.
    if (std::abs(subtitleWidth() - textWidth) <= kTie)
        return int(subtitleLines(m_subtitle, textWidth).size());
    return subtitleWidth() < textWidth ? 1 : kSubtitleLines;
}

const QStringList &HistoryRowView::lines(int textWidth) const {
    if (textWidth != m_linesWidth) {
        m_linesWidth = textWidth;
        const int count = lineCount(textWidth);
        if (count == 0)
            m_lines.clear();
        else if (subtitleWidth() < textWidth - kTie)
            m_lines = QStringList{m_subtitle.trimmed()};
        else
            m_lines = subtitleLines(m_subtitle, textWidth);
        // The row's height was set by the count: should the estimate behind it ever be wrong, the text
        // is cut to the row instead of running into the next one.
        if (m_lines.size() > count)
            m_lines = count == 1 ? QStringList{m_fonts->subtitleMetrics.elidedText(m_subtitle.trimmed(),
                                                                                   Qt::ElideRight, textWidth)}
                                 : m_lines.mid(0, count);
    }
    return m_lines;
}

int HistoryRowView::trailingWidth() const {
    // A running session's duration grows, and its width with it; every other row's stays.
    const bool runs = m_item.ongoing && !m_item.durationS && m_item.kind == QLatin1String("connected");
    if (m_trailingWidth >= 0 && !runs) return m_trailingWidth;
    const QString text = trailingText();
    int width = 0;
    if (!text.isEmpty()) {
        auto known = m_fonts->trailingWidths.constFind(text);
        if (known == m_fonts->trailingWidths.cend())
            known = m_fonts->trailingWidths.insert(text, m_fonts->trailingMetrics.horizontalAdvance(text));
        width = *known + kSpacing;
    }
    if (m_chevron) width += m_fonts->chevronWidth + kSpacing;
    m_trailingWidth = width;
    return width;
}

int HistoryRowView::textWidth(int width) const {
    return std::max(0, width - 2 * kInsetX - kIconSide - kSpacing - kMinGap - trailingWidth());
}

int HistoryRowView::titleHeight() const {
    return std::max(m_fonts->titleMetrics.height(), m_item.ongoing ? OngoingBadge::badgeSize().height() : 0);
}

int HistoryRowView::height(int width) const {
    const int count = lineCount(textWidth(width));
    const int textHeight =
        titleHeight() + (count ? kLineGap + count * m_fonts->subtitleMetrics.lineSpacing() : 0);
    return 2 * kInsetY + std::max(kIconSide, textHeight);
}

void HistoryRowView::paint(QPainter &painter, const QRect &rect, bool focusRing, const Theme &theme) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect content = rect.adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY);

    const QRectF icon(content.left(), rect.center().y() - kIconSide / 2.0 + 0.5, kIconSide, kIconSide);
    OutcomeIcon::paintBadge(painter, icon, outcomeLook(m_item), kIconSymbol, theme);

    int right = content.right() + 1;
    if (m_chevron) {
        const qreal side = kChevronPx;
        const QRectF ink = symbolInkRect(QStringLiteral("chevron.right"), side, SymbolWeight::semibold);
        const QPointF centre(right - ink.width() / 2.0, rect.center().y() + 0.5);
        drawSymbol(painter, QStringLiteral("chevron.right"), centre - QPointF(ink.center().x() - side / 2, 0),
                   side, SymbolWeight::semibold, theme.off);
        right -= int(ink.width()) + kSpacing;
    }
    const QString trailing = trailingText();
    if (!trailing.isEmpty()) {
        painter.setFont(m_fonts->trailing);
        painter.setPen(theme.muted);
        const int w = m_fonts->trailingMetrics.horizontalAdvance(trailing);
        painter.drawText(QRect(right - w, rect.top(), w, rect.height()), Qt::AlignVCenter | Qt::AlignRight,
                         trailing);
    }

    const int textLeft = content.left() + kIconSide + kSpacing;
    const int width = textWidth(rect.width());
    const QStringList &shown = lines(width);
    const QFontMetrics &titleMetrics = m_fonts->titleMetrics;
    const QFontMetrics &subMetrics = m_fonts->subtitleMetrics;
    const int titleHigh = titleHeight();
    const int textHeight =
        titleHigh + (shown.isEmpty() ? 0 : kLineGap + int(shown.size()) * subMetrics.lineSpacing());
    int y = rect.center().y() - textHeight / 2 + 1;

    painter.setFont(m_fonts->title);
    painter.setPen(theme.ink);
    const QString title = titleMetrics.elidedText(m_title, Qt::ElideRight, width);
    painter.drawText(QRect(textLeft, y, width, titleHigh), Qt::AlignVCenter | Qt::AlignLeft, title);
    if (m_item.ongoing) {
        const QSize badge = OngoingBadge::badgeSize();
        const int x = textLeft + titleMetrics.horizontalAdvance(title) + kBadgeGap;
        OngoingBadge::paintBadge(
            painter, QRectF(x, y + (titleHigh - badge.height()) / 2.0, badge.width(), badge.height()), theme);
    }
    y += titleHigh + kLineGap;
    painter.setFont(m_fonts->subtitle);
    painter.setPen(theme.muted);
    for (const QString &line : shown) {
        painter.drawText(QRect(textLeft, y, width, subMetrics.lineSpacing()),
                         Qt::AlignVCenter | Qt::AlignLeft, line);
        y += subMetrics.lineSpacing();
    }

    if (focusRing) paintFocusRing(painter, rect, kFocusRadius, theme);
    painter.restore();
}
