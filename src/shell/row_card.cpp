#include "shell/row_card.h"

#include "shell/hairline.h"

#include <QEvent>
#include <QVBoxLayout>

namespace {

// Set on a hairline this card hid, so it comes back with its rows but one the caller hid stays hidden.
constexpr char kTidiedAway[] = "zk4TidiedAway";

bool tidiedAway(const QWidget *line) {
    return line->property(kTidiedAway).toBool();
}

// Hidden on purpose, not merely waiting to come on screen with a card already shown.
bool hiddenByOwner(const QWidget *widget) {
    return widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

} // namespace

RowCard::RowCard(QWidget *parent)
    : Card(false, 0, parent) {}

void RowCard::addRow(QWidget *row) {
    addWidget(row);
    row->installEventFilter(this);
    tidyHairlines();
}

bool RowCard::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
        // A hairline shown again by its owner is no longer one this card put away.
        if (event->type() == QEvent::ShowToParent && !m_tidying && qobject_cast<Hairline *>(watched))
            watched->setProperty(kTidiedAway, false);
        tidyHairlines();
    }
    return Card::eventFilter(watched, event);
}

void RowCard::tidyHairlines() {
    if (m_tidying) return;
    m_tidying = true;
    QList<QWidget *> items;
    for (int i = 0; i < content()->count(); ++i)
        if (QWidget *widget = content()->itemAt(i)->widget()) items.append(widget);
    bool rowSinceLine = false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        QWidget *item = items.at(i);
        if (!qobject_cast<Hairline *>(item)) {
            if (!hiddenByOwner(item)) rowSinceLine = true;
            continue;
        }
        // A line its owner hid is no line.
        if (hiddenByOwner(item) && !tidiedAway(item)) continue;
        bool rowAfter = false;
        for (qsizetype j = i + 1; j < items.size() && !qobject_cast<Hairline *>(items.at(j)); ++j)
            if (!hiddenByOwner(items.at(j))) {
                rowAfter = true;
                break;
            }
        const bool shown = rowSinceLine && rowAfter;
        item->setProperty(kTidiedAway, !shown);
        item->setVisible(shown);
        if (shown) rowSinceLine = false;
    }
    m_tidying = false;
}
