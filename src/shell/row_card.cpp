#include "shell/row_card.h"

RowCard::RowCard(QWidget *parent)
    : Card(false, 0, parent) {}
