/*
 * Builds the card's rows once and afterwards changes just their texts, margins and visibility. Two
 * paths feed it: AppModel::changed runs refresh for everything, and the shared second tick runs
 * tick for the clock alone. Both work out the clock from m_now, which tick moves on. Showing the
 * card takes hold of the tick and hiding it lets go.
 */
#include "shell/connected_summary_card.h"

#include "model/app_model.h"
#include "model/status_snapshot.h"
#include "shell/hairline.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/link_button.h"
#include "shell/status_cards.h"
#include "shell/traffic_chart.h"
#include "support/clock.h"
#include "support/formatters.h"
#include "support/localization.h"
#include "support/second_tick.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

QWidget *rowOf(QWidget *parent, int spacing) {
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(SummaryCard::kInsetX, 0, SummaryCard::kInsetX, 0);
    // A negative spacing, as the identity row passes, leaves the layout's default in place.
    if (spacing >= 0) line->setSpacing(spacing);
    row->setFixedHeight(SummaryCard::kRowHeight);
    return row;
}

// Sets the text of a row's label that changes while the panel idles (the clock each second, the rates
// each poll). The label is held at the size of its text, the row's full height: a new text as wide as
// the old one then repaints the label alone, where a label free to grow would lay out the whole pane
// again, measuring every wrapped text in it anew. A text of another width resizes it as before.
void setRowText(QLabel *label, const QString &text) {
    label->setText(text);
    // Measured after the text is set. In the clock's fixed-width font a new text with as many
    // characters keeps its width, so the size below stays as it is.
    const QSize fit(label->sizeHint().width(), SummaryCard::kRowHeight);
    if (label->minimumSize() != fit || label->maximumSize() != fit) label->setFixedSize(fit);
}

} // namespace

SummaryCard::SummaryCard(AppModel &model, QWidget *parent)
    : RowCard(parent)
    , m_model(model)
    , m_now(Clock::current().now())
    , m_user(new ShrinkingLabel(monoFont(14), &Theme::ink, 1.0, Qt::AlignLeading | Qt::AlignVCenter))
    , m_clock(plainLabel(QString(), monoFont(14), &Theme::muted, false))
    , m_down(plainLabel(QString(), systemFont(14, QFont::DemiBold), &Theme::accent, false))
    , m_up(plainLabel(QString(), systemFont(14, QFont::DemiBold), &Theme::good, false))
    , m_details(new LinkButton(localized(QStringLiteral("nav.details")) + QStringLiteral(" \u203a"),
                               [this] { m_model.openLiveSession(); }))
    , m_chartBox(new QWidget(this))
    , m_chart(new TrafficChart(m_chartBox))
    , m_unmeasured(plainLabel(localized(QStringLiteral("hist.graph_ikev2")), systemFont(13), &Theme::muted,
                              true, m_chartBox)) {
    QWidget *identity = rowOf(this, -1);
    identity->layout()->addWidget(m_user);
    // QLayout has no addStretch, hence the cast; rowOf always installs a QHBoxLayout. The stretch
    // pushes the clock to the trailing edge.
    static_cast<QHBoxLayout *>(identity->layout())->addStretch(1);
    identity->layout()->addWidget(m_clock);
    m_user->setToolTip(localized(QStringLiteral("tip.user")));
    addRow(identity);
    addRow(new Hairline);

    QWidget *rates = rowOf(this, 10);
    rates->layout()->addWidget(m_down);
    rates->layout()->addWidget(m_up);
    static_cast<QHBoxLayout *>(rates->layout())->addStretch(1);
    rates->layout()->addWidget(m_details);
    m_down->setToolTip(localized(QStringLiteral("chart.down")));
    m_up->setToolTip(localized(QStringLiteral("chart.up")));
    addRow(rates);
    addRow(new Hairline);

    auto *chartLayout = new QVBoxLayout(m_chartBox);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    m_chart->setCompact(true);
    m_chart->setFixedHeight(kChartHeight);
    m_chart->onTap = [this] { m_model.openLiveSession(); };
    chartLayout->addWidget(m_chart);
    chartLayout->addWidget(m_unmeasured);
    addRow(m_chartBox);

    connect(&SecondTick::shared(), &SecondTick::ticked, this, [this] {
        // The tick is shared, so it can run for another holder while this card is hidden; the
        // clock then stays still.
        if (ticking()) tick();
    });
    connect(&m_model, &AppModel::changed, this, &SummaryCard::refresh);
    // Fills the rows before the first model signal. It reads m_now, which the initialiser list has
    // already set.
    refresh();
}

void SummaryCard::refresh() {
    const std::optional<NetworkRecord> network = m_model.selectedNetwork();
    m_user->setText(network ? jsonText(*network, QStringLiteral("user")) : QString());
    // Uses the time of the last tick rather than reading the clock anew, so a model change between
    // two ticks does not move the time on.
    setRowText(m_clock, m_model.sessionClock(m_now));
    m_clock->setToolTip(m_model.sessionSinceTip());

    const bool unmeasured = m_model.ikev2TrafficUnmeasured();
    // When the traffic cannot be measured, both rates and the chart give way to the note, while
    // the link to the session stays.
    m_down->setVisible(!unmeasured);
    m_up->setVisible(!unmeasured);
    setRowText(m_down, QStringLiteral("\u2193 ") + formatRate(m_model.downRate()));
    setRowText(m_up, QStringLiteral("\u2191 ") + formatRate(m_model.upRate()));

    auto *chartLayout = static_cast<QVBoxLayout *>(m_chartBox->layout());
    // The note gets 12 on all sides. The chart gets 8 above and below, which makes its box 84 + 2
    // * 8 = 100 high.
    if (unmeasured)
        chartLayout->setContentsMargins(kInsetX, kInsetX, kInsetX, kInsetX);
    else
        chartLayout->setContentsMargins(kInsetX, kChartInsetY, kInsetX, kChartInsetY);
    m_chart->setVisible(!unmeasured);
    m_unmeasured->setVisible(unmeasured);
    // Passed on even while the chart is hidden, so it has current samples when it comes back.
    m_chart->setSamples(m_model.samples());
}

void SummaryCard::tick() {
    m_now = Clock::current().now();
    setRowText(m_clock, m_model.sessionClock(m_now));
}

bool SummaryCard::ticking() const {
    // The tick's own list of holders is the single record of this state, so no separate flag can
    // drift from it.
    return SecondTick::shared().isHeldBy(this);
}

void SummaryCard::showEvent(QShowEvent *event) {
    RowCard::showEvent(event);
    // m_now stood still while the card was hidden, so it is brought up to date at once instead of
    // showing an old time until the next tick.
    tick();
    SecondTick::shared().hold(this);
}

void SummaryCard::hideEvent(QHideEvent *event) {
    RowCard::hideEvent(event);
    SecondTick::shared().release(this);
}
