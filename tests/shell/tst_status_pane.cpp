// The status pane's choices (ring, headline, sub-line, blocks, main card, main button) for model states
// loaded the way the review mode loads them.

#include "approvals/cards_model.h"
#include "doubles/test_home.h"
#include "model/model_rig.h"
#include "shell/chip.h"
#include "shell/kit_label.h"
#include "shell/link_button.h"
#include "shell/main_button.h"
#include "shell/network_peek.h"
#include "shell/primary_button.h"
#include "shell/row.h"
#include "shell/row_card.h"
#include "shell/status_cards.h"
#include "shell/status_pane.h"
#include "support/localization.h"

#include <QApplication>

using Look = StateRing::Look;
using MainCard = StatusPane::MainCard;
using Mode = MainButton::Mode;
// Makes the enums storable in a QVariant, which the columns of the test tables need. The macro
// specialises a template, so it stands at global scope and ahead of the first use of the types.
Q_DECLARE_METATYPE(StateRing::Look)
Q_DECLARE_METATYPE(StatusPane::MainCard)
Q_DECLARE_METATYPE(MainButton::Mode)

namespace {

// The user is derived from the organisation in lower case, so two networks of different
// organisations also have different users.
QJsonObject network(const QString &id, const QString &org, bool selected) {
    return QJsonObject{
        {QStringLiteral("profile_id"), id},
        {QStringLiteral("org_name"), org},
        {QStringLiteral("selected"), selected},
        {QStringLiteral("user"), QStringLiteral("sam@") + org.toLower() + QStringLiteral(".example")}};
}

// A review fixture: the state on an enrolled device with two networks of Acme and Beta, plus the
// given keys; a key set to null is taken out.
QJsonObject fixture(const QString &state, const QJsonObject &extra = {}) {
    QJsonObject object{
        {QStringLiteral("run_id"), QStringLiteral("review")},
        {QStringLiteral("seq"), 1},
        {QStringLiteral("state"), state},
        {QStringLiteral("profile_id"), QStringLiteral("prof-aaaa-1111")},
        {QStringLiteral("branding"), QJsonObject{{QStringLiteral("org_name"), QStringLiteral("Acme")}}},
        {QStringLiteral("device"), QJsonObject{{QStringLiteral("enrolled"), true}}},
        {QStringLiteral("networks"),
         QJsonArray{network(QStringLiteral("prof-aaaa-1111"), QStringLiteral("Acme"), true),
                    network(QStringLiteral("prof-bbbb-2222"), QStringLiteral("Beta"), false)}},
    };
    // Extra keys replace whole top-level values and are not merged into them. An empty "branding"
    // object therefore removes the organisation name, and a new "networks" array drops both
    // default networks unless the caller puts them in again.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        if (it.value().isNull())
            object.remove(it.key());
        else
            object.insert(it.key(), it.value());
    }
    return object;
}

// Wrapped in its "posture" object, so the result can be passed to fixture() as it is or joined
// with other keys through merged().
QJsonObject decision(const QString &value) {
    return QJsonObject{{QStringLiteral("posture"), QJsonObject{{QStringLiteral("decision"), value}}}};
}

// Joins at the top level only, and a key present in both takes the value of b. The first object is
// a copy, so the caller's stays unchanged.
QJsonObject merged(QJsonObject a, const QJsonObject &b) {
    for (auto it = b.begin(); it != b.end(); ++it)
        a.insert(it.key(), it.value());
    return a;
}

// The tests vary only the code, which decides whether the error counts as a connection error; the
// text is a fixed filler.
QJsonObject lastError(const QString &code) {
    return QJsonObject{
        {QStringLiteral("last_error"),
         QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("text"), QStringLiteral("why")}}}};
}

// Replaces the default list with one network that is both selected and removed. Beta disappears
// with it, so there is no other network to fall back on.
QJsonObject removedSelected() {
    QJsonObject acme = network(QStringLiteral("prof-aaaa-1111"), QStringLiteral("Acme"), true);
    acme.insert(QStringLiteral("removed"), true);
    return QJsonObject{{QStringLiteral("networks"), QJsonArray{acme}}};
}

// The model filled from a fixture, and the pane over it, laid out on an offscreen screen.
class Loaded {
public:
    // The model is loaded before the pane is built, so the pane's first layout already sees the
    // fixture. It has to be shown as well, because the tests that follow ask for exposure and send
    // clicks.
    Loaded(const QJsonObject &fixture, bool serviceOk) {
        rig.model.loadReview(fixture, serviceOk);
        pane = std::make_unique<StatusPane>(rig.model);
        pane->resize(400, 560);
        pane->show();
    }
    // Called first in the tests, so that the pane has really reached the screen before its parts
    // are examined.
    [[nodiscard]] bool exposed() { return QTest::qWaitForWindowExposed(pane.get()); }
    // isVisibleTo() takes hidden parents between the widget and the pane into account but not the
    // pane's own visibility. A null widget counts as not shown, so callers need no check of their
    // own.
    [[nodiscard]] bool shows(QWidget *widget) const { return widget && widget->isVisibleTo(pane.get()); }

    // Declared before the pane, which works on the model inside: members are destroyed in reverse
    // order, so the pane goes first.
    ModelRig rig;
    std::unique_ptr<StatusPane> pane;
};

QString text(const QString &key, const LocalizedArgs &args = {}) {
    return localized(key, args);
}

} // namespace

class tst_StatusPane : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ringAndMainCard_data();
    void ringAndMainCard();
    void mainButton_data();
    void mainButton();
    void serviceDownHidesTheHelpAndTheBlocks();
    void deniedAndIdleSaysItInTheHeadline();
    void anotherVpnWarnsInTheSubLine();
    void removedNetworkOffersItsRemoval();
    void killSwitchLinkOnlyWhileDisconnected();
    void approvalCardsPlaceOnlyWithNonSignInCards();
    void peekReplacesThePane();
};

// Ring, card and chip are chosen separately and need not agree. "blocked" has a bad ring over the
// ordinary idle card, and a connected state without the service has its ring off but keeps the
// summary.
void tst_StatusPane::ringAndMainCard_data() {
    QTest::addColumn<QJsonObject>("fixture");
    QTest::addColumn<bool>("serviceOk");
    QTest::addColumn<Look>("look");
    QTest::addColumn<MainCard>("card");
    QTest::addColumn<bool>("chip");

    const QString idle = QStringLiteral("disconnected");
    QTest::newRow("idle") << fixture(idle) << true << Look::off << MainCard::idle << false;
    QTest::newRow("connecting") << fixture(QStringLiteral("connecting")) << true << Look::busy
                                << MainCard::steps << false;
    QTest::newRow("disconnecting is busy too")
        << fixture(QStringLiteral("disconnecting")) << true << Look::busy << MainCard::steps << false;
    QTest::newRow("connected, passed")
        << fixture(QStringLiteral("connected"), decision(QStringLiteral("pass"))) << true << Look::ok
        << MainCard::summary << false;
    // A decision of "unknown" does not spoil the ring, but it still brings up the chip; "warn"
    // changes both.
    QTest::newRow("connected, unknown decision: ok ring and the chip")
        << fixture(QStringLiteral("connected"), decision(QStringLiteral("unknown"))) << true << Look::ok
        << MainCard::summary << true;
    QTest::newRow("connected with a warning")
        << fixture(QStringLiteral("connected"), decision(QStringLiteral("warn"))) << true << Look::warn
        << MainCard::summary << true;
    QTest::newRow("a stale connected state without the service")
        << fixture(QStringLiteral("connected")) << false << Look::off << MainCard::summary << false;
    QTest::newRow("no service while idle: no idle card")
        << fixture(idle) << false << Look::off << MainCard::none << false;
    // A denial alone leaves the card place empty, whereas a denial together with a connection
    // error shows the error card, so the error has precedence there.
    QTest::newRow("denied and idle") << fixture(idle, decision(QStringLiteral("deny"))) << true << Look::bad
                                     << MainCard::none << false;
    QTest::newRow("denied with a connection error")
        << fixture(idle,
                   merged(decision(QStringLiteral("deny")), lastError(QStringLiteral("SVC-TUNNEL-FAILED"))))
        << true << Look::bad << MainCard::error << false;
    QTest::newRow("a connection error") << fixture(idle, lastError(QStringLiteral("SVC-TUNNEL-FAILED")))
                                        << true << Look::bad << MainCard::error << false;
    // With a posture or rule code in the last error the pane looks the same as without any error:
    // ring off and idle card. Only the tunnel failure in the rows above turns the ring bad and
    // shows the error card.
    QTest::newRow("a posture denial is not a connection error")
        << fixture(idle, lastError(QStringLiteral("ZK4-E-POSTURE-DENY"))) << true << Look::off
        << MainCard::idle << false;
    QTest::newRow("a policy rule is not a connection error")
        << fixture(idle, lastError(QStringLiteral("ZK4-E-RULE-GEO"))) << true << Look::off << MainCard::idle
        << false;
    QTest::newRow("blocked") << fixture(QStringLiteral("blocked")) << true << Look::bad << MainCard::idle
                             << false;
    QTest::newRow("selected network removed: its block says it")
        << fixture(idle, removedSelected()) << true << Look::off << MainCard::none << false;
    // The fixture still lists both networks here; taking away the device's enrolment is enough to
    // remove the idle card.
    QTest::newRow("nothing to connect to")
        << fixture(idle, {{QStringLiteral("device"), QJsonObject{{QStringLiteral("enrolled"), false}}}})
        << true << Look::off << MainCard::none << false;
}

void tst_StatusPane::ringAndMainCard() {
    QFETCH(QJsonObject, fixture);
    QFETCH(bool, serviceOk);
    QFETCH(bool, chip);
    Loaded loaded(fixture, serviceOk);
    QVERIFY(loaded.exposed());
    QTEST(loaded.pane->ring()->look(), "look");
    QTEST(loaded.pane->mainCard(), "card");
    QCOMPARE(loaded.shows(loaded.pane->warningChip()), chip);
    // The chip carries the warning text for the "unknown" decision too, not a text of its own.
    if (chip) QCOMPARE(loaded.pane->warningChip()->text(), text(QStringLiteral("decision.warn")));
}

// A disabled connect button keeps its title: it names Acme even when that network was removed, or
// when a required fingerprint has no reader. For a running attempt or connection the same button
// becomes the stop button, titled "cancel" while signing in and "disconnect" once connected.
void tst_StatusPane::mainButton_data() {
    QTest::addColumn<QJsonObject>("fixture");
    QTest::addColumn<bool>("serviceOk");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("enabled");

    const QString connectAcme =
        text(QStringLiteral("btn.connect_org"), {{QStringLiteral("org"), QStringLiteral("Acme")}});
    const QString idle = QStringLiteral("disconnected");
    QTest::newRow("idle") << fixture(idle) << true << Mode::connect << connectAcme << true;
    QTest::newRow("disconnecting offers a disabled connect, no cancel")
        << fixture(QStringLiteral("disconnecting")) << true << Mode::connect << connectAcme << false;
    QTest::newRow("blocked") << fixture(QStringLiteral("blocked")) << true << Mode::connect << connectAcme
                             << false;
    QTest::newRow("trusted network") << fixture(QStringLiteral("trusted_network")) << true << Mode::connect
                                     << text(QStringLiteral("btn.connect_anyway")) << true;
    QTest::newRow("connected") << fixture(QStringLiteral("connected")) << true << Mode::stop
                               << text(QStringLiteral("btn.disconnect")) << true;
    QTest::newRow("signing in") << fixture(QStringLiteral("authenticating")) << true << Mode::stop
                                << text(QStringLiteral("btn.cancel")) << true;
    // Title and enabled state are placeholders in this row, since the test returns before it looks
    // at them when the mode is none.
    QTest::newRow("no service: nothing")
        << fixture(QStringLiteral("connected")) << false << Mode::none << QString() << false;
    QTest::newRow("removed network: visible but off")
        << fixture(idle, removedSelected()) << true << Mode::connect << connectAcme << false;
    QTest::newRow("a fingerprint is required and there is no reader")
        << fixture(idle, {{QStringLiteral("biometric_policy"), QStringLiteral("on")},
                          {QStringLiteral("biometric_reader"), QStringLiteral("unavailable")}})
        << true << Mode::connect << connectAcme << false;
}

void tst_StatusPane::mainButton() {
    QFETCH(QJsonObject, fixture);
    QFETCH(bool, serviceOk);
    QFETCH(Mode, mode);
    QFETCH(QString, title);
    QFETCH(bool, enabled);
    Loaded loaded(fixture, serviceOk);
    QVERIFY(loaded.exposed());
    MainButton *button = loaded.pane->mainButton();
    QCOMPARE(button->mode(), mode);
    QCOMPARE(loaded.shows(button), mode != Mode::none);
    if (mode == Mode::none) return;
    QCOMPARE(button->mainButton()->text(), title);
    QCOMPARE(button->mainButton()->isEnabled(), enabled);
    // None of the rows may show the separate cancel button: where something can be stopped, the
    // main button itself does it.
    QVERIFY(!button->cancelButton()->isVisibleTo(button));
    // The expectation is read from the fixture instead of a column of its own. Only the
    // fingerprint row sets this key, so the block must be hidden in all the others that get this
    // far.
    const bool biometricBlock = fixture.contains(QStringLiteral("biometric_policy"));
    QCOMPARE(loaded.shows(loaded.pane->biometricBlock()), biometricBlock);
}

// The fixture gives both blocks a reason to appear, a removed network and an active kill switch.
// With the service up each of them is shown in a later test, so here it is the missing service
// that hides them.
void tst_StatusPane::serviceDownHidesTheHelpAndTheBlocks() {
    Loaded loaded(fixture(QStringLiteral("disconnected"),
                          merged(removedSelected(), {{QStringLiteral("kill_switch"),
                                                      QJsonObject{{QStringLiteral("active"), true}}}})),
                  false);
    QVERIFY(loaded.exposed());
    QCOMPARE(loaded.pane->headline(), text(QStringLiteral("state.no_service")));
    QCOMPARE(loaded.pane->subLine(), text(QStringLiteral("state.sub.no_service")));
    QVERIFY(!loaded.shows(loaded.pane->helpCard()));
    QVERIFY(!loaded.shows(loaded.pane->removedBlock()));
    QVERIFY(!loaded.shows(loaded.pane->killSwitchLink()));
}

// The empty "branding" object overwrites the default one, which is how the organisation name goes
// missing from the model.
void tst_StatusPane::deniedAndIdleSaysItInTheHeadline() {
    Loaded loaded(
        fixture(QStringLiteral("disconnected"),
                merged(decision(QStringLiteral("deny")), {{QStringLiteral("branding"), QJsonObject{}}})),
        true);
    QVERIFY(loaded.exposed());
    QCOMPARE(loaded.pane->headline(), text(QStringLiteral("state.denied")));
    // Without an organisation name the texts name "your organisation".
    QCOMPARE(loaded.pane->subLine(), text(QStringLiteral("state.sub.denied"),
                                          {{QStringLiteral("org"), text(QStringLiteral("label.your_org"))}}));
}

void tst_StatusPane::anotherVpnWarnsInTheSubLine() {
    Loaded loaded(fixture(QStringLiteral("connected"), {{QStringLiteral("other_vpn_active"), true}}), true);
    QVERIFY(loaded.exposed());
    QCOMPARE(loaded.pane->subLine(), text(QStringLiteral("label.other_vpn_full")));
    // Tints are compared by the theme member they point to and not by colour, so the check does
    // not depend on whether the light or the dark theme is active.
    QVERIFY(loaded.pane->subLabel()->tint() == Tint(&Theme::warn));

    // The same flag while disconnected changes nothing: the model's own detail text remains, in
    // the muted tint.
    Loaded idle(fixture(QStringLiteral("disconnected"), {{QStringLiteral("other_vpn_active"), true}}), true);
    QVERIFY(idle.exposed());
    QCOMPARE(idle.pane->subLine(), idle.rig.model.stateDetail());
    QVERIFY(idle.pane->subLabel()->tint() == Tint(&Theme::muted));
}

void tst_StatusPane::removedNetworkOffersItsRemoval() {
    Loaded loaded(fixture(QStringLiteral("disconnected"), removedSelected()), true);
    QVERIFY(loaded.exposed());
    QVERIFY(loaded.shows(loaded.pane->removedBlock()));
    const auto buttons = loaded.pane->removedBlock()->findChildren<PrimaryButton *>();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first()->text(), text(QStringLiteral("btn.remove_network")));
    QCOMPARE(buttons.first()->kind(), PrimaryButton::Kind::secondary);
    const auto labels = loaded.pane->removedBlock()->findChildren<KitLabel *>();
    // The block may hold several labels in any order, so it is enough that one of them carries the
    // error text with the organisation's name filled in.
    QVERIFY(std::any_of(labels.cbegin(), labels.cend(), [](const KitLabel *label) {
        return label->text() ==
               serviceErrorText(QStringLiteral("SVC-PROFILE-REMOVED"), QStringLiteral("Acme"));
    }));
    // Asked without a confirmation (review mode sends nothing out, the log tells).
    QTest::mouseClick(buttons.first(), Qt::LeftButton);
    // Read straight after the click without waiting, because the click is handled within
    // mouseClick() and both lines are in the log when it returns.
    const QString log = uiLogText();
    QVERIFY(log.contains(QStringLiteral("[ui] removed network: remove clicked")));
    // Checks presence and order together: a missing request gives -1, which can never be greater
    // than the position of the click line already found above.
    QVERIFY(log.indexOf(QStringLiteral("[rpc] \u2192 networks.remove")) >
            log.indexOf(QStringLiteral("[ui] removed network: remove clicked")));
}

// Both panes get the same active kill switch and differ in the state alone, so the state must be
// what hides the link when connected.
void tst_StatusPane::killSwitchLinkOnlyWhileDisconnected() {
    const QJsonObject active{{QStringLiteral("kill_switch"), QJsonObject{{QStringLiteral("active"), true}}}};
    Loaded idle(fixture(QStringLiteral("disconnected"), active), true);
    QVERIFY(idle.exposed());
    QVERIFY(idle.shows(idle.pane->killSwitchLink()));
    QCOMPARE(idle.pane->killSwitchLink()->text(), text(QStringLiteral("btn.lift_block")));
    Loaded connected(fixture(QStringLiteral("connected"), active), true);
    QVERIFY(connected.exposed());
    QVERIFY(!connected.shows(connected.pane->killSwitchLink()));
}

void tst_StatusPane::approvalCardsPlaceOnlyWithNonSignInCards() {
    // What the place lists is the card panels' business (tests/authenticator); the pane decides when it
    // is there at all.
    const QString expires = QDateTime(QDate(2026, 3, 14), QTime(9, 5), Qt::UTC).toString(Qt::ISODate);
    // Builds the same single card each time apart from its type, with a fixed id and expiry, so
    // that a difference between the panes below can come only from the type.
    const auto cards = [&expires](const QString &type) {
        return QJsonObject{{QStringLiteral("_cards"),
                            QJsonObject{{QStringLiteral("cards"),
                                         QJsonArray{QJsonObject{
                                             {QStringLiteral("card"),
                                              QJsonObject{{QStringLiteral("card_id"), QStringLiteral("c1")},
                                                          {QStringLiteral("type"), type},
                                                          {QStringLiteral("expires_at"), expires}}}}}}}}};
    };
    Loaded reauth(fixture(QStringLiteral("disconnected"), cards(QStringLiteral("reauth"))), true);
    QVERIFY(reauth.exposed());
    QVERIFY(reauth.shows(reauth.pane->cardsPanel()));

    // A sign-in card by itself does not open the place; the pane then looks as it does with no
    // cards at all, which the third case confirms.
    Loaded login(fixture(QStringLiteral("disconnected"), cards(QStringLiteral("login"))), true);
    QVERIFY(login.exposed());
    QVERIFY(!login.shows(login.pane->cardsPanel()));

    Loaded none(fixture(QStringLiteral("disconnected")), true);
    QVERIFY(none.exposed());
    QVERIFY(!none.shows(none.pane->cardsPanel()));
}

void tst_StatusPane::peekReplacesThePane() {
    // Starts from an ordinary network and turns it into a manual one: the user goes, and a
    // "manual" object with host and protocol is added.
    QJsonObject manual = network(QStringLiteral("man-cccc-3333"), QStringLiteral("Lab"), false);
    manual.remove(QStringLiteral("user"));
    manual.insert(QStringLiteral("source"), QStringLiteral("manual"));
    manual.insert(QStringLiteral("manual"),
                  QJsonObject{{QStringLiteral("host"), QStringLiteral("vpn.lab.example")},
                              {QStringLiteral("protocol"), QStringLiteral("ikev2")}});
    // The default networks are fetched and extended because fixture() would replace the list as a
    // whole. The "_peek" key then names the added network by its profile id, and that opens its
    // peek in place of the pane.
    QJsonArray networks = fixture(QStringLiteral("connected")).value(QStringLiteral("networks")).toArray();
    networks.append(manual);
    Loaded loaded(
        fixture(QStringLiteral("connected"), {{QStringLiteral("networks"), networks},
                                              {QStringLiteral("_peek"), QStringLiteral("man-cccc-3333")}}),
        true);
    QVERIFY(loaded.exposed());
    QVERIFY(loaded.pane->showsPeek());
    QVERIFY(loaded.pane->peekBody()->isVisibleTo(loaded.pane.get()));
    QVERIFY(!loaded.pane->helpCard()->isVisible());
    // A manual network: server and protocol, no user and no organisation row.
    QStringList keys;
    // Each row becomes "key=value" and the whole list is compared, so an extra row such as a user
    // or an organisation fails the test just as a missing one does. The order counts as well:
    // server first, then protocol, whose raw value "ikev2" is shown as "IKEv2/IPsec".
    for (const Row *row : loaded.pane->peekBody()->details()->findChildren<Row *>())
        keys.append(row->key() + QLatin1Char('=') + row->value());
    QCOMPARE(keys, (QStringList{text(QStringLiteral("label.server")) + QStringLiteral("=vpn.lab.example"),
                                text(QStringLiteral("label.protocol")) + QStringLiteral("=IKEv2/IPsec")}));
}

// The panes are real widgets that are shown and clicked, so the tests need a full QApplication and
// not just a core application object.
ZK4_TEST_MAIN_WITH(QApplication, tst_StatusPane)
#include "tst_status_pane.moc"
