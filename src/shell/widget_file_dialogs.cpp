/*
 * Asks for one path with a dialog that lives on the stack and blocks in exec until the user
 * answers; a dismissed dialog or an empty selection gives nullopt.
 */
#include "shell/widget_file_dialogs.h"

#include <QDir>
#include <QFileDialog>

std::optional<QString> WidgetFileDialogs::askSavePath(const SaveQuestion &question) {
    // An absolute suggested name would come back from filePath unchanged, without the home folder.
    QFileDialog dialog(m_parent, question.title, QDir::home().filePath(question.suggestedName),
                       question.nameFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Lets the user name a file that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowModality(Qt::ApplicationModal);
    // Shown before exec, so that raise and activateWindow act on a visible window.
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> WidgetFileDialogs::askOpenPath(const OpenQuestion &question) {
    QFileDialog dialog(m_parent, question.title, QDir::homePath(), question.nameFilter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
