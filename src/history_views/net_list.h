#pragma once

#include <QStringList>
#include <QWidget>

class KitLabel;
class LinkButton;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

// A list of networks with its count: short lists in full, longer ones as their first `inline` items and
// a "more" button; opened, all items in a scroll area (a search field from 12 items on, matching exact
// substrings) and a "less" button that closes it and clears the search.
class NetList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInsetX = 12;
    static constexpr int kInsetY = 10;
    static constexpr int kSpacing = 4;
    static constexpr int kItemSpacing = 3;
    static constexpr int kSearchFrom = 12;
    static constexpr int kItemHeight = 18;
    static constexpr int kMaxScroll = 200;
    static constexpr int kItemPx = 12;

    // Longer than inline + 1 items.
    [[nodiscard]] static bool expandable(qsizetype count, int inlineCount);
    [[nodiscard]] static QStringList matching(const QStringList &items, const QString &q);
    // min(200, 18 × max(matches, 1)).
    [[nodiscard]] static int scrollHeight(qsizetype matches);

    NetList(const QString &title, const QStringList &items, int inlineCount, QWidget *parent = nullptr);

    void setOpen(bool open);
    void setQuery(const QString &q);
    [[nodiscard]] bool isOpen() const { return m_open; }
    [[nodiscard]] QString query() const { return m_q; }
    // The item texts on screen now, and where they sit.
    [[nodiscard]] QStringList shownItems() const;
    [[nodiscard]] LinkButton *moreButton() const { return m_more; }
    [[nodiscard]] LinkButton *lessButton() const { return m_less; }
    [[nodiscard]] QLineEdit *searchField() const { return m_search; }
    [[nodiscard]] QScrollArea *scrollArea() const { return m_scroll; }
    [[nodiscard]] QString countText() const;

private:
    void rebuild();
    [[nodiscard]] KitLabel *itemRow(const QString &text, QWidget *parent) const;

    QString m_title;
    QStringList m_items;
    int m_inline;
    bool m_open = false;
    QString m_q;
    KitLabel *m_count;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
    QLineEdit *m_search = nullptr;
    QWidget *m_searchFrame = nullptr;
    QScrollArea *m_scroll = nullptr;
    LinkButton *m_more = nullptr;
    LinkButton *m_less = nullptr;
    QWidget *m_dynamic = nullptr;
    QList<KitLabel *> m_shown;
};
