/*
 * Draws a titled list of strings with its total, in a folded or an opened form. The constructor
 * builds the lasting part once: heading, count and, for long lists, the search field. Everything
 * below that belongs to one throwaway widget, which rebuild() replaces whenever setOpen() or
 * setQuery() changes the state. Both store the new state first and then call rebuild(), which
 * reads it afresh. The items themselves stay as they were given.
 */
#include "history_views/net_list.h"

#include "shell/field_frame.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/link_button.h"
#include "support/localization.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

// With 3 inline items, a list of 4 is shown in full, since a button would take the row of the
// single item it hid; from 5 on it folds.
bool NetList::expandable(qsizetype count, int inlineCount) {
    return inlineCount + 1 < count;
}

// The result keeps the order and any duplicates of the items; an empty query matches them all.
QStringList NetList::matching(const QStringList &items, const QString &q) {
    if (q.isEmpty()) return items;
    QStringList found;
    for (const QString &item : items)
        if (item.contains(q, Qt::CaseSensitive)) found.append(item);
    return found;
}

// No matches still give one row's height, 18; 11 give 198, and 12 would give 216 and are held at
// 200.
int NetList::scrollHeight(qsizetype matches) {
    return int(std::min<qsizetype>(kMaxScroll, kItemHeight * std::max<qsizetype>(matches, 1)));
}

NetList::NetList(const QString &title, const QStringList &items, int inlineCount, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_items(items)
    , m_inline(inlineCount) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(kInsetX, kInsetY, kInsetX, kInsetY);
    stack->setSpacing(kSpacing);
    auto *heading = new QHBoxLayout;
    heading->addWidget(new KitLabel(title, systemFont(13), &Theme::ink, this));
    heading->addStretch(1);
    m_count = new KitLabel(QString::number(items.size()), systemFont(13), &Theme::muted, this);
    heading->addWidget(m_count);
    stack->addLayout(heading);
    m_body = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(kSpacing);
    stack->addWidget(m_body);
    // A list that cannot open gets no field however long it is: 12 items with 11 inline stay
    // without one. Code below must therefore allow for a null m_search.
    if (items.size() >= kSearchFrom && expandable(items.size(), inlineCount)) {
        m_search = new QLineEdit;
        m_search->setPlaceholderText(localized(QStringLiteral("hist.search_networks")));
        m_search->setFont(systemFont(kItemPx));
        m_search->setClearButtonEnabled(true);
        connect(m_search, &QLineEdit::textChanged, this, &NetList::setQuery);
        m_searchFrame = new FieldFrame(m_search, FieldFrame::kSearch, m_body);
        m_bodyLayout->addWidget(m_searchFrame);
    }
    rebuild();
}

QString NetList::countText() const {
    return m_count->text();
}

KitLabel *NetList::itemRow(const QString &text, QWidget *parent) const {
    auto *row = new KitLabel(text, monoFont(kItemPx), &Theme::muted, parent);
    row->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return row;
}

void NetList::setOpen(bool open) {
    if (open == m_open) return;
    m_open = open;
    // Must come before rebuild(): clearing the field there emits textChanged, and setQuery("")
    // returns early only because m_q is already empty. Otherwise a second rebuild would start
    // inside the first.
    if (!open) m_q.clear();
    rebuild();
}

void NetList::setQuery(const QString &q) {
    if (q == m_q) return;
    m_q = q;
    rebuild();
}

void NetList::rebuild() {
    // The search field lives as long as the list, so it keeps its focus while the matches change.
    if (m_dynamic) {
        // The click that leads here can come from a button inside this widget, so deletion waits
        // for the event loop. Hiding it now keeps the old rows from showing beside the new ones
        // until then.
        m_dynamic->hide();
        m_dynamic->deleteLater();
    }
    m_dynamic = new QWidget(m_body);
    auto *stack = new QVBoxLayout(m_dynamic);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kSpacing);
    m_bodyLayout->addWidget(m_dynamic);
    // These point into the widget just discarded, so they are reset before either form fills in
    // its own.
    m_scroll = nullptr;
    m_more = nullptr;
    m_less = nullptr;
    m_shown.clear();

    const bool canExpand = expandable(m_items.size(), m_inline);
    // m_open may be set on a list too short to fold; it is then still drawn in full, without
    // buttons.
    const bool open = m_open && canExpand;
    if (m_search) {
        if (!open) m_search->clear();
        m_searchFrame->setVisible(open);
    }
    if (open) {
        const QStringList found = matching(m_items, m_q);
        m_scroll = new QScrollArea(m_dynamic);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setFixedHeight(scrollHeight(found.size()));
        auto *inner = new QWidget;
        auto *list = new QVBoxLayout(inner);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(kItemSpacing);
        for (const QString &item : found) {
            KitLabel *row = itemRow(item, inner);
            list->addWidget(row);
            m_shown.append(row);
        }
        // Takes up the spare height, so that a few rows stay at the top instead of spreading out.
        list->addStretch(1);
        m_scroll->setWidget(inner);
        // setWidget() switches on the inner widget's background fill, so this has to follow it.
        m_scroll->viewport()->setAutoFillBackground(false);
        inner->setAutoFillBackground(false);
        stack->addWidget(m_scroll);
        m_less = new LinkButton(
            localized(QStringLiteral("det.less")), [this] { setOpen(false); }, m_dynamic);
        m_less->setFont(systemFont(kItemPx, QFont::DemiBold));
        stack->addWidget(m_less, 0, Qt::AlignLeft);
        return;
    }
    // A list that can expand has more than m_inline items, which keeps the index in range.
    const qsizetype count = canExpand ? m_inline : m_items.size();
    for (qsizetype i = 0; i < count; ++i) {
        KitLabel *row = itemRow(m_items.at(i), m_dynamic);
        stack->addWidget(row);
        m_shown.append(row);
    }
    if (canExpand) {
        // The button names the hidden remainder: 10 items with 3 inline give 7.
        m_more = new LinkButton(
            localized(QStringLiteral("hist.more_networks"),
                      {{QStringLiteral("n"), QString::number(m_items.size() - m_inline)}}),
            [this] { setOpen(true); }, m_dynamic);
        m_more->setFont(systemFont(kItemPx, QFont::DemiBold));
        stack->addWidget(m_more, 0, Qt::AlignLeft);
    }
}

// Read from the labels, so it follows the filter and the fold, and includes rows scrolled out of
// view.
QStringList NetList::shownItems() const {
    QStringList texts;
    for (const KitLabel *row : m_shown)
        texts.append(row->text());
    return texts;
}
