// The enrolment pane clicked offscreen on the model over the service double: typing, pasting and
// choosing a file, the confirm stage and giving up, the error line and the advice card, the first run.

#include "doubles/panel_picture.h"
#include "doubles/test_files.h"
#include "doubles/test_home.h"
#include "networks/enroll_pane.h"
#include "pane_rig.h"
#include "shell/link_button.h"
#include "shell/primary_button.h"

#include <QLineEdit>

namespace {

// Drives the pane with keys and clicks and follows the result through the model to the requests
// the double receives, and back from scripted replies to the texts on screen. Replies are scripted
// before the click that triggers the request, since the double answers when the request comes in.
// What happens within the click is compared at once, while what depends on a reply is waited for.
// Two further tests render the window and look at colours, because the texts alone cannot tell
// whether the field is readable or shows its focus.
const QString kLink = QStringLiteral("zk4vpn://enroll?t=abc");

// The organisation, user and server given here are what the confirm stage must show, so a change
// to these values has to be made in the checks of the first test too.
QJsonObject startReply() {
    return {
        {"enroll_id", "enr-1"}, {"org_name", "Acme"}, {"user", "ada@acme.test"}, {"server", "gw.acme.test"}};
}

} // namespace

class tst_EnrollPane : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typedLinkToTheConfirmStageAndBack() {
        PanelRig rig;
        QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
        rig.service.setReply(QStringLiteral("enroll.start"), ScriptedReply::withResult(startReply()));
        rig.model.openEnroll(QString());
        PaneWindow<EnrollPane> window(rig);
        QVERIFY(window.exposed());
        EnrollPane *pane = window.pane();
        QVERIFY(!pane->continueButton()->isEnabled());
        QTest::keyClicks(pane->linkField(), QStringLiteral("   "));
        QVERIFY2(!pane->continueButton()->isEnabled(), "blanks only");
        // Return with blanks only writes the log line and sends nothing.
        QTest::keyClick(pane->linkField(), Qt::Key_Return);
        // The pane and the model are both emptied before the link is typed. If the three blanks
        // stayed, the input would be the blanks followed by the link, and the comparison with
        // kLink would fail.
        pane->linkField()->clear();
        rig.model.setEnrollInput(QString());
        QTest::keyClicks(pane->linkField(), kLink);
        QCOMPARE(rig.model.enrollInput(), kLink);
        QVERIFY(pane->continueButton()->isEnabled());
        click(pane->continueButton());
        QVERIFY(rig.service.waitForRequest(QStringLiteral("enroll.start")));
        // The request reaching the double does not mean its reply has been handled, so the confirm
        // button is waited for. The pane object stays the same while its controls change with the
        // stage.
        QTRY_VERIFY(window.pane()->confirmButton());
        QVERIFY(pane->shownTexts().contains(QStringLiteral("Acme")));
        QVERIFY(pane->shownTexts().contains(QStringLiteral("gw.acme.test")));
        QVERIFY(pane->shownTexts().contains(QStringLiteral("ada@acme.test")));
        click(pane->giveUpButton());
        QTRY_VERIFY(pane->linkField());
        // Giving up leads back to the first stage with the link still there, so the user need not
        // enter it again.
        QCOMPARE(pane->linkField()->text(), kLink);
        // One request for the whole test: neither Return on blanks nor going back to the first
        // stage may add a second.
        QCOMPARE(rig.service.requestCount(QStringLiteral("enroll.start")), 1);
    }

    // Follows the id through two requests: the reply to enroll.confirm carries prof-new-1, and
    // networks.select must send that same id. The id comes from nowhere else in the test, so a
    // match shows it was taken from the reply.
    void confirmSelectsTheNetwork() {
        PanelRig rig;
        QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
        rig.service.setReply(QStringLiteral("enroll.start"), ScriptedReply::withResult(startReply()));
        rig.service.setReply(QStringLiteral("enroll.confirm"),
                             ScriptedReply::withResult(QJsonObject{{"profile_id", "prof-new-1"}}));
        rig.model.openEnroll(kLink);
        PaneWindow<EnrollPane> window(rig);
        QVERIFY(window.exposed());
        click(window.pane()->continueButton());
        QTRY_VERIFY(window.pane()->confirmButton());
        click(window.pane()->confirmButton());
        const auto select = rig.service.waitForRequest(QStringLiteral("networks.select"));
        QVERIFY(select);
        QCOMPARE(select->params.value(QStringLiteral("profile_id")).toString(), QStringLiteral("prof-new-1"));
        // Compared without waiting: by the time the select request has arrived, the model must
        // already have left the enrolment pane.
        QCOMPARE(rig.model.pane(), AppModel::Pane::status);
    }

    void pasteAndChooseFile() {
        PanelRig rig;
        QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
        // The pasted text has blanks before the link and a newline after it. The field must end up
        // with exactly kLink, so the paste is trimmed and replaces what was typed before instead
        // of being added to it.
        rig.model.readPasteboard = [] {
            return Pasteboard{QStringLiteral("  ") + kLink + QStringLiteral("\n"), {}};
        };
        rig.model.openEnroll(QStringLiteral("typed before"));
        PaneWindow<EnrollPane> window(rig);
        QVERIFY(window.exposed());
        click(window.pane()->pasteButton());
        QCOMPARE(window.pane()->linkField()->text(), kLink);
        // A count of zero proves nothing while a request may still be on its way. Once the fence
        // has arrived, an enroll.start sent by the paste would have been counted.
        fence(rig);
        QCOMPARE(rig.service.requestCount(QStringLiteral("enroll.start")), 0);

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("office.zk4vpn"));
        writeFile(file, QByteArrayLiteral(R"({"kind":"manual","name":"Office","host":"vpn.office.test"})"));
        // The fake dialog takes its answer from here, so it must be set before the button is
        // clicked.
        window.dialogs.openAnswer = file;
        click(window.pane()->chooseFileButton());
        const auto parse = rig.service.waitForRequest(QStringLiteral("networks.parse_manual"));
        QVERIFY(parse);
        // The service gets the text of the file unchanged, not its path, and the pane then moves
        // on to the manual editor.
        QCOMPARE(parse->params.value(QStringLiteral("text")).toString(),
                 QStringLiteral(R"({"kind":"manual","name":"Office","host":"vpn.office.test"})"));
        QTRY_COMPARE(rig.model.pane(), AppModel::Pane::manual);
    }

    // Both rows fail the same way and differ in the code alone, so the code decides whether the
    // advice card joins the error line.
    void errorLineOrAdviceCard_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("card");
        QTest::newRow("a code with advice") << "SVC-CERT-INVALID" << true;
        QTest::newRow("a code without") << "SVC-SOMETHING-ELSE" << false;
    }
    void errorLineOrAdviceCard() {
        QFETCH(QString, code);
        QFETCH(bool, card);
        PanelRig rig;
        QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
        rig.service.setReply(QStringLiteral("enroll.start"),
                             ScriptedReply::withError(-32000, QStringLiteral("no"), code));
        rig.model.openEnroll(kLink);
        PaneWindow<EnrollPane> window(rig);
        QVERIFY(window.exposed());
        click(window.pane()->continueButton());
        QTRY_VERIFY(!rig.model.enrollError().isEmpty());
        const QStringList texts = window.pane()->shownTexts();
        QVERIFY(texts.contains(rig.model.enrollError()));
        // The card is recognised by its heading. The error line itself is required in both cases.
        QCOMPARE(texts.contains(localized(QStringLiteral("why.head.why"))), card);
        if (card) QVERIFY(texts.contains(rig.model.enrollErrorWhy()));
        // Typing another input takes the stale error away.
        const QString shown = rig.model.enrollError();
        // The text was copied beforehand because this key empties it in the model. The model is
        // checked at once, the pane with a wait, since its rows may be made again later.
        QTest::keyClick(window.pane()->linkField(), Qt::Key_X);
        QVERIFY(rig.model.enrollError().isEmpty());
        QTRY_VERIFY(!window.pane()->shownTexts().contains(shown));
    }

    void typingKeepsTheKeyboardWhenTheErrorGoes() {
        PanelRig rig;
        QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
        rig.service.setReply(QStringLiteral("enroll.start"),
                             ScriptedReply::withError(-32000, QStringLiteral("no"), QStringLiteral("SVC-X")));
        rig.model.openEnroll(kLink);
        PaneWindow<EnrollPane> window(rig);
        QVERIFY(window.exposed());
        window.window().activateWindow();
        // Qt reports a focus widget only while one of the application's windows is active, so
        // without this wait the focus checks below could not succeed.
        QVERIFY(QTest::qWaitForWindowActive(&window.window()));
        click(window.pane()->continueButton());
        QTRY_VERIFY(!rig.model.enrollError().isEmpty());
        QLineEdit *before = window.pane()->linkField();
        before->setFocus();
        QTRY_VERIFY(before->hasFocus());
        // The key clears the error, which takes its line away: the pane is made again.
        QTest::keyClick(before, Qt::Key_X);
        QLineEdit *after = window.pane()->linkField();
        // A different pointer proves that the pane was rebuilt. If the old field had stayed, the
        // focus check would pass without testing anything.
        QVERIFY(after && after != before);
        QTRY_VERIFY(after->hasFocus());
        // The second key goes to whichever widget has the focus, as a real one would, not to the
        // field by name. The result ends in xy only if the first key survived the rebuild and the
        // cursor still stands behind it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Y);
        QCOMPARE(rig.model.enrollInput(), kLink + QStringLiteral("xy"));
    }

    // The link field draws its placeholder and its text in the theme's colours, also after the scheme
    // flips under it (a style-sheeted field once drew the placeholder in half-strength black, unreadable
    // on the dark surface).
    void linkFieldReadsInBothThemes() {
        PanelRig rig;
        QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
        rig.model.openEnroll(QString());
        PaneWindow<EnrollPane> window(rig);
        QVERIFY(window.exposed());
        // The field is fetched once and used in both rounds, so the test also relies on a change
        // of theme leaving the field in place.
        QLineEdit *field = window.pane()->linkField();
        // PaneWindow installs the light scheme, so starting with dark makes the first round a real
        // flip and the second one the way back.
        for (const Theme::Scheme scheme : {Theme::Scheme::dark, Theme::Scheme::light}) {
            Theme::install(&window.window(), scheme);
            const Theme &theme = Theme::forScheme(scheme);
            // A line edit draws its placeholder only while it is empty, and in the second round it
            // still holds the link from the first.
            field->clear();
            QImage picture = pictureOf(window.window());
            keepPicture(picture, QStringLiteral("enroll-link-placeholder"), scheme);
            QVERIFY2(colorShare(picture, window.window(), field, theme.muted) > 0.01, "placeholder in muted");
            // Muted has to be present while ink is nearly absent, so the placeholder cannot pass
            // by being drawn in the text colour. Once the link is set, ink must rise above 0.01.
            QVERIFY2(colorShare(picture, window.window(), field, theme.ink) < 0.001, "no text in ink yet");
            field->setText(kLink);
            picture = pictureOf(window.window());
            QVERIFY2(colorShare(picture, window.window(), field, theme.ink) > 0.01, "typed text in ink");
        }
    }

    // The focused link field shows the ring round its row in both themes, not only a caret.
    void linkFieldShowsARingWhileFocused() {
        PanelRig rig;
        QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
        rig.model.openEnroll(QString());
        PaneWindow<EnrollPane> window(rig);
        QVERIFY(QTest::qWaitForWindowActive(&window.window()));
        QLineEdit *field = window.pane()->linkField();
        // The ring is drawn by the row round the field, so the colour is sampled on the parent and
        // not on the field.
        QWidget *row = field->parentWidget();
        for (const Theme::Scheme scheme : {Theme::Scheme::dark, Theme::Scheme::light}) {
            Theme::install(&window.window(), scheme);
            const QColor accent = Theme::forScheme(scheme).accent;
            // A point in the middle of the top edge, just inside the row. For a row 360 wide it is
            // (180, 0.75), far from the corners.
            const QPointF topEdge(row->width() / 2.0, 0.75);
            // Focus is given with the mouse reason, so a ring that appeared only on tabbing into
            // the field would fail here.
            field->setFocus(Qt::MouseFocusReason);
            QTRY_VERIFY(field->hasFocus());
            QImage picture = pictureOf(window.window());
            keepPicture(picture, QStringLiteral("enroll-link-focused"), scheme);
            QVERIFY(nearColor(colorAt(picture, window.window(), row, topEdge), accent));
            // The same point must lose the accent without focus, which rules out a border that
            // always has that colour. It also lets the next scheme start unfocused.
            field->clearFocus();
            QTRY_VERIFY(!field->hasFocus());
            picture = pictureOf(window.window());
            QVERIFY(!nearColor(colorAt(picture, window.window(), row, topEdge), accent));
        }
    }

    void firstRunWelcomes_data() {
        QTest::addColumn<bool>("networks");
        QTest::addColumn<bool>("welcome");
        QTest::newRow("no network yet") << false << true;
        QTest::newRow("with a network") << true << false;
    }
    // The welcome with its privacy text and the title for adding a network exclude each other, so
    // each row checks both what is there and what is not.
    void firstRunWelcomes() {
        QFETCH(bool, networks);
        QFETCH(bool, welcome);
        PanelRig rig;
        QVERIFY(
            rig.up(snapshotWith(QStringLiteral("disconnected"), 1, networks ? oneNetwork() : QJsonArray())));
        rig.model.openEnroll(QString());
        PaneWindow<EnrollPane> window(rig);
        QVERIFY(window.exposed());
        const QStringList texts = window.pane()->shownTexts();
        QCOMPARE(texts.contains(localized(QStringLiteral("label.welcome"))), welcome);
        QCOMPARE(texts.contains(localized(QStringLiteral("label.privacy_intro"))), welcome);
        QCOMPARE(texts.contains(localized(QStringLiteral("nav.add_network"))), !welcome);
    }
};

ZK4_TEST_MAIN_WITH(QApplication, tst_EnrollPane)
#include "tst_enroll_pane.moc"
