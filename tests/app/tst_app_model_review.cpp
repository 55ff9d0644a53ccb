/*
 * Loads JSON fixtures into an AppModel in place of a running service and checks the state it then
 * reports, along with the panes and records picked for screenshots. Typically a shipped fixture is
 * read from disk, given an extra underscore key such as _trust or _form, passed to loadReview, and
 * compared through the model's accessors. No model is shared: a test that needs one builds its own
 * ModelRig, and another for a further load, so nothing left by one load can show up in the next.
 * The UI log is read through uiLogText, where the tests look only at what a step changed.
 */
#include "approvals/cards_model.h"
#include "doubles/test_files.h"
#include "doubles/test_home.h"
#include "model/model_rig.h"
#include "model/status_snapshot.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// ZK4_SOURCE_DIR must be set for the run, as the path starts with it. Text that does not parse as
// a JSON object gives an empty object here, not an error, which is why shippedFixtures checks for
// emptiness before it loads anything.
QJsonObject shippedFixture(const QString &name) {
    const QString path = qEnvironmentVariable("ZK4_SOURCE_DIR") + QStringLiteral("/tests/fixtures/") + name +
                         QStringLiteral(".json");
    return QJsonDocument::fromJson(readAll(path)).object();
}

// Takes the fixture by value, so the caller's object stays as it was and can be the base of
// several rows. A key that exists already is replaced, as when the id "m1" becomes the number 7.
QJsonObject withKey(QJsonObject fixture, const QString &key, const QJsonValue &value) {
    fixture.insert(key, value);
    return fixture;
}

// Builds an event with a single login card. Besides the id only the challenge varies: the callers
// use push with web for another device's sign-in and same_device for this computer's.
QJsonObject loginCardEvent(const QString &id, const QString &kind, const QString &via) {
    const QJsonObject card{{QStringLiteral("card_id"), id},
                           {QStringLiteral("type"), QStringLiteral("login")},
                           {QStringLiteral("challenge"),
                            QJsonObject{{QStringLiteral("kind"), kind}, {QStringLiteral("via"), via}}},
                           {QStringLiteral("expires_at"), QStringLiteral("2026-03-14T10:00:00Z")}};
    return {{QStringLiteral("cards"),
             QJsonArray{QJsonObject{{QStringLiteral("card"), card},
                                    {QStringLiteral("approve_signer"), QStringLiteral("approval")}}}}};
}

// The defaults give a finished record without checks. Its duration is absent, which the optional
// keeps apart from a duration of 0.
HistoryItem record(const QString &kind, const QString &posture, std::optional<qint64> duration = {},
                   bool ongoing = false, bool checks = false) {
    HistoryItem item;
    item.kind = kind;
    item.posture = posture;
    item.durationS = duration;
    item.ongoing = ongoing;
    // One default Finding is enough: the rows that use it depend on the list not being empty, not
    // on what is in it.
    if (checks) item.allChecks.append(Finding{});
    return item;
}

} // namespace

// The review loader (a fixture instead of the service) and the screenshot mode's pane names.
class tst_AppModelReview : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once per row, so
    // the two must be renamed together.
    void shippedFixtures_data();
    void shippedFixtures();
    void syntheticTraffic();
    void trustMustBeTextsOnly_data();
    void trustMustBeTextsOnly();
    void formFromFixture();
    void manualFromFixture();
    void flagsAndPeek();
    void historyFromFixture();
    void screenshotRecord_data();
    void screenshotRecord();
    void screenshotPaneSetsWithoutLogging();
    void showAuthenticatorIfCardWaits_data();
    void showAuthenticatorIfCardWaits();
};

// The column names and types must match the QFETCH and QTEST uses in shippedFixtures; Qt Test
// looks them up by text while running, not while compiling.
void tst_AppModelReview::shippedFixtures_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("serviceOk");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("samples");
    QTest::addColumn<QString>("errorCode");

    QTest::newRow("no service") << "no_service" << false << "disconnected" << 0 << "";
    QTest::newRow("disconnected") << "disconnected" << true << "disconnected" << 0 << "";
    QTest::newRow("connecting") << "connecting" << true << "connecting" << 0 << "";
    // Only this state is expected to have samples. The 60 are the generated ones that
    // syntheticTraffic checks value by value.
    QTest::newRow("connected gets synthetic traffic") << "connected" << true << "connected" << 60 << "";
    // An error is not a state of its own here: the model reports disconnected and carries the code
    // beside it.
    QTest::newRow("error") << "error" << true << "disconnected" << 0 << "SVC-CERT-INVALID";
}

void tst_AppModelReview::shippedFixtures() {
    QFETCH(QString, fixture);
    QFETCH(bool, serviceOk);
    ModelRig rig;
    const QJsonObject object = shippedFixture(fixture);
    // Stops at a missing or broken fixture, which would otherwise show up as puzzling differences
    // in the state below.
    QVERIFY(!object.isEmpty());
    // The spy and the hook have to be in place before loadReview, because they only notice changes
    // made after they are attached.
    QSignalSpy published(&rig.model, &AppModel::changed);
    int hooks = 0;
    rig.model.onChange = [&hooks] { ++hooks; };

    rig.model.loadReview(object, serviceOk);

    QVERIFY(rig.model.reviewMode());
    QCOMPARE(rig.model.serviceOk(), serviceOk);
    QTEST(rig.model.state(), "state");
    // The cast gives QTEST the same type as the int column; size() returns qsizetype.
    QTEST(int(rig.model.samples().size()), "samples");
    QTEST(rig.model.lastErrorCode(), "errorCode");
    // Holds for each row, the one without a service included, so the networks come from the
    // fixture and do not depend on serviceOk.
    QCOMPARE(rig.model.networks().size(), 2);
    QVERIFY(!published.isEmpty());
    QVERIFY(hooks > 0);
    // Passive from now on: a lost service link does not override what the fixture said.
    rig.model.serviceConnectionChanged(!serviceOk);
    QCOMPARE(rig.model.serviceOk(), serviceOk);
}

// Pins the generated curve by its ends, its second value and its steps, then checks that
// loadReview uses the same generator with the model's clock.
void tst_AppModelReview::syntheticTraffic() {
    const qint64 now = 1'773'478'800'000;
    const QList<AppModel::Sample> samples = AppModel::syntheticTraffic(now);
    QCOMPARE(samples.size(), 60);
    // 60 samples at 5,000 ms cover 300,000 ms. The first lies that far back and the last one step
    // before now, so now itself has no sample.
    QCOMPARE(samples.first().t, double(now - 300'000));
    QCOMPARE(samples.last().t, double(now - 5'000));
    // At step 0 both sines are 0, which leaves just the constant parts, 20,000 and 80,000.
    QCOMPARE(samples.first().tx, 20'000);
    QCOMPARE(samples.first().rx, 80'000);
    // Second step: |sin(1/7)| × 60000 + 20000 and |sin(1/5)| × 400000 + 80000, whole parts, added on.
    QCOMPARE(samples.at(1).tx, 20'000 + 28'542);
    QCOMPARE(samples.at(1).rx, 80'000 + 159'467);
    for (qsizetype i = 1; i < samples.size(); ++i) {
        // The times are doubles holding whole milliseconds far below 2^53, so the difference is
        // exactly 5000 without rounding.
        QCOMPARE(samples.at(i).t - samples.at(i - 1).t, 5000.0);
        // The values are running totals. Each step adds at least 20,000, since the sine part is
        // taken as an absolute value and cannot pull the total down.
        QVERIFY(samples.at(i).tx > samples.at(i - 1).tx);
    }

    ModelRig rig;
    rig.model.loadReview(shippedFixture(QStringLiteral("connected")), true);
    // Both sides must start from the same instant, so this relies on the rig's clock giving the
    // same time here as during the load.
    QCOMPARE(rig.model.samples(), AppModel::syntheticTraffic(rig.clock.nowMs()));
}

// Each row gives one value for the _trust key and says whether the model should then ask about
// trust.
void tst_AppModelReview::trustMustBeTextsOnly_data() {
    QTest::addColumn<QJsonValue>("trust");
    QTest::addColumn<bool>("asked");

    const QJsonObject texts{{QStringLiteral("id"), QStringLiteral("m1")},
                            {QStringLiteral("name"), QStringLiteral("Lab")},
                            {QStringLiteral("host"), QStringLiteral("vpn.lab.example")},
                            {QStringLiteral("fingerprint"), QString(64, QLatin1Char('a'))}};
    QTest::newRow("texts") << QJsonValue(texts) << true;
    // Missing keys are allowed. With only a host present the question is still asked, and the id
    // reads as empty text.
    QTest::newRow("some keys missing")
        << QJsonValue(QJsonObject{{QStringLiteral("host"), QStringLiteral("h")}}) << true;
    QTest::newRow("a number for the id") << QJsonValue(withKey(texts, QStringLiteral("id"), 7)) << false;
    // The type rule covers keys the question has no use for as well: one boolean is enough to
    // refuse the whole object, not just that key.
    QTest::newRow("an extra key of another type")
        << QJsonValue(withKey(texts, QStringLiteral("pinned"), true)) << false;
    QTest::newRow("not an object") << QJsonValue(QStringLiteral("m1")) << false;
}

void tst_AppModelReview::trustMustBeTextsOnly() {
    QFETCH(QJsonValue, trust);
    ModelRig rig;
    rig.model.loadReview(
        withKey(shippedFixture(QStringLiteral("disconnected")), QStringLiteral("_trust"), trust), true);
    // In the refused rows this is the whole test; the block below is skipped because there is no
    // question to look into.
    QTEST(rig.model.trustAsk().has_value(), "asked");
    if (rig.model.trustAsk()) {
        // The expected values are read from the row itself. For a missing key toString gives an
        // empty string, so the row with only a host passes the same comparison.
        QCOMPARE(rig.model.trustAsk()->host, trust.toObject().value(QStringLiteral("host")).toString());
        QCOMPARE(rig.model.trustAsk()->id, trust.toObject().value(QStringLiteral("id")).toString());
        QVERIFY(!rig.model.trustAsk()->changed);
    }
}

// Loads two forms: one filled in as far as possible, and one with another kind, an empty password
// and a wrong type for the fields.
void tst_AppModelReview::formFromFixture() {
    ModelRig rig;
    const QJsonObject field{{QStringLiteral("name"), QStringLiteral("otp")}};
    // The selected entry is an index into choices. Counting from 0, 1 means the second choice,
    // guests.
    const QJsonObject choice{{QStringLiteral("name"), QStringLiteral("group")},
                             {QStringLiteral("type"), QStringLiteral("select")},
                             {QStringLiteral("choices"),
                              QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("staff")}},
                                         QJsonObject{{QStringLiteral("name"), QStringLiteral("guests")}}}},
                             {QStringLiteral("selected"), 1}};
    rig.model.loadReview(withKey(shippedFixture(QStringLiteral("disconnected")), QStringLiteral("_form"),
                                 QJsonObject{{QStringLiteral("name"), QStringLiteral("Lab")},
                                             {QStringLiteral("username"), QStringLiteral("alex")},
                                             {QStringLiteral("password"), QStringLiteral("pw")},
                                             {QStringLiteral("fields"), QJsonArray{field, choice}}}),
                         true);
    QVERIFY(rig.model.formAsk());
    // A reference into the model's own form, so it must not be used after anything that replaces
    // or clears that form.
    const AppModel::FormAsk &form = *rig.model.formAsk();
    QCOMPARE(form.formID, 1);
    // The fixture names no kind, so this is the default. The second form below sets otp and keeps
    // it.
    QCOMPARE(form.kind, QStringLiteral("credentials"));
    QCOMPARE(form.networkID, QStringLiteral("m1"));
    QCOMPARE(form.networkName, QStringLiteral("Lab"));
    // The field objects are kept unchanged and in order, including the first one, which has no
    // type.
    QCOMPARE(form.fields, (QList<QJsonObject>{field, choice}));
    QCOMPARE(form.values.value(QStringLiteral("username")), QStringLiteral("alex"));
    // The starting value is the name of the choice, not its index: selected 1 becomes "guests".
    QCOMPARE(form.values.value(QStringLiteral("group")), QStringLiteral("guests")); // the service's choice
    QCOMPARE(form.values.value(QStringLiteral("password")), QStringLiteral("pw"));
    // No key asks for this. It goes with the password: on with "pw" here, off with the empty one
    // in the second form.
    QVERIFY(form.remember);

    ModelRig plain;
    plain.model.loadReview(withKey(shippedFixture(QStringLiteral("disconnected")), QStringLiteral("_form"),
                                   QJsonObject{{QStringLiteral("kind"), QStringLiteral("otp")},
                                               {QStringLiteral("password"), QString()},
                                               {QStringLiteral("fields"), QStringLiteral("none")}}),
                           true);
    QVERIFY(plain.model.formAsk());
    QCOMPARE(plain.model.formAsk()->kind, QStringLiteral("otp"));
    // Text in place of the array counts as no fields, and the form itself is still shown.
    QVERIFY(plain.model.formAsk()->fields.isEmpty());
    // Uses contains because value would give an empty string both for a missing entry and for an
    // empty one. An empty password must leave no entry at all.
    QVERIFY(!plain.model.formAsk()->values.contains(QStringLiteral("password")));
    QVERIFY(!plain.model.formAsk()->remember);
}

// A draft made of texts is taken over with defaults for what is missing, while a single value of
// another type discards the whole draft.
void tst_AppModelReview::manualFromFixture() {
    ModelRig rig;
    rig.model.loadReview(withKey(shippedFixture(QStringLiteral("disconnected")), QStringLiteral("_manual"),
                                 QJsonObject{{QStringLiteral("name"), QStringLiteral("Lab")},
                                             {QStringLiteral("host"), QStringLiteral("vpn.lab.example")},
                                             {QStringLiteral("remote_id"), QStringLiteral("lab")}}),
                         true);
    const AppModel::ManualDraft &manual = rig.model.manual();
    QCOMPARE(manual.name, QStringLiteral("Lab"));
    QCOMPARE(manual.remoteID, QStringLiteral("lab"));
    // Neither proto nor auth is in the fixture, so these two are the draft's defaults. The port
    // has none and stays empty.
    QCOMPARE(manual.proto, QStringLiteral("ssl"));
    QCOMPARE(manual.auth, QStringLiteral("password"));
    QVERIFY(manual.port.isEmpty());

    ModelRig mixed;
    mixed.model.loadReview(
        withKey(shippedFixture(QStringLiteral("disconnected")), QStringLiteral("_manual"),
                QJsonObject{{QStringLiteral("name"), QStringLiteral("Lab")}, {QStringLiteral("port"), 443}}),
        true);
    // The number 443 as port rejects the name as well: the result is an untouched draft, not one
    // that is called Lab and has no port.
    QCOMPARE(mixed.model.manual(), AppModel::ManualDraft());
}

void tst_AppModelReview::flagsAndPeek() {
    ModelRig rig;
    // Looking at another network without switching is possible while connected.
    QJsonObject fixture = shippedFixture(QStringLiteral("connected"));
    // These keys are added to the connected fixture one after the other, since the menu and the
    // pending switch should be open at the same time.
    fixture.insert(QStringLiteral("_net_menu"), true);
    fixture.insert(QStringLiteral("_switch_to"), QStringLiteral("b81e4a70-2d9c-4f3a-a6e5-57c2d0f8e913"));
    rig.model.loadReview(fixture, true);
    QVERIFY(rig.model.netMenuOpen());
    QVERIFY(rig.model.peek());
    QVERIFY(rig.model.pendingSwitch());
    // The pending switch holds a network's JSON object, not just the id from the fixture, so the
    // id is read back out of its profile_id.
    QCOMPARE(jsonText(*rig.model.pendingSwitch(), QStringLiteral("profile_id")),
             QStringLiteral("b81e4a70-2d9c-4f3a-a6e5-57c2d0f8e913"));

    ModelRig wrongTypes;
    // Starts again from the file, so that _switch_to from the first half is not carried into this
    // load.
    fixture = shippedFixture(QStringLiteral("connected"));
    // Only real booleans switch a flag on. The text "true" and the number 3 are both taken as off,
    // not converted.
    fixture.insert(QStringLiteral("_net_menu"), QStringLiteral("true"));
    fixture.insert(QStringLiteral("_peek"), 3);
    wrongTypes.model.loadReview(fixture, true);
    QVERIFY(!wrongTypes.model.netMenuOpen());
    QVERIFY(!wrongTypes.model.peek());
}

void tst_AppModelReview::historyFromFixture() {
    ModelRig rig;
    const QJsonArray events{
        QJsonObject{{QStringLiteral("kind"), QStringLiteral("connected")},
                    {QStringLiteral("at"), QStringLiteral("2026-03-13T08:00:00Z")},
                    {QStringLiteral("profile_id"), QStringLiteral("3f6d2c1e-8a41-4b7e-9d52-1c0e7a9b4f21")}},
        QJsonObject{{QStringLiteral("kind"), QStringLiteral("disconnected")},
                    {QStringLiteral("at"), QStringLiteral("2026-03-13T09:00:00Z")},
                    {QStringLiteral("profile_id"), QStringLiteral("3f6d2c1e-8a41-4b7e-9d52-1c0e7a9b4f21")}},
    };
    rig.model.loadReview(
        withKey(shippedFixture(QStringLiteral("disconnected")), QStringLiteral("_history"), events), true);
    // The connected and disconnected events of one network are joined into a single record. The
    // raw events stay available next to it, unchanged.
    QCOMPARE(rig.model.history().size(), 1);
    QCOMPARE(rig.model.historyEvents(), events);
    // From 08:00 to 09:00 is one hour, 3600 seconds.
    QCOMPARE(rig.model.history().first().durationS, 3600);

    ModelRig other;
    other.model.loadReview(
        withKey(shippedFixture(QStringLiteral("disconnected")), QStringLiteral("_history"), QJsonObject()),
        true);
    QVERIFY(other.model.history().isEmpty());
}

// The index is the position in items of the record to be picked. The numbers beside the shared
// list are those positions, so inserting a record there shifts the expected results.
void tst_AppModelReview::screenshotRecord_data() {
    QTest::addColumn<HistoryItems>("items");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index"); // -1: none

    const HistoryItems mixed{
        record("failed", "deny"),                      // 0
        record("connected", "warn", 120),              // 1
        record("failed", ""),                          // 2
        record("connected", "pass", 900, false, true), // 3
        record("connected", "pass", 900, true),        // 4: ongoing, same duration as 3
        record("disconnected", ""),                    // 5
    };
    // Records 3 and 4 both last 900 seconds, more than the 120 of record 1. The earlier one wins
    // although the later is still running.
    QTest::newRow("long: the longest session, the first of equals") << mixed << "history-long" << 3;
    // The first record has no duration and the second has 0. They tie, so the first is taken; if
    // an absent value ranked lower, it would be the second.
    QTest::newRow("long: absent durations count as 0")
        << HistoryItems{record("connected", ""), record("connected", "", 0)} << "history-long" << 0;
    QTest::newRow("long: no session") << HistoryItems{record("failed", "")} << "history-long" << -1;
    // Record 0 failed too but has the posture deny, so the search goes on to record 2.
    QTest::newRow("fail: failed without a posture") << mixed << "history-fail" << 2;
    QTest::newRow("deny") << mixed << "history-deny" << 0;
    QTest::newRow("warn: only a session") << mixed << "history-warn" << 1;
    // Records 3 and 4 both passed, but only 3 has checks. The next row shows that a pass without
    // them is not used as a substitute.
    QTest::newRow("pass: with checks") << mixed << "history-pass" << 3;
    QTest::newRow("pass: none has checks")
        << HistoryItems{record("connected", "pass")} << "history-pass" << -1;
    // The first session is longer but still running, so the finished one at index 1 is picked.
    QTest::newRow("session: not the running one")
        << HistoryItems{record("connected", "", 10, true), record("connected", "", 5)} << "history-session"
        << 1;
    QTest::newRow("other name") << mixed << "history" << -1;
}

void tst_AppModelReview::screenshotRecord() {
    QFETCH(HistoryItems, items);
    QFETCH(QString, name);
    QFETCH(int, index);
    const std::optional<HistoryItem> got = AppModel::screenshotRecord(items, name);
    // An index of -1 expects no record, and any other index expects one. This has to come first
    // because the comparison below is skipped when nothing was found.
    QCOMPARE(got.has_value(), index >= 0);
    if (got) QCOMPARE(got->id, items.at(index).id);
}

// Goes through pane names on one model and checks that setting a pane this way writes no pane line
// to the log.
void tst_AppModelReview::screenshotPaneSetsWithoutLogging() {
    ModelRig rig;
    rig.model.loadReview(shippedFixture(QStringLiteral("disconnected")), true);
    // Taken after the load, so that pane lines written up to here are not counted against the
    // calls below.
    const qsizetype before = uiLogText().count(QStringLiteral("[ui] pane "));

    // With this fixture the name leads to no other pane, and the model stays on status, just as it
    // does for the unknown name that follows.
    rig.model.applyScreenshotPane(QStringLiteral("history-long"));
    QCOMPARE(rig.model.pane(), AppModel::Pane::status);
    rig.model.applyScreenshotPane(QStringLiteral("nonsense"));
    QCOMPARE(rig.model.pane(), AppModel::Pane::status);
    rig.model.applyScreenshotPane(QStringLiteral("trust"));
    QCOMPARE(rig.model.pane(), AppModel::Pane::trust);
    rig.model.applyScreenshotPane(QStringLiteral("settings"));
    QCOMPARE(rig.model.pane(), AppModel::Pane::settings);
    QCOMPARE(uiLogText().count(QStringLiteral("[ui] pane ")), before);

    rig.model.applyScreenshotPane(QStringLiteral("edit"));
    QCOMPARE(rig.model.pane(), AppModel::Pane::editNetwork);
    // Opening the edit pane also fills in the network's name, so the picture does not show an
    // empty form.
    QCOMPARE(rig.model.editName(), QStringLiteral("Northwind Logistics"));
    ModelRig connected;
    // The live pane shows a running session, so this part needs the connected fixture and a rig of
    // its own.
    connected.model.loadReview(shippedFixture(QStringLiteral("connected")), true);
    connected.model.applyScreenshotPane(QStringLiteral("live"));
    QCOMPARE(connected.model.pane(), AppModel::Pane::historyItem);
    // The pick is tested first, because reading ongoing from an empty optional is undefined.
    QVERIFY(connected.model.historyPick() && connected.model.historyPick()->ongoing);
}

// The expected log text is part of each row, and an empty one means that no pane line may be
// written.
void tst_AppModelReview::showAuthenticatorIfCardWaits_data() {
    QTest::addColumn<bool>("serviceOk");
    QTest::addColumn<bool>("networks");
    QTest::addColumn<QString>("card"); // "", "other" (another device's sign-in), "own" (this computer's)
    QTest::addColumn<AppModel::Pane>("from");
    QTest::addColumn<AppModel::Pane>("to");
    QTest::addColumn<QString>("logged");

    using P = AppModel::Pane;
    QTest::newRow("another device's sign-in opens the authenticator")
        << true << true << "other" << P::status << P::authenticator
        << "pane authenticator (the waiting card is there)";
    QTest::newRow("this computer's sign-in is answered on the status pane")
        << true << true << "own" << P::settings << P::status << "pane status (the waiting card is there)";
    // Without a card the result is the same as for this computer's own sign-in, down to the log
    // text.
    QTest::newRow("no card: back to status")
        << true << true << "" << P::settings << P::status << "pane status (the waiting card is there)";
    QTest::newRow("already there: nothing")
        << true << true << "other" << P::authenticator << P::authenticator << "";
    // A service that answers but has no networks means nothing is set up yet, so even a waiting
    // card does not take the user away from enrolment.
    QTest::newRow("first enrolment stays") << true << false << "other" << P::enroll << P::enroll << "";
    // The networks are empty here too, but with the service down that does not count as a first
    // enrolment, so the card wins.
    QTest::newRow("service down counts networks for nothing")
        << false << false << "other" << P::enroll << P::authenticator
        << "pane authenticator (the waiting card is there)";
}

void tst_AppModelReview::showAuthenticatorIfCardWaits() {
    QFETCH(bool, serviceOk);
    QFETCH(bool, networks);
    QFETCH(QString, card);
    QFETCH(AppModel::Pane, from);
    QFETCH(QString, logged);
    ModelRig rig;
    QJsonObject fixture = shippedFixture(QStringLiteral("disconnected"));
    // The fixture comes with networks, so the empty case has to be made by replacing the list
    // before the load.
    if (!networks) fixture.insert(QStringLiteral("networks"), QJsonArray());
    rig.model.loadReview(fixture, serviceOk);
    if (card == QLatin1String("other"))
        rig.model.cards().applyEvent(
            loginCardEvent(QStringLiteral("c1"), QStringLiteral("push"), QStringLiteral("web")));
    else if (card == QLatin1String("own"))
        rig.model.cards().applyEvent(
            loginCardEvent(QStringLiteral("c2"), QStringLiteral("same_device"), QString()));
    // The cards go in before the starting pane is set, so a pane change caused by a card's arrival
    // could not spoil the start.
    rig.model.setPane(from);
    const QString before = uiLogText();

    rig.model.showAuthenticatorIfCardWaits();

    QTEST(rig.model.pane(), "to");
    // Looks only at the text added since before, which leaves out whatever setPane may have
    // logged. This works because the log grows at its end.
    const QString written = uiLogText().mid(before.size());
    if (logged.isEmpty())
        QVERIFY(!written.contains(QStringLiteral("[ui] pane")));
    else
        QVERIFY2(written.contains(QStringLiteral("[ui] ") + logged), qPrintable(written));
}

ZK4_TEST_GUILESS_MAIN(tst_AppModelReview)
#include "tst_app_model_review.moc"
