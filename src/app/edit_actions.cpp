/*
 * Builds window shortcuts from a table of titles, standard keys and slot names. The target is
 * looked up when a shortcut fires, not when it is installed, so one set of actions follows the
 * focus as it moves.
 */
#include "app/edit_actions.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMetaObject>
#include <QWidget>

namespace {

struct EditCommand {
    const char *title;
    QKeySequence::StandardKey key;
    const char *slot;
};

constexpr EditCommand kCommands[] = {
    {"Undo", QKeySequence::Undo, "undo"},    {"Redo", QKeySequence::Redo, "redo"},
    {"Cut", QKeySequence::Cut, "cut"},       {"Copy", QKeySequence::Copy, "copy"},
    {"Paste", QKeySequence::Paste, "paste"}, {"Select All", QKeySequence::SelectAll, "selectAll"},
};

void sendToFocus(const char *slot) {
    QWidget *focus = QApplication::focusWidget();
    if (!focus) return;
    const QByteArray signature = QByteArray(slot) + "()";
    // The lookup needs the full signature, "copy()", while invokeMethod takes the bare name. A
    // focused widget without the slot is passed over quietly.
    if (focus->metaObject()->indexOfMethod(signature.constData()) < 0) return;
    QMetaObject::invokeMethod(focus, slot);
}

} // namespace

QList<QAction *> installEditActions(QWidget *window) {
    QList<QAction *> actions;
    for (const EditCommand &command : kCommands) {
        auto *action = new QAction(QString::fromLatin1(command.title), window);
        action->setShortcuts(command.key);
        action->setShortcutContext(Qt::WindowShortcut);
        // Copies the pointer out of the table entry; it points to a string literal, so it stays
        // valid for as long as the connection.
        const char *slot = command.slot;
        QObject::connect(action, &QAction::triggered, window, [slot] { sendToFocus(slot); });
        window->addAction(action);
        actions.append(action);
    }
    return actions;
}
