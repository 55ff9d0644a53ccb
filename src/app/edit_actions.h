#pragma once

#include <QList>

class QAction;
class QWidget;

// The Edit menu of the program, without a menu: Undo, Redo, Cut, Copy, Paste and Select All as window
// shortcuts on the panel, with the desktop's standard keys. Each goes to the widget that has the
// keyboard focus, when it has the matching slot (the text fields do); text fields that handle a key
// themselves keep doing so. The titles are not localised.
[[nodiscard]] QList<QAction *> installEditActions(QWidget *window);
