/*
 * Turns the history records into three figures and seven day bars, and draws them. setItems stores
 * the records and calls refresh, which works out the stats from them and the current clock, writes
 * the tile texts and hands each day to its bar. The constructor creates the value labels and bars
 * in a fixed order, and refresh and setDays reach them by position. The bars are painted by hand,
 * so a factory that knows them by object name gives them a role for screen readers.
 */
#include "history_views/week_summary.h"

#include "history/date_text.h"
#include "history/history_wording.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "support/clock.h"
#include "support/json_number.h"
#include "support/localization.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// weekStats builds its list with its own literals 7 and 6, so the two must agree.
constexpr int kDays = 7;

} // namespace

// One day's column: the failure dot, the bar and the weekday letter, bottom-aligned.
class WeekSummary::DayBar : public QWidget {
public:
    explicit DayBar(QWidget *parent)
        : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    // An equal day and scale cause no repaint. The scale is compared too: when another day becomes
    // the longest, this bar's height changes although its own day did not.
    void setDay(const Day &day, qint64 scale) {
        if (day == m_day && scale == m_scale) return;
        m_day = day;
        m_scale = scale;
        setAccessibleName(barName(day));
        update();
    }

protected:
    // Draws upwards: `bottom` is the lower edge of the next element and moves up by each element's
    // height plus the spacing.
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = Theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont font = systemFont(kDayPx);
        const QFontMetrics metrics(font);
        painter.setFont(font);
        const qreal column = width();
        qreal bottom = height();
        painter.setPen(theme.muted);
        painter.drawText(QRectF(0, bottom - metrics.height(), column, metrics.height()), Qt::AlignCenter,
                         m_day.label);
        bottom -= metrics.height() + kColumnSpacing;
        const qreal bar = barHeight(m_day.secs, m_scale);
        // The letter needs a pen, but with one the bar and the dot would get an outline.
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_day.secs >= 1 ? theme.good : theme.fill);
        painter.drawRoundedRect(QRectF(0, bottom - bar, column, bar), kBarRadius, kBarRadius);
        bottom -= bar + kColumnSpacing;
        if (m_day.fails >= 1) {
            painter.setBrush(theme.bad);
            painter.drawEllipse(QRectF(column / 2 - kDot / 2, bottom - kDot, kDot, kDot));
        }
    }

private:
    Day m_day;
    qint64 m_scale = 1;
};

namespace {

// A bar reads as text to a screen reader; a plain widget would be a nameless filler it skips.
QAccessibleInterface *dayBarAccessible(const QString &, QObject *object) {
    auto *widget = qobject_cast<QWidget *>(object);
    // Qt offers other objects here too; nullptr leaves them to its other factories. DayBar has no
    // Q_OBJECT and so no class name of its own, which is why the object name decides.
    if (!widget || widget->objectName() != QLatin1String("weekDayBar")) return nullptr;
    return new QAccessibleWidget(widget, QAccessible::StaticText);
}

} // namespace

qint64 WeekSummary::connectedSeconds(const HistoryItem &item, const QDateTime &now) {
    // A stored length wins even when the record is also marked as ongoing.
    if (item.durationS) return *item.durationS;
    if (item.ongoing) return item.at.msecsTo(now) / 1000;
    return 0;
}

WeekSummary::Stats WeekSummary::weekStats(const HistoryItems &items, const QDateTime &now) {
    const QDate today = now.toLocalTime().date();
    // The first instant of the day: in some zones a day starts at 01:00, its midnight never happens.
    const auto dayStart = [](const QDate &date) { return date.startOfDay(); };
    // Six calendar days back, not 144 hours, so a clock change inside the week does not move the
    // boundary.
    const QDateTime windowStart = dayStart(today.addDays(-6));
    Stats stats;
    for (int d = 0; d < 7; ++d) {
        const QDateTime start = dayStart(today.addDays(d - 6));
        stats.days.append({dateTextFromTemplate(start, QStringLiteral("EEEEE")),
                           dateTextFromTemplate(start, QStringLiteral("EEEEdMMMM")), 0, 0});
    }
    for (const HistoryItem &item : items) {
        if (item.at < windowStart) continue;
        const bool session = item.kind == QLatin1String("connected");
        const bool failed = item.kind == QLatin1String("failed");
        if (!session && !failed) continue;
        const qint64 secs = session ? connectedSeconds(item, now) : 0;
        if (session) {
            ++stats.sessions;
            // A plain signed sum would be undefined on overflow.
            stats.seconds = saturatingAdd(stats.seconds, secs);
        } else {
            ++stats.failed;
        }
        // A session is booked in full on the local day of its `at`, even if it ran past midnight.
        // With today the 10th the window starts on the 4th: a record of the 7th gets index 3, one
        // of the 11th gets 7 and enters no day.
        const qint64 index = windowStart.date().daysTo(item.at.toLocalTime().date());
        if (index < 0 || index > 6) continue;
        Day &day = stats.days[index];
        day.secs = saturatingAdd(day.secs, secs);
        if (failed) ++day.fails;
    }
    return stats;
}

qreal WeekSummary::barHeight(qint64 secs, qint64 scale) {
    if (secs < 1) return kBarEmpty;
    // With a scale of 7200, 3600 s give 15, while 600 s give 2.5 and are raised to 5, so a short
    // day still differs from an empty one.
    return std::max(kBarMinUsed, kBarMax * double(secs) / double(std::max<qint64>(1, scale)));
}

qint64 WeekSummary::barScale(const QList<Day> &days) {
    // Starting at 1 gives an empty list or an idle week a usable divisor.
    qint64 scale = 1;
    for (const Day &day : days)
        scale = std::max(scale, day.secs);
    return scale;
}

QString WeekSummary::successText(const Stats &stats) {
    if (stats.sessions + stats.failed == 0) return QStringLiteral("\u2013");
    return QStringLiteral("%1/%2").arg(stats.sessions).arg(stats.sessions + stats.failed);
}

QString WeekSummary::barName(const Day &day) {
    QStringList parts{day.weekday, shortDuration(day.secs)};
    // The number of failures is not spoken: one and five add the same single part.
    if (day.fails >= 1) parts.append(localized(QStringLiteral("hist.failed")));
    return parts.join(QStringLiteral(" \u00B7 "));
}

WeekSummary::WeekSummary(QWidget *parent)
    : QWidget(parent) {
    // The static initialiser runs once per process, so more than one of these widgets still
    // registers the factory once.
    static const bool installed = [] {
        QAccessible::installFactory(dayBarAccessible);
        return true;
    }();
    Q_UNUSED(installed)
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, kPadY, 0, kPadY);
    stack->setSpacing(kSpacing);
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(0);
    // This order gives m_values its meaning: refresh writes sessions at 0, time at 1 and success
    // at 2.
    const QStringList labels{QStringLiteral("hist.stat_sessions"), QStringLiteral("hist.stat_time"),
                             QStringLiteral("hist.stat_success")};
    for (const QString &key : labels) {
        auto *tile = new QVBoxLayout;
        tile->setSpacing(1);
        if (key != labels.last()) tile->setContentsMargins(0, 0, kTileGap, 0);
        auto *value = new KitLabel(QString(), systemFont(kValuePx, QFont::DemiBold), &Theme::ink, this);
        auto *label = new KitLabel(localized(key), systemFont(kLabelPx), &Theme::muted, this);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        tile->addWidget(value);
        tile->addWidget(label);
        tile->addStretch(1);
        tiles->addLayout(tile, 1);
        m_values.append(value);
    }
    stack->addLayout(tiles);
    auto *bars = new QWidget(this);
    bars->setFixedHeight(kBarsHeight);
    bars->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(bars);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kBarSpacing);
    for (int i = 0; i < kDays; ++i) {
        auto *bar = new DayBar(bars);
        // dayBarAccessible looks for exactly this name.
        bar->setObjectName(QStringLiteral("weekDayBar"));
        row->addWidget(bar, 1);
        m_bars.append(bar);
    }
    stack->addWidget(bars);
}

void WeekSummary::setDays(const QList<Day> &days) {
    // One scale for the whole week keeps the heights comparable. A list shorter than seven hides
    // the spare bars at the end.
    const qint64 scale = barScale(days);
    for (int i = 0; i < kDays; ++i) {
        m_bars.at(i)->setVisible(i < days.size());
        if (i < days.size()) m_bars.at(i)->setDay(days.at(i), scale);
    }
}

QList<QWidget *> WeekSummary::bars() const {
    return {m_bars.cbegin(), m_bars.cend()};
}

void WeekSummary::setItems(const HistoryItems &items) {
    m_items = items;
    refresh();
}

// Worth calling without new records too: a running session grows and the week moves on with the
// clock alone.
void WeekSummary::refresh() {
    m_stats = weekStats(m_items, Clock::current().now());
    m_values.at(0)->setText(QString::number(m_stats.sessions));
    m_values.at(1)->setText(shortDuration(m_stats.seconds));
    m_values.at(2)->setText(successText(m_stats));
    // successWarns reads m_stats, so the stats must be stored first.
    m_values.at(2)->setTint(successWarns() ? &Theme::warn : &Theme::ink);
    setDays(m_stats.days);
}

QStringList WeekSummary::tileValues() const {
    QStringList values;
    for (const KitLabel *label : m_values)
        values.append(label->text());
    return values;
}

bool WeekSummary::successWarns() const {
    return m_stats.failed > 0;
}
