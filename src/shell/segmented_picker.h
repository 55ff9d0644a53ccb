#pragma once

#include "shell/menu_row.h"

#include <QWidget>

#include <functional>

// A segmented control of a few choices, at its natural width: one segment per option (its key and
// title), the one whose key is the value drawn raised; a value that matches no key raises none. A click
// on a segment, or the arrow keys, hands that segment's key to `pick` (also the current one).
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 26;
    static constexpr int kSegmentPadding = 10;
    static constexpr int kFontPx = 12;
    static constexpr qreal kRadius = 7;
    static constexpr int kInset = 2;

    SegmentedPicker(MenuOptions options, const QString &value, std::function<void(const QString &key)> pick,
                    QWidget *parent = nullptr);

    void setOptions(MenuOptions options);
    void setValue(const QString &value);
    [[nodiscard]] const MenuOptions &options() const { return m_options; }
    [[nodiscard]] QString value() const { return m_value; }
    // The segment's rectangle, for clicks and tests; empty past the last one.
    [[nodiscard]] QRect segmentRect(qsizetype index) const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    [[nodiscard]] int segmentWidth(qsizetype index) const;
    [[nodiscard]] qsizetype currentIndex() const;

    MenuOptions m_options;
    QString m_value;
    std::function<void(const QString &)> m_pick;
};
