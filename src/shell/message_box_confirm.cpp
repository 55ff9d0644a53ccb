/*
 * Asks one question and blocks until it is answered; the result is true only when the confirming
 * button closed the box, so Cancel and Escape both give false.
 */
#include "shell/message_box_confirm.h"

#include <QMessageBox>
#include <QPushButton>

bool MessageBoxConfirm::confirmDestructive(const DestructiveQuestion &question) {
    QMessageBox box(m_parent);
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(question.message);
    box.setInformativeText(question.informative);
    QPushButton *confirm = box.addButton(question.confirmTitle, QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(question.cancelTitle, QMessageBox::RejectRole);
    box.setDefaultButton(confirm);
    box.setEscapeButton(cancel);
    box.setWindowModality(Qt::ApplicationModal);
    // Shown before exec() so that raising and activating act on a visible window.
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
    return box.clickedButton() == confirm;
}
