#pragma once

#include "shell/theme.h"

#include <QFlags>
#include <QWidget>

#include <optional>

class KitLabel;
class DotView;
class SymbolView;

// The look options of a Row.
enum class RowFlag {
    chevron = 0x1,    // a trailing "chevron.right"
    mono = 0x2,       // key and value in the monospaced design
    valueInk = 0x4,   // the value in `ink` rather than `muted`
    monoValue = 0x8,  // only the value monospaced
    selectable = 0x10 // the value can be selected and copied, with the pointer or the keyboard
};
Q_DECLARE_FLAGS(RowFlags, RowFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(RowFlags)

// The kit's key and value row: key at the leading edge, value at the trailing edge (wrapping, lines
// aligned to the trailing edge), at least 42 high, inset 12 at both sides. A selectable value is a Tab
// stop named by the key, selected with the keyboard as with the pointer, and the row shows its ring.
class Row : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInset = 12;
    static constexpr int kMinHeight = 42;
    static constexpr int kSpacing = 8;
    static constexpr int kMinGap = 12;
    static constexpr qreal kDotDiameter = 9;
    static constexpr qreal kFocusRadius = 8;

    // dot: a 9-point state dot before the key.
    Row(const QString &k, const QString &v, RowFlags flags = {}, std::optional<Tint> dot = std::nullopt,
        QWidget *parent = nullptr);

    void setKey(const QString &k);
    void setValue(const QString &v);
    [[nodiscard]] QString key() const;
    [[nodiscard]] QString value() const;
    [[nodiscard]] KitLabel *valueLabel() const { return m_value; }
    [[nodiscard]] bool hasChevron() const { return m_chevron != nullptr; }

    [[nodiscard]] static Tint valueTint(bool valueInk) { return valueInk ? &Theme::ink : &Theme::muted; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    KitLabel *m_key;
    KitLabel *m_value;
    SymbolView *m_chevron = nullptr;
};
