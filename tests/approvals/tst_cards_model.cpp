/*
 * Drives CardsModel with JSON events, list replies and clock steps, then checks its entries,
 * callbacks, stored recent requests and log lines. Helpers turn short card outlines into the
 * service's JSON, with deadlines counted from a fake clock, so a test that moves the clock before
 * building a list moves the deadlines too. Most cases feed the model directly while its RPC client
 * points at a socket that does not exist; the last few connect a client to a service double and
 * check real requests and replies. The fixture model, its clock and the stored requests are
 * renewed before each case.
 */
#include "approvals/cards_model.h"
#include "doubles/connected_rpc.h"

#include "approvals/secure_enclave_approval_key.h"
#include "doubles/service_double.h"
#include "doubles/test_home.h"
#include "support/clock.h"
#include "support/localization.h"
#include "support/second_tick.h"
#include "support/ui_log.h"
#include "support/ui_settings.h"

#include <QJsonArray>

namespace {

// A whole second in UTC, so deadlines written without milliseconds lose nothing until a test moves
// the clock by a fraction. A literal time in gateClock is chosen relative to it.
const QDateTime kStart(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC);

// Qt::ISODate drops milliseconds. Tests that depend on fractions of a second, such as
// vanishedCardEnding and gateClock, format with ISODateWithMs instead.
QString iso(const QDateTime &when) {
    return when.toUTC().toString(Qt::ISODate);
}

// Input for one listed card. The defaults describe a reauth card with 60 s left and the signer
// "approval", so a braced list with just an id is enough. The braced lists in the tests are
// positional, so reordering the constructor's parameters silently changes what they mean.
struct CardOutline {
    // Qt's meta-type system has to be able to build an empty value, so the type needs a default
    // constructor to be registered below.
    CardOutline() = default;
    CardOutline(QString id, QString type = QStringLiteral("reauth"), std::optional<qint64> expiresInS = 60,
                QString kind = {}, QString via = {}, QString signer = QStringLiteral("approval"))
        : id(std::move(id))
        , type(std::move(type))
        , expiresInS(expiresInS)
        , kind(std::move(kind))
        , via(std::move(via))
        , signer(std::move(signer)) {}
    QString id;
    QString type;
    std::optional<qint64> expiresInS; // none: no "expires_at"
    QString kind;
    QString via;
    QString signer;
};

} // namespace

// The macro specialises a Qt template and must stand at global scope, which is why the unnamed
// namespace is closed before it and opened again after it. The registration serves the
// QList<CardOutline> column in queries_data.
Q_DECLARE_METATYPE(CardOutline)

namespace {

// Builds one element of the "cards" list. The signer sits beside the "card" object, not inside it.
// The deadline counts from the time passed in: 60 s at kStart becomes 2026-03-14T09:01:00Z.
QJsonObject element(const CardOutline &outline, const QDateTime &now) {
    QJsonObject card{{QStringLiteral("card_id"), outline.id}, {QStringLiteral("type"), outline.type}};
    if (outline.expiresInS) card.insert(QStringLiteral("expires_at"), iso(now.addSecs(*outline.expiresInS)));
    // Without kind and via the card has no "challenge" at all. If one of them is set both keys are
    // written, so a "yesno" card without via carries an empty "via".
    if (!outline.kind.isEmpty() || !outline.via.isEmpty())
        card.insert(QStringLiteral("challenge"), QJsonObject{{QStringLiteral("kind"), outline.kind},
                                                             {QStringLiteral("via"), outline.via}});
    return {{QStringLiteral("card"), card}, {QStringLiteral("approve_signer"), outline.signer}};
}

// Keeps order and duplicates, since tests check both the order of the model's items and what a
// repeated id does.
QJsonArray listOf(const QList<CardOutline> &outlines, const QDateTime &now) {
    QJsonArray list;
    for (const CardOutline &outline : outlines)
        list.append(element(outline, now));
    return list;
}

// Returns an empty string when the log cannot be opened. Trimming removes the final newline, which
// would otherwise make the last part after the split empty. An empty file still splits into one
// empty part, so last() has an element to return.
QString lastLogLine() {
    QFile log(uiLogURL());
    if (!log.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
    return QString::fromUtf8(lines.last());
}

} // namespace

// Fixture and cases in one class. Qt Test runs init and cleanup around each case and each data
// row, and a slot ending in _data supplies the rows for the slot of the same name.
class tst_CardsModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void listedCardsAreAddedOnceAndUpdated();
    void finishedCardIsNeverUpdated();
    void vanishedCardEnding_data();
    void vanishedCardEnding();
    void busyCardThatVanishesIsLeftAlone();
    void stateAndReachableFollowTheirSource();
    void unreachableListEndsNoCard();
    void endedList_data();
    void endedList();
    void gateClock_data();
    void gateClock();
    void tickExpiresOnTheGateClockAndPurges();
    void endedCardsStayTheirTimeWhateverTheWallClock();
    void cardWithoutExpiryEndsInTheSameReport();
    void lateEndCorrectsAnExpiredCard();
    void newLoginCardDropsFinishedLoginCards();
    void tickRunsExactlyWhileCardsExist();
    void queries_data();
    void queries();
    void anotherLoginInProgress();
    void dropLoginCards();
    void setLocalErrorPublishesOnlyChanges();
    void removeAndDismissCallbacks();
    void refreshAsksTheServiceAndAppliesTheList();
    void refreshFailureChangesNothing();
    void approvalStatusReply();

private:
    // Members are destroyed in reverse order, so the model goes before the client it was given by
    // reference, and the client before the clock.
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<RpcClient> m_rpc;
    std::unique_ptr<CardsModel> m_model;
    // Ids in the order onCardEnded reported them, so a test can check order and repeats as well as
    // presence.
    QStringList m_ended;
    QStringList m_arrived;
    // Counts onChange calls. Tests compare exact counts to show that a step published once, or not
    // at all.
    int m_changes = 0;

    // Sends the outlines as a complete list, so a card left out counts as vanished. Deadlines are
    // counted again from the current fake time, and a card listed again after the clock moved gets
    // a later one. "cards" is inserted last and replaces such a key in the extra fields.
    void applyCards(const QList<CardOutline> &outlines, const QJsonObject &extra = {}) {
        QJsonObject event = extra;
        event.insert(QStringLiteral("cards"), listOf(outlines, m_clock->now()));
        m_model->applyEvent(event);
    }
    // Gives a null pointer when the id is not listed. Callers that dereference the result at once
    // rely on the card still being held.
    [[nodiscard]] CardEntryPtr item(const QString &id) const {
        for (const CardEntryPtr &entry : m_model->items)
            if (entry->cardID() == id) return entry;
        return {};
    }
    // Follows the model's own order, so comparing the result checks the order of the cards too.
    [[nodiscard]] QStringList ids() const {
        QStringList out;
        for (const CardEntryPtr &entry : m_model->items)
            out.append(entry->cardID());
        return out;
    }
};

void tst_CardsModel::init() {
    m_clock = std::make_unique<FakeClock>(kStart);
    // Installed before the model is built, so that time read through Clock is the fake one from
    // the start. Only a raw pointer is handed over, and m_clock keeps the ownership.
    Clock::install(m_clock.get());
    // Recent requests live in the settings and outlast a model. Without the reset, checks for
    // exactly one stored request would also count those of earlier rows.
    UiSettings::shared().recentRequests.reset();
    // No service: the model's requests fail at once, which none of the pure cases depend on.
    m_rpc = std::make_unique<RpcClient>(QStringLiteral("/nonexistent/rpc.sock"));
    m_model = std::make_unique<CardsModel>(*m_rpc, std::make_unique<SecureEnclaveApprovalKey>(),
                                           [] { return QStringLiteral("Acme"); });
    m_ended.clear();
    m_arrived.clear();
    m_changes = 0;
    // These callbacks capture the fixture and record into the lists cleared just above. errorText
    // and onLinkCardDone stay unset here, and the tests that need them set them.
    m_model->onCardEnded = [this](const QString &id) { m_ended.append(id); };
    m_model->onLoginArrived = [this](const CardEntryPtr &entry) { m_arrived.append(entry->cardID()); };
    m_model->onChange = [this] { ++m_changes; };
}

// The model holds a reference to the client, so it goes first. The clock is uninstalled last but
// stays allocated until the next init replaces it, so no installed pointer outlives its object.
void tst_CardsModel::cleanup() {
    m_model.reset();
    m_rpc.reset();
    Clock::install(nullptr);
}

void tst_CardsModel::listedCardsAreAddedOnceAndUpdated() {
    QJsonArray list = listOf(
        {{QStringLiteral("a"), QStringLiteral("login"), 60, QStringLiteral("yesno")}, {QStringLiteral("b")}},
        m_clock->now());
    // The same id twice in one list: the first adds the card, the second updates it.
    QJsonObject again =
        element({QStringLiteral("a"), QStringLiteral("login"), 90, QStringLiteral("type")}, m_clock->now());
    // Leaves the repeated element without a signer. The update must then show "unavailable" rather
    // than keep "approval" from the first element.
    again.remove(QStringLiteral("approve_signer"));
    list.append(again);
    // Neither a card without an id nor an element without a card may add an entry, so the ids
    // below remain "a" and "b".
    list.append(
        QJsonObject{{QStringLiteral("card"), QJsonObject{{QStringLiteral("type"), QStringLiteral("x")}}}});
    list.append(QJsonObject{{QStringLiteral("approve_signer"), QStringLiteral("approval")}});
    m_model->applyEvent({{QStringLiteral("cards"), list}});

    QCOMPARE(ids(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // The repeat of "a" is an update and announces nothing, and "b" is a reauth card, which does
    // not count as a login arriving.
    QCOMPARE(m_arrived, QStringList{QStringLiteral("a")});
    QCOMPARE(item(QStringLiteral("a"))->kind(), QStringLiteral("type"));
    QCOMPARE(item(QStringLiteral("a"))->signer, QStringLiteral("unavailable"));
    QVERIFY(!item(QStringLiteral("a"))->finished);

    // Typed digits belong to the entry, not to the service's data, so listing the card again must
    // leave them in place.
    item(QStringLiteral("b"))->typed = QStringLiteral("12");
    applyCards({{QStringLiteral("a"), QStringLiteral("login")}, {QStringLiteral("b")}});
    QCOMPARE(m_arrived.size(), 1);
    QCOMPARE(item(QStringLiteral("b"))->typed, QStringLiteral("12"));
    QVERIFY(m_changes > 0);
}

void tst_CardsModel::finishedCardIsNeverUpdated() {
    applyCards({{QStringLiteral("a"), QStringLiteral("reauth"), 60}});
    const CardEntryPtr entry = item(QStringLiteral("a"));
    // Ended by hand, with the end time on the monotonic clock as the model itself records it, so
    // no message or callback is involved.
    entry->finished = true;
    entry->finishedAt = m_clock->monotonic();
    applyCards({{QStringLiteral("a"), QStringLiteral("remediation"), 60, {}, {}, QStringLiteral("other")}});
    // Compares pointers: the listed card must remain the same entry, and neither the new type nor
    // the new signer may reach it.
    QCOMPARE(item(QStringLiteral("a")), entry);
    QCOMPARE(entry->type(), QStringLiteral("reauth"));
    QCOMPARE(entry->signer, QStringLiteral("approval"));
}

// The rows fix which source decides the ending. An answer in the removal note beats its end word,
// and a known end word there beats the "ended" list. When neither gives an ending, a code decides,
// and without a code the time left does.
void tst_CardsModel::vanishedCardEnding_data() {
    QTest::addColumn<qint64>("expiresInS");
    QTest::addColumn<qint64>("expiresInMs");
    QTest::addColumn<QJsonArray>("removed");
    QTest::addColumn<QJsonArray>("ended");
    QTest::addColumn<QString>("endKey");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("bad");

    // An empty argument leaves its key out, so a row can tell a missing field from a present one.
    // The id matches the single card the test lists.
    const auto note = [](const QString &code, const QString &answer, const QString &end) {
        QJsonObject out{{QStringLiteral("card_id"), QStringLiteral("a")}};
        if (!code.isEmpty()) out.insert(QStringLiteral("code"), code);
        if (!answer.isEmpty()) out.insert(QStringLiteral("answer"), answer);
        if (!end.isEmpty()) out.insert(QStringLiteral("end"), end);
        return QJsonArray{out};
    };
    const QJsonArray endedApproved{QJsonObject{{QStringLiteral("card_id"), QStringLiteral("a")},
                                               {QStringLiteral("end"), QStringLiteral("approved")}}};

    QTest::newRow("answered here: deny") << qint64(60) << qint64(0) << note({}, QStringLiteral("deny"), {})
                                         << QJsonArray() << "card.msg.rejected"
                                         << "" << false;
    // An answer the model has no message for still counts as given here, so the card ends as done
    // and not as answered elsewhere.
    QTest::newRow("answered here: unknown word")
        << qint64(60) << qint64(0) << note({}, QStringLiteral("shrug"), {}) << QJsonArray() << "card.msg.done"
        << "" << false;
    QTest::newRow("answer wins over an end")
        << qint64(60) << qint64(0) << note({}, QStringLiteral("approve"), QStringLiteral("rejected"))
        << QJsonArray() << "card.msg.approved"
        << "" << false;
    // No removal note at all: the "ended" list alone is enough to explain why the card vanished.
    QTest::newRow("ended list: approved elsewhere")
        << qint64(60) << qint64(0) << QJsonArray() << endedApproved << "card.msg.approved_elsewhere"
        << "" << false;
    QTest::newRow("removal end wins over ended list")
        << qint64(60) << qint64(0) << note({}, {}, QStringLiteral("rejected")) << endedApproved
        << "card.msg.rejected_elsewhere"
        << "" << false;
    // "vanished" has no message of its own, and there is neither an "ended" list nor a code, so
    // the 60 s left decide: answered elsewhere.
    QTest::newRow("end word without message falls through")
        << qint64(60) << qint64(0) << note({}, {}, QStringLiteral("vanished")) << QJsonArray()
        << "card.msg.answered_elsewhere"
        << "" << false;
    // The code settles it although 60 s are left, which without a code would read as answered
    // elsewhere.
    QTest::newRow("expired code") << qint64(60) << qint64(0)
                                  << note(QStringLiteral("ZK4-E-CARD-EXPIRED"), {}, {}) << QJsonArray()
                                  << "card.msg.expired"
                                  << "" << true;
    // The limit is inclusive: 2 * 1000 + 0 = 2000 ms left still counts as expired.
    QTest::newRow("no code, exactly 2 s left")
        << qint64(2) << qint64(0) << QJsonArray() << QJsonArray() << "card.msg.expired"
        << "" << true;
    // 2 * 1000 + 500 = 2500 ms left is above the limit, so the card is taken as answered
    // elsewhere.
    QTest::newRow("no code, 2.5 s left")
        << qint64(2) << qint64(500) << QJsonArray() << QJsonArray() << "card.msg.answered_elsewhere"
        << "" << false;
    QTest::newRow("answered-elsewhere code")
        << qint64(60) << qint64(0) << note(QStringLiteral("ZK4-E-CARD-ANSWERED-ELSEWHERE"), {}, {})
        << QJsonArray() << "card.msg.answered_elsewhere"
        << "" << false;
    // A code without a message key of its own leaves endKey empty. The code is kept on the entry
    // and its text comes from errorText.
    QTest::newRow("unknown code") << qint64(60) << qint64(0) << note(QStringLiteral("ZK4-E-ODD"), {}, {})
                                  << QJsonArray() << ""
                                  << "ZK4-E-ODD" << true;
}

void tst_CardsModel::vanishedCardEnding() {
    QFETCH(qint64, expiresInS);
    QFETCH(qint64, expiresInMs);
    QFETCH(QJsonArray, removed);
    QFETCH(QJsonArray, ended);
    QFETCH(QString, endKey);
    QFETCH(QString, code);
    QFETCH(bool, bad);

    // A recognisable stand-alone text, so the check below can tell a message made from a code from
    // one made from a key.
    m_model->errorText = [](const QString &c) { return QStringLiteral("text of ") + c; };
    QJsonObject card = element({QStringLiteral("a"), QStringLiteral("reauth"), expiresInS}, m_clock->now());
    // value() returns a copy, so the changed inner object has to be put back into the card. The
    // deadline is rewritten because element() keeps whole seconds only and would turn 2.5 s into 2
    // s.
    QJsonObject inner = card.value(QStringLiteral("card")).toObject();
    inner.insert(QStringLiteral("expires_at"),
                 m_clock->now().addMSecs(expiresInS * 1000 + expiresInMs).toString(Qt::ISODateWithMs));
    card.insert(QStringLiteral("card"), inner);
    m_model->applyEvent({{QStringLiteral("cards"), QJsonArray{card}}});
    const CardEntryPtr entry = item(QStringLiteral("a"));
    QVERIFY(entry && !entry->finished);

    QJsonObject event{{QStringLiteral("cards"), QJsonArray()}, {QStringLiteral("removed"), removed}};
    // Rows without an ending send no "ended" key at all, because an empty list has a meaning of
    // its own: it clears the endings the model holds.
    if (!ended.isEmpty()) event.insert(QStringLiteral("ended"), ended);
    m_model->applyEvent(event);

    QVERIFY(entry->finished);
    QCOMPARE(entry->finishedAt, m_clock->monotonic());
    QCOMPARE(entry->endKey, endKey);
    QCOMPARE(entry->code, code);
    QCOMPARE(entry->messageBad, bad);
    // With a code the text comes from errorText, otherwise from the localized key.
    QCOMPARE(entry->message, code.isEmpty() ? localized(endKey) : QStringLiteral("text of ") + code);
    QCOMPARE(m_ended, QStringList{QStringLiteral("a")});
    const QList<RecentRequestsRule::Entry> recent = loadRecentRequests();
    QCOMPARE(recent.size(), 1);
    // The stored request keeps the key or the prefixed code, not the displayed text: the unknown
    // code is stored as "code:ZK4-E-ODD".
    QCOMPARE(recent.first().sentence, code.isEmpty() ? endKey : QStringLiteral("code:") + code);
}

// An empty list normally ends an unfinished card that was held. The busy flag alone makes the
// difference here: the card stays listed and unfinished, and onCardEnded is not called.
void tst_CardsModel::busyCardThatVanishesIsLeftAlone() {
    applyCards({{QStringLiteral("a")}});
    item(QStringLiteral("a"))->busy = true;
    applyCards({});
    QVERIFY(!item(QStringLiteral("a"))->finished);
    QVERIFY(m_ended.isEmpty());
}

// A list reply sets both values, while an event leaves reachable alone and ignores a state that is
// not a string. In a list reply, a missing or mistyped field falls back to reachable and "ok".
void tst_CardsModel::stateAndReachableFollowTheirSource() {
    m_model->listReply({{QStringLiteral("reachable"), false},
                        {QStringLiteral("cards_state"), QStringLiteral("enrolment_invalid")}});
    QCOMPARE(m_model->reachable, false);
    QCOMPARE(m_model->state, QStringLiteral("enrolment_invalid"));

    // Claims reachable, but in an event, so the value from the last list reply must stand.
    m_model->applyEvent({{QStringLiteral("reachable"), true}});
    QCOMPARE(m_model->reachable, false);
    QCOMPARE(m_model->state, QStringLiteral("enrolment_invalid"));
    m_model->applyEvent({{QStringLiteral("cards_state"), 3}});
    QCOMPARE(m_model->state, QStringLiteral("enrolment_invalid"));

    // "no" is a string and not a boolean, so it does not read as false. The missing state resets
    // the earlier one to "ok".
    m_model->listReply({{QStringLiteral("reachable"), QStringLiteral("no")}});
    QCOMPARE(m_model->reachable, true);
    QCOMPARE(m_model->state, QStringLiteral("ok"));
}

void tst_CardsModel::unreachableListEndsNoCard() {
    applyCards({{QStringLiteral("a")}, {QStringLiteral("b"), QStringLiteral("reauth"), 1}});
    // The service could not ask the server: an empty list says nothing about the cards held.
    m_model->listReply({{QStringLiteral("reachable"), false}, {QStringLiteral("cards"), QJsonArray()}});
    QCOMPARE(ids(), (QStringList{"a", "b"}));
    QVERIFY(!item(QStringLiteral("a"))->finished && !item(QStringLiteral("b"))->finished);
    QVERIFY(m_ended.isEmpty());
    // New cards in such a list still arrive, and cards still expire on the gate clock.
    m_clock->advanceMs(1'000);
    // "b" had 1 s and is now due. It ends as expired, whereas "a", missing from the same list with
    // 59 s left, is left alone.
    m_model->listReply({{QStringLiteral("reachable"), false},
                        {QStringLiteral("cards"), listOf({{QStringLiteral("c")}}, m_clock->now())}});
    QCOMPARE(ids(), (QStringList{"a", "b", "c"}));
    QCOMPARE(item(QStringLiteral("b"))->endKey, QStringLiteral("card.msg.expired"));
    QVERIFY(!item(QStringLiteral("a"))->finished);
    // Reachable again, the same list does end the vanished card.
    m_model->listReply({{QStringLiteral("cards"), listOf({{QStringLiteral("c")}}, m_clock->now())}});
    // With 59 s left and no code, this is the vanished case above the 2 s limit, hence answered
    // elsewhere.
    QCOMPARE(item(QStringLiteral("a"))->endKey, QStringLiteral("card.msg.answered_elsewhere"));
}

// Each row is sent after a first event has stored an ending for "old". "keys" lists the ids that
// must be held afterwards, which shows whether the second value replaced the list or was ignored.
void tst_CardsModel::endedList_data() {
    QTest::addColumn<QJsonValue>("ended");
    QTest::addColumn<QStringList>("keys");
    const auto end = [](const QString &id, const QJsonValue &word) {
        return QJsonObject{{QStringLiteral("card_id"), id}, {QStringLiteral("end"), word}};
    };
    // Undefined marks a row in which the test leaves the key out altogether.
    QTest::newRow("absent keeps") << QJsonValue(QJsonValue::Undefined) << QStringList{QStringLiteral("old")};
    QTest::newRow("not a list keeps")
        << QJsonValue(QStringLiteral("x")) << QStringList{QStringLiteral("old")};
    // One element that is not an object rejects the whole list, so not even the valid "n" is
    // taken.
    QTest::newRow("list with a non-object keeps")
        << QJsonValue(QJsonArray{end(QStringLiteral("n"), QStringLiteral("approved")), 3})
        << QStringList{QStringLiteral("old")};
    QTest::newRow("empty list empties") << QJsonValue(QJsonArray()) << QStringList();
    // Inside a list made of objects only the bad entries are dropped: "e" has an empty end, "f" a
    // numeric one and the third a numeric id, so "g" alone is held.
    QTest::newRow("empty or mistyped end is skipped")
        << QJsonValue(QJsonArray{end(QStringLiteral("e"), QString()), end(QStringLiteral("f"), 1),
                                 QJsonObject{{QStringLiteral("card_id"), 5},
                                             {QStringLiteral("end"), QStringLiteral("approved")}},
                                 end(QStringLiteral("g"), QStringLiteral("approved"))})
        << QStringList{QStringLiteral("g")};
}

void tst_CardsModel::endedList() {
    QFETCH(QJsonValue, ended);
    QFETCH(QStringList, keys);
    m_model->applyEvent({{QStringLiteral("ended"),
                          QJsonArray{QJsonObject{{QStringLiteral("card_id"), QStringLiteral("old")},
                                                 {QStringLiteral("end"), QStringLiteral("rejected")}}}}});
    QJsonObject event;
    if (!ended.isUndefined()) event.insert(QStringLiteral("ended"), ended);
    m_model->applyEvent(event);
    // Sorted so the check does not depend on the order in which the container returns its keys.
    QStringList got = m_model->ends.keys();
    got.sort();
    QCOMPARE(got, keys);
}

void tst_CardsModel::gateClock_data() {
    QTest::addColumn<QList<qint64>>("aheadMs");
    QTest::addColumn<double>("skew");
    QTest::addColumn<QString>("lastLine");

    // An empty last line means that no gate clock line may be written.
    QTest::newRow("1.4 s ahead is inside the dead band") << QList<qint64>{1400} << 0.0 << "";
    QTest::newRow("1.5 s ahead") << QList<qint64>{1500} << 1.5
                                 << "[cards] gate clock +2 s from this computer";
    QTest::newRow("1.5 s behind") << QList<qint64>{-1500} << -1.5
                                  << "[cards] gate clock -2 s from this computer";
    // 900 ms falls inside the band, so the skew drops from 1.5 to 0, and that change is large
    // enough to be logged.
    QTest::newRow("back inside the band logs +0")
        << QList<qint64>{1500, 900} << 0.0 << "[cards] gate clock +0 s from this computer";
    // The skew itself follows to 3.8, but a move of 0.8 s writes no new line, so the last one
    // still says +3.
    QTest::newRow("a small move is not logged")
        << QList<qint64>{3000, 3800} << 3.8 << "[cards] gate clock +3 s from this computer";
}

void tst_CardsModel::gateClock() {
    QFETCH(QList<qint64>, aheadMs);
    QFETCH(double, skew);
    QFETCH(QString, lastLine);
    // Starts with no log, so a line from an earlier row cannot satisfy or spoil the check.
    QFile::remove(uiLogURL());
    // The fake clock stands still between the events, so each offset reaches the model exactly.
    // Milliseconds are needed to tell 1.4 s from 1.5 s.
    for (const qint64 ahead : aheadMs)
        m_model->applyEvent(
            {{QStringLiteral("server_time"), m_clock->now().addMSecs(ahead).toString(Qt::ISODateWithMs)}});
    QCOMPARE(m_model->skew, skew);
    const QString line = lastLogLine();
    if (lastLine.isEmpty())
        QVERIFY2(!line.contains(QStringLiteral("gate clock")), qPrintable(line));
    else
        QVERIFY2(line.endsWith(lastLine), qPrintable(line));

    // Unreadable or empty times leave the clock alone.
    m_model->applyEvent({{QStringLiteral("server_time"), QStringLiteral("2026-03-14 09:00:30Z")}});
    m_model->applyEvent({{QStringLiteral("server_time"), QString()}});
    // The first of these times has a space where ISO 8601 has a T. Read as a time it would be 30 s
    // ahead of kStart, so accepting it would show here.
    QCOMPARE(m_model->skew, skew);
}

void tst_CardsModel::tickExpiresOnTheGateClockAndPurges() {
    applyCards({{QStringLiteral("r"), QStringLiteral("reauth"), 10},
                {QStringLiteral("l"), QStringLiteral("login"), 10, QStringLiteral("yesno")}});
    // A second that ends nothing publishes nothing (the card views move their countdowns themselves).
    const int published = m_changes;
    // One millisecond short of the 10 s both cards have, which shows that expiry is not rounded to
    // the second.
    m_clock->advanceMs(9'999);
    m_model->tick();
    QVERIFY(!item(QStringLiteral("r"))->finished);
    QCOMPARE(m_changes, published);
    QVERIFY(m_model->tickRunning());
    QVERIFY(SecondTick::shared().isRunning());

    // The cards' second is the program's one tick, which the session clock shares: one wake-up a second.
    m_clock->advanceMs(1);
    // Fires the shared tick instead of calling the model, which proves the model is really
    // connected to it.
    SecondTick::shared().fire();
    // Two cards end in this second but it is published once. onCardEnded still runs for each of
    // them, in list order.
    QCOMPARE(m_changes, published + 1);
    QVERIFY(item(QStringLiteral("r"))->finished);
    QCOMPARE(item(QStringLiteral("r"))->endKey, QStringLiteral("card.msg.expired"));
    QVERIFY(item(QStringLiteral("r"))->messageBad);
    QVERIFY(item(QStringLiteral("l"))->finished);
    QCOMPARE(m_ended, (QStringList{QStringLiteral("r"), QStringLiteral("l")}));

    // An ended reauth card stays listed for 6 s and a login card for 120 s, both counted from the
    // end. At 5,999 ms both are still there, and one more millisecond removes "r".
    m_clock->advanceMs(5'999);
    m_model->tick();
    QCOMPARE(ids().size(), 2);
    QCOMPARE(m_changes, published + 1);
    m_clock->advanceMs(1);
    m_model->tick();
    QCOMPARE(ids(), QStringList{QStringLiteral("l")});
    QCOMPARE(m_changes, published + 2);
    // 6,000 ms have passed since the end, so this brings the total to 119,999 ms. The next
    // millisecond reaches 120,000 and removes the login card.
    m_clock->advanceMs(120'000 - 6'000 - 1);
    m_model->tick();
    QCOMPARE(ids(), QStringList{QStringLiteral("l")});
    m_clock->advanceMs(1);
    m_model->tick();
    QVERIFY(ids().isEmpty());
    // With the last card gone the model has nothing to count and lets go of the tick.
    QVERIFY(!m_model->tickRunning());
}

// How long an ended card stays listed is measured time: setting the wall clock neither cuts it short nor
// stretches it.
void tst_CardsModel::endedCardsStayTheirTimeWhateverTheWallClock() {
    applyCards({{QStringLiteral("r"), QStringLiteral("reauth"), 10}});
    m_clock->advanceMs(10'000);
    m_model->tick();
    QVERIFY(item(QStringLiteral("r"))->finished);
    // An hour forward on the wall clock only. A stay measured by wall time would be over at once.
    m_clock->stepWallMs(3'600'000);
    m_model->tick();
    QCOMPARE(ids(), QStringList{QStringLiteral("r")});
    // Two hours back leaves the wall clock behind the moment the card ended, so a stay measured by
    // wall time would not be over after the 6 s that follow.
    m_clock->stepWallMs(-7'200'000);
    m_clock->advanceMs(6'000);
    m_model->tick();
    QVERIFY(ids().isEmpty());
}

void tst_CardsModel::cardWithoutExpiryEndsInTheSameReport() {
    // The ending for "y" arrives before the card does. The model has to hold it, and the next
    // event, which has no "ended" key, must not clear it.
    m_model->applyEvent({{QStringLiteral("ended"),
                          QJsonArray{QJsonObject{{QStringLiteral("card_id"), QStringLiteral("y")},
                                                 {QStringLiteral("end"), QStringLiteral("cancelled")}}}}});
    applyCards({{QStringLiteral("x"), QStringLiteral("login"), std::nullopt, QStringLiteral("yesno")},
                {QStringLiteral("y"), QStringLiteral("login"), std::nullopt, QStringLiteral("yesno")}});
    // Both cards are announced as arrivals although they end in the same event: "x" as expired
    // because it has no deadline, "y" with the ending already held for it.
    QCOMPARE(m_arrived, (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    QCOMPARE(item(QStringLiteral("x"))->endKey, QStringLiteral("card.msg.expired"));
    QCOMPARE(item(QStringLiteral("y"))->endKey, QStringLiteral("card.msg.cancelled_on_page"));
    QVERIFY(!item(QStringLiteral("y"))->messageBad);

    // The service clock runs ahead: a card due locally in 20 s has already expired there.
    applyCards({{QStringLiteral("z"), QStringLiteral("reauth"), 20}},
               {{QStringLiteral("server_time"), iso(m_clock->now().addSecs(30))}});
    // 20 s minus 30 s of skew leaves -10 s. This works only if the server time is taken over
    // before deadlines are checked in the same event.
    QVERIFY(item(QStringLiteral("z"))->finished);
}

void tst_CardsModel::lateEndCorrectsAnExpiredCard() {
    applyCards({{QStringLiteral("a"), QStringLiteral("reauth"), 5}});
    m_clock->advanceMs(5'000);
    m_model->tick();
    const CardEntryPtr entry = item(QStringLiteral("a"));
    QCOMPARE(entry->endKey, QStringLiteral("card.msg.expired"));
    QCOMPARE(loadRecentRequests().first().outcome, RecentRequestsRule::Outcome::expired);
    // Kept to show below that the correction changes the stored request in place instead of adding
    // one with a new time.
    const double recordedAt = loadRecentRequests().first().at;

    // Moves on so that a newly stamped time would differ, yet stays within the 6 s for which the
    // ended card is still listed.
    m_clock->advanceMs(1'000);
    m_model->applyEvent({{QStringLiteral("ended"),
                          QJsonArray{QJsonObject{{QStringLiteral("card_id"), QStringLiteral("a")},
                                                 {QStringLiteral("end"), QStringLiteral("approved")}}}}});
    QVERIFY(entry->finished);
    QCOMPARE(entry->endKey, QStringLiteral("card.msg.approved_elsewhere"));
    QCOMPARE(entry->message, localized(QStringLiteral("card.msg.approved_elsewhere")));
    QVERIFY(!entry->messageBad);
    const QList<RecentRequestsRule::Entry> recent = loadRecentRequests();
    QCOMPARE(recent.size(), 1);
    // The stored outcome changes along with the message, from expired to elsewhere, while the
    // number of requests and the time stay as they were.
    QCOMPARE(recent.first().outcome, RecentRequestsRule::Outcome::elsewhere);
    QCOMPARE(recent.first().sentence, QStringLiteral("card.msg.approved_elsewhere"));
    QCOMPARE(recent.first().at, recordedAt);
}

void tst_CardsModel::newLoginCardDropsFinishedLoginCards() {
    applyCards({{QStringLiteral("old"), QStringLiteral("login"), 60, QStringLiteral("yesno")},
                {QStringLiteral("own"), QStringLiteral("login"), 60, QStringLiteral("same_device")},
                {QStringLiteral("r"), QStringLiteral("reauth")}});
    // Ended by hand and still listed in the later events, so a card that disappears does so
    // because of the new login card and not because it vanished or ran out of time.
    for (const CardEntryPtr &entry : m_model->items) {
        entry->finished = true;
        entry->finishedAt = m_clock->monotonic();
    }
    const QList<CardOutline> keep{
        {QStringLiteral("old"), QStringLiteral("login"), 60, QStringLiteral("yesno")},
        {QStringLiteral("own"), QStringLiteral("login"), 60, QStringLiteral("same_device")},
        {QStringLiteral("r"), QStringLiteral("reauth")}};

    // A new own sign-in card removes none.
    QList<CardOutline> withOwn = keep;
    // A "same_device" login without a via counts as the user's own sign-in, so its arrival clears
    // nothing.
    withOwn.append({QStringLiteral("own2"), QStringLiteral("login"), 60, QStringLiteral("same_device")});
    applyCards(withOwn);
    QCOMPARE(ids(), (QStringList{QStringLiteral("old"), QStringLiteral("own"), QStringLiteral("r"),
                                 QStringLiteral("own2")}));

    QList<CardOutline> withNew = withOwn;
    withNew.append({QStringLiteral("new"), QStringLiteral("login"), 60, QStringLiteral("type")});
    applyCards(withNew);
    // Only "old" goes. "own" is a finished login card as well, but own sign-in cards are exempt,
    // and so are cards of other types such as "r".
    QCOMPARE(ids(), (QStringList{QStringLiteral("own"), QStringLiteral("r"), QStringLiteral("own2"),
                                 QStringLiteral("new")}));
}

// The last round shows that the tick starts again after it has stopped, not just the first time.
void tst_CardsModel::tickRunsExactlyWhileCardsExist() {
    QVERIFY(!m_model->tickRunning());
    applyCards({{QStringLiteral("a")}});
    QVERIFY(m_model->tickRunning());
    m_model->remove(item(QStringLiteral("a")));
    QVERIFY(!m_model->tickRunning());
    applyCards({{QStringLiteral("b")}});
    QVERIFY(m_model->tickRunning());
}

// Each flag column goes with an id column, so a flag that disagrees with its list fails. Own
// sign-in cards are kept apart from login cards: a list holding just an own card has no login
// card.
void tst_CardsModel::queries_data() {
    QTest::addColumn<QList<CardOutline>>("cards");
    QTest::addColumn<bool>("hasLogin");
    QTest::addColumn<bool>("hasOwn");
    QTest::addColumn<bool>("hasNonLogin");
    QTest::addColumn<QStringList>("loginIDs");
    QTest::addColumn<QStringList>("ownIDs");
    QTest::addColumn<QStringList>("nonLoginIDs");

    const CardOutline own{QStringLiteral("own"), QStringLiteral("login"), 60, QStringLiteral("same_device")};
    // The same kind as the own card but with a via, and that alone moves it to the ordinary login
    // cards.
    const CardOutline web{QStringLiteral("web"), QStringLiteral("login"), 60, QStringLiteral("same_device"),
                          QStringLiteral("page")};
    const CardOutline push{QStringLiteral("push"), QStringLiteral("login"), 60, QStringLiteral("yesno")};
    const CardOutline reauth{QStringLiteral("re"), QStringLiteral("reauth")};
    const CardOutline remedy{QStringLiteral("fix"), QStringLiteral("remediation")};

    QTest::newRow("none") << QList<CardOutline>{} << false << false << false << QStringList() << QStringList()
                          << QStringList();
    QTest::newRow("own sign-in only") << QList<CardOutline>{own} << false << true << false << QStringList()
                                      << QStringList{"own"} << QStringList();
    QTest::newRow("same device through a page is not own")
        << QList<CardOutline>{web} << true << false << false << QStringList{"web"} << QStringList()
        << QStringList();
    // The reauth and remediation cards are separated by others in the input, so the last column
    // also checks that the list order is kept.
    QTest::newRow("mixed, in list order")
        << QList<CardOutline>{reauth, push, own, remedy} << true << true << true << QStringList{"push"}
        << QStringList{"own"} << QStringList{"re", "fix"};
}

void tst_CardsModel::queries() {
    QFETCH(QList<CardOutline>, cards);
    applyCards(cards);
    const auto idsOf = [](const QList<CardEntryPtr> &list) {
        QStringList out;
        for (const CardEntryPtr &entry : list)
            out.append(entry->cardID());
        return out;
    };
    // QTEST compares with the column of that name, which is why only the cards are fetched above.
    QTEST(m_model->hasLoginCard(), "hasLogin");
    QTEST(m_model->hasOwnSignInCard(), "hasOwn");
    QTEST(m_model->hasNonLoginCard(), "hasNonLogin");
    QTEST(idsOf(m_model->loginCards()), "loginIDs");
    QTEST(idsOf(m_model->ownSignInCards()), "ownIDs");
    QTEST(idsOf(m_model->nonLoginCards()), "nonLoginIDs");
}

// The steps build on each other, each changing one field of the state the previous one left. A
// login counts as in progress when it is busy or has typed digits, and is neither finished nor the
// card being asked about.
void tst_CardsModel::anotherLoginInProgress() {
    applyCards({{QStringLiteral("a"), QStringLiteral("login"), 60, QStringLiteral("type")},
                {QStringLiteral("b"), QStringLiteral("login"), 60, QStringLiteral("type")},
                {QStringLiteral("r"), QStringLiteral("reauth")}});
    const CardEntryPtr a = item(QStringLiteral("a"));
    const CardEntryPtr b = item(QStringLiteral("b"));
    QVERIFY(!m_model->anotherLoginInProgress(a));
    a->busy = true;
    QVERIFY2(!m_model->anotherLoginInProgress(a), "the card itself does not count");
    QVERIFY(m_model->anotherLoginInProgress(b));
    a->busy = false;
    a->typed = QStringLiteral("4");
    QVERIFY2(m_model->anotherLoginInProgress(b), "typed digits alone count");
    // The typed digit is still there, so it is the finished flag alone that takes "a" out.
    a->finished = true;
    QVERIFY(!m_model->anotherLoginInProgress(b));
    item(QStringLiteral("r"))->busy = true;
    QVERIFY2(!m_model->anotherLoginInProgress(b), "only sign-in cards count");
}

void tst_CardsModel::dropLoginCards() {
    applyCards({{QStringLiteral("r"), QStringLiteral("reauth")}});
    const int before = m_changes;
    // With no login card to drop, the call must neither publish nor report an end.
    m_model->dropLoginCards(QStringLiteral("new sign-in link"));
    QCOMPARE(m_changes, before);
    QVERIFY(m_ended.isEmpty());

    applyCards({{QStringLiteral("r"), QStringLiteral("reauth")},
                {QStringLiteral("own"), QStringLiteral("login"), 60, QStringLiteral("same_device")},
                {QStringLiteral("push"), QStringLiteral("login"), 60, QStringLiteral("yesno")}});
    item(QStringLiteral("push"))->finished = true;
    item(QStringLiteral("push"))->finishedAt = m_clock->monotonic();
    m_model->dropLoginCards(QStringLiteral("cancelled here"));
    // Own and ordinary login cards both go, and "push" is reported although it had already
    // finished. The order is that of the list.
    QCOMPARE(m_ended, (QStringList{QStringLiteral("own"), QStringLiteral("push")}));
    QCOMPARE(ids(), QStringList{QStringLiteral("r")});
    QVERIFY(lastLogLine().endsWith(QStringLiteral("[cards] sign-in card(s) dropped: cancelled here")));
}

void tst_CardsModel::setLocalErrorPublishesOnlyChanges() {
    // The error starts out empty, so setting an empty one is no change and publishes nothing.
    m_model->setLocalError(QString());
    QCOMPARE(m_changes, 0);
    m_model->setLocalError(QStringLiteral("SVC-ERROR"));
    QCOMPARE(m_changes, 1);
    QCOMPARE(m_model->localError, QStringLiteral("SVC-ERROR"));
    m_model->setLocalError(QStringLiteral("SVC-ERROR"));
    QCOMPARE(m_changes, 1);
    // The tick depends on the cards held, so an error on its own does not start it.
    QVERIFY(!m_model->tickRunning());
}

void tst_CardsModel::removeAndDismissCallbacks() {
    QList<std::pair<QString, bool>> linkDone;
    m_model->onLinkCardDone = [&linkDone](const CardEntryPtr &entry, bool atOnce) {
        linkDone.append({entry->cardID(), atOnce});
    };
    applyCards(
        {{QStringLiteral("a"), QStringLiteral("login"), 60, QStringLiteral("yesno"), QStringLiteral("link")},
         {QStringLiteral("b"), QStringLiteral("login"), 60, QStringLiteral("yesno"),
          QStringLiteral("link")}});
    // remove drops the card silently. dismiss below drops it too, but also reports the end and,
    // for a card with the via "link", calls onLinkCardDone with atOnce set to true.
    m_model->remove(item(QStringLiteral("a")));
    QVERIFY(m_ended.isEmpty());
    QVERIFY(linkDone.isEmpty());
    m_model->dismiss(item(QStringLiteral("b")));
    QCOMPARE(m_ended, QStringList{QStringLiteral("b")});
    QCOMPARE(linkDone, (QList<std::pair<QString, bool>>{{QStringLiteral("b"), true}}));
    QVERIFY(ids().isEmpty());
}

// Uses a model of its own on a connected client. The fixture's model takes no part, but its fake
// clock still supplies the deadlines.
void tst_CardsModel::refreshAsksTheServiceAndAppliesTheList() {
    ServiceDouble service;
    RpcClient rpc(service.socketPath());
    QVERIFY(startConnected(rpc));
    CardsModel model(rpc, std::make_unique<SecureEnclaveApprovalKey>(), [] { return QString(); });
    // Answers both refreshes of this test, unlike queueReply in the next tests, where each reply
    // serves one request.
    service.setReply(QStringLiteral("cards.list"),
                     ScriptedReply::withResult(QJsonObject{
                         {QStringLiteral("cards"), listOf({{QStringLiteral("a")}}, m_clock->now())},
                         {QStringLiteral("reachable"), false}}));
    int changes = 0;
    model.onChange = [&changes] { ++changes; };

    model.refresh(true);
    const auto request = service.waitForRequest(QStringLiteral("cards.list"));
    QVERIFY(request);
    QCOMPARE(request->params, (QJsonObject{{QStringLiteral("refresh"), true}}));
    // The reply arrives through the event loop, so the check has to wait and retry.
    QTRY_COMPARE(model.items.size(), 1);
    QCOMPARE(model.reachable, false);
    QCOMPARE(changes, 1);

    model.refresh(false);
    const auto second = service.waitForRequest(QStringLiteral("cards.list"), 2);
    QVERIFY(second);
    QCOMPARE(second->params, (QJsonObject{{QStringLiteral("refresh"), false}}));
    // The second reply holds the same list and is published all the same: each good answer counts
    // as one change.
    QTRY_COMPARE(changes, 2);
    rpc.stop();
}

void tst_CardsModel::refreshFailureChangesNothing() {
    ServiceDouble service;
    RpcClient rpc(service.socketPath());
    QVERIFY(startConnected(rpc));
    // Held by pointer because the test destroys the model while a request is still open.
    auto model = std::make_unique<CardsModel>(rpc, std::make_unique<SecureEnclaveApprovalKey>(),
                                              [] { return QString(); });
    model->applyEvent({{QStringLiteral("cards"), listOf({{QStringLiteral("a")}}, m_clock->now())}});
    // Counting starts after the first event, so the change that brought in "a" is not included.
    int changes = 0;
    model->onChange = [&changes] { ++changes; };

    service.queueReply(QStringLiteral("cards.list"),
                       ScriptedReply::withError(-32000, QStringLiteral("boom")));
    // A successful reply of the wrong shape, an array instead of an object, must be treated like
    // the error before it and must not end "a" as missing from the list.
    service.queueReply(QStringLiteral("cards.list"), ScriptedReply::withResult(QJsonArray()));
    model->refresh(true);
    model->refresh(true);
    QVERIFY(service.waitForRequest(QStringLiteral("cards.list"), 2));
    // A third, good answer shows the two before it have been handled.
    service.queueReply(QStringLiteral("cards.list"),
                       ScriptedReply::withResult(QJsonObject{
                           {QStringLiteral("cards"), listOf({{QStringLiteral("a")}}, m_clock->now())}}));
    model->refresh(true);
    // One change for three answers shows that the two bad ones published nothing.
    QTRY_COMPARE(changes, 1);
    QCOMPARE(model->items.size(), 1);
    QVERIFY(!model->items.first()->finished);

    // A reply that arrives after the model is gone is dropped.
    service.queueReply(QStringLiteral("cards.list"), ScriptedReply::noAnswer());
    model->refresh(true);
    // The fourth request of this test. Its id is needed to answer by hand once the model is gone.
    const auto late = service.waitForRequest(QStringLiteral("cards.list"), 4);
    QVERIFY(late);
    model.reset();
    QVERIFY(service.reply(late->id, ScriptedReply::withResult(QJsonObject{})));
    QVERIFY(rpcFence(rpc));
    rpc.stop();
}

void tst_CardsModel::approvalStatusReply() {
    ServiceDouble service;
    RpcClient rpc(service.socketPath());
    QVERIFY(startConnected(rpc));
    CardsModel model(rpc, std::make_unique<SecureEnclaveApprovalKey>(), [] { return QString(); });
    int changes = 0;
    model.onChange = [&changes] { ++changes; };
    int continued = 0;

    const QJsonObject status{{QStringLiteral("supported"), true}, {QStringLiteral("key"), QJsonObject()}};
    service.queueReply(QStringLiteral("approval_key.status"), ScriptedReply::withResult(status));
    // The model supplies the completion handler and the test makes the call itself. The optional
    // function passed in runs after a reply, and the later calls show it may be left out.
    rpc.call(QStringLiteral("approval_key.status"), {},
             model.approvalStatusCompletion([&continued] { ++continued; }));
    QTRY_COMPARE(changes, 1);
    QCOMPARE(model.approvalStatus, std::optional(status));
    QCOMPARE(continued, 1);

    service.queueReply(QStringLiteral("approval_key.status"),
                       ScriptedReply::withError(-32000, QStringLiteral("busy")));
    rpc.call(QStringLiteral("approval_key.status"), {}, model.approvalStatusCompletion());
    QTRY_COMPARE(changes, 2);
    // An ordinary error is published but leaves the last known status standing.
    QCOMPARE(model.approvalStatus, std::optional(status));

    // -32601 is JSON-RPC's "method not found". It replaces the earlier status with one that says
    // the key is unsupported and the service is old, instead of keeping it as other errors do.
    service.queueReply(QStringLiteral("approval_key.status"),
                       ScriptedReply::withError(-32601, QStringLiteral("method not found")));
    rpc.call(QStringLiteral("approval_key.status"), {}, model.approvalStatusCompletion());
    QTRY_COMPARE(changes, 3);
    QCOMPARE(model.approvalStatus, std::optional(ApprovalKeyStatus{{QStringLiteral("supported"), false},
                                                                   {QStringLiteral("service_old"), true}}));

    service.queueReply(QStringLiteral("approval_key.status"), ScriptedReply::withResult(QJsonArray()));
    rpc.call(QStringLiteral("approval_key.status"), {}, model.approvalStatusCompletion());
    QTRY_COMPARE(changes, 4);
    // A successful reply that is not an object clears the status, so the earlier value does not
    // survive as it does after an ordinary error.
    QCOMPARE(model.approvalStatus, std::nullopt);
    rpc.stop();
}

// The Q_OBJECT class is defined in this source file, so the moc output has to be included after it
// for its meta-object code to be compiled in.
ZK4_TEST_GUILESS_MAIN(tst_CardsModel)
#include "tst_cards_model.moc"
