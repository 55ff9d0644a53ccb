#pragma once

#include "history/history_item.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

class KitLabel;

// The card over the history list: sessions, connected time and the share of first-try connections in
// the last seven calendar days (today and the six before it), and one bar per day of connected time
// with a dot on days with a failed attempt. Recomputed from the records and the clock on every refresh.
class WeekSummary : public QWidget {
    Q_OBJECT
public:
    struct Day {
        QString label;   // narrow weekday letter in the UI language
        QString weekday; // the weekday and date in words, for screen readers
        qint64 secs = 0;
        int fails = 0;
        bool operator==(const Day &) const = default;
    };
    struct Stats {
        int sessions = 0;
        int failed = 0;
        qint64 seconds = 0;
        QList<Day> days; // seven, oldest first
    };

    static constexpr int kSpacing = 12;
    static constexpr int kPadY = 4;
    static constexpr int kValuePx = 17;
    static constexpr int kLabelPx = 11;
    // Room after the first two tiles, so a value wider than its third of the row (German durations)
    // still stands apart from the next one; equal stretch keeps the tiles where they were otherwise.
    static constexpr int kTileGap = 8;
    static constexpr int kBarsHeight = 50;
    static constexpr int kBarSpacing = 6;
    static constexpr int kColumnSpacing = 3;
    static constexpr qreal kDot = 4;
    static constexpr qreal kBarRadius = 2.5;
    static constexpr qreal kBarMax = 30;
    static constexpr qreal kBarMinUsed = 5;
    static constexpr qreal kBarEmpty = 3;
    static constexpr int kDayPx = 10;

    // The figures of `items` in the week that ends today (local calendar) at `now`. A session counts its
    // length, or while running the time since its start; records dated after today count in the three
    // figures but in no day.
    [[nodiscard]] static Stats weekStats(const HistoryItems &items, const QDateTime &now);
    // The connected time of one record: its length, else (running) the seconds since it started, else 0.
    [[nodiscard]] static qint64 connectedSeconds(const HistoryItem &item, const QDateTime &now);
    // The height of one day's bar: 3 (empty) or max(5, 30 × secs / scale).
    [[nodiscard]] static qreal barHeight(qint64 secs, qint64 scale);
    // The largest day, at least 1.
    [[nodiscard]] static qint64 barScale(const QList<Day> &days);
    // The third tile: "sessions/attempts", or an en dash when there was neither.
    [[nodiscard]] static QString successText(const Stats &stats);
    // What a screen reader says for one day's bar: the day, its connected time and, on a day with a
    // failed attempt, that one failed. A letter and a height are all the picture gives.
    [[nodiscard]] static QString barName(const Day &day);

    explicit WeekSummary(QWidget *parent = nullptr);
    void setItems(const HistoryItems &items);
    void refresh();

    [[nodiscard]] const Stats &stats() const { return m_stats; }
    [[nodiscard]] QStringList tileValues() const;
    [[nodiscard]] bool successWarns() const;

    // The seven day columns, oldest first; each is an item of its own for screen readers.
    [[nodiscard]] QList<QWidget *> bars() const;

private:
    class DayBar;

    void setDays(const QList<Day> &days);

    HistoryItems m_items;
    Stats m_stats;
    QList<KitLabel *> m_values;
    QList<DayBar *> m_bars;
};
