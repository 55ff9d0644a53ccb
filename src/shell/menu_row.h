#pragma once

#include <QAbstractButton>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

class KitLabel;
class QAction;
class QMenu;

// One choice of a picker: the key handed to the pick callback and the title shown in the menu.
using MenuOption = QPair<QString, QString>;
using MenuOptions = QList<MenuOption>;

// Where every picker menu's choice goes: the pick callback of the row that opened a menu last. One for
// the process, made when the first menu opens; opening a menu replaces the callback (and releases what
// the previous one held).
class MenuTarget : public QObject {
    Q_OBJECT
public:
    [[nodiscard]] static MenuTarget &shared();

    std::function<void(const QString &key)> handler;

    // A menu item's action: hands the item's key (its data, a text) to the handler. An item without a
    // text key, or no handler, does nothing.
    void pick(const QAction *item) const;

private:
    MenuTarget() = default;
};

// A menu is a window of its own: this gives it the palette, font and single-choice mark of the panel
// that `source` is in, for a menu opened from the panel (a picker's, the tray's from the header).
void dressLikePanel(QMenu *menu, const QWidget *source);

// A row of a card of rows that picks one of a few choices from a pop-up menu: the label at the leading
// edge, the current choice and an up-and-down chevron at the trailing edge, 42 high, inset 12. A click
// anywhere on the row (or Space with the keyboard) opens the menu with a check mark on every item
// whose title is the shown value; choosing an item calls pick with its key, dismissing calls nothing.
class MenuRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 42;
    static constexpr int kInset = 12;
    static constexpr int kFontPx = 13;
    static constexpr int kChevronPt = 10;
    static constexpr qreal kFocusRadius = 8;

    MenuRow(const QString &label, const QString &value, MenuOptions options,
            std::function<void(const QString &key)> pick, QWidget *parent = nullptr);

    // The owner redraws with the current choice and texts.
    void setLabel(const QString &label);
    void setValue(const QString &value);
    void setOptions(MenuOptions options);
    [[nodiscard]] QString label() const;
    [[nodiscard]] QString value() const;
    [[nodiscard]] const MenuOptions &options() const { return m_options; }

    // Builds the menu and shows it under the pointer (below the row when opened from the keyboard);
    // hands MenuTarget this row's pick first. A row outside any window shows nothing. The menu deletes
    // itself once closed.
    void showOptionsMenu();
    // The menu on screen; null once it closed.
    [[nodiscard]] QMenu *openMenu() const { return m_menu; }

    // Which items carry the check mark: every one whose title equals the value exactly.
    [[nodiscard]] static QList<bool> checkMarks(const MenuOptions &options, const QString &value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KitLabel *m_label;
    KitLabel *m_value;
    MenuOptions m_options;
    std::function<void(const QString &)> m_pick;
    QMenu *m_menu = nullptr;
};
