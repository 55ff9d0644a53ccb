/*
 * Drives CardsModel from the press of an answer to the end of the card. An approval for the signer
 * "approval" asks cards.prepare for a key id and the bytes to sign, prompts the user, signs on the
 * work queue and then sends cards.answer; a denial, or a card with the signer "plain", goes
 * straight to cards.answer. The reply finishes the card, reopens it or, after a time-out, leads to
 * a fresh card list. The clock and the UI settings are shared by the whole process, so init()
 * resets them before a test. Time passes when a test moves the fake clock and calls the matching
 * tick.
 */
#include "approvals/cards_model.h"
#include "doubles/connected_rpc.h"

#include "approvals/secure_enclave_approval_key.h"
#include "doubles/fake_user_verifier.h"
#include "doubles/service_double.h"
#include "doubles/signature_check.h"
#include "doubles/test_home.h"
#include "platform/device_key_store_software.h"
#include "platform/memory_secret_store.h"
#include "support/clock.h"
#include "support/localization.h"
#include "support/ui_settings.h"

#include <atomic>

namespace {

// Start of the fake clock in each test; card expiries are counted from it.
const QDateTime kStart(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC);
// The id under which makeKey() files the key handle and which the scripted cards.prepare replies
// name. The two must agree, or the model treats the key as not held here.
const QString kKeyID = QStringLiteral("0123456789abcdef0123456789abcdef");

// The card lives 120 s from kStart, which is why advancing the clock by 121 s expires it. It asks
// for six digits, which matters for the kind "type"; the yesno cards ignore it.
QJsonObject card(const QString &id, const QString &type, const QString &kind, const QString &via = {}) {
    return {{QStringLiteral("card_id"), id},
            {QStringLiteral("type"), type},
            {QStringLiteral("expires_at"), kStart.addSecs(120).toString(Qt::ISODate)},
            {QStringLiteral("challenge"), QJsonObject{{QStringLiteral("kind"), kind},
                                                      {QStringLiteral("via"), via},
                                                      {QStringLiteral("digits"), 6}}}};
}

// The real software store, counting the signatures it makes.
class CountingKeyStore final : public DeviceKeyStore {
public:
    // Keeps references to the secrets and the counter, so both must outlive the store.
    explicit CountingKeyStore(SecretStore &secrets, std::atomic<int> &signatures)
        : m_store(secrets)
        , m_signatures(signatures) {}
    [[nodiscard]] QString protection() const override { return m_store.protection(); }
    [[nodiscard]] std::variant<DeviceKey, DeviceKeyFailure> create() override { return m_store.create(); }
    [[nodiscard]] std::variant<QByteArray, DeviceKeyFailure> sign(const QByteArray &blob,
                                                                  const QByteArray &digest) override {
        // Counted before the real call, so an attempt that fails counts too. A test that finds 0
        // knows that signing was not even tried.
        ++m_signatures;
        return m_store.sign(blob, digest);
    }

private:
    SoftwareKeyStore m_store;
    std::atomic<int> &m_signatures;
};

} // namespace

// Answers travel through the real RpcClient to the scripted service on a real socket; approvals are
// signed by a real software key (OpenSSL), whose signature the test checks against its public key.
class tst_CardsAnswer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void signedApprovalVerifiesAgainstTheKey();
    void numberMustBeComplete();
    void secondPressWhileBusyIsIgnored();
    void unsignedAnswersSkipThePrepare();
    void keyNotHeldHereAsksForTheKeyStatus();
    void nothingToSignIsNotSigned();
    void promptEndsWithItsCard_data();
    void promptEndsWithItsCard();
    void promptEndings_data();
    void promptEndings();
    void failureTable_data();
    void failureTable();
    void unansweredRequestTimesOut_data();
    void unansweredRequestTimesOut();
    void recheckWithoutAListEnds();
    void answeredLinkCardIsDone();
    void noKeyStoreMeansNotNow();
    void changedFingersAskForANewKey();

private:
    CardEntryPtr listed(const QJsonObject &card, const QString &signer = QStringLiteral("approval"));
    void makeKey();

    // Kept across the tests and handed by reference to the stores that the factory in init()
    // builds, so it has to outlive the model.
    MemorySecretStore m_secrets;
    // Clock::install receives the bare pointer, so this object must stay alive while code under
    // test reads the time.
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<ServiceDouble> m_service;
    std::unique_ptr<RpcClient> m_rpc;
    std::shared_ptr<FakeUserVerifier> m_verifier;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CardsModel> m_model;
    // Public key from the last makeKey(), used to check the signature that reaches the service.
    QByteArray m_spki;
    QStringList m_events; // "ended <id>", "link <id> <atOnce>"
    // Atomic because the store signs on the work queue while the test reads the count.
    std::atomic<int> m_signatures = 0;
};

// The clock is installed once and then rewound by init(), since several tests move it forward.
void tst_CardsAnswer::initTestCase() {
    m_clock = std::make_unique<FakeClock>(kStart);
    Clock::install(m_clock.get());
}

// Builds a fresh service, client, verifier and model for a test. The stored keys and recent
// requests would otherwise carry over, and checks that look at the first recent record could see
// one from an earlier test.
void tst_CardsAnswer::init() {
    m_clock->set(kStart);
    UiSettings::shared().approvalKeys.reset();
    UiSettings::shared().recentRequests.reset();
    m_service = std::make_unique<ServiceDouble>();
    m_rpc = std::make_unique<RpcClient>(m_service->socketPath());
    QVERIFY(startConnected(*m_rpc));
    m_verifier = std::make_shared<FakeUserVerifier>();
    // Prompts are confirmed by themselves unless a test changes this, so most approvals run
    // through without a step for the user.
    m_verifier->autoAnswer = VerifyResult::success();
    m_dir = std::make_unique<QTemporaryDir>();
    // The work object receives a factory and not a store, so a test can supply one that finds no
    // store at all, as noKeyStoreMeansNotNow() does.
    auto work = std::make_shared<ApprovalWork>([this](QString *) -> std::unique_ptr<DeviceKeyStore> {
        return std::make_unique<CountingKeyStore>(m_secrets, m_signatures);
    });
    m_signatures = 0;
    m_model = std::make_unique<CardsModel>(
        *m_rpc, std::make_unique<SecureEnclaveApprovalKey>(m_dir->path(), work, m_verifier),
        [] { return QStringLiteral("Acme"); });
    // The two callbacks write into one list, so a test can check their order as well as their
    // number. The flag prints as 0 or 1.
    m_events.clear();
    m_model->onCardEnded = [this](const QString &id) { m_events.append(QStringLiteral("ended ") + id); };
    m_model->onLinkCardDone = [this](const CardEntryPtr &e, bool atOnce) {
        m_events.append(QStringLiteral("link %1 %2").arg(e->cardID()).arg(atOnce));
    };
}

// The order matters: the model holds a reference to the client and goes first, then the client is
// stopped and dropped, and the service it was connected to goes last.
void tst_CardsAnswer::cleanup() {
    m_model.reset();
    m_rpc->stop();
    m_rpc.reset();
    m_service.reset();
}

// Feeds the card in through applyEvent(), wrapped as an event would carry it, and returns the
// model's own entry. The signer picks the route of an approval: "approval" goes through
// cards.prepare and a signature, "plain" does not. The model must accept the card, since last()
// needs a non-empty list.
CardEntryPtr tst_CardsAnswer::listed(const QJsonObject &card, const QString &signer) {
    m_model->applyEvent(
        {{QStringLiteral("cards"), QJsonArray{QJsonObject{{QStringLiteral("card"), card},
                                                          {QStringLiteral("approve_signer"), signer}}}}});
    return m_model->items.last();
}

// The outcome comes through a callback, so the event loop has to run until it is there. A failed
// check leaves this helper alone and marks the test as failed; the calling test still goes on.
void tst_CardsAnswer::makeKey() {
    std::optional<ApprovalKeyOutcome<NewApprovalKey>> made;
    m_model->key->create(false, [&made](const ApprovalKeyOutcome<NewApprovalKey> &r) { made = r; });
    QTRY_VERIFY(made);
    QVERIFY(std::holds_alternative<NewApprovalKey>(*made));
    m_spki = std::get<NewApprovalKey>(*made).spki;
    // This entry is what makes the model hold the key: it looks up the key_id of a cards.prepare
    // reply here to find the handle to sign with.
    UiSettings::shared().approvalKeys =
        QMap<QString, QString>{{kKeyID, std::get<NewApprovalKey>(*made).handle}};
}

void tst_CardsAnswer::signedApprovalVerifiesAgainstTheKey() {
    makeKey();
    // Bytes whose Base64 forms hold "+", "/" and "=" on the way in and whose signature is sent url-safe.
    const QByteArray input = QByteArray::fromHex("fbffbf00fe");
    // The five bytes are +/+/AP4= in standard Base64. A model that read them as url-safe text
    // would sign something else.
    m_service->setReply(QStringLiteral("cards.prepare"),
                        ScriptedReply::withResult(
                            QJsonObject{{QStringLiteral("key_id"), kKeyID},
                                        {QStringLiteral("input"), QString::fromLatin1(input.toBase64())},
                                        {QStringLiteral("prepare_id"), QStringLiteral("p1")}}));
    m_service->setReply(QStringLiteral("cards.answer"), ScriptedReply::withResult(QJsonObject()));
    const CardEntryPtr entry =
        listed(card(QStringLiteral("c1"), QStringLiteral("login"), QStringLiteral("type")));
    entry->typed = QStringLiteral("123456");

    // For a typed number the value passed in is ignored: 999999 is given, but the requests below
    // must carry the 123456 from the entry field.
    m_model->answer(entry, QStringLiteral("approve"), QStringLiteral("999999"));
    // The card is busy at once, before any reply, which is what blocks a second press.
    QVERIFY(entry->busy);
    const auto prepare = m_service->waitForRequest(QStringLiteral("cards.prepare"));
    QVERIFY(prepare);
    // The whole object is compared, so an additional field in the request fails as well.
    QCOMPARE(prepare->params, (QJsonObject{{QStringLiteral("card_id"), QStringLiteral("c1")},
                                           {QStringLiteral("decision"), QStringLiteral("approve")},
                                           {QStringLiteral("value"), QStringLiteral("123456")}}));
    const auto answer = m_service->waitForRequest(QStringLiteral("cards.answer"));
    QVERIFY(answer);
    // The id from the prepare reply has to come back with the answer, and the value is sent a
    // second time, so the service can tie the signature to the request it prepared.
    QCOMPARE(answer->params.value(QStringLiteral("prepare_id")).toString(), QStringLiteral("p1"));
    QCOMPARE(answer->params.value(QStringLiteral("value")).toString(), QStringLiteral("123456"));
    const QString sig = answer->params.value(QStringLiteral("sig")).toString();
    QVERIFY(!sig.contains(QLatin1Char('+')) && !sig.contains(QLatin1Char('/')) &&
            !sig.contains(QLatin1Char('=')));
    // The url-safe alphabet uses - and _ in place of + and /, so decoding has to name it.
    const QByteArray raw = QByteArray::fromBase64(sig.toLatin1(), QByteArray::Base64UrlEncoding);
    // Checked against the original bytes, which proves that the model decoded the Base64 input and
    // did not sign its text.
    QVERIFY(verifiesES256(m_spki, input, raw));
    QCOMPARE(m_verifier->last()->policy, VerifyPolicy::ownerAuthentication);
    // The card names no organization and is not an own sign-in, so the prompt uses the generic
    // label and not the Acme given to the model.
    QCOMPARE(m_verifier->last()->reason,
             localized(QStringLiteral("approval.reason"),
                       {{QStringLiteral("org"), localized(QStringLiteral("label.organization"))}}));

    // The card finishes when the reply to cards.answer is handled, which takes further turns of
    // the event loop.
    QTRY_VERIFY(entry->finished);
    QVERIFY(!entry->busy);
    QCOMPARE(entry->endKey, QStringLiteral("card.msg.approved"));
    QCOMPARE(m_events, QStringList{"ended c1"});
    const QList<RecentRequestsRule::Entry> recent = loadRecentRequests();
    QCOMPARE(recent.size(), 1);
    QCOMPARE(recent.first().outcome, RecentRequestsRule::Outcome::approved);
}

// Five of six digits are there, and the complete number passed as value does not stand in for
// them. The press has no effect: not busy, no change reported and nothing sent, so no attempt is
// used up.
void tst_CardsAnswer::numberMustBeComplete() {
    const CardEntryPtr entry =
        listed(card(QStringLiteral("c1"), QStringLiteral("login"), QStringLiteral("type")));
    entry->typed = QStringLiteral("12345");
    int changes = 0;
    m_model->onChange = [&changes] { ++changes; };
    m_model->answer(entry, QStringLiteral("approve"), QStringLiteral("123456"));
    QVERIFY(!entry->busy);
    QCOMPARE(changes, 0);
    // That nothing was sent can be judged once a full exchange with the service is over; without
    // the fence the check could pass simply by being early.
    QVERIFY(rpcFence(*m_rpc));
    QVERIFY(m_service->requests().isEmpty() ||
            m_service->requests(QStringLiteral("cards.prepare")).isEmpty());
}

// The service stays silent, so the first answer keeps the card busy while the second press comes.
// That press must neither send a request nor replace the stored decision.
void tst_CardsAnswer::secondPressWhileBusyIsIgnored() {
    m_service->setReply(QStringLiteral("cards.answer"), ScriptedReply::noAnswer());
    const CardEntryPtr entry =
        listed(card(QStringLiteral("c1"), QStringLiteral("login"), QStringLiteral("yesno")),
               QStringLiteral("plain"));
    m_model->answer(entry, QStringLiteral("approve"), {});
    m_model->answer(entry, QStringLiteral("deny"), {});
    QVERIFY(m_service->waitForRequest(QStringLiteral("cards.answer")));
    QVERIFY(rpcFence(*m_rpc));
    QCOMPARE(m_service->requests(QStringLiteral("cards.answer")).size(), 1);
    QCOMPARE(entry->decision, QStringLiteral("approve"));
}

void tst_CardsAnswer::unsignedAnswersSkipThePrepare() {
    m_service->setReply(QStringLiteral("cards.answer"), ScriptedReply::withResult(QJsonObject()));
    // Denying a card the service wants signed is sent as it is, even without a key store.
    const CardEntryPtr entry =
        listed(card(QStringLiteral("c1"), QStringLiteral("login"), QStringLiteral("yesno")));
    m_model->answer(entry, QStringLiteral("deny"), {});
    const auto answer = m_service->waitForRequest(QStringLiteral("cards.answer"));
    QVERIFY(answer);
    // A denial carries the card id and the decision and nothing else: no value, no signature and
    // no prepare_id.
    QCOMPARE(answer->params, (QJsonObject{{QStringLiteral("card_id"), QStringLiteral("c1")},
                                          {QStringLiteral("decision"), QStringLiteral("deny")}}));
    QTRY_VERIFY(entry->finished);
    QCOMPARE(entry->endKey, QStringLiteral("card.msg.rejected"));
    QVERIFY(m_service->requests(QStringLiteral("cards.prepare")).isEmpty());
    QCOMPARE(loadRecentRequests().first().outcome, RecentRequestsRule::Outcome::rejected);
}

// No key was made here, so the settings hold none and the id "other" is unknown. The model notices
// this before prompting the user, asks the service for the key status and leaves the card open
// with an error code.
void tst_CardsAnswer::keyNotHeldHereAsksForTheKeyStatus() {
    m_service->setReply(
        QStringLiteral("cards.prepare"),
        ScriptedReply::withResult(QJsonObject{{QStringLiteral("key_id"), QStringLiteral("other")},
                                              {QStringLiteral("input"), QStringLiteral("AAEC")}}));
    m_service->setReply(QStringLiteral("approval_key.status"), ScriptedReply::withResult(QJsonObject()));
    const CardEntryPtr entry =
        listed(card(QStringLiteral("c1"), QStringLiteral("login"), QStringLiteral("yesno")));
    m_model->answer(entry, QStringLiteral("approve"), {});
    QVERIFY(m_service->waitForRequest(QStringLiteral("approval_key.status")));
    QVERIFY(!entry->busy && !entry->finished);
    QCOMPARE(entry->code, QStringLiteral("SVC-CARD-SIGNATURE-INVALID"));
    QVERIFY(entry->messageBad);
    QVERIFY(m_verifier->prompts.isEmpty());
    QVERIFY(m_service->requests(QStringLiteral("cards.answer")).isEmpty());
}

// With a good key in place, the input is the one thing wrong, so a prompt or an answer would mean
// that the model asked the user to approve nothing.
void tst_CardsAnswer::nothingToSignIsNotSigned() {
    makeKey();
    // A default-built QJsonValue is a JSON null, not undefined, so the first reply carries an
    // input of null. The second has an empty string, the third characters outside the Base64
    // alphabet.
    for (const QJsonValue &input :
         {QJsonValue(), QJsonValue(QString()), QJsonValue(QStringLiteral("not base64!"))}) {
        QJsonObject reply{{QStringLiteral("key_id"), kKeyID}};
        if (!input.isUndefined()) reply.insert(QStringLiteral("input"), input);
        m_service->queueReply(QStringLiteral("cards.prepare"), ScriptedReply::withResult(reply));
    }
    const CardEntryPtr entry =
        listed(card(QStringLiteral("c1"), QStringLiteral("login"), QStringLiteral("yesno")));
    // One card is enough for the three replies, because a failure leaves it open. The replies are
    // queued, so round 1 gets the null, round 2 the empty string and round 3 the bad text.
    for (int round = 1; round <= 3; ++round) {
        m_model->answer(entry, QStringLiteral("approve"), {});
        // The round is passed as the number of the request to wait for; without it the first
        // request would satisfy the later rounds too.
        QVERIFY(m_service->waitForRequest(QStringLiteral("cards.prepare"), round));
        QTRY_VERIFY(!entry->busy);
        QCOMPARE(entry->message,
                 localized(QStringLiteral("card.msg.key_not_now"),
                           {{QStringLiteral("method"), localized(QStringLiteral("bio.method.either"))}}));
    }
    QVERIFY(m_verifier->prompts.isEmpty());
    QVERIFY(m_service->requests(QStringLiteral("cards.answer")).isEmpty());
    QVERIFY(!entry->finished);
}

// Four endings, each with the prompt still open and with a confirmation just given, make eight
// rows. The second form covers the gap between the user's yes and the signature.
void tst_CardsAnswer::promptEndsWithItsCard_data() {
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("confirmedFirst"); // the user confirmed just before the card ended
    for (const char *ending : {"expired", "dismissed", "dropped", "removed"}) {
        QTest::addRow("%s, prompt open", ending) << ending << false;
        QTest::addRow("%s, just confirmed", ending) << ending << true;
    }
}

void tst_CardsAnswer::promptEndsWithItsCard() {
    QFETCH(QString, ending);
    QFETCH(bool, confirmedFirst);
    makeKey();
    // Without an automatic answer the prompt stays open, so the test can end the card underneath
    // it.
    m_verifier->autoAnswer.reset();
    m_service->setReply(
        QStringLiteral("cards.prepare"),
        ScriptedReply::withResult(QJsonObject{{QStringLiteral("key_id"), kKeyID},
                                              {QStringLiteral("input"), QStringLiteral("AAEC")}}));
    m_service->setReply(QStringLiteral("cards.answer"), ScriptedReply::withResult(QJsonObject()));
    const CardEntryPtr entry =
        listed(card(QStringLiteral("c1"), QStringLiteral("login"), QStringLiteral("yesno")));
    m_model->answer(entry, QStringLiteral("approve"), {});
    // The prompt appears after the prepare reply has been handled. The test has to wait for it, or
    // the card would end before there was a prompt to withdraw.
    QTRY_COMPARE(m_verifier->prompts.size(), 1);
    const auto prompt = m_verifier->last();

    if (confirmedFirst) prompt->answer(VerifyResult::success()); // its answer is on its way
    if (ending == QLatin1String("expired")) {
        // One second past the 120 s life of the card. The clock does not act by itself; tick() is
        // what compares it with the expiry.
        m_clock->advanceMs(121'000);
        m_model->tick();
        QVERIFY(entry->finished);
    } else if (ending == QLatin1String("dismissed")) {
        m_model->dismiss(entry);
    } else if (ending == QLatin1String("dropped")) {
        // Reaches this card because its type is login.
        m_model->dropLoginCards(QStringLiteral("sign-in over"));
    } else {
        m_model->remove(entry);
    }
    // Whichever way the card ended, its prompt must be withdrawn, or the user could confirm
    // something that is gone.
    QVERIFY(prompt->invalidated);
    prompt->answer(VerifyResult::success()); // too late either way

    // Let a signature the worker was asked for, and an answer after it, be made and sent.
    QCoreApplication::processEvents();
    // This job goes to the same work queue as a signature would. Once it has run, a signature
    // asked for earlier has been made and counted, so the 0 below does not come from looking too
    // soon.
    std::atomic<bool> worked = false;
    // The model knows the key by its base type; the cast holds because init() built it as a
    // SecureEnclaveApprovalKey.
    static_cast<SecureEnclaveApprovalKey &>(*m_model->key)
        .work()
        ->post([&worked](DeviceKeyStore *, const QString &) { worked = true; });
    QTRY_VERIFY(worked);
    QCoreApplication::processEvents();
    // An answer sent by mistake would have reached the service by the end of this exchange.
    QVERIFY(rpcFence(*m_rpc));
    QCOMPARE(m_signatures.load(), 0);
    QVERIFY(m_service->requests(QStringLiteral("cards.answer")).isEmpty());
    if (ending == QLatin1String("expired")) QCOMPARE(entry->endKey, QStringLiteral("card.msg.expired"));
}

// A prompt the user cancels and one that fails to verify give the same mild message. A key that is
// missing when it is needed is shown as bad.
void tst_CardsAnswer::promptEndings_data() {
    QTest::addColumn<VerifyResult>("verification");
    QTest::addColumn<bool>("removeKeyFile");
    QTest::addColumn<QString>("messageKey");
    QTest::addColumn<bool>("bad");
    QTest::newRow("cancelled") << VerifyResult::failed(VerifyError::userCancel, "x") << false
                               << "card.msg.cancelled" << false;
    QTest::newRow("not verified") << VerifyResult::failed(VerifyError::authenticationFailed, "no match")
                                  << false << "card.msg.cancelled" << false;
    QTest::newRow("key file gone") << VerifyResult::success() << true << "card.msg.key_not_now" << true;
}

void tst_CardsAnswer::promptEndings() {
    QFETCH(VerifyResult, verification);
    QFETCH(bool, removeKeyFile);
    makeKey();
    m_verifier->autoAnswer = verification;
    // Removes the key itself but leaves its handle in the settings. The model therefore still
    // takes the key for its own, and the loss shows up later, when it is to be used.
    if (removeKeyFile) m_model->key->forget(UiSettings::shared().approvalKeys->value(kKeyID));
    m_service->setReply(
        QStringLiteral("cards.prepare"),
        ScriptedReply::withResult(QJsonObject{{QStringLiteral("key_id"), kKeyID},
                                              {QStringLiteral("input"), QStringLiteral("AAEC")}}));
    const CardEntryPtr entry =
        listed(card(QStringLiteral("c1"), QStringLiteral("login"), QStringLiteral("yesno")));
    m_model->answer(entry, QStringLiteral("approve"), {});
    QVERIFY(m_service->waitForRequest(QStringLiteral("cards.prepare")));
    QTRY_VERIFY(!entry->busy);
    // The method argument is passed for both messages, so one comparison serves the whole table.
    QFETCH(QString, messageKey);
    QCOMPARE(entry->message, localized(messageKey, {{QStringLiteral("method"),
                                                     localized(QStringLiteral("bio.method.either"))}}));
    QTEST(entry->messageBad, "bad");
    QVERIFY(!entry->finished);
    // These endings arise on this device and carry no error code, unlike a key id that is not held
    // here.
    QVERIFY(entry->code.isEmpty());
    QVERIFY(rpcFence(*m_rpc));
    // The card stays open and the service hears nothing, so the user can try again.
    QVERIFY(m_service->requests(QStringLiteral("cards.answer")).isEmpty());
}

// Fixes, for an error reply to cards.answer, which text is shown, whether the card ends and
// whether it counts as a wrong number.
void tst_CardsAnswer::failureTable_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("attemptsLeft"); // -1: absent
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<bool>("mismatch");
    const auto left = [](const char *n) {
        return LocalizedArgs{{QStringLiteral("attempts_left"), QString::fromLatin1(n)}};
    };
    QTest::newRow("mismatch, 2 left")
        << "login"
        << "ZK4-E-CARD-MISMATCH" << 2 << localized(QStringLiteral("card.msg.mismatch_left"), left("2"))
        << false << true;
    // A count of 0 means that no attempt is left, so the card ends.
    QTest::newRow("mismatch, none left ends")
        << "login"
        << "ZK4-E-CARD-MISMATCH" << 0 << localized(QStringLiteral("card.msg.mismatch_left"), left("0"))
        << true << true;
    // The text fills in 0 as above, yet the card stays open: a missing count is not a count of
    // zero. Treating them alike would end a card that may still have attempts.
    QTest::newRow("mismatch without a count stays open")
        << "login"
        << "ZK4-E-CARD-MISMATCH" << -1 << localized(QStringLiteral("card.msg.mismatch_left"), left("0"))
        << false << true;
    // The special handling of a wrong number belongs to login cards. A reauth card gets the
    // service text for the code and no mismatch flag.
    QTest::newRow("mismatch on a reauth card")
        << "reauth"
        << "ZK4-E-CARD-MISMATCH" << 1 << localized(QStringLiteral("svc.ZK4-E-CARD-MISMATCH"), left("1"))
        << false << false;
    // Being unable to reach the server says nothing about the card, so it stays answerable.
    QTest::newRow("server unavailable stays open")
        << "login"
        << "ZK4-E-SERVER-UNAVAILABLE" << -1 << localized(QStringLiteral("card.msg.answer_unreachable"))
        << false << false;
    QTest::newRow("key revoked") << "login"
                                 << "ZK4-E-APPROVAL-KEY-REVOKED" << -1
                                 << localized(QStringLiteral("card.msg.key_invalidated")) << false << false;
    // This code has no wording of its own among the card messages, so the text comes from
    // errorText, here the generic one with the code filled in.
    QTest::newRow("rejected ends") << "login"
                                   << "ZK4-E-CARD-REJECTED" << -1
                                   << localized(
                                          QStringLiteral("err.generic"),
                                          {{QStringLiteral("code"), QStringLiteral("ZK4-E-CARD-REJECTED")}})
                                   << true << false;
    QTest::newRow("expired ends") << "login"
                                  << "ZK4-E-CARD-EXPIRED" << -1
                                  << localized(QStringLiteral("card.msg.expired")) << true << false;
    // An error without a code is treated as SVC-ERROR, which the test also expects in the entry's
    // code.
    QTest::newRow("no code") << "login"
                             << "" << -1 << localized(QStringLiteral("svc.SVC-ERROR")) << false << false;
}

void tst_CardsAnswer::failureTable() {
    QFETCH(QString, type);
    QFETCH(QString, code);
    QFETCH(int, attemptsLeft);
    QFETCH(bool, ends);
    m_model->errorText = [](const QString &c) {
        return c == QLatin1String("SVC-ERROR")
                   ? localized(QStringLiteral("svc.SVC-ERROR"))
                   : localized(QStringLiteral("err.generic"), {{QStringLiteral("code"), c}});
    };
    // The table marks absence by an empty code and by -1. Both are turned into an empty optional
    // here, so the reply omits the field instead of sending a strange value.
    m_service->setReply(
        QStringLiteral("cards.answer"),
        ScriptedReply::withError(-32000, QStringLiteral("refused"),
                                 code.isEmpty() ? std::nullopt : std::optional(code),
                                 attemptsLeft < 0 ? std::nullopt : std::optional<qint64>(attemptsLeft)));
    m_service->setReply(QStringLiteral("approval_key.status"), ScriptedReply::withResult(QJsonObject()));
    // With the signer "plain" the answer goes out without prepare or key, so the error reply is
    // the one thing that can fail.
    const CardEntryPtr entry =
        listed(card(QStringLiteral("c1"), type, QStringLiteral("type")), QStringLiteral("plain"));
    // Six digits are needed on a login card of kind "type", or the press would be ignored and no
    // request sent.
    entry->typed = QStringLiteral("123456");
    m_model->answer(entry, QStringLiteral("approve"), {});
    QVERIFY(m_service->waitForRequest(QStringLiteral("cards.answer")));
    QTRY_VERIFY(!entry->busy);
    QTEST(entry->message, "text");
    QCOMPARE(entry->finished, ends);
    QVERIFY(entry->messageBad);
    QCOMPARE(entry->code, code.isEmpty() ? QStringLiteral("SVC-ERROR") : code);
    QTEST(entry->mismatch, "mismatch");
    // The wrong number is removed, on a reauth card too, so that the user starts with an empty
    // field.
    if (code == QLatin1String("ZK4-E-CARD-MISMATCH")) QVERIFY(entry->typed.isEmpty());
    QCOMPARE(m_events.contains(QStringLiteral("ended c1")), ends);
    // The recent record keeps the code behind a prefix and not the translated text shown on the
    // card.
    if (ends) QCOMPARE(loadRecentRequests().first().sentence, QStringLiteral("code:") + code);
    if (code == QLatin1String("ZK4-E-APPROVAL-KEY-REVOKED"))
        QVERIFY(m_service->waitForRequest(QStringLiteral("approval_key.status")));
}

// After the time-out nobody knows whether the first answer was taken, and the card list has to
// settle it. The rows cover what the list can say, including that it cannot be had.
void tst_CardsAnswer::unansweredRequestTimesOut_data() {
    QTest::addColumn<QString>("list");   // what the card list after the time-out says
    QTest::addColumn<QString>("endKey"); // how the card then ends; empty: open again
    QTest::addColumn<int>("outcome");    // the recent record's outcome, -1 for none
    QTest::newRow("still listed: answerable again") << "listed"
                                                    << "" << -1;
    // The list reports the same decision that the user sent, so it is recorded as the user's own
    // approval. The next row differs in the decision alone and counts as answered elsewhere.
    QTest::newRow("the first answer was taken")
        << "approved"
        << "card.msg.approved" << int(RecentRequestsRule::Outcome::approved);
    QTest::newRow("answered otherwise elsewhere")
        << "rejected"
        << "card.msg.rejected_elsewhere" << int(RecentRequestsRule::Outcome::elsewhere);
    // The card is neither listed nor among the ended ones. It is closed as answered elsewhere,
    // since the list gives no proof that this user's answer was the one taken.
    QTest::newRow("gone without a word")
        << "gone"
        << "card.msg.answered_elsewhere" << int(RecentRequestsRule::Outcome::elsewhere);
    QTest::newRow("no list: answerable again") << "failed"
                                               << "" << -1;
}

void tst_CardsAnswer::unansweredRequestTimesOut() {
    QFETCH(QString, list);
    // Both requests stay open at first. The test later answers them by request id, which lets it
    // choose the order in which the replies arrive.
    m_service->setReply(QStringLiteral("cards.answer"), ScriptedReply::noAnswer());
    m_service->setReply(QStringLiteral("cards.list"), ScriptedReply::noAnswer());
    const QJsonObject theCard = card(QStringLiteral("c1"), QStringLiteral("login"), QStringLiteral("yesno"));
    const CardEntryPtr entry = listed(theCard, QStringLiteral("plain"));
    m_model->answer(entry, QStringLiteral("approve"), {});
    const auto request = m_service->waitForRequest(QStringLiteral("cards.answer"));
    QVERIFY(request);
    QVERIFY(m_model->answerTimerRunning());
    // A wall clock set forward an hour is not time waited.
    m_clock->stepWallMs(3'600'000);
    m_model->answerTimeoutTick();
    QVERIFY(entry->busy);
    // Put back before the real wait, so the wall clock does not interfere with the card's expiry.
    m_clock->stepWallMs(-3'600'000);
    // One millisecond short of the limit the card still waits; the single millisecond added below
    // reaches it, so the limit itself counts as timed out.
    m_clock->advanceMs(CardsModel::kAnswerTimeout.count() - 1);
    m_model->answerTimeoutTick();
    QVERIFY(entry->busy);
    m_clock->advanceMs(1);
    m_model->answerTimeoutTick();
    // A time-out is not an end. The card shows that the service does not respond, and the answer
    // timer stops because it has nothing left to watch.
    QVERIFY(!entry->finished);
    QCOMPARE(entry->code, QStringLiteral("SVC-NOT-RESPONDING"));
    QVERIFY(!m_model->answerTimerRunning());

    // The first answer may have been taken: the card waits for the list and takes no second answer.
    const auto listRequest = m_service->waitForRequest(QStringLiteral("cards.list"));
    QVERIFY(listRequest);
    // The list is asked for with refresh set.
    QCOMPARE(listRequest->params, (QJsonObject{{QStringLiteral("refresh"), true}}));
    m_model->answer(entry, QStringLiteral("approve"), {});
    QVERIFY(m_service->reply(request->id, ScriptedReply::withResult(QJsonObject()))); // late: not news
    QVERIFY(rpcFence(*m_rpc));
    QCOMPARE(m_service->requests(QStringLiteral("cards.answer")).size(), 1);
    QVERIFY(!entry->finished);

    // Starts as an empty list, which already is the "gone" case. The two blocks below add the card
    // itself or an entry saying how it ended.
    QJsonObject reply{{QStringLiteral("cards"), QJsonArray()}};
    if (list == QLatin1String("listed"))
        reply.insert(QStringLiteral("cards"),
                     QJsonArray{QJsonObject{{QStringLiteral("card"), theCard},
                                            {QStringLiteral("approve_signer"), QStringLiteral("plain")}}});
    if (list == QLatin1String("approved") || list == QLatin1String("rejected"))
        reply.insert(QStringLiteral("ended"),
                     QJsonArray{QJsonObject{{QStringLiteral("card_id"), QStringLiteral("c1")},
                                            {QStringLiteral("end"), list}}});
    // The card has waited for this reply since the time-out; an error serves as well as a list to
    // release it.
    QVERIFY(m_service->reply(listRequest->id, list == QLatin1String("failed")
                                                  ? ScriptedReply::withError(-32000, QStringLiteral("later"))
                                                  : ScriptedReply::withResult(reply)));
    QTRY_VERIFY(!entry->busy);
    QFETCH(QString, endKey);
    QFETCH(int, outcome);
    // The card is open again, so a second answer has to go through. The scripted silence is
    // replaced first, and the service then has seen two answers in total.
    if (endKey.isEmpty()) {
        QVERIFY(!entry->finished);
        m_service->setReply(QStringLiteral("cards.answer"), ScriptedReply::withResult(QJsonObject()));
        m_model->answer(entry, QStringLiteral("approve"), {});
        QTRY_VERIFY(entry->finished);
        QCOMPARE(m_service->requests(QStringLiteral("cards.answer")).size(), 2);
        return;
    }
    QVERIFY(entry->finished);
    QCOMPARE(entry->endKey, endKey);
    QCOMPARE(entry->message, localized(endKey));
    QCOMPARE(int(loadRecentRequests().first().outcome), outcome);
    // One entry in the list shows that the end was reported once, although both the late reply and
    // the list arrived for this card.
    QCOMPARE(m_events, QStringList{"ended c1"});
}

// Covers the list request that gets no reply at all, where the test above covers one that fails.
void tst_CardsAnswer::recheckWithoutAListEnds() {
    m_service->setReply(QStringLiteral("cards.answer"), ScriptedReply::noAnswer());
    m_service->setReply(QStringLiteral("cards.list"), ScriptedReply::noAnswer());
    const CardEntryPtr entry =
        listed(card(QStringLiteral("c1"), QStringLiteral("login"), QStringLiteral("yesno")),
               QStringLiteral("plain"));
    m_model->answer(entry, QStringLiteral("approve"), {});
    QVERIFY(m_service->waitForRequest(QStringLiteral("cards.answer")));
    m_clock->advanceMs(CardsModel::kAnswerTimeout.count());
    m_model->answerTimeoutTick();
    QVERIFY(m_service->waitForRequest(QStringLiteral("cards.list")));
    // The time-out has passed, but the card stays busy while the list is awaited, so no second
    // answer can slip in.
    QVERIFY(entry->busy);
    // A list that never comes does not keep the card busy for good.
    m_model->endRecheck(1);
    // Giving up reopens the card without ending it. The code stays, so the user still sees why the
    // answer did not go through.
    QVERIFY(!entry->busy && !entry->finished);
    QCOMPARE(entry->code, QStringLiteral("SVC-NOT-RESPONDING"));
}

// The via value "link" is what brings the second callback. The end is reported first and the link
// after it, with a flag of 0 because the card was finished by an answer.
void tst_CardsAnswer::answeredLinkCardIsDone() {
    m_service->setReply(QStringLiteral("cards.answer"), ScriptedReply::withResult(QJsonObject()));
    const CardEntryPtr entry = listed(
        card(QStringLiteral("c1"), QStringLiteral("login"), QStringLiteral("yesno"), QStringLiteral("link")),
        QStringLiteral("plain"));
    m_model->answer(entry, QStringLiteral("approve"), {});
    QTRY_VERIFY(entry->finished);
    QCOMPARE(m_events, (QStringList{"ended c1", "link c1 0"}));
}

void tst_CardsAnswer::noKeyStoreMeansNotNow() {
    // A null store together with a reason is how the factory reports that this device has none.
    auto none = std::make_shared<ApprovalWork>([](QString *why) -> std::unique_ptr<DeviceKeyStore> {
        *why = QStringLiteral("nothing here");
        return nullptr;
    });
    // Let the detection run once, as the first key use would.
    std::atomic<bool> ran = false;
    none->post([&ran](DeviceKeyStore *, const QString &) { ran = true; });
    QTRY_VERIFY(ran);
    // A local model, because the one from init() is tied to a working store. It shares the client
    // and is destroyed at the end of this function, before cleanup() stops that client.
    CardsModel model(*m_rpc, std::make_unique<SecureEnclaveApprovalKey>(m_dir->path(), none, m_verifier),
                     [] { return QString(); });
    model.applyEvent(
        {{QStringLiteral("cards"),
          QJsonArray{QJsonObject{{QStringLiteral("card"), card(QStringLiteral("c1"), QStringLiteral("login"),
                                                               QStringLiteral("yesno"))},
                                 {QStringLiteral("approve_signer"), QStringLiteral("approval")}}}}});
    const CardEntryPtr entry = model.items.first();
    model.answer(entry, QStringLiteral("approve"), {});
    // Checked without waiting: the missing store is already known, so the press is refused on the
    // spot and no cards.prepare is sent.
    QVERIFY(!entry->busy);
    QVERIFY(entry->messageBad);
    QVERIFY(rpcFence(*m_rpc));
    QVERIFY(m_service->requests(QStringLiteral("cards.prepare")).isEmpty());
}

void tst_CardsAnswer::changedFingersAskForANewKey() {
    std::optional<ApprovalKeyOutcome<NewApprovalKey>> made;
    // Made by hand because makeKey() passes false here, and the handle is then filed the same way
    // so that the model finds the key.
    m_model->key->create(true, [&made](const ApprovalKeyOutcome<NewApprovalKey> &r) { made = r; });
    QTRY_VERIFY(made);
    QVERIFY(std::holds_alternative<NewApprovalKey>(*made));
    UiSettings::shared().approvalKeys =
        QMap<QString, QString>{{kKeyID, std::get<NewApprovalKey>(*made).handle}};
    // Gives the key section a status with a key in it. The label is read now, so the end of the
    // test can show that it changed.
    m_model->approvalStatus =
        QJsonObject{{QStringLiteral("supported"), true}, {QStringLiteral("key"), QJsonObject()}};
    const QString onLabel = m_model->approvalStateLabel();
    m_service->setReply(
        QStringLiteral("cards.prepare"),
        ScriptedReply::withResult(QJsonObject{{QStringLiteral("key_id"), kKeyID},
                                              {QStringLiteral("input"), QStringLiteral("AAEC")}}));
    // A second finger is enrolled after the key was made.
    m_verifier->fingers =
        QStringList{QStringLiteral("left-index-finger"), QStringLiteral("right-index-finger")};
    const CardEntryPtr entry =
        listed(card(QStringLiteral("c1"), QStringLiteral("login"), QStringLiteral("yesno")));
    m_model->answer(entry, QStringLiteral("approve"), {});
    QVERIFY(m_service->waitForRequest(QStringLiteral("cards.prepare")));
    // The prepare reply names a key that is held here, so the changed fingers are what stops the
    // approval.
    QTRY_VERIFY(!entry->busy);
    QCOMPARE(entry->message, localized(QStringLiteral("card.msg.key_fingers_changed")));
    QVERIFY(entry->messageBad && !entry->finished);
    // The change is noticed before the user is asked, so nobody confirms with a finger for a key
    // that can no longer be used.
    QVERIFY(m_verifier->prompts.isEmpty());
    QVERIFY(rpcFence(*m_rpc));
    QVERIFY(m_service->requests(QStringLiteral("cards.answer")).isEmpty());
    // The key section says so and no longer calls the key on.
    QVERIFY(m_model->approvalKeyStale);
    QCOMPARE(m_model->approvalMessage, localized(QStringLiteral("approval.msg.fingers_changed")));
    QCOMPARE(m_model->approvalStateLabel(), localized(QStringLiteral("approval.state.fingers_changed")));
    // Compared with the earlier label as well, so two keys that happened to share one text would
    // not pass unnoticed.
    QVERIFY(m_model->approvalStateLabel() != onLabel);
}

ZK4_TEST_GUILESS_MAIN(tst_CardsAnswer)
#include "tst_cards_answer.moc"
