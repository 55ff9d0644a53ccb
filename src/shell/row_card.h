#pragma once

#include "shell/card.h"

// A card of rows laid edge to edge: no padding, no spacing. Callers put a Hairline between rows.
class RowCard : public Card {
    Q_OBJECT
public:
    explicit RowCard(QWidget *parent = nullptr);

    void addRow(QWidget *row) { addWidget(row); }
};
