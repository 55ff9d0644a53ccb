// The card views through the real widgets offscreen, on the model over the service double: each card
// type shown and answered, the outcome and its removal, and the panels' once-a-second rebuild on the fake
// clock.

#include "authenticator/card_button.h"
#include "authenticator/card_panels.h"
#include "authenticator/countdown_ring.h"
#include "authenticator/digit_entry.h"
#include "authenticator/outcome_block.h"
#include "authenticator/reauth_layout.h"
#include "authenticator/sign_in_layout.h"
#include "authenticator/site_label.h"
#include "card_rig.h"
#include "doubles/test_home.h"
#include "shell/focus_ring.h"
#include "shell/kit_label.h"
#include "shell/link_button.h"
#include "shell/status_pane.h"
#include "shell/symbol_view.h"
#include "support/localization.h"

#include <QSignalSpy>

using Row = SignInLayout::Row;
using Button = ReauthLayout::Button;

namespace {

// Expected texts are looked up in the same string table by key, so these tests compare which
// string is shown and do not depend on its wording or language.
QString text(const QString &key, const LocalizedArgs &args = {}) {
    return localized(key, args);
}

// Challenge fields for a number card with six boxes. Without them the card falls back to two
// boxes, which wrongNumberShakesAndTellsAttemptsLeft relies on.
QJsonObject sixDigits() {
    return {{QStringLiteral("digits"), 6}};
}

// Passes null through, so when onlyView() finds no single card the caller stops at its own
// QVERIFY(layout) rather than crashing here.
SignInLayout *signInOf(CardView *view) {
    return view ? view->signIn() : nullptr;
}

// The one card view of a panel.
CardView *onlyView(const CardsPanelBase *panel) {
    // Null for an empty panel and also for several views, so a card too many fails a test just as
    // a missing one does.
    return panel->views().size() == 1 ? panel->views().first() : nullptr;
}

} // namespace

// Qt Test runs the private slots in the order declared here and feeds a slot from the table of its
// "_data" namesake. Each test builds its own CardsRig, with its own model, service double and
// clock, so no card or reply carries over from one test to the next. Time moves only through the
// rig's clock; a countdown is checked by advancing it and then calling rebuild() or tick().
class tst_CardViews : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void panelsListTheirPlaces();
    void unreachableNote_data();
    void unreachableNote();
    void rebuildEachSecondKeepsTheViews();
    void quietSecondMovesTheCountdownAlone();
    void clockSkewMovesTheCountdown();
    void tickRunsOnlyWhileShownWithCards();
    void yesNoCardApprovesAndCloses();
    void keyboardAnswersTheFocusedControl();
    void rejectAndReport_data();
    void rejectAndReport();
    void numberCardTakesOnlyDigits();
    void wrongNumberShakesAndTellsAttemptsLeft();
    void pickCardSendsTheChosenOption();
    void qrAndUnavailableOfferOnlyTheRejectRow();
    void ownSignInCardInItsPanel();
    void reauthCardNotYouThenReport();
    void remediationRemeasuresAndAcknowledges();
    void finishedCardWhyToggles();
    void serviceTextIsNeverMarkup();
    void statusPaneListsItsCards();
};

// Covers how one list of cards is shared out among three panels, and how the panels follow when a
// later list replaces it.
void tst_CardViews::panelsListTheirPlaces() {
    CardsRig r;
    QVERIFY(r.start());
    auto *status = r.place(new CardsPanel(r.rig.model, CardsPanel::Place::status));
    auto *auth = r.place(new CardsPanel(r.rig.model, CardsPanel::Place::authenticator));
    auto *own = r.place(new OwnCardPanel(r.rig.model));
    QVERIFY(r.showHost());
    // No cards: the titles alone, and nothing for this computer's own sign-in.
    QVERIFY(status->views().isEmpty() && auth->views().isEmpty() && own->views().isEmpty());
    QCOMPARE(status->title()->text(), text(QStringLiteral("card.panel.title")));
    QVERIFY(!status->showsUnreachableNote());

    // One push is the whole list, in order. The three sign-in cards differ in what sends them to a
    // panel: "same_device" alone belongs to this computer's own panel, while the same kind with
    // "via" set to "web" goes to the authenticator panel with the others.
    QVERIFY(r.push({cardObject(QStringLiteral("r1"), QStringLiteral("reauth")),
                    cardObject(QStringLiteral("m1"), QStringLiteral("remediation")),
                    loginCard(QStringLiteral("l1"), QStringLiteral("yesno")),
                    loginCard(QStringLiteral("o1"), QStringLiteral("same_device")),
                    loginCard(QStringLiteral("w1"), QStringLiteral("same_device"),
                              {{QStringLiteral("via"), QStringLiteral("web")}})}));
    // Collects the ids in view order, so the comparisons below check the sequence as well as which
    // cards are listed.
    const auto ids = [](const CardsPanelBase *panel) {
        QStringList listed;
        for (const CardView *view : panel->views())
            listed << view->entry()->cardID();
        return listed;
    };
    QCOMPARE(ids(status), (QStringList{QStringLiteral("r1"), QStringLiteral("m1")}));
    QCOMPARE(ids(auth), (QStringList{QStringLiteral("l1"), QStringLiteral("w1")}));
    QCOMPARE(ids(own), QStringList{QStringLiteral("o1")});
    // The own panel shows its card with the sign-in layout, whereas a reauth card in the status
    // panel has the reauth layout.
    QVERIFY(!onlyView(own)->reauth() && onlyView(own)->signIn());
    QVERIFY(status->views().first()->reauth());

    // Cards the service no longer lists end, and are gone once the model purges them; a card that stays
    // keeps its view, a new one gets its place in the list.
    CardView *kept = auth->views().at(1);
    // Leaves out r1, m1, l1 and o1, keeps w1 and adds l2.
    QVERIFY(r.push({loginCard(QStringLiteral("w1"), QStringLiteral("same_device"),
                              {{QStringLiteral("via"), QStringLiteral("web")}}),
                    loginCard(QStringLiteral("l2"), QStringLiteral("yesno"))}));
    // Ended cards are purged by a tick that finds enough time gone on the fake clock. Both steps
    // are needed: advancing alone does not run the model, and a tick without the seven seconds
    // would not show the purge.
    r.rig.clock.advanceMs(7 * 1000);
    r.cards().tick();
    QVERIFY(status->views().isEmpty());
    // Compares from w1 onwards only. The order w1, then l2 is fixed by this; whatever might still
    // stand before w1 is left open.
    QCOMPARE(ids(auth).mid(ids(auth).indexOf(QStringLiteral("w1"))),
             (QStringList{QStringLiteral("w1"), QStringLiteral("l2")}));
    // A pointer comparison: it must be the very same widget, not a new one with the same id, since
    // a replaced view would lose its focus and input.
    QCOMPARE(auth->views().at(ids(auth).indexOf(QStringLiteral("w1"))), kept);
}

// The first row needs the sign-in card to tell the two results apart: the status panel does not
// list it, so the note must appear even with zero views. The last row has the same card as the
// second, so only the reachable flag can account for the missing note.
void tst_CardViews::unreachableNote_data() {
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("note");
    QTest::addColumn<int>("statusCards");
    QTest::newRow("unreachable, only sign-ins: note over no card") << false << "login" << true << 0;
    QTest::newRow("unreachable with a status card") << false << "reauth" << true << 1;
    QTest::newRow("reachable: never a note") << true << "reauth" << false << 1;
}

void tst_CardViews::unreachableNote() {
    QFETCH(bool, reachable);
    QFETCH(QString, type);
    CardsRig r;
    QVERIFY(r.start());
    auto *status = r.place(new CardsPanel(r.rig.model, CardsPanel::Place::status));
    QVERIFY(r.showHost());
    QVERIFY(r.push({type == QLatin1String("login") ? loginCard(QStringLiteral("c1"), QStringLiteral("yesno"))
                                                   : cardObject(QStringLiteral("c1"), type)}));
    // The flag is written straight into the cards model, so the test calls rebuild() itself to
    // make the panel read it. It is set after the push, when the card is already in the list.
    r.cards().reachable = reachable;
    status->rebuild();
    QTEST(status->showsUnreachableNote(), "note");
    // QTEST reads the column with the type of the actual value, so the size is cast to the int
    // which the column was declared with.
    QTEST(int(status->views().size()), "statusCards");
}

// Calls rebuild() by hand in place of the panel's timer. The pointers to the view and the field
// are taken before the first rebuild, so that the end of the test can prove they are still the
// same objects.
void tst_CardViews::rebuildEachSecondKeepsTheViews() {
    CardsRig r;
    QVERIFY(r.start());
    auto *auth = r.place(new CardsPanel(r.rig.model, CardsPanel::Place::authenticator));
    QVERIFY(r.showHost());
    QVERIFY(r.push({loginCard(QStringLiteral("n1"), QStringLiteral("type"), sixDigits())}));
    CardView *view = onlyView(auth);
    QVERIFY(view);
    SignInLayout *layout = signInOf(view);
    DigitField *field = layout->digitEntry()->field();
    // The number card took the keyboard without a click.
    QTRY_COMPARE(r.host.focusWidget(), field);
    QTest::keyClicks(field, QStringLiteral("12"));
    // The digits are held in the card's entry in the model as well as in the field, so the state
    // of the card does not depend on the widget alone.
    QCOMPARE(r.entry(QStringLiteral("n1"))->typed, QStringLiteral("12"));
    QCOMPARE(layout->countdown()->text(), text(QStringLiteral("card.label.expires_in"),
                                               {{QStringLiteral("time"), QStringLiteral("2:00")}}));

    // A second later, with no change of the model: the countdown and the ring moved; the view, its
    // field, the focus and the digits are the same.
    r.rig.clock.advanceMs(1 * 1000);
    auth->rebuild();
    QCOMPARE(layout->countdown()->text(), text(QStringLiteral("card.label.expires_in"),
                                               {{QStringLiteral("time"), QStringLiteral("1:59")}}));
    // With the second above, 90 of the card's 120 seconds are gone. That leaves 30, shown as
    // "0:30", and the ring stands at 30 / 120 = 0.25.
    r.rig.clock.advanceMs(89 * 1000);
    auth->rebuild();
    QCOMPARE(layout->countdown()->text(), text(QStringLiteral("card.label.expires_in"),
                                               {{QStringLiteral("time"), QStringLiteral("0:30")}}));
    QCOMPARE(layout->ring()->fraction(), 0.25);
    // From here on nothing may have been rebuilt from scratch: a new view or field would drop the
    // focus and interrupt someone in the middle of typing a number.
    QCOMPARE(onlyView(auth), view);
    QCOMPARE(layout->digitEntry()->field(), field);
    QCOMPARE(r.host.focusWidget(), field);
    QCOMPARE(field->text(), QStringLiteral("12"));
    // Two typed digits fill the first two boxes, and the third box is present but empty.
    QCOMPARE(layout->digitEntry()->slots().mid(0, 3),
             (QStringList{QStringLiteral("1"), QStringLiteral("2"), QString()}));
}

// A second of the cards model that ends no card is no change of the model (the whole panel would draw
// again); the card views hear it and move their countdowns.
void tst_CardViews::quietSecondMovesTheCountdownAlone() {
    CardsRig r;
    QVERIFY(r.start());
    auto *auth = r.place(new CardsPanel(r.rig.model, CardsPanel::Place::authenticator));
    QVERIFY(r.showHost());
    QVERIFY(r.push({loginCard(QStringLiteral("y1"), QStringLiteral("yesno"))}));
    SignInLayout *layout = signInOf(onlyView(auth));
    QVERIFY(layout);
    // Created after the push, so the signal caused by the card's arrival is not counted and the
    // spy starts at zero.
    QSignalSpy changes(&r.rig.model, &AppModel::changed);
    r.rig.clock.advanceMs(1000);
    r.cards().tick();
    // The countdown below has to read 1:59 although the model reported no change and the test
    // calls no rebuild(). The views must therefore get the tick by another way than
    // AppModel::changed.
    QCOMPARE(changes.count(), 0);
    QCOMPARE(layout->countdown()->text(), text(QStringLiteral("card.label.expires_in"),
                                               {{QStringLiteral("time"), QStringLiteral("1:59")}}));
    QVERIFY(auth->ticking());

    // 1 + 119 seconds make up the full 120 of the card's life, so this tick ends it. That is a
    // real change of the model and is reported exactly once.
    r.rig.clock.advanceMs(119 * 1000);
    r.cards().tick();
    QCOMPARE(changes.count(), 1);
    QVERIFY(r.entry(QStringLiteral("y1"))->finished);
}

// Checks that times from the service are judged on the service's clock, for the countdown as well
// as for the age of the request.
void tst_CardViews::clockSkewMovesTheCountdown() {
    CardsRig r;
    QVERIFY(r.start());
    auto *auth = r.place(new CardsPanel(r.rig.model, CardsPanel::Place::authenticator));
    QVERIFY(r.showHost());
    // Asked 45 s ago on the service's clock, which runs 30 s ahead of this computer's: 45 s and 75 s of
    // the card's life are gone, so the request time is no longer "just now".
    QJsonObject card = loginCard(QStringLiteral("y1"), QStringLiteral("yesno"));
    // The request is stamped 15 seconds before the rig's start time. With the service's clock at
    // 30 seconds past it, the request is 30 - (-15) = 45 seconds old when it arrives.
    QJsonObject context{{QStringLiteral("time"), cardTime(-15)},
                        {QStringLiteral("platform"), QStringLiteral("Web")}};
    card.insert(QStringLiteral("context"), context);
    // Sent as a complete event, because server_time, which the skew is worked out from, stands
    // beside the card list and not within a card.
    QVERIFY(r.rig.pushEvent(
        QStringLiteral("cards"),
        {{QStringLiteral("cards"),
          QJsonArray{QJsonObject{{QStringLiteral("card"), card},
                                 {QStringLiteral("approve_signer"), QStringLiteral("service")}}}},
         {QStringLiteral("server_time"), cardTime(30)}}));
    // Service time minus local time: the event says start + 30 while the rig's clock still stands
    // at its start.
    QCOMPARE(r.cards().skew, 30.0);
    // The card has 120 seconds counted from the start time. On the service's clock 30 of them are
    // already over, hence 1:30 and not 2:00.
    SignInLayout *layout = signInOf(onlyView(auth));
    QVERIFY(layout);
    QCOMPARE(layout->countdown()->text(), text(QStringLiteral("card.label.expires_in"),
                                               {{QStringLiteral("time"), QStringLiteral("1:30")}}));
    QCOMPARE(layout->platformTime()->text(),
             QStringLiteral("Web · ") + text(QStringLiteral("card.label.just_now")));
    // Twenty seconds on, the countdown falls from 90 to 70 seconds, and the request is 45 + 20 =
    // 65 seconds old. That is past the point where it still counts as "just now".
    r.rig.clock.advanceMs(20 * 1000);
    auth->rebuild();
    QCOMPARE(layout->countdown()->text(), text(QStringLiteral("card.label.expires_in"),
                                               {{QStringLiteral("time"), QStringLiteral("1:10")}}));
    // Once the request is older, its time of day is shown. The expected value goes through
    // toLocalTime() so that the test holds in whatever time zone it is run.
    QCOMPARE(layout->platformTime()->text(),
             QStringLiteral("Web · ") +
                 kCardsStart.addSecs(-15).toLocalTime().toString(QStringLiteral("HH:mm")));
}

// The tick needs both a card to count down and a panel on screen. Each condition is switched on
// its own, so that neither can hide a failure of the other.
void tst_CardViews::tickRunsOnlyWhileShownWithCards() {
    CardsRig r;
    QVERIFY(r.start());
    auto *status = r.place(new CardsPanel(r.rig.model, CardsPanel::Place::status));
    QVERIFY(r.showHost());
    QVERIFY(!status->ticking()); // nothing to count down
    QVERIFY(r.push({cardObject(QStringLiteral("r1"), QStringLiteral("reauth"))}));
    QVERIFY(status->ticking());
    status->hide();
    QVERIFY(!status->ticking());
    status->show();
    QVERIFY(status->ticking());
    // Here the panel itself is not hidden, only the window around it. Qt sends hide events to the
    // visible children as well, and the tick must stop for these too.
    r.host.hide();
    QVERIFY(!status->ticking());
}

// Follows a single card through its states: open, busy, finished, closed. Each state swaps the
// rows of one and the same layout, which is why the layout pointer stays in use to the end.
void tst_CardViews::yesNoCardApprovesAndCloses() {
    CardsRig r;
    QVERIFY(r.start());
    auto *auth = r.place(new CardsPanel(r.rig.model, CardsPanel::Place::authenticator));
    QVERIFY(r.showHost());
    QVERIFY(r.push({loginCard(QStringLiteral("y1"), QStringLiteral("yesno"))}));
    SignInLayout *layout = signInOf(onlyView(auth));
    QVERIFY(layout);
    // A yes-or-no card has its own wording on the approve button; the own sign-in card has the
    // plain "approve" text instead.
    QCOMPARE(layout->approveButton()->text(), text(QStringLiteral("card.btn.yes_me")));
    QVERIFY(!layout->shows(Row::digits) && !layout->shows(Row::pick));
    QVERIFY(layout->shows(Row::countdown));
    QCOMPARE(layout->prompt()->tint(), Tint(&Theme::ink));
    // isVisibleTo() asks about the button relative to its layout, so the result does not depend on
    // whether the window is on screen.
    QVERIFY(layout->notMeButton()->isVisibleTo(layout));

    // mouseClick() delivers the click before it returns. The busy state is checked before the test
    // waits for the service, so it has to come from the click and not from the reply.
    QTest::mouseClick(layout->approveButton(), Qt::LeftButton);
    // Busy at once: the countdown and the answer controls are gone, the progress indicator turns.
    QVERIFY(layout->shows(Row::progress) && !layout->shows(Row::countdown) && !layout->shows(Row::reject));
    QVERIFY(r.waitForAnswers(1));
    // An answer is a pair of the decision and the value sent with it. A yes-or-no card has no
    // value; number and pick cards put the digits or the option there.
    QCOMPARE(r.answers(), (QList<QPair<QString, QString>>{{QStringLiteral("approve"), QString()}}));
    QVERIFY(layout->shows(Row::outcome) && !layout->shows(Row::progress));
    OutcomeBlock *outcome = layout->outcome();
    QCOMPARE(outcome->symbol()->symbol(), QStringLiteral("checkmark.circle"));
    QCOMPARE(outcome->symbol()->tint(), Tint(&Theme::good));
    QCOMPARE(outcome->message()->text(), text(QStringLiteral("card.msg.approved")));
    // This outcome has neither an error code to explain nor an approval link to go back to, so
    // both extras stay hidden. finishedCardWhyToggles covers the case with both.
    QVERIFY(!outcome->whyLink()->isVisibleTo(outcome));
    QVERIFY(!outcome->backToBrowser()->isVisibleTo(outcome));

    // Closing takes the card out of the model at once, without waiting for the timed purge, and
    // the panel drops its view in the same step.
    QTest::mouseClick(outcome->closeButton(), Qt::LeftButton);
    QVERIFY(r.cards().items.isEmpty());
    QVERIFY(auth->views().isEmpty());
}

// Two cards are needed here: the danger is that the focus slips from an answered card to the next
// one, where a second key press would answer a sign-in that nobody looked at.
void tst_CardViews::keyboardAnswersTheFocusedControl() {
    CardsRig r;
    QVERIFY(r.start());
    auto *auth = r.place(new CardsPanel(r.rig.model, CardsPanel::Place::authenticator));
    QVERIFY(r.showHost());
    QVERIFY(r.push({loginCard(QStringLiteral("y1"), QStringLiteral("yesno")),
                    loginCard(QStringLiteral("y2"), QStringLiteral("yesno"))}));
    QCOMPARE(auth->views().size(), 2);
    SignInLayout *layout = signInOf(auth->views().first());
    CardView *other = auth->views().last();
    QVERIFY(layout);
    // Listed in the order that Tab is expected to follow.
    const QList<CardButton *> controls{layout->approveButton(), layout->rejectButton(),
                                       layout->notMeButton()};
    for (CardButton *control : controls) {
        // Each control must have a name for screen readers and be reachable with Tab.
        QVERIFY(!control->accessibleName().isEmpty());
        QVERIFY(control->focusPolicy() & Qt::TabFocus);
    }
    // Tab walks the answer controls in reading order and shows the ring on the one it reached.
    layout->approveButton()->setFocus(Qt::TabFocusReason);
    QVERIFY(showsFocusRing(layout->approveButton()));
    // The Tab key is sent to the approve button, and the move to the reject button has to come
    // from the window's own focus order.
    QTest::keyClick(layout->approveButton(), Qt::Key_Tab);
    QCOMPARE(r.host.focusWidget(), layout->rejectButton());
    QVERIFY(showsFocusRing(layout->rejectButton()));
    QVERIFY(!showsFocusRing(layout->approveButton()));
    // Return presses the focused reject button. Its row disappears as the card turns busy, so the
    // focus has to find a new place right here.
    QTest::keyClick(layout->rejectButton(), Qt::Key_Return);
    // The pressed button went with the answer; the focus stays on its card, not on the next card's
    // buttons, so another Return answers nothing.
    QVERIFY(!other->isAncestorOf(r.host.focusWidget()));
    // Sent to whichever widget now has the focus, before the first answer is awaited. Had it
    // reached a button of y2, the list of answers below would hold a second entry.
    QTest::keyClick(r.host.focusWidget(), Qt::Key_Return);
    QVERIFY(r.waitForAnswers(1));
    QCOMPARE(r.answers(), (QList<QPair<QString, QString>>{{QStringLiteral("deny"), QString()}}));
    QCOMPARE(layout->outcome()->symbol()->tint(), Tint(&Theme::bad));
    // The second card must be untouched: neither waiting for a reply nor finished.
    QVERIFY(!r.entry(QStringLiteral("y2"))->busy && !r.entry(QStringLiteral("y2"))->finished);
}

// These are the kinds where both ways to say no are offered. The own sign-in card, the same kind
// as the second row but without "via", has no such button and is covered by
// ownSignInCardInItsPanel.
void tst_CardViews::rejectAndReport_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("via");
    QTest::addColumn<bool>("notMe");
    QTest::newRow("yes or no: both") << "yesno"
                                     << "" << true;
    QTest::newRow("same device through a web page: both") << "same_device"
                                                          << "web" << true;
    QTest::newRow("number: both") << "type"
                                  << "" << true;
}

void tst_CardViews::rejectAndReport() {
    QFETCH(QString, kind);
    QFETCH(QString, via);
    // The first decision finishes the card, so each one gets a fresh rig. With three rows in the
    // table that makes six runs.
    for (const QString &decision : {QStringLiteral("deny"), QStringLiteral("report")}) {
        CardsRig r;
        QVERIFY(r.start());
        auto *auth = r.place(new CardsPanel(r.rig.model, CardsPanel::Place::authenticator));
        QVERIFY(r.showHost());
        QJsonObject challenge;
        // An empty "via" in the table means that the field is absent from the challenge, not that
        // it is sent as an empty text.
        if (!via.isEmpty()) challenge.insert(QStringLiteral("via"), via);
        QVERIFY(r.push({loginCard(QStringLiteral("c1"), kind, challenge)}));
        SignInLayout *layout = signInOf(onlyView(auth));
        QVERIFY(layout);
        QTEST(layout->notMeButton()->isVisibleTo(layout), "notMe");
        QCOMPARE(layout->notMeButton()->text(), text(QStringLiteral("card.btn.not_me")));
        // The two buttons send different decisions and end in different messages, though the
        // outcome symbol is the same cross for both.
        QTest::mouseClick(decision == QLatin1String("deny") ? layout->rejectButton() : layout->notMeButton(),
                          Qt::LeftButton);
        QVERIFY(r.waitForAnswers(1));
        QCOMPARE(r.answers(), (QList<QPair<QString, QString>>{{decision, QString()}}));
        QCOMPARE(layout->outcome()->symbol()->symbol(), QStringLiteral("xmark.circle"));
        QCOMPARE(layout->outcome()->message()->text(),
                 text(decision == QLatin1String("deny") ? QStringLiteral("card.msg.rejected")
                                                        : QStringLiteral("card.msg.reported")));
    }
}

// Takes the entry through too few, enough and too many digits, and checks that the field, the
// card's entry in the model and the approve button agree at each stage.
void tst_CardViews::numberCardTakesOnlyDigits() {
    CardsRig r;
    QVERIFY(r.start());
    auto *auth = r.place(new CardsPanel(r.rig.model, CardsPanel::Place::authenticator));
    QVERIFY(r.showHost());
    QVERIFY(r.push({loginCard(QStringLiteral("n1"), QStringLiteral("type"), sixDigits())}));
    SignInLayout *layout = signInOf(onlyView(auth));
    QVERIFY(layout);
    DigitEntry *entry = layout->digitEntry();
    QCOMPARE(entry->digitCount(), 6);
    // On a number card the prompt is set in the muted colour, while a yes-or-no card shows its
    // prompt in ink.
    QCOMPARE(layout->prompt()->tint(), Tint(&Theme::muted));
    QCOMPARE(entry->field()->accessibleName(), text(QStringLiteral("card.label.number_prompt")));
    QTRY_COMPARE(r.host.focusWidget(), entry->field());

    // The letter is dropped without ending the input: the 3 typed after it still lands in the
    // third box, giving "123".
    QTest::keyClicks(entry->field(), QStringLiteral("12a3"));
    QCOMPARE(r.entry(QStringLiteral("n1"))->typed, QStringLiteral("123"));
    QCOMPARE(entry->field()->text(), QStringLiteral("123")); // the letter is taken out of the field too
    // With three digits typed, boxes 0 to 2 are filled and box 3 is the next to fill. These four
    // have the accent outline; boxes 4 and 5 keep the plain line.
    const QList<ThemeRole> outlines{&Theme::accent, &Theme::accent, &Theme::accent,
                                    &Theme::accent, &Theme::line,   &Theme::line};
    for (int slot = 0; slot < 6; ++slot)
        QCOMPARE(entry->outlineOf(slot), outlines.at(slot));
    QVERIFY(!layout->approveButton()->isEnabled());
    QVERIFY(layout->approveButton()->shortOfDigits());

    // Return with too few digits: nothing is sent.
    QTest::keyClick(entry->field(), Qt::Key_Return);
    // fence() comes first, so that the empty list below does not merely mean that an answer is
    // still on its way.
    QVERIFY(r.rig.fence());
    QVERIFY(r.answers().isEmpty());
    QVERIFY(layout->shows(Row::digits));

    // Seven digits pasted: the first six are kept, every box is filled and the button turns green.
    entry->field()->selectAll();
    // insert() replaces the selected text, so the old "123" is gone before the seven digits
    // arrive. They are then cut to "987654", and the final 3 is lost.
    entry->field()->insert(QStringLiteral("9876543"));
    QCOMPARE(r.entry(QStringLiteral("n1"))->typed, QStringLiteral("987654"));
    // With all six boxes full none is waiting for input, so all have the outline of a filled box.
    for (int slot = 0; slot < 6; ++slot)
        QCOMPARE(entry->outlineOf(slot), ThemeRole(&Theme::accent));
    QVERIFY(layout->approveButton()->isEnabled());
    // The colour is asked from the static colorsFor() with the light theme passed in, so no pixels
    // have to be read from the offscreen window.
    QCOMPARE(CardButton::colorsFor(CardButton::Style::approve, &Theme::ink, false, Theme::light()).fill,
             Theme::light().good);
    // The same key that sent nothing at three digits now sends the answer.
    QTest::keyClick(entry->field(), Qt::Key_Return);
    QVERIFY(r.waitForAnswers(1));
    QCOMPARE(r.answers(),
             (QList<QPair<QString, QString>>{{QStringLiteral("approve"), QStringLiteral("987654")}}));
}

void tst_CardViews::wrongNumberShakesAndTellsAttemptsLeft() {
    CardsRig r;
    QVERIFY(r.start());
    // The reply is scripted before the card can be answered. Its last argument, 2, is the number
    // of attempts left and comes back in the message checked below.
    r.rig.service.setReply(QStringLiteral("cards.answer"),
                           ScriptedReply::withError(-32000, QStringLiteral("mismatch"),
                                                    QStringLiteral("ZK4-E-CARD-MISMATCH"), 2));
    auto *auth = r.place(new CardsPanel(r.rig.model, CardsPanel::Place::authenticator));
    QVERIFY(r.showHost());
    QVERIFY(r.push({loginCard(QStringLiteral("n1"), QStringLiteral("type"))}));
    SignInLayout *layout = signInOf(onlyView(auth));
    QVERIFY(layout);
    DigitEntry *entry = layout->digitEntry();
    // The challenge names no digit count, so the entry has two boxes and "42" is a complete
    // number.
    QCOMPARE(entry->digitCount(), 2);
    QTRY_COMPARE(r.host.focusWidget(), entry->field());
    QTest::keyClicks(entry->field(), QStringLiteral("42"));
    QTest::mouseClick(layout->approveButton(), Qt::LeftButton);
    QVERIFY(!layout->shows(Row::digits)); // busy: the entry and the focus are gone
    QVERIFY(r.waitForAnswers(1));

    // Open again, told how many tries are left, the boxes red and the row shaking.
    QVERIFY(layout->shows(Row::digits) && layout->shows(Row::message));
    QCOMPARE(layout->message()->text(), text(QStringLiteral("card.msg.mismatch_left"),
                                             {{QStringLiteral("attempts_left"), QStringLiteral("2")}}));
    QCOMPARE(layout->message()->tint(), Tint(&Theme::bad));
    // The boxes are empty again at this point, so the red outline comes from the error and not
    // from what they contain.
    for (int slot = 0; slot < 2; ++slot)
        QCOMPARE(entry->outlineOf(slot), ThemeRole(&Theme::bad));
    // The shake runs in real time. On a slow machine it may have ended by now, in which case the
    // animation stands at its full length, so either state is accepted.
    QVERIFY(entry->isShaking() || entry->shake().currentTime() == DigitEntry::kShakeMs);
    entry->shake().setCurrentTime(DigitEntry::kShakeMs / 8); // t = 1/8: the first swing's far edge
    QCOMPARE(entry->currentOffset(), 9.0);
    // Setting the animation's time by hand makes the offset independent of how fast the test runs.
    // At 3/8 of the shake the row is at the opposite edge, the same distance of 9 from its resting
    // place.
    entry->shake().setCurrentTime(DigitEntry::kShakeMs * 3 / 8);
    QCOMPARE(entry->currentOffset(), -9.0);
    // The field has the keyboard again, empty.
    QTRY_COMPARE(r.host.focusWidget(), entry->field());
    // The refused digits are removed, so the next attempt starts with an empty field and needs no
    // deleting first.
    QCOMPARE(entry->field()->text(), QString());

    // Deleting keeps the error; the next digit clears it.
    QTest::keyClick(entry->field(), Qt::Key_Backspace);
    QCOMPARE(entry->outlineOf(0), ThemeRole(&Theme::bad));
    // One digit clears the message, the red outlines and the shake together. Box 0 is now filled
    // and box 1 is next in line, so both have the accent outline.
    QTest::keyClicks(entry->field(), QStringLiteral("1"));
    QVERIFY(!layout->shows(Row::message));
    QCOMPARE(entry->outlineOf(0), ThemeRole(&Theme::accent));
    QCOMPARE(entry->outlineOf(1), ThemeRole(&Theme::accent));
    QVERIFY(!entry->isShaking());
}

// On a pick card the options take the place of the approve button: a single click on a chip both
// chooses and sends.
void tst_CardViews::pickCardSendsTheChosenOption() {
    CardsRig r;
    QVERIFY(r.start());
    auto *auth = r.place(new CardsPanel(r.rig.model, CardsPanel::Place::authenticator));
    QVERIFY(r.showHost());
    QVERIFY(
        r.push({loginCard(QStringLiteral("p1"), QStringLiteral("pick"),
                          {{QStringLiteral("options"), QJsonArray{QStringLiteral("17"), QStringLiteral("42"),
                                                                  QStringLiteral("85")}}})}));
    SignInLayout *layout = signInOf(onlyView(auth));
    QVERIFY(layout);
    QVERIFY(!layout->shows(Row::approve) && layout->shows(Row::reject));
    const QList<CardButton *> chips = layout->chips();
    QCOMPARE(chips.size(), 3);
    for (CardButton *chip : chips)
        QCOMPARE(chip->size(), QSize(60, 60));
    // In one row, 14 points apart.
    QCOMPARE(chips.at(1)->y(), chips.at(0)->y());
    // QRect::right() is the last column inside the rectangle, that is left + width - 1, hence the
    // extra 1. A chip 60 wide at x = 0 has right() = 59; with the next chip at 74 the gap is 74 -
    // 59 - 1 = 14.
    QCOMPARE(chips.at(1)->x() - chips.at(0)->geometry().right() - 1, 14);
    // The name for screen readers is the option itself, the same text that is sent as the value of
    // the answer.
    QCOMPARE(chips.at(1)->accessibleName(), QStringLiteral("42"));
    QTest::mouseClick(chips.at(1), Qt::LeftButton);
    QVERIFY(r.waitForAnswers(1));
    QCOMPARE(r.answers(),
             (QList<QPair<QString, QString>>{{QStringLiteral("approve"), QStringLiteral("42")}}));
}

// Two separate reasons lead to the same reduced card: a kind that cannot be approved from here,
// and a signer that is unavailable. Rejecting has to work in both.
void tst_CardViews::qrAndUnavailableOfferOnlyTheRejectRow() {
    for (const QString &signer : {QStringLiteral("service"), QStringLiteral("unavailable")}) {
        CardsRig r;
        QVERIFY(r.start());
        auto *auth = r.place(new CardsPanel(r.rig.model, CardsPanel::Place::authenticator));
        QVERIFY(r.showHost());
        // The unavailable case takes a six-digit number card on purpose of contrast: with a
        // working signer it would show its digit row and approve button, so their absence is due
        // to the signer alone.
        const QJsonObject card = signer == QLatin1String("unavailable")
                                     ? loginCard(QStringLiteral("c1"), QStringLiteral("type"), sixDigits())
                                     : loginCard(QStringLiteral("c1"), QStringLiteral("qr"));
        QVERIFY(r.push({card}, signer));
        SignInLayout *layout = signInOf(onlyView(auth));
        QVERIFY(layout);
        // The signer is added to the failure message, since the loop would otherwise not tell
        // which of the two cards failed.
        for (const Row row : {Row::prompt, Row::digits, Row::pick, Row::approve})
            QVERIFY2(!layout->shows(row), qPrintable(signer));
        QVERIFY(layout->shows(Row::reject));
        // The assurance row is shown for the missing signer only; a QR card goes without it.
        QCOMPARE(layout->shows(Row::assurance), signer == QLatin1String("unavailable"));
        QTest::mouseClick(layout->rejectButton(), Qt::LeftButton);
        QVERIFY(r.waitForAnswers(1));
        QCOMPARE(r.answers(), (QList<QPair<QString, QString>>{{QStringLiteral("deny"), QString()}}));
    }
}

void tst_CardViews::ownSignInCardInItsPanel() {
    CardsRig r;
    QVERIFY(r.start());
    // The default signer and a "same_device" challenge without "via" are what bring the card to
    // this panel.
    auto *own = r.place(new OwnCardPanel(r.rig.model));
    QVERIFY(r.showHost());
    QVERIFY(r.push({loginCard(QStringLiteral("o1"), QStringLiteral("same_device"))}));
    SignInLayout *layout = signInOf(onlyView(own));
    QVERIFY(layout);
    // No organisation in the card: ours (the model knows none yet, so the generic words).
    QCOMPARE(layout->orgShown(), text(QStringLiteral("label.your_org")));
    QCOMPARE(layout->question()->text(), text(QStringLiteral("card.login.question")));
    QCOMPARE(layout->approveButton()->text(), text(QStringLiteral("card.btn.approve")));
    QVERIFY(layout->rejectButton()->isVisibleTo(layout));
    // Unlike the sign-in cards in the authenticator panel, this one can be approved or rejected
    // but not reported.
    QVERIFY(!layout->notMeButton()->isVisibleTo(layout));
    QTest::mouseClick(layout->approveButton(), Qt::LeftButton);
    QVERIFY(r.waitForAnswers(1));
    QCOMPARE(r.answers(), (QList<QPair<QString, QString>>{{QStringLiteral("approve"), QString()}}));
    QVERIFY(layout->shows(Row::outcome));
}

// Reporting a reauth card takes two steps: the link reveals the report button, and only that
// button sends something.
void tst_CardViews::reauthCardNotYouThenReport() {
    CardsRig r;
    QVERIFY(r.start());
    auto *status = r.place(new CardsPanel(r.rig.model, CardsPanel::Place::status));
    QVERIFY(r.showHost());
    QJsonObject card = cardObject(QStringLiteral("r1"), QStringLiteral("reauth"));
    card.insert(QStringLiteral("context"), QJsonObject{{QStringLiteral("app"), QStringLiteral("Payroll")},
                                                       {QStringLiteral("ip"), QStringLiteral("203.0.113.7")},
                                                       {QStringLiteral("geo_city"), QStringLiteral("Lyon")}});
    QVERIFY(r.push({card}));
    ReauthLayout *layout = onlyView(status)->reauth();
    QVERIFY(layout);
    // No title of its own: the type's title in the header and as the title line.
    QCOMPARE(layout->headerTitle(), text(QStringLiteral("card.title.reauth")));
    QCOMPARE(layout->title()->text(), text(QStringLiteral("card.title.reauth")));
    // The rows come in the order app, address, city, each with its label from the string table.
    QCOMPARE(
        layout->contextShown(),
        (QList<CardEntry::ContextRow>{{text(QStringLiteral("card.label.app")), QStringLiteral("Payroll")},
                                      {text(QStringLiteral("card.label.ip")), QStringLiteral("203.0.113.7")},
                                      {text(QStringLiteral("card.label.city")), QStringLiteral("Lyon")}}));
    QCOMPARE(layout->buttonsShown(), (QList<Button>{Button::reject, Button::approve}));
    QVERIFY(layout->notYouLink()->isVisibleTo(layout));

    // This click only opens the choice. That nothing is sent by it shows in the list of answers
    // further down, which holds the report alone.
    QTest::mouseClick(layout->notYouLink(), Qt::LeftButton);
    // The opened state is kept in the card's entry, not in the widget, so the layout can read it
    // again at each rebuild.
    QVERIFY(r.entry(QStringLiteral("r1"))->notYouOpen);
    QVERIFY(!layout->notYouLink()->isVisibleTo(layout));
    // The report button is placed between the two existing ones, which keep their order.
    QCOMPARE(layout->buttonsShown(), (QList<Button>{Button::reject, Button::report, Button::approve}));
    QTest::mouseClick(layout->button(Button::report), Qt::LeftButton);
    QVERIFY(layout->buttonsShown().isEmpty()); // busy: no buttons
    QVERIFY(r.waitForAnswers(1));
    QCOMPARE(r.answers(), (QList<QPair<QString, QString>>{{QStringLiteral("report"), QString()}}));
    QCOMPARE(layout->message()->text(), text(QStringLiteral("card.msg.reported")));
    // A message without a code has no "why", whatever the flag says.
    QVERIFY(!layout->whyLink()->isVisibleTo(layout));
    // Sets the flag directly, as the link that would set it is hidden. The rebuild must then still
    // leave the reference line out, because there is no code to put in it.
    r.entry(QStringLiteral("r1"))->whyOpen = true;
    status->rebuild();
    QVERIFY(!layout->whyRef()->isVisibleTo(layout));
}

// Three cards show which buttons a card without a decision offers: "remeasure" depends on a flag
// in the remediation, and "ack" is there in all three.
void tst_CardViews::remediationRemeasuresAndAcknowledges() {
    CardsRig r;
    QVERIFY(r.start());
    auto *status = r.place(new CardsPanel(r.rig.model, CardsPanel::Place::status));
    QVERIFY(r.showHost());
    const QJsonObject remediation{
        {QStringLiteral("remeasure"), true},
        {QStringLiteral("items"),
         QJsonArray{QJsonObject{{QStringLiteral("text"), QStringLiteral("Turn on the firewall")}},
                    QJsonObject{{QStringLiteral("text"), QStringLiteral("Update the system")}}}}};
    // A copy with the flag changed from a Bool to a text. Both cards are otherwise alike, so the
    // difference in their buttons comes from the type of this value.
    QJsonObject noRemeasure = remediation;
    noRemeasure.insert(QStringLiteral("remeasure"), QStringLiteral("true")); // a text is not the Bool
    QVERIFY(r.push({cardObject(QStringLiteral("m1"), QStringLiteral("remediation"),
                               {{QStringLiteral("remediation"), remediation}}),
                    cardObject(QStringLiteral("m2"), QStringLiteral("remediation"),
                               {{QStringLiteral("remediation"), noRemeasure}}),
                    cardObject(QStringLiteral("g1"), QStringLiteral("message"),
                               {{QStringLiteral("title"), QStringLiteral("Office closed")}})}));
    QCOMPARE(status->views().size(), 3);
    ReauthLayout *remeasure = status->views().at(0)->reauth();
    ReauthLayout *plain = status->views().at(1)->reauth();
    ReauthLayout *message = status->views().at(2)->reauth();
    QCOMPARE(remeasure->itemsShown(),
             (QStringList{QStringLiteral("Turn on the firewall"), QStringLiteral("Update the system")}));
    QCOMPARE(remeasure->buttonsShown(), (QList<Button>{Button::remeasure, Button::ack}));
    QCOMPARE(plain->buttonsShown(), QList<Button>{Button::ack});
    QCOMPARE(message->buttonsShown(), QList<Button>{Button::ack});
    // A card's own title takes the title line, while the header keeps the general title of its
    // type.
    QCOMPARE(message->title()->text(), QStringLiteral("Office closed"));
    QCOMPARE(message->headerTitle(), text(QStringLiteral("card.title.message")));

    QTest::mouseClick(remeasure->button(Button::remeasure), Qt::LeftButton);
    // The first answer is awaited before the second click, so the order of the two in the list is
    // certain. The count given is the total so far, which is why the next wait asks for 2.
    QVERIFY(r.waitForAnswers(1));
    QTest::mouseClick(message->button(Button::ack), Qt::LeftButton);
    QVERIFY(r.waitForAnswers(2));
    QCOMPARE(r.answers(), (QList<QPair<QString, QString>>{{QStringLiteral("remeasure"), QString()},
                                                          {QStringLiteral("ack"), QString()}}));
    // Asking for a new measurement finishes the card's choices just as acknowledging does: neither
    // keeps a button.
    QVERIFY(remeasure->buttonsShown().isEmpty() && message->buttonsShown().isEmpty());
}

// The service refuses an approval with an error that ends the card. In contrast to the mismatch
// reply no attempts are given here, and the card goes to its outcome and does not open again.
void tst_CardViews::finishedCardWhyToggles() {
    CardsRig r;
    QVERIFY(r.start());
    r.rig.service.setReply(
        QStringLiteral("cards.answer"),
        ScriptedReply::withError(-32000, QStringLiteral("gone"), QStringLiteral("ZK4-E-CARD-REJECTED")));
    auto *auth = r.place(new CardsPanel(r.rig.model, CardsPanel::Place::authenticator));
    QVERIFY(r.showHost());
    QVERIFY(r.push({loginCard(QStringLiteral("k1"), QStringLiteral("yesno"),
                              {{QStringLiteral("via"), QStringLiteral("link")}})}));
    SignInLayout *layout = signInOf(onlyView(auth));
    QVERIFY(layout);
    // Approve is pressed, yet the outcome is the red cross: it is decided by the service's reply
    // and not by the button.
    QTest::mouseClick(layout->approveButton(), Qt::LeftButton);
    QVERIFY(r.waitForAnswers(1));
    QVERIFY(layout->shows(Row::outcome));
    OutcomeBlock *outcome = layout->outcome();
    QCOMPARE(outcome->symbol()->symbol(), QStringLiteral("xmark.circle"));
    QCOMPARE(outcome->symbol()->tint(), Tint(&Theme::bad));
    QVERIFY(outcome->backToBrowser()->isVisibleTo(outcome)); // a card raised by an approval link
    QVERIFY(outcome->whyLink()->isVisibleTo(outcome));
    QVERIFY(!outcome->whyRef()->isVisibleTo(outcome));
    // The link is a toggle. The first click shows the reference line with the code from the reply,
    // and the second one below hides it again.
    QTest::mouseClick(outcome->whyLink(), Qt::LeftButton);
    QVERIFY(outcome->whyRef()->isVisibleTo(outcome));
    QCOMPARE(outcome->whyRef()->text(),
             text(QStringLiteral("card.why.ref"),
                  {{QStringLiteral("code"), QStringLiteral("ZK4-E-CARD-REJECTED")}}));
    QTest::mouseClick(outcome->whyLink(), Qt::LeftButton);
    QVERIFY(!outcome->whyRef()->isVisibleTo(outcome));
}

void tst_CardViews::serviceTextIsNeverMarkup() {
    CardsRig r;
    QVERIFY(r.start());
    auto *status = r.place(new CardsPanel(r.rig.model, CardsPanel::Place::status));
    auto *auth = r.place(new CardsPanel(r.rig.model, CardsPanel::Place::authenticator));
    QVERIFY(r.showHost());
    // Holds a bold tag and a link, which a QLabel left at its default Qt::AutoText would recognise
    // and render as rich text.
    const QString markup = QStringLiteral("<b>Acme</b> <a href=\"https://evil.example\">renew</a>");
    // The same text is put into each field that ends up in a label. For the sign-in card the
    // challenge is empty, and the card's own fields follow as the fourth argument.
    QVERIFY(
        r.push({cardObject(QStringLiteral("m1"), QStringLiteral("message"),
                           {{QStringLiteral("title"), markup}, {QStringLiteral("body"), markup}}),
                loginCard(QStringLiteral("l1"), QStringLiteral("yesno"), {},
                          {{QStringLiteral("body"), markup},
                           {QStringLiteral("context"), QJsonObject{{QStringLiteral("org"), markup},
                                                                   {QStringLiteral("user"), markup}}}})}));
    ReauthLayout *message = onlyView(status)->reauth();
    SignInLayout *login = signInOf(onlyView(auth));
    // text() returns the raw string even when a label renders it as rich text, so the check of the
    // text format is the one that proves the tags are shown literally.
    for (KitLabel *label : {message->title(), message->body(), login->body(), login->userApp()}) {
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), markup);
    }
    // The organisation is compared by its text alone, which must arrive whole with its tags.
    QCOMPARE(login->orgShown(), markup);
}

// Goes through the real StatusPane instead of placing a panel by hand, to check that the pane gets
// the right panel types and place.
void tst_CardViews::statusPaneListsItsCards() {
    // Called before the pane is constructed, so that the card panels are available when the pane
    // asks for them.
    installCardPanels();
    CardsRig r;
    QVERIFY(r.start());
    // The cards are pushed before the pane exists, so its panel has to list what is already in the
    // model and cannot rely on a change signal.
    QVERIFY(r.push({cardObject(QStringLiteral("c1"), QStringLiteral("reauth")),
                    loginCard(QStringLiteral("c2"), QStringLiteral("yesno")),
                    cardObject(QStringLiteral("c3"), QStringLiteral("message"),
                               {{QStringLiteral("title"), QStringLiteral("Office closed")}}),
                    // A type the string table has no title for gets the general one.
                    cardObject(QStringLiteral("c4"), QStringLiteral("approve"))}));
    // The pane is a window of its own outside the rig's host, so it needs its own theme and has to
    // be shown and exposed here.
    StatusPane pane(r.rig.model);
    Theme::install(&pane, Theme::Scheme::light);
    pane.resize(400, 900);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    // The pane hands out its panels as general widgets; the cast gives null for another type,
    // which the next check catches before the pointer is used.
    auto *cards = qobject_cast<CardsPanel *>(pane.cardsPanel());
    QVERIFY(cards && cards->isVisibleTo(&pane));
    QCOMPARE(cards->place(), CardsPanel::Place::status);
    QStringList titles;
    for (const CardView *view : cards->views())
        titles << view->reauth()->title()->text();
    // Four cards give three titles: the sign-in card c2 is not listed in this place. The others
    // show the type's title, the card's own title and the general one, in that order.
    QCOMPARE(titles, (QStringList{text(QStringLiteral("card.title.reauth")), QStringLiteral("Office closed"),
                                  text(QStringLiteral("card.title.other"))}));
    QVERIFY(qobject_cast<OwnCardPanel *>(pane.ownCardPanel()));
}

// Widgets need a full QApplication. The moc output is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
ZK4_TEST_MAIN_WITH(QApplication, tst_CardViews)
#include "tst_card_views.moc"
