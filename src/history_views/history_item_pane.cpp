/*
 * Shows the record picked in the history and keeps it current while the model changes. refresh is
 * the centre: it merges the pick with the history and live status into m_live, updates the header,
 * picks the sections for that kind of record and rebuilds those whose key has changed. Model
 * changes lead to refresh, and so does a timer that runs only for an ongoing record on screen.
 * m_kinds, m_sections and m_keys are parallel lists, so index i must mean the same section in all
 * three.
 */
#include "history_views/history_item_pane.h"

#include "history/diagnosis.h"
#include "history/session_net.h"
#include "history_views/checks_block.h"
#include "history_views/do_block.h"
#include "history_views/record_header.h"
#include "history_views/session_graph.h"
#include "history_views/session_net_block.h"
#include "history_views/why_block.h"
#include "model/app_model.h"
#include "shell/row_card.h"
#include "shell/status_cards.h"
#include "support/clock.h"
#include "support/json_number.h"

#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The separator keeps neighbouring texts apart: "ab", "c" and "a", "bc" would otherwise give the
// same key.
QString findingsKey(const QList<Finding> &findings) {
    QStringList parts;
    for (const Finding &f : findings)
        parts << f.result << f.displayTitle() << f.displayFixHint();
    return parts.join(u'\x1f');
}

QString netKey(const HistoryItem &item) {
    // Facts that exist contain separators even when all are empty, so they cannot equal this "-".
    if (!item.net) return QStringLiteral("-");
    const SessionNet &n = *item.net;
    return QStringList{n.mode,
                       n.routes.join(u','),
                       n.excludes.join(u','),
                       n.dns.join(u','),
                       n.splitDNS.join(u','),
                       n.addr,
                       n.ipv6Addr,
                       n.egress6,
                       QString::number(n.ipv6Blocked)}
        .join(u'\x1f');
}

} // namespace

HistoryItem HistoryItemPane::liveItem(const HistoryItem &pick, const HistoryItems &history,
                                      const QString &state, const QJsonObject &status) {
    HistoryItem live = pick;
    // The pick is a copy that may have aged, so the first record of the same kind less than
    // kSameRecordMs away replaces it. Without a match the pick itself is shown.
    for (const HistoryItem &item : history) {
        if (item.kind == pick.kind && std::abs(item.at.msecsTo(pick.at)) < kSameRecordMs) {
            live = item;
            break;
        }
    }
    if (!live.ongoing) return live;
    // The connection state outranks the record: once it is not "connected" the session stops
    // counting as ongoing, which also lets syncTimer stop the timer.
    if (state != QLatin1String("connected")) {
        live.ongoing = false;
        return live;
    }
    const QJsonValue tunnel = status.value(QStringLiteral("tunnel"));
    if (status.isEmpty() || !tunnel.isObject()) return live;
    const QJsonObject t = tunnel.toObject();
    // Each counter is replaced only when the status gives a readable number; otherwise the
    // recorded one stays.
    if (const std::optional<qint64> rx = jsonInt64(t.value(QStringLiteral("rx_bytes")))) live.rx = *rx;
    if (const std::optional<qint64> tx = jsonInt64(t.value(QStringLiteral("tx_bytes")))) live.tx = *tx;
    // A tunnel without an IPv4 address does not replace the network facts already recorded.
    if (const std::optional<SessionNet> net = sessionNetFromTunnel(t); net && !net->addr.isEmpty())
        live.net = net;
    return live;
}

// The first network with the record's profile decides, even if a later one has the same id. No
// match counts as not manual.
bool HistoryItemPane::isManual(const HistoryItem &item, const QList<QJsonObject> &networks) {
    for (const QJsonObject &network : networks) {
        const QJsonValue id = network.value(QStringLiteral("profile_id"));
        if (!id.isString() || id.toString() != item.profile) continue;
        const QJsonValue source = network.value(QStringLiteral("source"));
        return source.isString() && source.toString() == QLatin1String("manual");
    }
    return false;
}

QList<HistoryItemPane::Section> HistoryItemPane::sectionsFor(const HistoryItem &item) {
    if (item.kind != QLatin1String("connected")) return {Section::why, Section::checks, Section::doBlock};
    // A session that connected but whose posture is among the non-pass ones also gets the reason
    // and the advice.
    if (nonPassPostures().contains(item.posture))
        return {Section::graph, Section::why, Section::checks, Section::doBlock, Section::net};
    return {Section::graph, Section::checks, Section::net};
}

HistoryItemPane::HistoryItemPane(AppModel &model, std::function<void()> saveDiagnostics, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_saveDiagnostics(std::move(saveDiagnostics))
    , m_now(Clock::current().now()) {
    m_tick.setInterval(kTickInterval);
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, &HistoryItemPane::tick);

    auto *content = new QWidget;
    m_stack = paneColumn(content);
    auto *headerCard = new RowCard(content);
    m_header = new RecordHeader(headerCard);
    headerCard->addRow(m_header);
    m_stack->addWidget(headerCard);
    // Takes the spare height, so the card and sections stay at the top. refresh inserts sections
    // before it.
    m_stack->addStretch(1);

    // The order of the pages matters: refresh and showsRecord take 0 as empty and 1 as the record.
    m_pages = new QStackedLayout(this);
    m_pages->addWidget(new QWidget(this)); // no pick: nothing at all
    m_pages->addWidget(paneScrollBody(content, this));

    connect(&m_model, &AppModel::changed, this, &HistoryItemPane::refresh);
    // Has to come last, as it uses the header, the stack and the pages built above.
    refresh();
}

void HistoryItemPane::tick() {
    if (!m_live.ongoing) return;
    m_now = Clock::current().now();
    // A full refresh on each tick stays cheap in widgets, since sections with an unchanged key are
    // kept.
    refresh();
}

void HistoryItemPane::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    syncTimer();
}

void HistoryItemPane::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    syncTimer();
}

void HistoryItemPane::syncTimer() {
    // Nothing ticks for a record that no longer changes, nor while the pane is off screen.
    const bool needed = m_live.ongoing && isVisible() && m_model.historyPick().has_value();
    // Starting an active timer would begin its interval again, and frequent model changes could
    // then hold the tick off for good.
    if (needed && !m_tick.isActive()) m_tick.start();
    if (!needed) m_tick.stop();
}

bool HistoryItemPane::showsRecord() const {
    return m_pages->currentIndex() == 1;
}

QWidget *HistoryItemPane::section(Section kind) const {
    const qsizetype at = m_kinds.indexOf(kind);
    return at < 0 ? nullptr : m_sections.at(at);
}

// A fingerprint of what a section shows: while it stays the same, refresh keeps the widget. Data a
// section displays must therefore be part of its key, or a change to it would not appear. The
// outer separator differs from the one inside findingsKey and netKey, so the levels do not mix.
QString HistoryItemPane::sectionKey(Section kind, bool manual) const {
    const HistoryItem &h = m_live;
    const Diagnosis d(h);
    switch (kind) {
    case Section::graph:
        return {}; // updated in place
    case Section::why:
        return QStringList{h.kind,
                           d.whyText(),
                           d.failedStep().value_or(QString()),
                           QString::number(h.allChecks.size()),
                           QString::number(d.findingsShown()),
                           findingsKey(h.checks)}
            .join(u'\x1e');
    case Section::checks:
        return QStringList{findingsKey(h.allChecks), d.emptyChecksText(manual)}.join(u'\x1e');
    case Section::doBlock: {
        const auto report = d.reportValue();
        return QStringList{d.adviceText(), QString::number(d.findingsShown()), findingsKey(h.checks),
                           report ? report->value + QString::number(report->isRef) : QString(), h.text}
            .join(u'\x1e');
    }
    case Section::net:
        return QStringList{netKey(h), h.network, h.transport, QString::number(h.otherVpn)}.join(u'\x1e');
    }
    return {};
}

QWidget *HistoryItemPane::makeSection(Section kind, bool manual) {
    const Diagnosis d(m_live);
    switch (kind) {
    case Section::graph:
        return new SessionGraph;
    case Section::why:
        return new WhyBlock(d);
    case Section::checks:
        return new ChecksBlock(d, manual);
    case Section::doBlock:
        return new DoBlock(d, m_saveDiagnostics);
    case Section::net:
        return new SessionNetBlock(m_live);
    }
    return nullptr;
}

void HistoryItemPane::refresh() {
    const std::optional<HistoryItem> &pick = m_model.historyPick();
    m_pages->setCurrentIndex(pick ? 1 : 0);
    if (!pick) {
        // m_live still holds the last record here; syncTimer stops the timer because there is no
        // pick.
        syncTimer();
        return;
    }
    m_live = liveItem(*pick, m_model.history(), m_model.state(), m_model.status());
    const bool manual = isManual(m_live, m_model.networks());
    m_header->setItem(m_live, {m_model.networks(), m_model.displayOrgName()});

    const QList<Section> kinds = sectionsFor(m_live);
    // A different set of sections discards them all, for instance when the pick moves from a
    // failure to a session.
    if (kinds != m_kinds) {
        for (QWidget *widget : std::as_const(m_sections)) {
            m_stack->removeWidget(widget);
            // Deletion waits for the event loop, so a widget whose own handler led to this refresh
            // is not destroyed in the middle of it.
            widget->deleteLater();
        }
        m_sections.clear();
        m_keys.clear();
        m_kinds = kinds;
        for (qsizetype i = 0; i < kinds.size(); ++i) {
            // The null entry is what makes the loop below build the section for the first time.
            m_sections.append(nullptr);
            m_keys.append(QStringLiteral("\x1d"));
        }
    }
    for (qsizetype i = 0; i < m_kinds.size(); ++i) {
        const QString key = sectionKey(m_kinds.at(i), manual);
        // Keeping the widget also keeps its state, such as the "copied" title in DoBlock or
        // selected text.
        if (m_sections.at(i) && key == m_keys.at(i)) continue;
        QWidget *made = makeSection(m_kinds.at(i), manual);
        if (QWidget *old = m_sections.at(i)) {
            m_stack->replaceWidget(old, made);
            old->deleteLater();
        } else {
            // After the header card and the sections before this one; the stretch stays last.
            m_stack->insertWidget(int(i) + 1, made);
        }
        m_sections[i] = made;
        m_keys[i] = key;
    }
    // The graph's key is constant, so new samples reach it only through this call. Without a graph
    // section the cast gives null and nothing happens.
    if (auto *graph = qobject_cast<SessionGraph *>(section(Section::graph)))
        graph->setItem(m_live, m_model.samples());
    // Comes after m_live is renewed, because its ongoing flag decides whether the timer runs.
    syncTimer();
}
