#pragma once

#include "history/history_item.h"

#include <QDateTime>
#include <QList>
#include <QUuid>
#include <QWidget>

class AppModel;
class Card;
class HistoryRowList;
class KitLabel;
class PressableRow;
class QVBoxLayout;
class WeekSummary;

// The history list of the network in view: the organisation line, the week summary (or the empty card),
// one section per calendar day, newest first, with one row per record that opens its detail, the
// footer, and the export row. Each time it comes on screen it asks the service for the history again.
//
// It redraws from the model on every published change, but builds its rows only when what they show
// changed (other records, another day, another network): a status snapshot or a scroll leaves them be,
// and only a running session's row is repainted for its growing duration. Each day's rows are one
// painted list (HistoryRowList), so a long history opens without a widget per row.
class HistoryPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStackSpacing = 12;
    static constexpr int kSectionSpacing = 6;
    static constexpr int kTextInset = 4;

    struct Section {
        QString title;
        HistoryItems items;
    };
    // "hist.today", "hist.yesterday", else "d MMM y" in the UI language, judged in the local calendar.
    [[nodiscard]] static QString dayTitle(const QDateTime &at, const QDateTime &now);
    // The records grouped by day title, in the order titles first appear.
    [[nodiscard]] static QList<Section> daySections(const HistoryItems &items, const QDateTime &now);

    explicit HistoryPane(AppModel &model, QWidget *parent = nullptr);

    // What the pane shows, for tests and the screenshot checks.
    [[nodiscard]] QString orgLine() const;
    [[nodiscard]] QStringList sectionTitles() const;
    // One list per day section, in section order; each holds that day's rows.
    [[nodiscard]] const QList<HistoryRowList *> &rowLists() const { return m_lists; }
    [[nodiscard]] WeekSummary *weekSummary() const { return m_week; }
    [[nodiscard]] KitLabel *emptyText() const { return m_emptyText; }
    [[nodiscard]] PressableRow *exportRow() const { return m_export; }
    [[nodiscard]] KitLabel *exportError() const { return m_exportError; }
    [[nodiscard]] int hairlinesIn(int section) const;
    // How many times the rows were built, so tests can tell a rebuild from a repaint.
    [[nodiscard]] int builds() const { return m_builds; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void rebuildSections(const QList<Section> &sections);

    AppModel &m_model;
    KitLabel *m_org;
    QWidget *m_weekBlock;
    WeekSummary *m_week;
    Card *m_emptyCard;
    KitLabel *m_emptyText;
    QWidget *m_sectionsBox;
    QVBoxLayout *m_sections;
    PressableRow *m_export;
    QWidget *m_exportBox;
    KitLabel *m_exportError;
    QList<QWidget *> m_sectionBlocks;
    QList<HistoryRowList *> m_lists;
    QStringList m_titles;
    QList<QUuid> m_shownIDs;
    int m_builds = 0;
};
