#pragma once

#include "shell/theme.h"

#include <QImage>
#include <QWidget>

#include <optional>

class KitLabel;

// The kit's title and sub-line row: an optional dot and leading image, the two lines (both wrap), then the
// trailing view at the far edge. Inset 12 at the sides and 9 above and below, at least 42 high.
class TwoLineRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInsetX = 12;
    static constexpr int kInsetY = 9;
    static constexpr int kMinHeight = 42;
    static constexpr int kSpacing = 10;
    static constexpr int kLineSpacing = 2;
    static constexpr int kMinGap = 8;
    static constexpr qreal kLeadingHeight = 32;
    static constexpr qreal kLeadingRadius = 7;

    TwoLineRow(const QString &title, const QString &sub, std::optional<Tint> dot = std::nullopt,
               const std::optional<QImage> &leading = std::nullopt, QWidget *trailing = nullptr,
               QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setSub(const QString &sub);
    [[nodiscard]] KitLabel *titleLabel() const { return m_title; }
    [[nodiscard]] KitLabel *subLabel() const { return m_sub; }

private:
    KitLabel *m_title;
    KitLabel *m_sub;
};
