// Pictures of the approval cards from the review fixtures in both palettes at twice the resolution: the
// status pane's cards drawn as the screenshot mode draws the panel, the sign-in cards in their panel, and
// the sign-in cards again after answers (approved, a wrong number, one on its way). Checked for the pixels
// that tell each card's state; with ZK4_SHOT_DIR set they are kept there as "<name>-<theme>.png".

#include "app/pane_makers.h"
#include "authenticator/card_button.h"
#include "authenticator/countdown_ring.h"
#include "authenticator/digit_entry.h"
#include "authenticator/org_badge.h"
#include "authenticator/outcome_block.h"
#include "authenticator/reauth_layout.h"
#include "authenticator/sign_in_layout.h"
#include "card_rig.h"
#include "doubles/panel_picture.h"
#include "doubles/test_home.h"
#include "history_views/review_fixture.h"
#include "shell/focus_ring.h"
#include "shell/kit_label.h"
#include "shell/link_button.h"
#include "shell/panel_metrics.h"
#include "shell/panel_view.h"
#include "shell/status_pane.h"
#include "shell/symbol_view.h"

namespace {

// Given to setPanelHeight() before the view is made and used again for the expected size of the
// picture, so both follow this one value.
constexpr int kTallPanel = 1200;
// The fixtures' service clock.
const QDateTime kFixtureTime(QDate(2026, 12, 19), QTime(9, 0), Qt::UTC);

// The picture is kept before the caller checks its pixels, so a failed colour check still leaves
// an image to look at.
QImage picture(QWidget &root, const QString &name, Theme::Scheme scheme) {
    const QImage image = pictureOf(root);
    keepPicture(image, name, scheme);
    return image;
}

// Each palette, with the cards as they come and after answers.
void addPictureRows() {
    QTest::addColumn<Theme::Scheme>("scheme");
    QTest::addColumn<bool>("answered");
    QTest::newRow("open light") << Theme::Scheme::light << false;
    QTest::newRow("open dark") << Theme::Scheme::dark << false;
    QTest::newRow("answered light") << Theme::Scheme::light << true;
    QTest::newRow("answered dark") << Theme::Scheme::dark << true;
}

// Finds a card by its id, so signInCards() does not depend on the order of the fixture. The result
// is null when no view has that id; the caller checks all four before using them.
SignInLayout *layoutOf(const CardsPanelBase *panel, const QString &id) {
    for (CardView *view : panel->views())
        if (view->entry()->cardID() == id) return view->signIn();
    return nullptr;
}

} // namespace

// Both tests take the same path: a rig with its clock and replies set, the model started and
// loaded from the fixture, the widgets shown, the cards answered if the row says so, then one
// picture whose pixels are checked. The answers go through real clicks and keys and the scripted
// service, so the pictures show states the model reached by itself.
class tst_CardScreenshots : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first test, so the makers are in place when statusCards() builds a
    // PanelView and looks for its StatusPane.
    void initTestCase() { installPaneMakers(); }
    void statusCards_data();
    void statusCards();
    void signInCards_data();
    void signInCards();
};

void tst_CardScreenshots::statusCards_data() {
    addPictureRows();
}

void tst_CardScreenshots::statusCards() {
    QFETCH(Theme::Scheme, scheme);
    QFETCH(bool, answered);
    // Tall enough for all three cards below the state ring.
    setPanelHeight(kTallPanel);
    ModelRig rig;
    // The clock decides the time left on the cards: at this moment the first one has 95 s to go,
    // which the check of its countdown below expects as "1:35".
    rig.clock.set(kFixtureTime);
    const QJsonObject fixture = readFixture(QStringLiteral("cards_status"));
    QVERIFY(!fixture.isEmpty());
    rig.service.setReply(QStringLiteral("cards.list"),
                         ScriptedReply::withResult(fixture.value(QStringLiteral("_cards"))));
    rig.serveStatus(fixture);
    QVERIFY(rig.startUp());
    rig.model.loadReview(fixture, true);
    PanelView view(rig.model);
    Theme::install(&view, scheme);
    view.show();
    // A widget only gets the keyboard focus while its window is active. Without this the focus
    // given to the "check again" button further down might not take, and its ring would be
    // missing.
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *pane = view.findChild<StatusPane *>();
    QVERIFY(pane);
    // The pane hands out a base type, and the cast gives null for any other panel. The count of 3
    // guards the fixed positions read next, where the fixture's order is taken as given.
    auto *cards = qobject_cast<CardsPanel *>(pane->cardsPanel());
    QVERIFY(cards && cards->views().size() == 3);
    ReauthLayout *reauth = cards->views().at(0)->reauth();
    ReauthLayout *remediation = cards->views().at(1)->reauth();
    ReauthLayout *message = cards->views().at(2)->reauth();
    if (answered) {
        // The answer could not reach the organisation: the message line with its "why" open; the
        // remediation's "check again" reached from the keyboard.
        rig.service.setReply(QStringLiteral("cards.answer"),
                             ScriptedReply::withError(-32000, QStringLiteral("down"),
                                                      QStringLiteral("ZK4-E-SERVER-UNAVAILABLE")));
        QTest::mouseClick(reauth->button(ReauthLayout::Button::reject), Qt::LeftButton);
        // The "why" link belongs to the message that the failed answer brings, so it is clicked
        // only after the request has reached the service and the fence has passed.
        QVERIFY(rig.waitForRequests(QStringLiteral("cards.answer"), 1) && rig.fence());
        QTest::mouseClick(reauth->whyLink(), Qt::LeftButton);
        remediation->button(ReauthLayout::Button::remeasure)->setFocus(Qt::TabFocusReason);
    }
    const QImage image = picture(
        view, answered ? QStringLiteral("cards_status_answered") : QStringLiteral("cards_status"), scheme);
    // The panel height is shared by the whole program. It is put back ahead of the checks because
    // a failed one returns from the function at once, and the next row would then start with the
    // tall panel.
    setPanelHeight(kDefaultPanelHeight);
    QCOMPARE(image.size(), QSize(kPanelWidth, kTallPanel) * kPictureRatio);

    const Theme &t = Theme::forScheme(scheme);
    if (answered) {
        // The limits follow how much of a widget the colour can cover: text is thin strokes, so 1
        // % is enough, while a filled button must show its colour on more than half of its area.
        QVERIFY(colorShare(image, view, reauth->message(), t.bad) > 0.01);
        QVERIFY(reauth->whyRef()->isVisibleTo(reauth));
        // An answer that did not get through leaves the card open, so approve must still have its
        // full accent fill.
        QVERIFY(colorShare(image, view, reauth->button(ReauthLayout::Button::approve), t.accent) > 0.5);
        QVERIFY(showsFocusRing(remediation->button(ReauthLayout::Button::remeasure)));
        return;
    }
    QCOMPARE(reauth->countdown()->text(), localized(QStringLiteral("card.label.expires_in"),
                                                    {{QStringLiteral("time"), QStringLiteral("1:35")}}));
    QVERIFY(colorShare(image, view, reauth->button(ReauthLayout::Button::approve), t.accent) > 0.5);
    QVERIFY(colorShare(image, view, reauth->button(ReauthLayout::Button::reject), t.fill) > 0.5);
    QVERIFY(colorShare(image, view, remediation->button(ReauthLayout::Button::remeasure), t.fill) > 0.5);
    QVERIFY(colorShare(image, view, remediation->button(ReauthLayout::Button::ack), t.accent) > 0.5);
    QVERIFY(colorShare(image, view, message->button(ReauthLayout::Button::ack), t.accent) > 0.5);
    // Every title fits its button: none is cut to an ellipsis.
    for (CardView *card : cards->views())
        for (CardButton *button : card->findChildren<CardButton *>())
            if (button->isVisibleTo(card))
                QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
}

void tst_CardScreenshots::signInCards_data() {
    addPictureRows();
}

void tst_CardScreenshots::signInCards() {
    QFETCH(Theme::Scheme, scheme);
    QFETCH(bool, answered);
    ModelRig rig;
    rig.clock.set(kFixtureTime);
    const QJsonObject fixture = readFixture(QStringLiteral("cards_signin"));
    QVERIFY(!fixture.isEmpty());
    // The service lists the fixture's cards, so the model's own refresh keeps them.
    rig.service.setReply(QStringLiteral("cards.list"),
                         ScriptedReply::withResult(fixture.value(QStringLiteral("_cards"))));
    QVERIFY(rig.startUp());
    rig.model.loadReview(fixture, true);
    // Declared after the rig and so destroyed before it: the panel inside refers to rig.model,
    // which must outlive it. The layout makes the host the panel's parent, so the panel goes with
    // the host.
    QWidget host;
    host.setFixedWidth(kPanelWidth);
    auto *stack = new QVBoxLayout(&host);
    stack->setContentsMargins(16, 0, 16, 16);
    auto *panel = new CardsPanel(rig.model, CardsPanel::Place::authenticator);
    stack->addWidget(panel);
    Theme::install(&host, scheme);
    // Has Qt paint the host in its palette's window colour before the cards are drawn over it.
    host.setAutoFillBackground(true);
    host.setBackgroundRole(QPalette::Window);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(panel->views().size(), 4);
    SignInLayout *number = layoutOf(panel, QStringLiteral("rv-login-type"));
    SignInLayout *yesNo = layoutOf(panel, QStringLiteral("rv-login-yesno"));
    SignInLayout *pick = layoutOf(panel, QStringLiteral("rv-login-pick"));
    SignInLayout *qr = layoutOf(panel, QStringLiteral("rv-login-qr"));
    QVERIFY(number && yesNo && pick && qr);

    if (answered) {
        // Three answers in a row, each with its own reply. A reply is exchanged only after the
        // wait for the previous request, or that request could meet the wrong one. The number
        // given to waitForRequests() counts all requests so far, hence 1, 2 and 3.
        rig.service.setReply(QStringLiteral("cards.answer"), ScriptedReply::withResult(QJsonObject{}));
        QTest::mouseClick(yesNo->approveButton(), Qt::LeftButton);
        QVERIFY(rig.waitForRequests(QStringLiteral("cards.answer"), 1) && rig.fence());
        rig.service.setReply(QStringLiteral("cards.answer"),
                             ScriptedReply::withError(-32000, QStringLiteral("mismatch"),
                                                      QStringLiteral("ZK4-E-CARD-MISMATCH"), 2));
        // The digits have to be complete before Return can send them, since approving is off until
        // then.
        QTest::keyClicks(number->digitEntry()->field(), QStringLiteral("123456"));
        QTest::keyClick(number->digitEntry()->field(), Qt::Key_Return);
        QVERIFY(rig.waitForRequests(QStringLiteral("cards.answer"), 2) && rig.fence());
        number->digitEntry()->shake().stop(); // drawn where the row rests
        // The service stays silent, so this card remains on its way and keeps its progress row for
        // the picture. The wait therefore asks only for the request to arrive.
        rig.service.setReply(QStringLiteral("cards.answer"), ScriptedReply::noAnswer());
        QTest::mouseClick(pick->chips().at(1), Qt::LeftButton);
        QVERIFY(rig.waitForRequests(QStringLiteral("cards.answer"), 3));
    }
    // Answers change which rows the cards show, so the height is worked out here, after them, for
    // the fixed panel width. The height from the first layout could cut the cards or leave an
    // empty strip.
    host.setFixedHeight(host.layout()->totalHeightForWidth(kPanelWidth));
    const QImage image = picture(
        host, answered ? QStringLiteral("cards_signin_answered") : QStringLiteral("cards_signin"), scheme);
    const Theme &t = Theme::forScheme(scheme);

    // The badge colour takes no theme, so the same value is expected in both palettes and in every
    // state.
    QVERIFY(colorShare(image, host, number->badge(), OrgBadge::background()) > 0.5);
    if (!answered) {
        // The number card waits for its digits: its approve button is grey; the yes-or-no one is green.
        QVERIFY(colorShare(image, host, number->approveButton(), t.line) > 0.5);
        QVERIFY(colorShare(image, host, yesNo->approveButton(), t.good) > 0.5);
        QVERIFY(colorShare(image, host, number->ring(), t.accent) > 0.05);
        QVERIFY(colorShare(image, host, pick->chips().first(), t.fill) > 0.3);
        // A qr card can only be rejected here; the approval itself has no button on it.
        QVERIFY(!qr->shows(SignInLayout::Row::approve) && qr->shows(SignInLayout::Row::reject));
        QVERIFY(yesNo->shows(SignInLayout::Row::location) && yesNo->shows(SignInLayout::Row::site));
        QVERIFY(number->shows(SignInLayout::Row::escalation));
        return;
    }
    // One check for each of the three answers: the accepted one shows its outcome in good, the
    // wrong number colours its boxes and message in bad, and the unanswered pick still shows
    // progress.
    QVERIFY(colorShare(image, host, yesNo->outcome()->symbol(), t.good) > 0.1);
    QVERIFY(colorShare(image, host, number->digitEntry(), t.bad) > 0.01);
    QVERIFY(colorShare(image, host, number->message(), t.bad) > 0.01);
    QVERIFY(pick->shows(SignInLayout::Row::progress));
}

ZK4_TEST_MAIN_WITH(QApplication, tst_CardScreenshots)
#include "tst_card_screenshots.moc"
