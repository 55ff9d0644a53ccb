#pragma once

#include "shell/theme.h"

#include <QWidget>

#include <optional>

class QVBoxLayout;

// A rounded panel filled with a palette role at an opacity, optionally outlined by a role at an
// opacity, holding its content in a column inset on every edge: the notes and the error card of the
// enrolment and manual-network panes.
class TintedBox : public QWidget {
    Q_OBJECT
public:
    struct Look {
        Tint fill;
        qreal fillOpacity;
        qreal radius;
        int inset;
        std::optional<Tint> outline;
        qreal outlineOpacity = 1;
    };

    TintedBox(const Look &look, int spacing, QWidget *parent = nullptr);

    [[nodiscard]] QVBoxLayout *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
    QVBoxLayout *m_content;
};
