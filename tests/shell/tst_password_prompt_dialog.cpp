/*
 * Opens a PasswordPromptDialog without blocking, finds the dialog it put on screen among the
 * top-level widgets, and works it with simulated keys and clicks. The outcome arrives through the
 * callback given to ask(): the typed text on Continue, nullopt on Cancel, and no call if the
 * prompt is withdrawn by close(). The prompt object has to outlive the clicks, and a test that is
 * done waits for the dialog to vanish so that the next search cannot find it.
 */
#include "shell/password_prompt_dialog.h"

#include "doubles/test_home.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Returns the first visible dialog, or null if there is none. Closed dialogs that still exist are
// passed over, and with two open at once the choice would depend on the order of the list, so the
// tests keep to one.
QDialog *openPrompt() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible()) return d;
    return nullptr;
}

} // namespace

class tst_PasswordPromptDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void okHandsOverTheTypedPassword();
    void cancelAnswersNone();
    void withdrawnPromptAnswersNothing();
    void fingerprintOnlyOffersNoPassword();
};

void tst_PasswordPromptDialog::okHandsOverTheTypedPassword() {
    PasswordPromptDialog prompt;
    // The outer optional tells whether the callback ran, the inner one whether it brought a
    // password. Empty outside means no answer yet; filled outside and empty inside means
    // cancelled.
    std::optional<std::optional<QString>> answer;
    prompt.ask(QStringLiteral("confirm a request from Acme"), PromptOffer{},
               [&answer](std::optional<QString> p) { answer = p; });
    QDialog *dialog = openPrompt();
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel *>()->text(), QStringLiteral("confirm a request from Acme"));
    auto *field = dialog->findChild<QLineEdit *>();
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QTest::keyClicks(field, QStringLiteral("s3cret"));
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    // The buttons speak the program's language, not the toolkit's.
    QCOMPARE(buttons->button(QDialogButtonBox::Ok)->text(), QStringLiteral("Continue"));
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(answer, std::optional<std::optional<QString>>(QStringLiteral("s3cret")));
    QTRY_VERIFY(!openPrompt());
}

void tst_PasswordPromptDialog::cancelAnswersNone() {
    PasswordPromptDialog prompt;
    int answers = 0;
    // Starts with a value, so that nullopt at the end can only have come from the callback.
    std::optional<QString> typed = QStringLiteral("unset");
    prompt.ask(QStringLiteral("x"), PromptOffer{}, [&](std::optional<QString> p) {
        ++answers;
        typed = p;
    });
    QDialog *dialog = openPrompt();
    QVERIFY(dialog);
    // Text is typed before cancelling to show that it is dropped and not handed over.
    QTest::keyClicks(dialog->findChild<QLineEdit *>(), QStringLiteral("abc"));
    QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel),
                      Qt::LeftButton);
    // Exactly one answer: closing the dialog after the click must not report a second time.
    QCOMPARE(answers, 1);
    QCOMPARE(typed, std::nullopt);
}

void tst_PasswordPromptDialog::withdrawnPromptAnswersNothing() {
    // The counter lives outside the block because the callback refers to it until the prompt is
    // gone. It is read after the destructor has run, so an answer sent from there would be counted
    // too.
    int answers = 0;
    {
        PasswordPromptDialog prompt;
        prompt.ask(QStringLiteral("x"), PromptOffer{}, [&answers](std::optional<QString>) { ++answers; });
        QVERIFY(openPrompt());
        prompt.close();
        QTRY_VERIFY(!openPrompt());
    }
    QCOMPARE(answers, 0);
}

void tst_PasswordPromptDialog::fingerprintOnlyOffersNoPassword() {
    PasswordPromptDialog prompt;
    std::optional<std::optional<QString>> answer;
    // This offer leaves the password out, so the dialog has neither an input field nor an Ok
    // button and Cancel is the one way to answer by hand.
    prompt.ask(QStringLiteral("confirm a request from Acme"), PromptOffer{true, false},
               [&answer](std::optional<QString> p) { answer = p; });
    QDialog *dialog = openPrompt();
    QVERIFY(dialog);
    QVERIFY(!dialog->findChild<QLineEdit *>());
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    QVERIFY(!buttons->button(QDialogButtonBox::Ok));
    prompt.showFingerState(QStringLiteral("Touch the fingerprint reader"));
    const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
    // The finger state appears in a label of its own below the message, which keeps its text.
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels.at(0)->text(), QStringLiteral("confirm a request from Acme"));
    QCOMPARE(labels.at(1)->text(), QStringLiteral("Touch the fingerprint reader"));
    QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    // An engaged outer optional around an empty one: the callback did run and brought no password,
    // the same answer as in the dialog with a field.
    QCOMPARE(answer, std::optional<std::optional<QString>>(std::optional<QString>()));
    QTRY_VERIFY(!openPrompt());
}

ZK4_TEST_MAIN_WITH(QApplication, tst_PasswordPromptDialog)
#include "tst_password_prompt_dialog.moc"
