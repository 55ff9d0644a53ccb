#include "shell/menu_row.h"

#include "shell/focus_ring.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/symbol_view.h"
#include "shell/theme.h"

#include <QAction>
#include <QCursor>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>

MenuTarget &MenuTarget::shared() {
    // Lives until the process ends, like the menus that point at it.
    static MenuTarget *target = new MenuTarget;
    return *target;
}

void MenuTarget::pick(const QAction *item) const {
    if (!item) return;
    const QVariant key = item->data();
    if (key.typeId() != QMetaType::QString || !handler) return;
    // A copy: the handler may open another menu, which replaces the one running.
    const std::function<void(const QString &)> run = handler;
    run(key.toString());
}

MenuRow::MenuRow(const QString &label, const QString &value, MenuOptions options,
                 std::function<void(const QString &)> pick, QWidget *parent)
    : QAbstractButton(parent)
    , m_label(new KitLabel(label, systemFont(kFontPx), &Theme::ink, this))
    , m_value(new KitLabel(value, systemFont(kFontPx), &Theme::muted, this))
    , m_options(std::move(options))
    , m_pick(std::move(pick)) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    makeKeyboardControl(this);
    setAccessibleName(label);
    setAccessibleDescription(value);
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(kInset, 0, kInset, 0);
    layout->addWidget(m_label);
    layout->addStretch(1);
    layout->addWidget(m_value);
    auto *chevron = new SymbolView(QStringLiteral("chevron.up.chevron.down"), kChevronPt,
                                   SymbolWeight::semibold, &Theme::muted, this);
    layout->addWidget(chevron);
    // The whole row takes the click, also over its texts.
    for (QWidget *child :
         {static_cast<QWidget *>(m_label), static_cast<QWidget *>(m_value), static_cast<QWidget *>(chevron)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    QObject::connect(this, &QAbstractButton::clicked, this, &MenuRow::showOptionsMenu);
}

void MenuRow::setLabel(const QString &label) {
    m_label->setText(label);
    setAccessibleName(label);
}

void MenuRow::setValue(const QString &value) {
    m_value->setText(value);
    setAccessibleDescription(value);
}

void MenuRow::setOptions(MenuOptions options) {
    m_options = std::move(options);
}

QString MenuRow::label() const {
    return m_label->text();
}

QString MenuRow::value() const {
    return m_value->text();
}

QList<bool> MenuRow::checkMarks(const MenuOptions &options, const QString &value) {
    QList<bool> marks;
    marks.reserve(options.size());
    for (const MenuOption &option : options)
        marks.append(option.second == value);
    return marks;
}

void MenuRow::showOptionsMenu() {
    // The menu belongs to the window, not to the row: choosing may rebuild the pane and delete the row
    // while the menu is still delivering the choice.
    QWidget *top = window();
    auto *menu = new QMenu(top);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QList<bool> marks = checkMarks(m_options, value());
    for (qsizetype i = 0; i < m_options.size(); ++i) {
        QAction *item = menu->addAction(m_options.at(i).second);
        item->setData(m_options.at(i).first);
        item->setCheckable(true);
        item->setChecked(marks.at(i));
        QObject::connect(item, &QAction::triggered, &MenuTarget::shared(),
                         [item] { MenuTarget::shared().pick(item); });
    }
    MenuTarget::shared().handler = m_pick;
    if (!top || !top->isVisible()) {
        delete menu;
        return;
    }
    m_menu = menu;
    const QPointer<MenuRow> row(this);
    QObject::connect(menu, &QObject::destroyed, this, [row] {
        if (row) row->m_menu = nullptr;
    });
    const bool underPointer = rect().contains(mapFromGlobal(QCursor::pos()));
    menu->popup(underPointer ? QCursor::pos() : mapToGlobal(QPoint(kInset, height())));
}

void MenuRow::paintEvent(QPaintEvent *) {
    if (!showsFocusRing(this)) return;
    QPainter painter(this);
    paintFocusRing(painter, rect(), kFocusRadius, Theme::of(this));
}
