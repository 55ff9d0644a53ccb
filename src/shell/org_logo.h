#pragma once

#include "shell/theme.h"

#include <QImage>
#include <QWidget>

#include <optional>

// An organisation's logo in a size × size square with rounded corners: the logo scaled to the square's
// height and centred (a wide logo is cut at the sides), or, without a logo, the name's first letter in
// white on a brick-red tile (an accent tile when the name is empty).
class OrgLogo : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadiusShare = 0.26;
    static constexpr qreal kInitialShare = 0.52;

    [[nodiscard]] static QColor brickRed() { return QColor(192, 57, 43); }
    // The first character of the name, upper-cased; empty for an empty name.
    [[nodiscard]] static QString initial(const QString &name);
    [[nodiscard]] static Tint tileTint(const QString &name);

    OrgLogo(const QString &name, const std::optional<QImage> &logo, qreal size, QWidget *parent = nullptr);

    void setName(const QString &name);
    void setLogo(const std::optional<QImage> &logo);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    QImage m_logo; // null: none
    qreal m_size;
};
