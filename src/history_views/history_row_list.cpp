/*
 * Draws and operates all rows of one day in a single widget. layOut works out the row tops for a
 * width, and painting, hit testing and the screen reader's rectangles all go through rowRect, so
 * they agree. Keys and focus changes move m_current through setCurrentRow, which repaints,
 * announces and scrolls; a mouse press sets it directly. Opening a row by key, click or screen
 * reader ends in activate and its signal. As rows are not QObjects, two accessible classes stand
 * in for them, with row items made on request and deleted by the list's destructor.
 */
#include "history_views/history_row_list.h"

#include "shell/card.h"
#include "shell/focus_ring.h"
#include "shell/theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QWindow>

namespace {

// The room kept above and below a row scrolled into view by the keyboard.
constexpr int kScrollMargin = 8;

} // namespace

// One row as a screen reader sees it: an item of the list with the row's name and a press action.
class HistoryRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Holds just the list and an index; texts, position and state are read from the list at each
    // call.
    HistoryRowAccessible(HistoryRowList *list, int row)
        : m_list(list)
        , m_row(row) {}

    [[nodiscard]] bool isValid() const override { return m_list && m_row < m_list->rows().size(); }
    // A row has no QObject of its own, so Qt cannot tie this item to an object's lifetime; the
    // list keeps its id and deletes it.
    [[nodiscard]] QObject *object() const override { return nullptr; }
    [[nodiscard]] QWindow *window() const override {
        return m_list ? m_list->window()->windowHandle() : nullptr;
    }
    [[nodiscard]] QAccessibleInterface *parent() const override {
        return m_list ? QAccessible::queryAccessibleInterface(m_list.data()) : nullptr;
    }
    [[nodiscard]] QAccessibleInterface *child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    [[nodiscard]] QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    [[nodiscard]] QString text(QAccessible::Text kind) const override {
        if (!isValid()) return {};
        const HistoryRowView &row = m_list->rows().at(m_row);
        switch (kind) {
        case QAccessible::Name:
            return row.accessibleName();
        case QAccessible::Value:
            return row.trailingText();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    // Screen readers expect screen coordinates: a row at y 41 in a list whose corner is at (100,
    // 200) is reported at (100, 241).
    [[nodiscard]] QRect rect() const override {
        if (!isValid()) return {};
        const QRect local = m_list->rowRect(m_row);
        return QRect(m_list->mapToGlobal(local.topLeft()), local.size());
    }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::ListItem; }
    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        state.selectable = true;
        // The current row stays selected while the list is without focus, but counts as focused
        // only with it.
        const bool current = m_list->currentRow() == m_row;
        state.focused = current && m_list->hasFocus();
        state.selected = current;
        state.invisible = !m_list->isVisible();
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override {
        // The caller gets a bare void pointer, so the cast to the action base must happen here:
        // that base lies at another address than the first one.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this)
                                                    : nullptr;
    }

    [[nodiscard]] QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    void doAction(const QString &name) override {
        if (!isValid()) return;
        if (name == pressAction()) {
            m_list->activate(m_row);
        } else if (name == setFocusAction()) {
            // Focus is taken before the row is set, because announceCurrent stays silent while the
            // list has none.
            m_list->setFocus(Qt::OtherFocusReason);
            m_list->setCurrentRow(m_row);
        }
    }
    [[nodiscard]] QStringList keyBindingsForAction(const QString &name) const override {
        return name == pressAction() ? QStringList{QStringLiteral("Return")} : QStringList();
    }

private:
    // Turns null when the list is destroyed, which isValid then reports to a client still holding
    // the item.
    QPointer<HistoryRowList> m_list;
    int m_row;
};

// The list as a screen reader sees it: its rows are its children, the focused one its focus child.
class HistoryRowListAccessible : public QAccessibleWidget {
public:
    explicit HistoryRowListAccessible(HistoryRowList *list)
        : QAccessibleWidget(list, QAccessible::List) {}

    [[nodiscard]] int childCount() const override { return int(list()->rows().size()); }
    // Makes the row's item on first request and returns the same one afterwards. Asking for row 3
    // of 5 leaves five ids, four of them 0 for "not made yet". The range check also serves childAt
    // and focusChild, which pass -1 for no row.
    [[nodiscard]] QAccessibleInterface *child(int index) const override {
        HistoryRowList *rows = list();
        if (index < 0 || index >= rows->rows().size()) return nullptr;
        rows->m_accessibleRows.resize(rows->rows().size(), 0);
        QAccessible::Id &id = rows->m_accessibleRows[index];
        if (id == 0) id = QAccessible::registerAccessibleInterface(new HistoryRowAccessible(rows, index));
        return QAccessible::accessibleInterface(id);
    }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface *child) const override {
        const QList<QAccessible::Id> &ids = list()->m_accessibleRows;
        const qsizetype at = ids.indexOf(QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child)));
        // A match on an id of 0 is an unused slot, not a child.
        return at < 0 || ids.at(at) == 0 ? -1 : int(at);
    }
    [[nodiscard]] QAccessibleInterface *childAt(int x, int y) const override {
        return child(list()->rowAt(list()->mapFromGlobal(QPoint(x, y))));
    }
    [[nodiscard]] QAccessibleInterface *focusChild() const override {
        return list()->hasFocus() ? child(list()->currentRow()) : nullptr;
    }

private:
    [[nodiscard]] HistoryRowList *list() const { return static_cast<HistoryRowList *>(widget()); }
};

// Qt offers a factory the names of an object's class and its base classes in turn; null lets it go
// on looking.
QAccessibleInterface *historyRowListAccessible(const QString &className, QObject *object) {
    if (className != QLatin1String("HistoryRowList")) return nullptr;
    auto *list = qobject_cast<HistoryRowList *>(object);
    return list ? new HistoryRowListAccessible(list) : nullptr;
}

HistoryRowList::HistoryRowList(const HistoryItems &items, std::shared_ptr<const HistoryRowView::Fonts> fonts,
                               QWidget *parent)
    : QWidget(parent) {
    // A function-local static runs its initialiser once, so the first list installs the factory
    // for all later ones.
    static const bool installed = [] {
        QAccessible::installFactory(historyRowListAccessible);
        return true;
    }();
    Q_UNUSED(installed)
    m_rows.reserve(items.size());
    if (!fonts) fonts = std::make_shared<const HistoryRowView::Fonts>();
    for (const HistoryItem &item : items)
        m_rows.append(HistoryRowView(item, true, fonts));
    makeKeyboardControl(this);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Row heights depend on the width, so layouts must ask heightForWidth instead of relying on
    // the size hint.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

HistoryRowList::~HistoryRowList() {
    for (const QAccessible::Id id : std::as_const(m_accessibleRows))
        if (id != 0) QAccessible::deleteAccessibleInterface(id);
}

// Three rows 40 high get the tops 0, 41 and 82 and a total of 122. The result is kept for one
// width only, and nothing but a new width renews it: code that changes the rows or their heights
// must also reset m_layoutWidth.
void HistoryRowList::layOut(int width) const {
    if (width == m_layoutWidth) return;
    m_layoutWidth = width;
    m_tops.resize(m_rows.size());
    int y = 0;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (i > 0) y += 1; // the hairline between two rows
        m_tops[i] = y;
        y += m_rows.at(i).height(width);
    }
    m_height = y;
}

int HistoryRowList::heightForWidth(int width) const {
    layOut(width);
    return m_height;
}

QSize HistoryRowList::sizeHint() const {
    constexpr int kWidth = 360;
    return {kWidth, heightForWidth(kWidth)};
}

QSize HistoryRowList::minimumSizeHint() const {
    return {2 * HistoryRowView::kInsetX + HistoryRowView::kIconSide,
            heightForWidth(width() > 0 ? width() : 360)};
}

QRect HistoryRowList::rowRect(int row) const {
    if (row < 0 || row >= m_rows.size()) return {};
    // A layout may have asked heightForWidth about another width since, which overwrote the tops,
    // so they are brought back to the real width first.
    layOut(width());
    // The pixel of the hairline is taken off: with tops 0, 41 and 82, row 1 ends before 81 and is
    // 40 high. The last row has no line below and ends at the total height.
    const int bottom = row + 1 < m_rows.size() ? m_tops.at(row + 1) - 1 : m_height;
    return QRect(0, m_tops.at(row), width(), bottom - m_tops.at(row));
}

QList<QRect> HistoryRowList::hairlineRects() const {
    QList<QRect> lines;
    // Starts at the second row, so no line lies above the first; the tops 0, 41 and 82 give lines
    // at 40 and 81.
    for (int row = 1; row < m_rows.size(); ++row)
        lines.append(QRect(0, rowRect(row).top() - 1, width(), 1));
    return lines;
}

int HistoryRowList::rowAt(const QPoint &point) const {
    if (!rect().contains(point)) return -1;
    layOut(width());
    // Finds the first top below the point and steps back one row. With tops 0, 41 and 82, y 41
    // gives row 1; y 40 gives row 0, whose rectangle ends at 39, so the hairline is refused by the
    // last check.
    const auto after = std::upper_bound(m_tops.cbegin(), m_tops.cend(), point.y());
    const int row = int(after - m_tops.cbegin()) - 1;
    return rowRect(row).contains(point) ? row : -1;
}

bool HistoryRowList::showsFocusRing() const {
    // The leading :: picks the kit's function, which this member's name would otherwise hide.
    // m_keyboardFocus adds the ring once a key moves the row after a mouse click.
    return hasFocus() && m_current >= 0 && (m_keyboardFocus || ::showsFocusRing(this));
}

// Does not take the focus. The scrolling below runs even for an unchanged row, which focusInEvent
// uses to bring the remembered row back into view.
void HistoryRowList::setCurrentRow(int row) {
    if (row < 0 || row >= m_rows.size()) return;
    if (row != m_current) {
        update(rowRect(m_current));
        m_current = row;
        update(rowRect(m_current));
        announceCurrent();
    }
    // The scroll area brings a widget into view when it takes the focus, not a row inside one.
    for (QWidget *above = parentWidget(); above; above = above->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(above);
        // mapTo needs an ancestor of the list, so a scroll area whose content does not hold the
        // list is passed over.
        if (!area || !area->widget() || !area->widget()->isAncestorOf(this)) continue;
        const QRect shown = rowRect(row);
        const QPoint centre = mapTo(area->widget(), shown.center());
        // ensureVisible takes a point and margins: for a row 40 high, 20 + 8 around its centre
        // covers the row and the room beside it.
        area->ensureVisible(centre.x(), centre.y(), 0, shown.height() / 2 + kScrollMargin);
        break;
    }
}

void HistoryRowList::activate(int row) {
    if (row < 0 || row >= m_rows.size()) return;
    // The item is a reference into m_rows, so the list must outlive the listeners' calls.
    Q_EMIT activated(m_rows.at(row).item());
}

void HistoryRowList::updateRunningRows() {
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const HistoryItem &item = m_rows.at(i).item();
        // An ongoing record that already has a duration is skipped, as its text does not follow
        // the clock.
        if (item.ongoing && !item.durationS) update(rowRect(int(i)));
    }
}

void HistoryRowList::announceCurrent() {
    // Without an active screen reader nothing is sent, so no row items are made for it.
    if (!hasFocus() || m_current < 0 || !QAccessible::isActive()) return;
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(m_current);
    QAccessible::updateAccessibility(&event);
}

void HistoryRowList::paintEvent(QPaintEvent *event) {
    const Theme &theme = Theme::of(this);
    layOut(width());
    QPainter painter(this);
    Card::paintFrame(painter, rect(), theme);
    const QRect dirty = event->rect();
    for (const QRect &line : hairlineRects())
        if (line.intersects(dirty)) painter.fillRect(line, theme.line);
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const QRect row = rowRect(int(i));
        // Rows run downwards, so the first one below the dirty area ends the loop.
        if (row.top() > dirty.bottom()) break;
        if (row.bottom() < dirty.top()) continue;
        painter.save();
        // Each row paints from its own origin; without the restore the offsets would add up from
        // row to row.
        painter.translate(row.topLeft());
        m_rows.at(i).paint(painter, QRect(QPoint(0, 0), row.size()), showsFocusRing() && i == m_current,
                           theme);
        painter.restore();
    }
}

bool HistoryRowList::focusNeighbour(bool next) {
    QWidget *other = next ? nextInFocusChain() : previousInFocusChain();
    // The focus chain is a ring, so coming back to this list means there is no neighbour. Controls
    // that Tab would skip are skipped here too.
    for (; other && other != this; other = next ? other->nextInFocusChain() : other->previousInFocusChain()) {
        if (!(other->focusPolicy() & Qt::TabFocus) || !other->isVisible() || !other->isEnabled()) continue;
        // Only the rows of another day: the arrows never leave the list for another control.
        if (!qobject_cast<HistoryRowList *>(other)) return false;
        // The reason tells the other list where to start: Tab puts its focusInEvent on the first
        // row, Backtab on the last.
        other->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

void HistoryRowList::keyPressEvent(QKeyEvent *event) {
    const int last = int(m_rows.size()) - 1;
    switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up: {
        const bool down = event->key() == Qt::Key_Down;
        m_keyboardFocus = true;
        if (m_current < 0)
            setCurrentRow(down ? 0 : last);
        else if (down ? m_current < last : m_current > 0)
            setCurrentRow(m_current + (down ? 1 : -1));
        else if (!focusNeighbour(down))
            update(rowRect(m_current));
        return;
    }
    case Qt::Key_Home:
    case Qt::Key_End:
        m_keyboardFocus = true;
        setCurrentRow(event->key() == Qt::Key_Home ? 0 : last);
        // setCurrentRow repaints nothing when the row stays the same, yet the ring may be new.
        update(rowRect(m_current));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_current >= 0) {
            activate(m_current);
            return;
        }
        break;
    default:
        break;
    }
    // Keys not used here go to the base class, which leaves them to the parent widgets.
    QWidget::keyPressEvent(event);
}

bool HistoryRowList::focusNextPrevChild(bool next) {
    // Tab walks the rows before it leaves the list, as it walked the row buttons this list replaces.
    if (hasFocus() && m_current >= 0 && (next ? m_current + 1 < m_rows.size() : m_current > 0)) {
        m_keyboardFocus = true;
        setCurrentRow(m_current + (next ? 1 : -1));
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void HistoryRowList::focusInEvent(QFocusEvent *event) {
    QWidget::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Whether the ring shows is the kit's rule (focusOrigin) until the keyboard moves it.
    m_keyboardFocus = false;
    // Tab starts at the first row, Backtab at the last, and other reasons keep the remembered row,
    // or the first if there was none. An empty list ends at -1 either way.
    if (reason == Qt::TabFocusReason || m_current < 0) m_current = m_rows.isEmpty() ? -1 : 0;
    if (reason == Qt::BacktabFocusReason) m_current = int(m_rows.size()) - 1;
    // Focus by mouse does not scroll: rows moving between press and release would put the release
    // on another row.
    if (m_current >= 0 && reason != Qt::MouseFocusReason) setCurrentRow(m_current);
    update(rowRect(m_current));
    // setCurrentRow was given the row already current and so announced nothing; the arrival of the
    // focus is reported here.
    announceCurrent();
}

void HistoryRowList::focusOutEvent(QFocusEvent *event) {
    QWidget::focusOutEvent(event);
    // Takes the ring away; m_current stays for the return of the focus.
    update(rowRect(m_current));
}

void HistoryRowList::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // A press on a hairline stores -1, which leaves the current row alone and makes the release
    // open nothing.
    m_pressed = rowAt(event->position().toPoint());
    if (m_pressed < 0) return;
    m_keyboardFocus = false;
    update(rowRect(m_current));
    m_current = m_pressed;
    update(rowRect(m_current));
}

void HistoryRowList::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // The pressed row is cleared before activate runs, so no press is left over for listeners or
    // for a later release.
    const int pressed = std::exchange(m_pressed, -1);
    // A click is a press and a release on the same row, as on a button.
    if (pressed >= 0 && rowAt(event->position().toPoint()) == pressed) activate(pressed);
}
