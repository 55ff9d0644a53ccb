#pragma once

#include <QColor>
#include <QWidget>

// The square mark before the organisation's name on a sign-in card: the name's first letter, upper-cased,
// white on a fixed brick red that no palette changes.
class OrgBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 22;
    static constexpr qreal kRadius = 6;
    static constexpr int kFontPx = 12;
    [[nodiscard]] static QColor background() { return QColor::fromRgbF(0.75f, 0.22f, 0.17f); }

    // The first character of the name (a whole code point) upper-cased; empty for an empty name.
    [[nodiscard]] static QString letterOf(const QString &name);

    explicit OrgBadge(QWidget *parent = nullptr);

    void setName(const QString &name);
    [[nodiscard]] QString letter() const { return m_letter; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_letter;
};
