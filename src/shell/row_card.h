#pragma once

#include "shell/card.h"

// A card of rows laid edge to edge: no padding, no spacing. Callers put a Hairline between rows; a
// hairline shows only while a shown row lies on each side of it, so a hidden last row takes its
// separator with it instead of leaving a line along the card's edge.
class RowCard : public Card {
    Q_OBJECT
public:
    explicit RowCard(QWidget *parent = nullptr);

    void addRow(QWidget *row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void tidyHairlines();

    bool m_tidying = false;
};
