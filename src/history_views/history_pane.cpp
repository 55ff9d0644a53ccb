/*
 * Builds the fixed blocks of the column once and then refills them. The constructor connects
 * AppModel::changed to refresh and calls refresh itself, which reads records, texts and the export
 * error from the model. refresh groups the records with daySections and compares titles and record
 * ids with those of the last build. A difference goes to rebuildSections, which replaces the day
 * lists; otherwise the running rows are just repainted. Showing the pane asks the model to load
 * the history.
 */
#include "history_views/history_pane.h"

#include "history/date_text.h"
#include "history_views/history_row_list.h"
#include "history_views/week_summary.h"
#include "model/app_model.h"
#include "shell/card.h"
#include "shell/header.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/row.h"
#include "shell/row_card.h"
#include "shell/status_cards.h"
#include "support/clock.h"
#include "support/localization.h"

#include <QHash>
#include <QVBoxLayout>

namespace {

// The layout is installed on box by its constructor, so box must not have a layout yet.
QVBoxLayout *sectionStack(QWidget *box) {
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(HistoryPane::kSectionSpacing);
    return stack;
}

} // namespace

// Calendar dates are compared, not elapsed hours: a record of 23:50 is "yesterday" at 00:10,
// twenty minutes later. A date after today gets the written-out form.
QString HistoryPane::dayTitle(const QDateTime &at, const QDateTime &now) {
    const QDate day = at.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    if (day == today) return localized(QStringLiteral("hist.today"));
    if (day == today.addDays(-1)) return localized(QStringLiteral("hist.yesterday"));
    return dateTextFromTemplate(at, QStringLiteral("d MMM y"));
}

QList<HistoryPane::Section> HistoryPane::daySections(const HistoryItems &items, const QDateTime &now) {
    QList<Section> sections;
    // Title to position in sections. A position stays right when append moves the list's storage,
    // where a pointer to a section would not.
    QHash<QString, qsizetype> index;
    // A title costs a date formatter of the UI language; records of one day share it.
    QHash<QDate, QString> titles;
    for (const HistoryItem &item : items) {
        const QDate day = item.at.toLocalTime().date();
        auto known = titles.constFind(day);
        if (known == titles.cend()) known = titles.insert(day, dayTitle(item.at, now));
        // The reference points into titles and holds until the next insert, which comes in a later
        // pass at the earliest.
        const QString &title = *known;
        const auto it = index.constFind(title);
        if (it == index.cend()) {
            index.insert(title, sections.size());
            sections.append({title, {item}});
        } else {
            // Days need not be adjacent: records of today, yesterday and today again give two
            // sections, the first with two records. Nothing is sorted here, so the input order
            // decides the order shown.
            sections[*it].items.append(item);
        }
    }
    return sections;
}

HistoryPane::HistoryPane(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model) {
    QWidget *content = fillWithPaneBody(this);
    QVBoxLayout *stack = paneColumn(content);

    // Labels whose text depends on the model start empty; the refresh at the end of the
    // constructor fills them.
    m_org = plainLabel(QString(), systemFont(13), &Theme::muted, true, content);
    m_org->setContentsMargins(kTextInset, 0, kTextInset, 0);
    stack->addWidget(m_org);

    m_weekBlock = new QWidget(content);
    QVBoxLayout *week = sectionStack(m_weekBlock);
    week->addWidget(new Header(localized(QStringLiteral("hist.week")), m_weekBlock));
    auto *weekCard = new Card(true, kSectionSpacing, m_weekBlock);
    m_week = new WeekSummary(weekCard);
    weekCard->addWidget(m_week);
    week->addWidget(weekCard);
    stack->addWidget(m_weekBlock);

    m_emptyCard = new Card(true, kSectionSpacing, content);
    m_emptyText = plainLabel(QString(), systemFont(13), &Theme::muted, true, m_emptyCard);
    m_emptyCard->addWidget(m_emptyText);
    stack->addWidget(m_emptyCard);

    m_sectionsBox = new QWidget(content);
    m_sections = new QVBoxLayout(m_sectionsBox);
    m_sections->setContentsMargins(0, 0, 0, 0);
    m_sections->setSpacing(kStackSpacing);
    stack->addWidget(m_sectionsBox);

    auto *footer =
        plainLabel(localized(QStringLiteral("hist.footer")), systemFont(12), &Theme::muted, true, content);
    footer->setContentsMargins(kTextInset, 0, kTextInset, 0);
    stack->addWidget(footer);

    // The export row and its error share one box, so hiding the box for an empty history hides a
    // pending error too.
    m_exportBox = new QWidget(content);
    auto *exportStack = sectionStack(m_exportBox);
    auto *exportCard = new RowCard(m_exportBox);
    m_export = new PressableRow(
        new Row(localized(QStringLiteral("btn.export_history")), QString(), RowFlag::chevron));
    m_export->setFocusPolicy(Qt::StrongFocus);
    exportCard->addRow(m_export);
    exportStack->addWidget(exportCard);
    m_exportError = plainLabel(QString(), systemFont(12), &Theme::bad, true, m_exportBox);
    m_exportError->setContentsMargins(kTextInset, 0, kTextInset, 0);
    exportStack->addWidget(m_exportError);
    // The click reports nothing itself: refresh picks up a failure from historyExportError.
    connect(m_export, &QAbstractButton::clicked, this, [this] { m_model.exportHistory(); });
    stack->addWidget(m_exportBox);
    // The stretch takes the spare height, which keeps a short history at the top.
    stack->addStretch(1);

    connect(&m_model, &AppModel::changed, this, &HistoryPane::refresh);
    refresh();
}

void HistoryPane::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // loadHistory sends nothing in review mode and asks for the network in view (or for all).
    m_model.loadHistory();
}

void HistoryPane::refresh() {
    const HistoryItems items = m_model.historyForProfile();
    const QString org = m_model.displayOrgName();
    m_org->setText(org);
    const bool any = !items.isEmpty();
    m_weekBlock->setVisible(any);
    m_emptyCard->setVisible(!any);
    m_exportBox->setVisible(any);
    m_emptyText->setText(localized(QStringLiteral("hist.empty"), {{QStringLiteral("network"), org}}));
    m_exportError->setText(m_model.historyExportError());
    m_exportError->setVisible(!m_model.historyExportError().isEmpty());
    // With no records the summary keeps its former items, unseen because its block is hidden.
    if (any) m_week->setItems(items);

    // The clock is read once, so one refresh judges all records against the same moment, even
    // around midnight.
    const QList<Section> sections = daySections(items, Clock::current().now());
    QStringList titles;
    QList<QUuid> ids;
    for (const Section &section : sections) {
        titles.append(section.title);
        for (const HistoryItem &item : section.items)
            ids.append(item.id);
    }
    // Ids alone would miss midnight: the same records then move from "hist.today" to
    // "hist.yesterday", and the headers must be made again. On a first refresh without records
    // both lists are empty and equal, so nothing is built.
    if (titles != m_titles || ids != m_shownIDs) {
        m_titles = titles;
        m_shownIDs = ids;
        rebuildSections(sections);
        return;
    }
    for (HistoryRowList *list : std::as_const(m_lists))
        list->updateRunningRows();
}

void HistoryPane::rebuildSections(const QList<Section> &sections) {
    ++m_builds;
    for (QWidget *block : std::as_const(m_sectionBlocks)) {
        // deleteLater waits for the event loop, so the block leaves the layout first and takes no
        // room meanwhile. The delay also matters when a rebuild starts inside a list's own
        // activated signal.
        m_sections->removeWidget(block);
        block->deleteLater();
    }
    m_sectionBlocks.clear();
    // The lists are children of the blocks and go with them, so their pointers must be dropped
    // here.
    m_lists.clear();
    const auto fonts = std::make_shared<const HistoryRowView::Fonts>();
    for (const Section &section : sections) {
        auto *block = new QWidget(m_sectionsBox);
        QVBoxLayout *stack = sectionStack(block);
        stack->addWidget(new Header(section.title, block));
        auto *list = new HistoryRowList(section.items, fonts, block);
        list->setAccessibleName(section.title);
        connect(list, &HistoryRowList::activated, this,
                [this](const HistoryItem &item) { m_model.openHistoryItem(item, AppModel::Pane::history); });
        stack->addWidget(list);
        m_sections->addWidget(block);
        m_sectionBlocks.append(block);
        m_lists.append(list);
    }
}

QString HistoryPane::orgLine() const {
    return m_org->text();
}

QStringList HistoryPane::sectionTitles() const {
    return m_titles;
}

// -1 means no such section, while 0 is a section with a single row; three rows give 2.
int HistoryPane::hairlinesIn(int section) const {
    if (section < 0 || section >= m_lists.size()) return -1;
    return int(m_lists.at(section)->hairlineRects().size());
}
