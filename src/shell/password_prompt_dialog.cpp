/*
 * Builds a confirmation window afresh for each request and hands the outcome to a callback at most
 * once. ask() wires OK, Cancel and closing the window to that callback, showFingerState() changes
 * the fingerprint line meanwhile, and close() takes the window away unanswered. The dialog deletes
 * itself on closing, so both members are guarded pointers that turn null with their widgets.
 */
#include "shell/password_prompt_dialog.h"

#include "support/localization.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int kPromptWidth = 360;

} // namespace

// The dialog has no parent widget to delete it, so an open one is withdrawn here.
PasswordPromptDialog::~PasswordPromptDialog() {
    close();
}

void PasswordPromptDialog::ask(const QString &reason, PromptOffer offer,
                               std::function<void(std::optional<QString>)> answer) {
    auto *dialog = new QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("ZK4 Veyra"));
    dialog->setMinimumWidth(kPromptWidth);
    auto *layout = new QVBoxLayout(dialog);
    auto *why = new QLabel(reason, dialog);
    why->setWordWrap(true);
    layout->addWidget(why);
    if (offer.fingerprint) {
        // Starts empty; showFingerState() fills it in.
        m_finger = new QLabel(dialog);
        m_finger->setWordWrap(true);
        m_finger->setAccessibleName(localized(QStringLiteral("bio.method.touch_id")));
        layout->addWidget(m_finger);
    }
    QLineEdit *field = nullptr;
    if (offer.password) {
        field = new QLineEdit(dialog);
        field->setEchoMode(QLineEdit::Password);
        field->setAccessibleName(localized(QStringLiteral("bio.method.password")));
        layout->addWidget(field);
    }
    auto *buttons = new QDialogButtonBox(
        offer.password ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel : QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Cancel)->setText(localized(QStringLiteral("btn.cancel")));
    // Without a password there is no OK button, and button() would return null.
    if (offer.password)
        buttons->button(QDialogButtonBox::Ok)->setText(localized(QStringLiteral("btn.continue")));
    layout->addWidget(buttons);
    // The answer goes out once: OK with the text, Cancel or closing the window without.
    auto once = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(answer));
    if (field) {
        // The callback is moved out before it runs, so the finished signal that close() sets off
        // finds it empty and sends no second answer.
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, field, once] {
            if (auto f = std::exchange(*once, nullptr)) f(field->text());
            field->clear();
            dialog->close();
        });
    }
    // Also runs after OK, when only the clearing is left to do.
    QObject::connect(dialog, &QDialog::finished, dialog, [field, once](int) {
        if (field) field->clear();
        if (auto f = std::exchange(*once, nullptr)) f(std::nullopt);
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    m_dialog = dialog;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    if (field)
        field->setFocus();
    else
        buttons->button(QDialogButtonBox::Cancel)->setFocus();
}

void PasswordPromptDialog::showFingerState(const QString &text) {
    if (m_finger) m_finger->setText(text);
}

void PasswordPromptDialog::close() {
    if (!m_dialog) return;
    // Withdrawn by the program: no answer follows.
    QObject::disconnect(m_dialog, &QDialog::finished, nullptr, nullptr);
    m_dialog->close();
    // Deletion waits for the event loop, so the pointer is dropped now and a repeated close()
    // returns early.
    m_dialog.clear();
}
