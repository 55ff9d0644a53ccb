#pragma once

#include "history_views/history_row_view.h"

#include <QAccessible>
#include <QList>
#include <QWidget>

// One day's records of the history list: the card (Card's look) with its rows and the hairlines between
// them, all drawn by this one widget (a thousand sessions make some sixty of these, not three thousand
// widgets; scrolling paints only the rows in view and builds nothing).
//
// The rows behave like the items of a list: Tab and Shift+Tab go from row to row and on to the next
// control after the last; the arrow keys go from row to row and on into the neighbouring day; Return,
// Enter or Space opens the row under the focus ring, as a click does; each row is an item of the list
// for screen readers, with its name and a press action, and the focused row is reported as it moves.
class HistoryRowList : public QWidget {
    Q_OBJECT
    // The panel reads it when the list's pane is left and writes it back on return.
    Q_PROPERTY(int currentRow READ currentRow WRITE setCurrentRow)
public:
    // `fonts` may be shared with other lists; without, the list makes its own.
    explicit HistoryRowList(const HistoryItems &items,
                            std::shared_ptr<const HistoryRowView::Fonts> fonts = {},
                            QWidget *parent = nullptr);
    ~HistoryRowList() override;

    [[nodiscard]] const QList<HistoryRowView> &rows() const { return m_rows; }
    // The row under the keyboard focus (kept while the list has no focus); -1 before any.
    [[nodiscard]] int currentRow() const { return m_current; }
    // Moves the focus ring, scrolling the row into view; -1 or out of range leaves it.
    void setCurrentRow(int row);
    // The ring is on the current row while the focus came from the keyboard, or the keyboard moved it.
    [[nodiscard]] bool showsFocusRing() const;
    // Where a row lies in the widget; empty for no row.
    [[nodiscard]] QRect rowRect(int row) const;
    // The separators drawn between neighbouring rows.
    [[nodiscard]] QList<QRect> hairlineRects() const;
    // The row at a point of the widget, -1 for none (a hairline counts to no row).
    [[nodiscard]] int rowAt(const QPoint &point) const;
    // Opens a row as a click does.
    void activate(int row);
    // Repaints the rows whose right-hand text runs with the clock (a session still running).
    void updateRunningRows();

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

Q_SIGNALS:
    void activated(const HistoryItem &item);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend class HistoryRowListAccessible;
    // The tops of the rows at a width (a hairline of 1 between neighbours) and the total height.
    void layOut(int width) const;
    // Gives the focus to the neighbouring day's list, at its first or last row; false when there is none.
    bool focusNeighbour(bool next);
    void announceCurrent();

    QList<HistoryRowView> m_rows;
    int m_current = -1;
    int m_pressed = -1;
    bool m_keyboardFocus = false;
    mutable int m_layoutWidth = -1;
    mutable QList<int> m_tops;
    mutable int m_height = 0;
    mutable QList<QAccessible::Id> m_accessibleRows; // the rows' screen-reader items, made on demand
};

// The screen reader's view of a HistoryRowList: a list whose children are its rows. Installed for every
// HistoryRowList by the list itself.
[[nodiscard]] QAccessibleInterface *historyRowListAccessible(const QString &className, QObject *object);
