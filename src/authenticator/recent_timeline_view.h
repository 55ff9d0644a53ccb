#pragma once

#include "approvals/recent_requests_rule.h"

#include <QAbstractButton>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class KitLabel;
class QVBoxLayout;
class QVariantAnimation;

// The wording and looks of the recent-requests timeline. Pure; main thread (they read the string table).

// An entry's sentence as shown: "code:" + a service code through the error wording, a "card.msg." key
// looked up, any other text unchanged.
[[nodiscard]] QString recentSentenceText(const RecentRequestsRule::Entry &entry);
// "hist.today", "hist.yesterday", else the day and full month name ("d MMMM") in the UI language.
[[nodiscard]] QString recentDayTitle(const RecentRequestsRule::Group &group);
// A title made of "card.title." and a card type looked up; any other title as it is.
[[nodiscard]] QString recentShownTitle(const QString &title);

// The badge of an outcome: a disc of a fixed colour (the same in both palettes) with a white symbol, or
// the letter "i" where `symbol` is empty.
struct RecentBadge {
    QColor color;
    QString symbol;
    bool operator==(const RecentBadge &) const = default;
};
[[nodiscard]] RecentBadge recentBadge(RecentRequestsRule::Outcome outcome);

// Where a row's rail runs, top to bottom: from the badge's centre in the first row of a day (else from
// the top), to the badge's centre in the last row (else to the bottom). A lone row draws none.
struct RailSpan {
    qreal from = 0;
    qreal to = 0;
    bool operator==(const RailSpan &) const = default;
};
[[nodiscard]] RailSpan railSpan(bool first, bool last, qreal height, qreal dot);

// One entry of the timeline: the rail column with its badge, then the time, the headline (at most two
// lines) and the sentence. One accessible element ("recent-row") that reads all three texts.
class RecentRowView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kDot = 18;
    static constexpr int kRailWidth = 24;
    static constexpr qreal kRailX = 12;
    static constexpr int kSpacing = 10;
    static constexpr int kTextSpacing = 1;
    static constexpr int kBottom = 10;
    static constexpr int kHeadlineLines = 2;
    static constexpr qreal kSymbolPt = 10;
    static constexpr int kLetterPx = 12;

    struct Data {
        RecentRequestsRule::Entry entry;
        QString time;
        bool first = false;
        bool last = false;
        bool operator==(const Data &) const = default;
    };

    explicit RecentRowView(const Data &data, QWidget *parent = nullptr);

    [[nodiscard]] const Data &data() const { return m_data; }
    [[nodiscard]] QString timeText() const;
    [[nodiscard]] QString headline() const { return m_headlineText; }
    [[nodiscard]] QString sentence() const;
    [[nodiscard]] QWidget *rail() const { return m_rail; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitHeadline();

    Data m_data;
    QWidget *m_rail;
    KitLabel *m_time;
    KitLabel *m_headline;
    KitLabel *m_sentence;
    QString m_headlineText;
};

// The header of the timeline: title, the latest entry's sentence, the count of the last 24 hours on a
// capsule and the open/closed chevron. The whole row is one button.
class RecentHeaderButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kMinHeight = 40;
    static constexpr int kInset = 12;
    static constexpr int kSpacing = 8;
    static constexpr int kTitlePx = 14;
    static constexpr int kSubtitlePx = 12;
    static constexpr int kLineGap = 2;
    static constexpr int kCountPx = 11;
    static constexpr int kCountInsetX = 8;
    static constexpr int kCountInsetY = 2;
    static constexpr qreal kCountOpacity = 0.6;
    static constexpr qreal kChevronPt = 11;
    static constexpr qreal kFocusRadius = 10;

    explicit RecentHeaderButton(QWidget *parent = nullptr);

    void setContent(const QString &subtitle, int count, bool open);
    [[nodiscard]] QString subtitle() const { return m_subtitle; }
    [[nodiscard]] int count() const { return m_count; }
    [[nodiscard]] bool isOpen() const { return m_open; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QRectF countRect() const;

    QString m_subtitle;
    int m_count = 0;
    bool m_open = false;
};

// A full-width text button in `accent` (the timeline's "show all").
class WideTextButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kMinHeight = 36;
    static constexpr int kFontPx = 13;
    static constexpr qreal kFocusRadius = 8;

    explicit WideTextButton(const QString &title, QWidget *parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The collapsible record of recent approval requests, grouped by day, newest first. It keeps no state
// of its own: the pane owns "open" and "all" and hands them in with the list and the time; the view
// asks the pane to change them through its signals.
class RecentTimelineView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kListInset = 12;
    static constexpr int kListBottom = 8;
    static constexpr int kEmptyBottom = 10;
    static constexpr int kEmptyPx = 12;
    static constexpr int kDayPx = 11;
    static constexpr int kDayTop = 8;
    static constexpr int kDayBottom = 4;
    static constexpr int kToggleMs = 200;

    // A row of a day group, its time label made against now (yesterday's times say so).
    [[nodiscard]] static RecentRowView::Data makeRow(int index, const RecentRequestsRule::Entry &entry,
                                                     const RecentRequestsRule::Group &group,
                                                     const QDateTime &now);
    // The entry with the greatest time; of equal times the first in the list.
    [[nodiscard]] static std::optional<RecentRequestsRule::Entry>
    latest(const QList<RecentRequestsRule::Entry> &list);
    // What a screen reader says for the header: the title and the count of the last 24 hours.
    [[nodiscard]] static QString headerAccessibleName(int count);
    // Whether the "show all" button is offered.
    [[nodiscard]] static bool offersMore(int entries, bool all);

    explicit RecentTimelineView(QWidget *parent = nullptr);

    // Shows the list as of `now`. Rows are made again only when what they show changed; a change of
    // `open` after the first content is animated.
    void setContent(const QList<RecentRequestsRule::Entry> &list, const QDateTime &now, bool open, bool all);

    [[nodiscard]] RecentHeaderButton *header() const { return m_header; }
    [[nodiscard]] WideTextButton *moreButton() const { return m_more; }
    [[nodiscard]] QWidget *expanded() const { return m_expanded; }
    [[nodiscard]] KitLabel *emptyText() const { return m_empty; }
    [[nodiscard]] QList<RecentRowView *> rows() const { return m_rows; }
    [[nodiscard]] QStringList dayTitles() const { return m_dayTitles; }
    // Whether the expanded list is shown (or on its way in).
    [[nodiscard]] bool showsList() const { return m_open; }
    // Ends a running open/close animation at once.
    void finishAnimation();

Q_SIGNALS:
    void toggleRequested();
    void showAllRequested();

private:
    void rebuild(const QList<RecentRequestsRule::Group> &groups, const QDateTime &now);
    void animateTo(bool open);

    RecentHeaderButton *m_header;
    QWidget *m_expanded;
    KitLabel *m_empty;
    QWidget *m_groupsBox;
    QVBoxLayout *m_groups;
    WideTextButton *m_more;
    QVariantAnimation *m_animation = nullptr;
    QList<RecentRowView *> m_rows;
    QList<RecentRowView::Data> m_shown;
    QStringList m_dayTitles;
    bool m_open = false;
    bool m_hasContent = false;
};
