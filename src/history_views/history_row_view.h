#pragma once

#include "history/history_item.h"
#include "history_views/outcome_icon.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QRect>
#include <QStringList>

#include <memory>

class QPainter;
struct Theme;

// How one record of the history list is drawn: the outcome badge, the title (a session's time span,
// else the outcome) with the ongoing badge, a subtitle of at most two lines (protocol, traffic, reason,
// note), the duration or start time on the right and, when asked, a chevron.
//
// A value, not a widget: the list shows a thousand of these, and HistoryRowList paints them into one
// widget per day and gives them the keyboard and accessibility of a list's items. The texts are worked
// out once and measured once; the subtitle is laid out into lines only for rows that are drawn.
class HistoryRowView {
public:
    static constexpr int kInsetX = 12;
    static constexpr int kInsetY = 8;
    static constexpr int kSpacing = 10;
    static constexpr int kIconSide = 26;
    static constexpr qreal kIconSymbol = 11;
    static constexpr int kTitlePx = 14;
    static constexpr int kSubtitlePx = 12;
    static constexpr int kTrailingPx = 13;
    static constexpr int kChevronPx = 11;
    static constexpr int kBadgeGap = 6;
    static constexpr int kLineGap = 1;
    static constexpr int kMinGap = 6;
    static constexpr int kSubtitleLines = 2;
    static constexpr qreal kFocusRadius = 6;

    // The fonts a row draws with, measured once and shared by the rows of a list: making a font and
    // finding its engine costs more than measuring a line of text with it.
    struct Fonts {
        Fonts();
        QFont title, subtitle, trailing;
        QFontMetrics titleMetrics, subtitleMetrics, trailingMetrics;
        QFontMetricsF subtitleMetricsF;
        int chevronWidth; // the chevron's ink
        // Texts measured so far: many rows of a list say the same (a failure's wording, a protocol
        // without traffic, a duration, a time of day), and each measure shapes the text anew. Main
        // thread.
        mutable QHash<QString, int> subtitleWidths;
        mutable QHash<QString, int> trailingWidths;
        mutable QHash<char16_t, qreal> subtitleAdvances; // one character each
        [[nodiscard]] qreal subtitleAdvance(QChar c) const;
    };

    HistoryRowView(const HistoryItem &item, bool chevron, std::shared_ptr<const Fonts> fonts = {});

    [[nodiscard]] const HistoryItem &item() const { return m_item; }
    [[nodiscard]] bool hasChevron() const { return m_chevron; }
    [[nodiscard]] const QString &title() const { return m_title; }
    [[nodiscard]] const QString &subtitle() const { return m_subtitle; }
    // What a screen reader says for the row: the title and the subtitle.
    [[nodiscard]] QString accessibleName() const;

    // The texts the row shows; `now` counts the duration of a running session without a length.
    [[nodiscard]] static QString rowTitle(const HistoryItem &item);
    [[nodiscard]] static QString rowSubtitle(const HistoryItem &item);
    [[nodiscard]] static QString rowTrailingText(const HistoryItem &item, const QDateTime &now);
    // "HH:mm" of a time in the local zone, the fixed pattern the list uses.
    [[nodiscard]] static QString clockText(const QDateTime &when);
    // The subtitle as drawn at a width: at most two lines, the second cut with an ellipsis.
    [[nodiscard]] static QStringList subtitleLines(const QString &subtitle, int width);

    // The right-hand text now (the clock's time).
    [[nodiscard]] QString trailingText() const;
    // What the subtitle shows in a row of this width.
    [[nodiscard]] QStringList shownSubtitle(int width) const { return lines(textWidth(width)); }
    // The row's height at a width: the insets around the badge or the text, whichever is taller.
    [[nodiscard]] int height(int width) const;
    // Draws the row into `rect` (its full width and height), the focus ring when asked.
    void paint(QPainter &painter, const QRect &rect, bool focusRing, const Theme &theme) const;

private:
    [[nodiscard]] int textWidth(int width) const;
    [[nodiscard]] int trailingWidth() const;
    [[nodiscard]] int titleHeight() const;
    [[nodiscard]] int subtitleWidth() const;
    [[nodiscard]] qreal subtitleEstimate() const;
    // The subtitle's lines at a text width: none, one or the two it is cut to.
    [[nodiscard]] int lineCount(int textWidth) const;
    [[nodiscard]] const QStringList &lines(int textWidth) const;

    HistoryItem m_item;
    bool m_chevron;
    std::shared_ptr<const Fonts> m_fonts;
    QString m_title;
    QString m_subtitle;
    // Measured once: shaping text is the dearest part of laying out a long list, and a layout asks for
    // the rows' heights at several widths.
    mutable int m_subtitleWidth = -1;      // the subtitle's width on one line
    mutable qreal m_subtitleEstimate = -1; // the same, summed character by character
    mutable int m_trailingWidth = -1;      // the right-hand part's width, when it does not run with the clock
    mutable int m_linesWidth = -1;         // the text width m_lines were laid out for
    mutable QStringList m_lines;
};
