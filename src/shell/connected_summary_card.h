#pragma once

#include "shell/row_card.h"

#include <QDateTime>

class AppModel;
class KitLabel;
class LinkButton;
class ShrinkingLabel;
class TrafficChart;

// The status pane's card while connected: who is connected and for how long, the receive and send
// rates with a link to the running session's record, and the last five minutes of traffic. The only
// status card with a timer: while the card is on screen it holds the program's second tick (shared with
// the model's watchdog), which moves the session clock between model changes; a tick repaints the
// clock's label alone, and only when its text changed.
class SummaryCard : public RowCard {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 42;
    static constexpr int kInsetX = 12;
    static constexpr int kChartHeight = 84;
    static constexpr int kChartInsetY = 8;

    explicit SummaryCard(AppModel &model, QWidget *parent = nullptr);

    void refresh();
    // The tick's work: `now` becomes the current time and the clock redraws.
    void tick();

    [[nodiscard]] QDateTime now() const { return m_now; }
    [[nodiscard]] bool ticking() const;
    [[nodiscard]] ShrinkingLabel *userLabel() const { return m_user; }
    [[nodiscard]] KitLabel *clockLabel() const { return m_clock; }
    [[nodiscard]] KitLabel *downLabel() const { return m_down; }
    [[nodiscard]] KitLabel *upLabel() const { return m_up; }
    [[nodiscard]] LinkButton *detailsLink() const { return m_details; }
    [[nodiscard]] TrafficChart *chart() const { return m_chart; }
    [[nodiscard]] KitLabel *unmeasuredNote() const { return m_unmeasured; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    AppModel &m_model;
    QDateTime m_now;
    ShrinkingLabel *m_user;
    KitLabel *m_clock;
    KitLabel *m_down;
    KitLabel *m_up;
    LinkButton *m_details;
    QWidget *m_chartBox;
    TrafficChart *m_chart;
    KitLabel *m_unmeasured;
};
