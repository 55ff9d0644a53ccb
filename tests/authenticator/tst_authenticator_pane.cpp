// The authenticator pane on the model over the service double, through the real widgets offscreen: the
// approval-key section in each key state (the status as the double answers it, the key store of each
// kind), turning the key off with "approval_key.forget", the warning, the error card, the card list or
// its empty state, and the timeline read afresh from the UI settings.

#include "../networks/pane_rig.h"
#include "approvals/cards_model.h"
#include "authenticator/approval_key_section.h"
#include "authenticator/authenticator_pane.h"
#include "authenticator/recent_timeline_view.h"
#include "doubles/test_home.h"
#include "key_store_rig.h"
#include "model/error_message.h"
#include "shell/accent_card.h"
#include "shell/focus_ring.h"
#include "shell/kit_label.h"
#include "shell/link_button.h"
#include "shell/row_card.h"
#include "support/ui_settings.h"

#include <QJsonArray>

namespace {

using Buttons = ApprovalKeySection::Buttons;

// A status reply with a registered key. It has no "revoked" member, which counts as not revoked.
const QJsonObject kValidKey{
    {QStringLiteral("supported"), true},
    {QStringLiteral("key"), QJsonObject{{QStringLiteral("key_id"), QStringLiteral("k1")}}}};
// Approval keys are supported but none is registered: the "key" member is absent.
const QJsonObject kNoKey{{QStringLiteral("supported"), true}};

// Expected texts are looked up by key through the same function as the shown ones, so the tests do
// not depend on the wording.
QStringList texts(const QStringList &keys) {
    QStringList shown;
    for (const QString &key : keys)
        shown.append(localized(key));
    return shown;
}

// isHidden() tells only whether the widget itself was hidden. The buttons in a hidden row can
// still report false, so the row has to be asked first or they would count as shown.
Buttons shownButtons(const ApprovalKeySection *section) {
    if (section->buttonRow()->isHidden()) return {};
    return {!section->setUpButton()->isHidden(), !section->renewButton()->isHidden(),
            !section->turnOffButton()->isHidden()};
}

// One element of a "cards" event: a sign-in card open until two minutes after the rig's clock starts.
QJsonObject loginCard(const QString &id, const QString &kind, const QString &via = QStringLiteral("web")) {
    // The default "via" stands for a request from another place. Tests pass an empty one together
    // with the kind "same_device" to get this computer's own card.
    const QJsonObject card{{QStringLiteral("card_id"), id},
                           {QStringLiteral("type"), QStringLiteral("login")},
                           {QStringLiteral("expires_at"), QStringLiteral("2026-03-14T09:02:00Z")},
                           {QStringLiteral("challenge"),
                            QJsonObject{{QStringLiteral("kind"), kind}, {QStringLiteral("via"), via}}}};
    // The signer sits next to the card in the event, not inside it.
    return QJsonObject{{QStringLiteral("card"), card},
                       {QStringLiteral("approve_signer"), QStringLiteral("approval")}};
}

} // namespace

// Makes Buttons usable as a test data column, whose values travel in a QVariant. The macro
// specialises a Qt template, so it must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Buttons)

class tst_AuthenticatorPane : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Tests here write approval keys and recent requests into the shared settings, so the whole
    // object is reset before each test and each data row.
    void init() { UiSettings::shared() = UiSettings(); }

    void buttonRule_data();
    void buttonRule();
    void keySectionInEachState_data();
    void keySectionInEachState();
    void turnOffSendsOneForget();
    void failedTurnOffShowsTheError();
    void warningErrorAndCardList();
    void timelineIsReadAtEveryRedraw();
    void timelineGroupsAcrossMidnight();
    void keyboardReachesEveryControl();
};

// The last three rows each repeat an earlier case with one input changed. "A step runs" and
// "service without keys" are the valid key with busy set or support removed, and "no key store
// here" is the first row without a store. Any one of these conditions takes away the whole row of
// buttons, whatever the key's state.
void tst_AuthenticatorPane::buttonRule_data() {
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("supported");
    QTest::addColumn<bool>("store");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<bool>("revoked");
    QTest::addColumn<Buttons>("expected");
    QTest::newRow("no key: set up only")
        << false << true << true << false << false << Buttons{true, false, false};
    QTest::newRow("valid key: renew, off")
        << false << true << true << true << false << Buttons{false, true, true};
    // A revoked key is still registered, so it can be turned off, but it has to be set up again
    // instead of renewed.
    QTest::newRow("revoked: set up, off")
        << false << true << true << true << true << Buttons{true, false, true};
    QTest::newRow("a step runs") << true << true << true << true << false << Buttons{};
    QTest::newRow("service without keys") << false << false << true << true << false << Buttons{};
    QTest::newRow("no key store here") << false << true << false << false << false << Buttons{};
}

void tst_AuthenticatorPane::buttonRule() {
    QFETCH(bool, busy);
    QFETCH(bool, supported);
    QFETCH(bool, store);
    QFETCH(bool, registered);
    QFETCH(bool, revoked);
    QTEST(ApprovalKeySection::buttonsFor(busy, supported, store, registered, revoked), "expected");
}

// Each row pairs the service's status reply with a kind of key store and gives what the section
// should show for the two together. "protection" depends on the store alone, while the state line
// and the buttons need both.
void tst_AuthenticatorPane::keySectionInEachState_data() {
    QTest::addColumn<QJsonObject>("status");
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("stateLine");
    QTest::addColumn<Buttons>("buttons");
    QTest::addColumn<QString>("protection");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<bool>("stale"); // the fingerprint key found the enrolled fingers changed

    // 17:30 UTC is well after the rig's morning start, so the registration window is still open
    // when the section is drawn.
    const QString later = QDateTime(QDate(2026, 3, 14), QTime(17, 30), Qt::UTC).toString(Qt::ISODate);
    QJsonObject window = kNoKey;
    window.insert(QStringLiteral("initial_until"), later);
    // insert() replaces the whole "key" member, so the key id has to be given again next to the
    // revoked flag.
    QJsonObject revoked = kValidKey;
    revoked.insert(QStringLiteral("key"), QJsonObject{{QStringLiteral("key_id"), QStringLiteral("k1")},
                                                      {QStringLiteral("revoked"), true}});

    QTest::newRow("no key, in the TPM")
        << kNoKey << "tpm" << localized(QStringLiteral("approval.state.none")) << Buttons{true, false, false}
        << localized(QStringLiteral("approval.protection.tpm")) << QStringList() << false;
    // The method named in the state line is the password because KeyStoreRig's verifier reports
    // that there is no fingerprint reader.
    QTest::newRow("set up, in software")
        << kValidKey << "software"
        << localized(QStringLiteral("approval.state.on"),
                     {{QStringLiteral("method"), localized(QStringLiteral("bio.method.password"))}})
        << Buttons{false, true, true} << localized(QStringLiteral("approval.protection.software"))
        << QStringList() << false;
    QTest::newRow("revoked") << revoked << "tpm" << localized(QStringLiteral("approval.state.revoked"))
                             << Buttons{true, false, true}
                             << localized(QStringLiteral("approval.protection.tpm")) << QStringList()
                             << false;
    // The note shows the end of the window in local time. The expected text is converted in the
    // same way, so the row holds in whatever time zone the test runs.
    QTest::newRow("registration window open")
        << window << "tpm" << localized(QStringLiteral("approval.state.none")) << Buttons{true, false, false}
        << localized(QStringLiteral("approval.protection.tpm"))
        << QStringList{localized(
               QStringLiteral("approval.window"),
               {{QStringLiteral("time"),
                 QDateTime::fromString(later, Qt::ISODate).toLocalTime().toString("HH:mm")}})}
        << false;
    // How keys are kept is a fact about this machine, so that line is shown even when the service
    // offers no approval keys and there are no buttons.
    QTest::newRow("service without approval keys")
        << QJsonObject{{QStringLiteral("supported"), false}} << "tpm"
        << localized(QStringLiteral("approval.state.unsupported")) << Buttons{}
        << localized(QStringLiteral("approval.protection.tpm")) << QStringList() << false;
    // The extra flag turns the general "unsupported" into its own state line and adds a note.
    QTest::newRow("service too old") << QJsonObject{{QStringLiteral("supported"), false},
                                                    {QStringLiteral("service_old"), true}}
                                     << "software" << localized(QStringLiteral("approval.state.service_old"))
                                     << Buttons{} << localized(QStringLiteral("approval.protection.software"))
                                     << texts({QStringLiteral("approval.msg.service_old")}) << false;
    // The service has a valid key, but without a local store this machine can't use it. The state
    // therefore reads unsupported, there is no protection line, and a note gives the reason.
    QTest::newRow("no TPM and no keyring")
        << kValidKey << "none" << localized(QStringLiteral("approval.state.unsupported")) << Buttons{}
        << QString() << texts({QStringLiteral("approval.msg.unavailable")}) << false;
    // The status reply still calls the key valid; only the local flag differs. The buttons are
    // those of a revoked key: set up again or turn off, but no renewal.
    QTest::newRow("fingers changed since the key was made")
        << kValidKey << "tpm" << localized(QStringLiteral("approval.state.fingers_changed"))
        << Buttons{true, false, true} << localized(QStringLiteral("approval.protection.tpm"))
        << texts({QStringLiteral("approval.msg.fingers_changed")}) << true;
}

// Runs one row through the real pane. The key store and the status reply are put in place before
// the model starts, so that whatever asks for them gets this row's values.
void tst_AuthenticatorPane::keySectionInEachState() {
    QFETCH(QJsonObject, status);
    QFETCH(QString, store);
    PanelRig rig;
    KeyStoreRig keys(rig.model, store);
    rig.service.setReply(QStringLiteral("approval_key.status"), ScriptedReply::withResult(status));
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    rig.model.openAuthenticator();
    PaneWindow<AuthenticatorPane> window(rig);
    QVERIFY(window.exposed());
    ApprovalKeySection *section = window.pane()->keySection();
    QFETCH(bool, stale);
    // The stores used here never report changed fingers, so the flag and its message are set
    // directly on the model. These are plain fields, and changed() is what makes the pane redraw.
    if (stale) {
        rig.model.cards().approvalKeyStale = true;
        rig.model.cards().approvalMessage = localized(QStringLiteral("approval.msg.fingers_changed"));
        rig.model.cards().changed();
    }

    QFETCH(QString, stateLine);
    // The status arrives as a reply over the connection, so the line is waited for and not read
    // once.
    QTRY_COMPARE(section->stateLine(), stateLine);
    // How the key is kept is known once the store has been looked for, which opening the tab asks for.
    QFETCH(QString, protection);
    QTRY_COMPARE(section->protectionLine(), protection);
    // Buttons and notes depend on both the status and the store. The two waits above have seen
    // each of them arrive, so a plain comparison is enough.
    QTEST(shownButtons(section), "buttons");
    QTEST(section->shownNotes(), "notes");
    // The same in each row, since confirmation is by password whatever the key's state.
    QCOMPARE(section->methodLine(),
             localized(QStringLiteral("approval.on_device_hint"),
                       {{QStringLiteral("method"), localized(QStringLiteral("bio.method.password"))}}));
}

// Follows turning the key off from the press to the finished state: one request goes out, the
// buttons vanish while it is open, and the reply leads to a new status request whose answer
// redraws the section.
void tst_AuthenticatorPane::turnOffSendsOneForget() {
    PanelRig rig;
    KeyStoreRig keys(rig.model, QStringLiteral("tpm"));
    // A local note about key k1, which must be gone once the service has forgotten the key.
    UiSettings::shared().approvalKeys =
        QMap<QString, QString>{{QStringLiteral("k1"), QStringLiteral("pwd/x")}};
    rig.service.setReply(QStringLiteral("approval_key.status"), ScriptedReply::withResult(kValidKey));
    // With no answer, the request stays open and the model stays busy, which gives the test time
    // to look at that state and press again. The reply is sent by hand further down.
    rig.service.setReply(QStringLiteral("approval_key.forget"), ScriptedReply::noAnswer());
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    rig.model.openAuthenticator();
    PaneWindow<AuthenticatorPane> window(rig);
    QVERIFY(window.exposed());
    ApprovalKeySection *section = window.pane()->keySection();
    QTRY_COMPARE(shownButtons(section), (Buttons{false, true, true}));
    // Taken before the press, as the baseline for proving that success leads to one more status
    // request.
    const int statusAsks = rig.service.requestCount(QStringLiteral("approval_key.status"));

    click(section->turnOffButton());
    // The second press finds the model busy: the row is gone and the model ignores it.
    section->turnOffButton()->click();
    // Checked without waiting: the model becomes busy within the click itself, not when the
    // request is sent or answered.
    QVERIFY(section->buttonRow()->isHidden());
    QCOMPARE(shownButtons(section), Buttons{});
    const auto forget = rig.service.waitForRequest(QStringLiteral("approval_key.forget"));
    QVERIFY(forget);
    // The request names no key; its parameters are empty.
    QCOMPARE(forget->params, QJsonObject());
    // The fence comes before the count, so that a second request, had the second press sent one,
    // would have arrived by now.
    fence(rig);
    QCOMPARE(rig.service.requestCount(QStringLiteral("approval_key.forget")), 1);

    // Done: the service no longer knows a key, and the pane says approvals are off.
    rig.service.setReply(QStringLiteral("approval_key.status"), ScriptedReply::withResult(kNoKey));
    // The new status reply has to be in place before this one goes out, because the model asks for
    // the status as soon as forgetting has succeeded. In the other order it could still read the
    // old valid key.
    QVERIFY(rig.service.reply(forget->id, ScriptedReply::withResult(QJsonObject())));
    QVERIFY(rig.service.waitForRequest(QStringLiteral("approval_key.status"), statusAsks + 1));
    QTRY_COMPARE(section->stateLine(), localized(QStringLiteral("approval.state.none")));
    QCOMPARE(section->shownNotes(), texts({QStringLiteral("approval.msg.off")}));
    QCOMPARE(shownButtons(section), (Buttons{true, false, false}));
    // The local note about the key goes only on success; failedTurnOffShowsTheError checks that a
    // refusal keeps it.
    QCOMPARE(UiSettings::shared().approvalKeys, (QMap<QString, QString>()));
}

// The counterpart of turnOffSendsOneForget: the service refuses, so the key, its buttons and the
// local note stay, and the section explains why.
void tst_AuthenticatorPane::failedTurnOffShowsTheError() {
    PanelRig rig;
    KeyStoreRig keys(rig.model, QStringLiteral("tpm"));
    const QMap<QString, QString> stored{{QStringLiteral("k1"), QStringLiteral("pwd/x")}};
    UiSettings::shared().approvalKeys = stored;
    rig.service.setReply(QStringLiteral("approval_key.status"), ScriptedReply::withResult(kValidKey));
    rig.service.setReply(
        QStringLiteral("approval_key.forget"),
        ScriptedReply::withError(-32000, QStringLiteral("later"), QStringLiteral("ZK4-E-KEY-BUSY")));
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    rig.model.openAuthenticator();
    PaneWindow<AuthenticatorPane> window(rig);
    QVERIFY(window.exposed());
    ApprovalKeySection *section = window.pane()->keySection();
    QTRY_COMPARE(shownButtons(section), (Buttons{false, true, true}));

    click(section->turnOffButton());
    QTRY_VERIFY(!section->shownNotes().isEmpty());
    // Two notes in a fixed order: the message for the code, then a reference line that quotes the
    // code itself.
    QCOMPARE(section->shownNotes(), (QStringList{errorMessage(QStringLiteral("ZK4-E-KEY-BUSY"), QString()),
                                                 localized(QStringLiteral("card.why.ref"),
                                                           {{QStringLiteral("code"), "ZK4-E-KEY-BUSY"}})}));
    // The buttons come back once the model is no longer busy, so the user can try again.
    QTRY_COMPARE(shownButtons(section), (Buttons{false, true, true}));
    QCOMPARE(UiSettings::shared().approvalKeys, stored);
}

// Walks one pane through its parts in turn. The first two are driven by setting the model and
// emitting changed(), the card list by events pushed from the service double.
void tst_AuthenticatorPane::warningErrorAndCardList() {
    PanelRig rig;
    KeyStoreRig keys(rig.model, QStringLiteral("tpm"));
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    rig.model.openAuthenticator();
    PaneWindow<AuthenticatorPane> window(rig);
    QVERIFY(window.exposed());
    AuthenticatorPane *pane = window.pane();
    CardsModel &cards = rig.model.cards();

    // Only "ok" keeps the warning hidden. An empty state, meaning nothing is known yet, warns just
    // as an invalid enrolment does.
    for (const auto &[state, warns] :
         {std::pair{"ok", false}, std::pair{"", true}, std::pair{"enrollment_invalid", true}}) {
        cards.state = QString::fromLatin1(state);
        cards.changed();
        // No wait is needed, because the pane redraws within changed().
        QCOMPARE(!pane->enrolmentWarning()->isHidden(), warns);
    }

    QVERIFY(pane->errorCard()->isHidden());
    cards.setLocalError(QStringLiteral("ZK4-E-POSTURE-DENY"));
    cards.changed();
    QVERIFY(!pane->errorCard()->isHidden());
    QCOMPARE(pane->errorText(), localized(QStringLiteral("posture.generic_deny")));
    QCOMPARE(pane->errorRef(), localized(QStringLiteral("card.why.ref"),
                                         {{QStringLiteral("code"), QStringLiteral("ZK4-E-POSTURE-DENY")}}));

    // This computer's own sign-in card is not listed here: the empty state stays.
    QVERIFY(
        rig.pushEvent(QStringLiteral("cards"),
                      {{QStringLiteral("cards"), QJsonArray{loginCard("own", "same_device", QString())}}}));
    // Waits for the model to hold the card before looking at the pane. The empty state was already
    // showing before the event, so checking it straight away would pass even if the card had not
    // arrived yet.
    QTRY_COMPARE(cards.items.size(), 1);
    QVERIFY(!pane->emptyState()->isHidden());
    // The panel is not merely hidden: it does not exist until there is a card to list.
    QVERIFY(!pane->cardsPanel());

    // A "cards" event carries the full list, so "own" is sent again. Leaving it out would tell the
    // model that this card has ended.
    QVERIFY(rig.pushEvent(QStringLiteral("cards"),
                          {{QStringLiteral("cards"), QJsonArray{loginCard("own", "same_device", QString()),
                                                                loginCard("web-1", "yesno")}}}));
    QTRY_VERIFY(pane->cardsPanel());
    QTRY_VERIFY(pane->cardsPanel()->isVisible());
    QVERIFY(pane->emptyState()->isHidden());

    // A card the service stops listing ends, and stays listed until the model purges it.
    QVERIFY(rig.pushEvent(QStringLiteral("cards"), {{QStringLiteral("cards"), QJsonArray()}}));
    QVERIFY(pane->cardsPanel());
    // The cards expire at 09:02:00 and the clock starts at 09:00:00, so 121 s puts it one second
    // past expiry. Moving the clock changes nothing by itself; tick() is what makes the model look
    // at it and drop the ended cards.
    rig.clock.advanceMs(121'000);
    cards.tick();
    QVERIFY(!pane->cardsPanel());
    QVERIFY(!pane->emptyState()->isHidden());
}

// The timeline has no signal of its own for new records: it reads the settings again whenever the
// cards model reports a change. The test therefore writes to the settings behind the model's back
// and then emits changed().
void tst_AuthenticatorPane::timelineIsReadAtEveryRedraw() {
    PanelRig rig;
    KeyStoreRig keys(rig.model, QStringLiteral("tpm"));
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    rig.model.openAuthenticator();
    PaneWindow<AuthenticatorPane> window(rig);
    QVERIFY(window.exposed());
    RecentTimelineView *timeline = window.pane()->timeline();
    // Nothing is recorded yet, so the closed header has no last ending to show.
    QVERIFY(timeline->header()->subtitle().isEmpty());
    click(timeline->header());
    QVERIFY(window.pane()->recentOpen());
    QVERIFY(!timeline->emptyText()->isHidden());

    // One minute before the rig's time, so the entry belongs to today and lies within the last 24
    // hours that the header counts.
    const double at = double(rig.clock.now().toSecsSinceEpoch()) - 60;
    saveRecentRequests(
        {{QStringLiteral("c1"), at, RecentRequestsRule::Outcome::approved, QStringLiteral("card.title.login"),
          QStringLiteral("Portal"), QString(), QStringLiteral("card.msg.approved")}});
    rig.model.cards().changed();
    // The header shows the ending of the latest entry, translated from the key that was stored.
    QCOMPARE(timeline->header()->subtitle(), localized(QStringLiteral("card.msg.approved")));
    QCOMPARE(timeline->header()->count(), 1);
    QCOMPARE(timeline->rows().size(), 1);
    QVERIFY(timeline->emptyText()->isHidden());
    QCOMPARE(timeline->dayTitles(), texts({QStringLiteral("hist.today")}));

    // Closing keeps the flag in the pane; a new pane starts closed.
    click(timeline->header());
    QVERIFY(!window.pane()->recentOpen());
    // The flag flips at once, but the list is hidden only when the closing animation ends.
    // Finishing it here avoids a timed wait.
    timeline->finishAnimation();
    QVERIFY(timeline->expanded()->isHidden());
}

// Day titles and time labels follow local days and are worked out from the current time at each
// redraw. The clock is moved over midnight and back to show that no day is remembered from an
// earlier drawing.
void tst_AuthenticatorPane::timelineGroupsAcrossMidnight() {
    PanelRig rig;
    KeyStoreRig keys(rig.model, QStringLiteral("tpm"));
    // 23:50 in Berlin on Saturday 14 March; the first two entries are of that day there, the second
    // of the 13th in UTC.
    rig.clock.set(QDateTime(QDate(2026, 3, 14), QTime(22, 50), Qt::UTC));
    // Times are given in UTC. The expected labels are one hour ahead, as Berlin is in the middle
    // of March.
    const auto at = [](int day, int hour, int minute) {
        return double(QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::UTC).toSecsSinceEpoch());
    };
    const auto entry = [](const QString &id, double when) {
        return RecentRequestsRule::Entry{
            id,        when,      RecentRequestsRule::Outcome::approved, QStringLiteral("card.title.login"),
            QString(), QString(), QStringLiteral("card.msg.approved")};
    };
    // In Berlin these are 23:40 and 00:30 on the 14th and 23:30 on the 13th. By UTC day the last
    // two would share a date.
    saveRecentRequests(
        {entry("late", at(14, 22, 40)), entry("early", at(13, 23, 30)), entry("before", at(13, 22, 30))});
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    rig.model.openAuthenticator();
    PaneWindow<AuthenticatorPane> window(rig);
    QVERIFY(window.exposed());
    RecentTimelineView *timeline = window.pane()->timeline();
    click(timeline->header());

    // Reads the titles and the row times anew at each call, so the same helper serves before and
    // after each clock change.
    const auto shown = [timeline] {
        QStringList times;
        for (const RecentRowView *row : timeline->rows())
            times.append(row->timeText());
        return std::pair{timeline->dayTitles(), times};
    };
    const auto yesterdayAt = [](const char *time) {
        return localized(QStringLiteral("approval.recent.yesterday_at"),
                         {{QStringLiteral("time"), QString::fromLatin1(time)}});
    };
    // The first two rows fall under today and show a bare time; the third is from yesterday and
    // says so. It is 23:50 now, so that third entry is 24 hours and 20 minutes old and drops out
    // of the header's count, while the second, at 23 hours and 20 minutes, stays in.
    QCOMPARE(shown(), std::pair(texts({"hist.today", "hist.yesterday"}),
                                QStringList{"23:40", "00:30", yesterdayAt("23:30")}));
    // The oldest is more than 24 hours old.
    QCOMPARE(timeline->header()->count(), 2);

    // Past midnight, the next redraw moves every day back by one.
    rig.clock.advanceMs(20 * 60 * 1000);
    // It is now 00:10 on the 15th. The 14th becomes yesterday, and the 13th is old enough to get a
    // date as its title, so its row goes back to a bare time.
    rig.model.cards().changed();
    QCOMPARE(shown(),
             std::pair(QStringList{localized(QStringLiteral("hist.yesterday")), QStringLiteral("March 13")},
                       QStringList{yesterdayAt("23:40"), yesterdayAt("00:30"), "23:30"}));

    // The wall clock set back before midnight: today again.
    rig.clock.stepWallMs(-30 * 60 * 1000);
    // 00:10 less 30 minutes is 23:40 on the 14th, so the titles are the same as at the start.
    rig.model.cards().changed();
    QCOMPARE(shown().first, texts({"hist.today", "hist.yesterday"}));
}

// Covers use without a mouse: Tab reaches the controls, each has a name for screen readers, the
// focus is visible, and the keys work. A valid key is scripted so that the renew and turn-off
// buttons are there to be reached.
void tst_AuthenticatorPane::keyboardReachesEveryControl() {
    PanelRig rig;
    KeyStoreRig keys(rig.model, QStringLiteral("tpm"));
    rig.service.setReply(QStringLiteral("approval_key.status"), ScriptedReply::withResult(kValidKey));
    QVERIFY(rig.up(snapshotWith(QStringLiteral("disconnected"), 1, oneNetwork())));
    rig.model.openAuthenticator();
    PaneWindow<AuthenticatorPane> window(rig);
    QVERIFY(window.exposed());
    ApprovalKeySection *section = window.pane()->keySection();
    QTRY_VERIFY(!section->renewButton()->isHidden());
    // Qt gives an application a focus widget only while one of its windows is active, so Tab would
    // lead nowhere without this.
    window.window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window.window()));

    QList<QWidget *> reached;
    // Six presses leave room for other controls that take the focus before these three; their
    // exact order is not checked.
    for (int i = 0; i < 6; ++i) {
        // Each press goes to the widget that has the focus, as a real key would, or to the window
        // while nothing has it yet.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window.window(),
                        Qt::Key_Tab);
        // Tab wraps round at the end of the chain, so a widget may come up twice; it is listed
        // once.
        if (QWidget *focused = QApplication::focusWidget(); focused && !reached.contains(focused))
            reached.append(focused);
    }
    RecentHeaderButton *header = window.pane()->timeline()->header();
    // The casts give the list one element type, since the controls are of different classes.
    for (QWidget *control :
         {static_cast<QWidget *>(section->renewButton()), static_cast<QWidget *>(section->turnOffButton()),
          static_cast<QWidget *>(header)}) {
        QVERIFY2(reached.contains(control), qPrintable(control->metaObject()->className()));
        QVERIFY(!control->accessibleName().isEmpty());
    }
    // The keyboard's focus rings the header in the accent colour.
    const auto accentPixels = [header] {
        // Draws the header into an image and counts pixels that match the accent colour exactly;
        // blended edge pixels don't count.
        const QImage picture = header->grab().toImage();
        const QColor accent = Theme::of(header).accent;
        int count = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (picture.pixelColor(x, y) == accent) ++count;
        return count;
    };
    // The Tab presses may have left the focus on the header. Clearing it first gives a count
    // without the ring, which takes in whatever else is drawn in that colour.
    header->clearFocus();
    const int unringed = accentPixels();
    // The reason is part of the test: it marks the focus as coming from the keyboard, which is the
    // case the ring is for.
    header->setFocus(Qt::TabFocusReason);
    QVERIFY(showsFocusRing(header));
    // The margin of 40 pixels asks for a visible ring and not just a few changed pixels.
    QVERIFY(accentPixels() > unringed + 40);

    // Space and Return on the focused header open and close the timeline, as a click does.
    QTest::keyClick(header, Qt::Key_Space);
    // Space has opened the timeline, so the Return that follows starts from the open state and has
    // to close it.
    QVERIFY(window.pane()->recentOpen());
    QTest::keyClick(header, Qt::Key_Return);
    QVERIFY(!window.pane()->recentOpen());
}

// The tests create real widgets, which need a QApplication.
ZK4_TEST_MAIN_WITH(QApplication, tst_AuthenticatorPane)
#include "tst_authenticator_pane.moc"
