#pragma once

#include "history/history_item.h"

#include <QDateTime>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class AppModel;
class RecordHeader;
class SessionGraph;
class QStackedLayout;
class QVBoxLayout;

// One record in full: the header card, then by the record's kind and device-check decision the traffic
// graph, the why, checks and what-to-do sections, and the network details. The record shown is the
// model's pick refreshed from the loaded history and, for the running session, from the live status.
//
// While the shown record is running it redraws every 2 s (the header's duration, the traffic figures
// and graph, the network details follow the service); the timer runs only then. Every published change
// of the model redraws it too. Sections are made again only when what they show changed, so an open
// network list or a "copied" title survives the redraws.
class HistoryItemPane : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTickInterval{2000};
    static constexpr qint64 kSameRecordMs = 2000;

    enum class Section { graph, why, checks, doBlock, net };

    // The record to show for the pick: the first loaded record of the same kind whose start lies less
    // than 2 s from the pick's, else the pick; a running one is shown ended unless the state is
    // "connected", and otherwise takes the status tunnel's counters and (with an address) its facts.
    [[nodiscard]] static HistoryItem liveItem(const HistoryItem &pick, const HistoryItems &history,
                                              const QString &state, const QJsonObject &status);
    // The first network with the record's profile has "source" "manual".
    [[nodiscard]] static bool isManual(const HistoryItem &item, const QList<QJsonObject> &networks);
    // The sections under the header, in order.
    [[nodiscard]] static QList<Section> sectionsFor(const HistoryItem &item);

    // `saveDiagnostics` is what the save button of the what-to-do section runs.
    HistoryItemPane(AppModel &model, std::function<void()> saveDiagnostics, QWidget *parent = nullptr);

    // The tick's work: while the record shown runs, take the clock's time and redraw.
    void tick();
    [[nodiscard]] bool ticking() const { return m_tick.isActive(); }
    [[nodiscard]] QDateTime now() const { return m_now; }

    // What the pane shows, for tests and the screenshot checks.
    [[nodiscard]] bool showsRecord() const;
    [[nodiscard]] QList<Section> shownSections() const { return m_kinds; }
    [[nodiscard]] RecordHeader *header() const { return m_header; }
    [[nodiscard]] QWidget *section(Section kind) const;
    [[nodiscard]] const HistoryItem &shown() const { return m_live; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void syncTimer();
    [[nodiscard]] QWidget *makeSection(Section kind, bool manual);
    [[nodiscard]] QString sectionKey(Section kind, bool manual) const;

    AppModel &m_model;
    std::function<void()> m_saveDiagnostics;
    QDateTime m_now;
    QTimer m_tick;
    QStackedLayout *m_pages;
    QVBoxLayout *m_stack;
    RecordHeader *m_header;
    HistoryItem m_live;
    QList<Section> m_kinds;
    QList<QWidget *> m_sections;
    QStringList m_keys;
};
