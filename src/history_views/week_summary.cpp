#include "history_views/week_summary.h"

#include "history/date_text.h"
#include "history/history_wording.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "support/clock.h"
#include "support/json_number.h"
#include "support/localization.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

class WeekSummary::DayBars : public QWidget {
public:
    explicit DayBars(QWidget *parent)
        : QWidget(parent) {
        setFixedHeight(kBarsHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setDays(const QList<Day> &days) {
        m_days = days;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = Theme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qint64 scale = barScale(m_days);
        const int n = int(m_days.size());
        if (n == 0) return;
        const qreal column = (width() - kBarSpacing * (n - 1)) / qreal(n);
        const QFont font = systemFont(kDayPx);
        const QFontMetrics metrics(font);
        painter.setFont(font);
        for (int i = 0; i < n; ++i) {
            const Day &day = m_days.at(i);
            const qreal left = i * (column + kBarSpacing);
            qreal bottom = height();
            painter.setPen(theme.muted);
            painter.drawText(QRectF(left, bottom - metrics.height(), column, metrics.height()),
                             Qt::AlignCenter, day.label);
            bottom -= metrics.height() + kColumnSpacing;
            const qreal bar = barHeight(day.secs, scale);
            painter.setPen(Qt::NoPen);
            painter.setBrush(day.secs >= 1 ? theme.good : theme.fill);
            painter.drawRoundedRect(QRectF(left, bottom - bar, column, bar), kBarRadius, kBarRadius);
            bottom -= bar + kColumnSpacing;
            if (day.fails >= 1) {
                painter.setBrush(theme.bad);
                painter.drawEllipse(QRectF(left + column / 2 - kDot / 2, bottom - kDot, kDot, kDot));
            }
        }
    }

private:
    QList<Day> m_days;
};

qint64 WeekSummary::connectedSeconds(const HistoryItem &item, const QDateTime &now) {
    if (item.durationS) return *item.durationS;
    if (item.ongoing) return item.at.msecsTo(now) / 1000;
    return 0;
}

WeekSummary::Stats WeekSummary::weekStats(const HistoryItems &items, const QDateTime &now) {
    const QDate today = now.toLocalTime().date();
    // The first instant of the day: in some zones a day starts at 01:00, its midnight never happens.
    const auto dayStart = [](const QDate &date) { return date.startOfDay(); };
    const QDateTime windowStart = dayStart(today.addDays(-6));
    Stats stats;
    for (int d = 0; d < 7; ++d) {
        const QDateTime start = dayStart(today.addDays(d - 6));
        stats.days.append({dateTextFromTemplate(start, QStringLiteral("EEEEE")), 0, 0});
    }
    for (const HistoryItem &item : items) {
        if (item.at < windowStart) continue;
        const bool session = item.kind == QLatin1String("connected");
        const bool failed = item.kind == QLatin1String("failed");
        if (!session && !failed) continue;
        const qint64 secs = session ? connectedSeconds(item, now) : 0;
        if (session) {
            ++stats.sessions;
            stats.seconds = saturatingAdd(stats.seconds, secs);
        } else {
            ++stats.failed;
        }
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
    return std::max(kBarMinUsed, kBarMax * double(secs) / double(std::max<qint64>(1, scale)));
}

qint64 WeekSummary::barScale(const QList<Day> &days) {
    qint64 scale = 1;
    for (const Day &day : days)
        scale = std::max(scale, day.secs);
    return scale;
}

QString WeekSummary::successText(const Stats &stats) {
    if (stats.sessions + stats.failed == 0) return QStringLiteral("\u2013");
    return QStringLiteral("%1/%2").arg(stats.sessions).arg(stats.sessions + stats.failed);
}

WeekSummary::WeekSummary(QWidget *parent)
    : QWidget(parent) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, kPadY, 0, kPadY);
    stack->setSpacing(kSpacing);
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(0);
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
    m_bars = new DayBars(this);
    stack->addWidget(m_bars);
}

void WeekSummary::setItems(const HistoryItems &items) {
    m_items = items;
    refresh();
}

void WeekSummary::refresh() {
    m_stats = weekStats(m_items, Clock::current().now());
    m_values.at(0)->setText(QString::number(m_stats.sessions));
    m_values.at(1)->setText(shortDuration(m_stats.seconds));
    m_values.at(2)->setText(successText(m_stats));
    m_values.at(2)->setTint(successWarns() ? &Theme::warn : &Theme::ink);
    m_bars->setDays(m_stats.days);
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
