/*
 * Asks a destructive question in a modal alert and checks what each way of answering returns. The
 * question blocks until the alert closes, so the answer comes from a timer that runs inside the
 * alert's own event loop.
 */
#include "doubles/test_home.h"
#include "shell/message_box_confirm.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

// The title contains markup characters on purpose, so a test can see that they come back
// unchanged.
const DestructiveQuestion kQuestion{QStringLiteral("Remove <b>Acme</b>?"),
                                    QStringLiteral("It goes from this device."), QStringLiteral("Remove"),
                                    QStringLiteral("Cancel")};

// Runs `answer` on the alert once it is on screen, then lets the question return.
bool askAndAnswer(const std::function<void(QMessageBox &)> &answer, QString *shownText = nullptr) {
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Until the alert is up there is no visible modal message box, and the next tick 10 ms
        // later looks again.
        if (!box || !box->isVisible()) return;
        // Stopping first keeps a later tick from answering twice. The text is copied before the
        // answer closes the alert.
        poll.stop();
        if (shownText) *shownText = box->text();
        answer(*box);
    });
    poll.start();
    MessageBoxConfirm confirm;
    return confirm.confirmDestructive(kQuestion);
}

// The title must match exactly. The result is null when no button has it.
QPushButton *buttonTitled(QMessageBox &box, const QString &title) {
    for (QAbstractButton *button : box.buttons())
        if (button->text() == title) return qobject_cast<QPushButton *>(button);
    return nullptr;
}

} // namespace

class tst_MessageBoxConfirm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void removeAnswersYes();
    void cancelAndEscapeAnswerNo();
};

void tst_MessageBoxConfirm::removeAnswersYes() {
    QString shown;
    // Starts at a role no real button has, so the check after the alert fails if the callback
    // never set it.
    QMessageBox::ButtonRole role = QMessageBox::InvalidRole;
    const bool answer = askAndAnswer(
        [&role](QMessageBox &box) {
            QPushButton *remove = buttonTitled(box, QStringLiteral("Remove"));
            role = box.buttonRole(remove);
            QVERIFY(box.defaultButton() == remove);
            QCOMPARE(box.informativeText(), QStringLiteral("It goes from this device."));
            QCOMPARE(box.textFormat(), Qt::PlainText); // a network's name is never markup
            remove->click();
        },
        &shown);
    QVERIFY(answer);
    QCOMPARE(role, QMessageBox::DestructiveRole);
    QCOMPARE(shown, QStringLiteral("Remove <b>Acme</b>?"));
}

void tst_MessageBoxConfirm::cancelAndEscapeAnswerNo() {
    QVERIFY(!askAndAnswer([](QMessageBox &box) { buttonTitled(box, QStringLiteral("Cancel"))->click(); }));
    // The key goes to the box itself and not to a button, so this checks what the alert does with
    // Escape.
    QVERIFY(!askAndAnswer([](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Escape); }));
}

ZK4_TEST_MAIN_WITH(QApplication, tst_MessageBoxConfirm)
#include "tst_message_box_confirm.moc"
