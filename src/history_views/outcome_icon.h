#pragma once

#include "history/history_item.h"
#include "shell/theme.h"

#include <QWidget>

// How a record ended, at a glance: the symbol and colour of its outcome badge. A dropped session is a
// bolt in `warn`, any other session a check in `good`, a failure a cross in `bad`, an unpaired drop a
// bolt in `warn`, anything else the power symbol in `muted`. The list row and the record header share it.
struct OutcomeLook {
    QString symbol;
    ThemeRole color = nullptr;
    bool operator==(const OutcomeLook &) const = default;
};
[[nodiscard]] OutcomeLook outcomeLook(const HistoryItem &item);

// The circular outcome badge: a disc of the colour at 15 % opacity under the symbol, bold, in the
// colour. The disc fills the widget; the caller gives it its size.
class OutcomeIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kDiscOpacity = 0.15;

    OutcomeIcon(const OutcomeLook &look, qreal symbolSize, int side, QWidget *parent = nullptr);
    void setLook(const OutcomeLook &look);
    [[nodiscard]] const OutcomeLook &look() const { return m_look; }

    static void paintBadge(QPainter &painter, const QRectF &rect, const OutcomeLook &look, qreal symbolSize,
                           const Theme &theme);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    OutcomeLook m_look;
    qreal m_symbolSize;
};

// The "hist.ongoing" capsule: system 10 semibold in `good` on `good` at 15 %, padded 5 × 1.
class OngoingBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadX = 5;
    static constexpr int kPadY = 1;
    static constexpr int kFontPx = 10;

    explicit OngoingBadge(QWidget *parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] static QSize badgeSize();
    static void paintBadge(QPainter &painter, const QRectF &rect, const Theme &theme);

protected:
    void paintEvent(QPaintEvent *event) override;
};
