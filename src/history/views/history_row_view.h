#pragma once

#include "history/history_item.h"
#include "history/views/outcome_icon.h"

#include <QAbstractButton>
#include <QDateTime>

// One record of the history list, drawn by itself (the list holds many, so a row is one widget without
// children): the outcome badge, the title (a session's time span, else the outcome) with the ongoing
// badge, a subtitle of at most two lines (protocol, traffic, reason, note), the duration or start time
// on the right and, when asked, a chevron. The whole row is a button; the pane handles the click.
class HistoryRowView : public QAbstractButton {
    Q_OBJECT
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

    HistoryRowView(const HistoryItem &item, bool chevron, QWidget *parent = nullptr);

    [[nodiscard]] const HistoryItem &item() const { return m_item; }
    [[nodiscard]] bool hasChevron() const { return m_chevron; }

    // The texts the row shows; `now` counts the duration of a running session without a length.
    [[nodiscard]] static QString rowTitle(const HistoryItem &item);
    [[nodiscard]] static QString rowSubtitle(const HistoryItem &item);
    [[nodiscard]] static QString rowTrailingText(const HistoryItem &item, const QDateTime &now);
    // "HH:mm" of a time in the local zone, the fixed pattern the list uses.
    [[nodiscard]] static QString clockText(const QDateTime &when);
    // The subtitle as drawn at a width: at most two lines, the second cut with an ellipsis.
    [[nodiscard]] static QStringList subtitleLines(const QString &subtitle, int width);

    [[nodiscard]] QString trailingText() const;
    // What the subtitle shows at the row's current width.
    [[nodiscard]] QStringList shownSubtitle() const { return subtitleLines(m_subtitle, textWidth(width())); }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] int textWidth(int width) const;
    [[nodiscard]] int trailingWidth() const;
    [[nodiscard]] int computeHeight(int width) const;

    HistoryItem m_item;
    bool m_chevron;
    QString m_title;
    QString m_subtitle;
    mutable int m_hfwWidth = -1;
    mutable int m_hfwHeight = 0;
};
