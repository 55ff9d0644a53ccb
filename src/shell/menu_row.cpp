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
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

namespace {

// The check mark of the current choice: the catalogue's "checkmark", in the item's text colour.
constexpr qreal kMarkPt = 11;
// Where the stock menu keeps its check column: this far in from the item's leading edge, this wide.
constexpr int kMarkInset = 7;
constexpr int kMarkSide = 14;

// The picker's menu in the panel's palette: a single-choice mark (our check mark) instead of the stock
// check box in front of the current choice.
class PickerMenuStyle : public QProxyStyle {
public:
    PickerMenuStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (element != CE_MenuItem || !item || item->checkType == QStyleOptionMenuItem::NotCheckable) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // An unchecked single choice draws nothing in the check column; the mark is ours.
        QStyleOptionMenuItem plain(*item);
        plain.checkType = QStyleOptionMenuItem::Exclusive;
        plain.checked = false;
        QProxyStyle::drawControl(element, &plain, painter, widget);
        if (!item->checked) return;
        const bool selected = item->state & State_Selected;
        const QColor ink = item->palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        QRect mark(item->rect.left() + kMarkInset, item->rect.center().y() - kMarkSide / 2, kMarkSide,
                   kMarkSide);
        mark = visualRect(item->direction, item->rect, mark);
        drawSymbol(*painter, QStringLiteral("checkmark"), QRectF(mark).center(), kMarkPt,
                   SymbolWeight::semibold, ink);
    }
};

QStyle *pickerMenuStyle() {
    // Lives until the process ends, like the menus that use it.
    static PickerMenuStyle *style = new PickerMenuStyle;
    return style;
}

} // namespace

void dressLikePanel(QMenu *menu, const QWidget *source) {
    menu->setStyle(pickerMenuStyle());
    Theme::install(menu, &Theme::of(source) == &Theme::dark() ? Theme::Scheme::dark : Theme::Scheme::light);
    menu->setFont(systemFont(MenuRow::kFontPx));
}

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
    dressLikePanel(menu, this);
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
    // Closed, with a choice or without, the menu gives the focus back to the row, ringed as it was: the
    // window does not always get it back by itself, and the next Tab would start from nothing.
    const QPointer<MenuRow> row(this);
    const bool keyboard = showsFocusRing(this);
    QObject::connect(menu, &QObject::destroyed, this, [row, keyboard] {
        if (!row) return;
        row->m_menu = nullptr;
        if (!row->isVisible()) return;
        row->window()->activateWindow();
        // Focus set where it already is sends no event: the ring would not hear of it.
        if (row->hasFocus()) row->clearFocus();
        row->setFocus(keyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
    });
    // A click opens it at the pointer; the keyboard under the choice it changes, at the trailing edge.
    const bool underPointer = rect().contains(mapFromGlobal(QCursor::pos()));
    const QPoint underValue(width() - kInset - menu->sizeHint().width(), height());
    menu->popup(underPointer ? QCursor::pos() : mapToGlobal(underValue));
}

void MenuRow::paintEvent(QPaintEvent *) {
    if (!showsFocusRing(this)) return;
    QPainter painter(this);
    paintFocusRing(painter, rect(), kFocusRadius, Theme::of(this));
}
