/*
 * Drives an RpcClient against a ServiceDouble over a local socket and checks what goes over the
 * wire, what the callbacks report and when the client reconnects. A typical test scripts the
 * double's replies first, builds a Link on its socket path, starts it and waits for "up", then
 * makes calls whose outcomes land in Result objects. Callbacks and completions run on the RPC
 * thread while the assertions run on the main thread, so Recorder and Result guard their state
 * with a mutex and the tests poll them. Hello takes id 1, so the first call after it has id 2, a
 * number many expectations rest on. To show that something did not happen, a test sends a later
 * event or request and checks once that has come through.
 */
#include "doubles/connected_rpc.h"
#include "doubles/service_double.h"
#include "doubles/test_files.h"
#include "doubles/test_home.h"
#include "platform/biometric_reader.h"
#include "service/rpc_client.h"
#include "support/ui_log.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QMutex>
#include <QThread>

using namespace std::chrono_literals;

// Lets a ScriptedReply sit in a Qt Test data column, which stores its values as QVariant. The
// macro has to stand at global scope, so it comes before the unnamed namespace.
Q_DECLARE_METATYPE(ScriptedReply)

namespace {

// What the client reported, in order, collected from its thread.
class Recorder {
public:
    void add(const QString &entry) {
        QMutexLocker lock(&m_lock);
        m_entries << entry;
    }
    // Returns a copy made under the lock, so a caller can index or compare it while the RPC thread
    // goes on adding.
    [[nodiscard]] QStringList entries() const {
        QMutexLocker lock(&m_lock);
        return m_entries;
    }
    [[nodiscard]] bool contains(const QString &entry) const { return entries().contains(entry); }

private:
    // Mutable so that the const getters can lock it.
    mutable QMutex m_lock;
    QStringList m_entries;
};

// The outcome of one call, filled in on the RPC thread.
class Result {
public:
    // The returned function keeps a plain pointer to this Result, so the Result has to outlive the
    // call it is handed to. It counts its runs rather than setting a flag, which lets a test
    // notice a completion that ran twice.
    RpcCompletion completion() {
        return [this](const RpcOutcome &outcome) {
            QMutexLocker lock(&m_lock);
            m_outcome = outcome;
            m_thread = QThread::currentThread()->objectName();
            ++m_calls;
        };
    }
    [[nodiscard]] bool done() const {
        QMutexLocker lock(&m_lock);
        return m_calls > 0;
    }
    [[nodiscard]] int calls() const {
        QMutexLocker lock(&m_lock);
        return m_calls;
    }
    // Call only once done() is true: before that the optional is empty and must not be
    // dereferenced.
    [[nodiscard]] RpcOutcome outcome() const {
        QMutexLocker lock(&m_lock);
        return *m_outcome;
    }
    // Gives a null QJsonValue when the call failed, so a test that cares about the difference
    // checks the outcome's variant as well.
    [[nodiscard]] QJsonValue value() const {
        const RpcOutcome out = outcome();
        return std::holds_alternative<QJsonValue>(out) ? std::get<QJsonValue>(out) : QJsonValue();
    }
    // Gives code 0 and empty fields when the call succeeded; comparing the code or message with a
    // real failure then fails the test instead of throwing from std::get.
    [[nodiscard]] RpcError error() const {
        const RpcOutcome out = outcome();
        return std::holds_alternative<RpcError>(out) ? std::get<RpcError>(out) : RpcError{0, {}, {}, {}};
    }
    [[nodiscard]] QString thread() const {
        QMutexLocker lock(&m_lock);
        return m_thread;
    }

private:
    mutable QMutex m_lock;
    std::optional<RpcOutcome> m_outcome;
    QString m_thread;
    int m_calls = 0;
};

// A client on the double's socket with its reports recorded.
struct Link {
    // Only sets the callbacks; the connection starts with startAndWaitUp() or rpc.start(). That
    // leaves a test room to replace a callback, set the answer hook or shorten the hello time-out
    // first.
    explicit Link(ServiceDouble &service)
        : rpc(service.socketPath()) {
        rpc.onConnectionChange = [this](bool up) {
            reports.add(up ? QStringLiteral("up") : QStringLiteral("down"));
        };
        // Flattens an event into one comparable text: the name, a space, then the params as
        // compact JSON. QJsonObject keeps its keys sorted, so the text does not depend on the
        // order in which they were sent.
        rpc.onEvent = [this](const QString &name, const QJsonObject &params) {
            events.add(name + QLatin1Char(' ') +
                       QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact)));
        };
    }
    // qWaitFor keeps the main event loop turning while it polls, for up to 5 seconds, and returns
    // false if "up" was not reported by then.
    bool startAndWaitUp() {
        rpc.start();
        return QTest::qWaitFor([this] { return reports.contains(QStringLiteral("up")); }, 5000);
    }
    RpcClient rpc;
    Recorder reports;
    Recorder events;
};

QString logText() {
    return QString::fromUtf8(readAll(uiLogURL()));
}

} // namespace

// Qt Test runs the private slots as tests; one ending in _data is called first to fill the rows
// for the slot of the same name, which then runs once per row.
class tst_RpcClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void helloIsSentAndAnnounced();
    void idsCountUpAfterHello();
    void framing_data();
    void framing();
    void replies_data();
    void replies();
    void eventsReachTheCallbackWithTheirWholeParams();
    void replyWithoutPendingCompletionHasNoEffect();
    void onlyAnExactIdAnswers_data();
    void onlyAnExactIdAnswers();
    void eventFloodIsHeldBackNotDropped();
    void callBeforeReadyFailsAtOnce();
    void lossFailsPendingBeforeReportingDown();
    void retriesEveryTwoSecondsWhileTheSocketIsMissing();
    void failedHelloStartsOver();
    void unansweredHelloCountsAsLoss_data();
    void unansweredHelloCountsAsLoss();
    void overlongLineCountsAsLoss();
    void stopIsFinal();
    void answerHookReplacesTheRequest();
};

void tst_RpcClient::helloIsSentAndAnnounced() {
    ServiceDouble service;
    // Scripted before the link starts, because hello goes out as soon as the client connects.
    service.setReply(QStringLiteral("hello"),
                     ScriptedReply::withResult(QJsonObject{{"service_version", "9.1"}}));
    Link link(service);
    QVERIFY(link.startAndWaitUp());

    const ReceivedRequest hello = service.requests().first();
    QCOMPARE(hello.method, QStringLiteral("hello"));
    QCOMPARE(hello.id, 1);
    QCOMPARE(hello.message.value("jsonrpc").toString(), QStringLiteral("2.0"));
    QCOMPARE(hello.params.value("client").toString(), QStringLiteral("macos-app"));
    QCOMPARE(hello.params.value("version").toString(), QStringLiteral("dev"));
    QCOMPARE(hello.params.value("rpc_version").toInt(), 1);
    QCOMPARE(hello.params.value("bio_reader").toString(),
             hasBiometricReader() ? QStringLiteral("available") : QStringLiteral("unavailable"));
    QCOMPARE(link.rpc.hello().value("service_version").toString(), QStringLiteral("9.1"));
    QCOMPARE(link.reports.entries(), QStringList{"up"});
}

// Hello used id 1, so the two calls must carry 2 and 3 in the order they were made, and the
// completions must run on the RPC thread. A call with empty params still compares equal to an
// empty "params" object.
void tst_RpcClient::idsCountUpAfterHello() {
    ServiceDouble service;
    Link link(service);
    QVERIFY(link.startAndWaitUp());
    Result first, second;
    link.rpc.call(QStringLiteral("status"), {}, first.completion());
    link.rpc.call(QStringLiteral("networks.select"), {{"profile_id", "p1"}}, second.completion());
    QTRY_VERIFY(first.done() && second.done());

    const QList<ReceivedRequest> sent = service.requests();
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent[1].id, 2);
    QCOMPARE(sent[1].method, QStringLiteral("status"));
    QCOMPARE(sent[1].message.value("params").toObject(), QJsonObject());
    QCOMPARE(sent[2].id, 3);
    QCOMPARE(sent[2].params.value("profile_id").toString(), QStringLiteral("p1"));
    QCOMPARE(first.thread(), QStringLiteral("com.zk4.veyra.rpc"));
}

void tst_RpcClient::framing_data() {
    // Requests 2 and 3 are left unanswered by the double; the test writes their replies as raw chunks.
    QTest::addColumn<QList<QByteArray>>("chunks");
    // The ids are fixed at 2 and 3 because framing() makes exactly two calls after hello.
    const QByteArray two = R"({"id":2,"result":{"n":2}})";
    const QByteArray three = R"({"id":3,"result":{"n":3}})";
    QTest::newRow("two replies in one chunk") << QList<QByteArray>{two + '\n' + three + '\n'};
    // The first reply is 25 bytes long and is cut inside its JSON: 5 bytes up to the end of "id",
    // 10 more up to the "t" of "result", then the last 10 with the line feed and the whole second
    // reply.
    QTest::newRow("one reply over three chunks")
        << QList<QByteArray>{two.left(5), two.mid(5, 10), two.mid(15) + '\n' + three + '\n'};
    QTest::newRow("carriage return before line feed") << QList<QByteArray>{two + "\r\n" + three + "\r\n"};
    // An empty line, an array, broken JSON and a bare text surround the real replies; both calls
    // must still complete, so a bad line may cost neither the connection nor the line after it.
    QTest::newRow("empty, array and broken lines are skipped")
        << QList<QByteArray>{"\n[1,2]\n{broken\n" + two + "\n\"text\"\n" + three + '\n'};
}

void tst_RpcClient::framing() {
    QFETCH(QList<QByteArray>, chunks);
    ServiceDouble service;
    service.setReply(QStringLiteral("probe"), ScriptedReply::noAnswer());
    Link link(service);
    QVERIFY(link.startAndWaitUp());
    Result two, three;
    link.rpc.call(QStringLiteral("probe"), {}, two.completion());
    link.rpc.call(QStringLiteral("probe"), {}, three.completion());
    // Both requests must have reached the double before the replies are written; a reply that came
    // ahead of its request would find no pending completion.
    QVERIFY(service.waitForRequest(QStringLiteral("probe"), 2));

    QVERIFY(service.writeChunks(chunks, 20ms));
    QTRY_VERIFY(two.done() && three.done());
    QCOMPARE(two.value().toObject().value("n").toInt(), 2);
    QCOMPARE(three.value().toObject().value("n").toInt(), 3);
    // The counts are read only after this further exchange with the client, so a completion run
    // twice by the chunks has had its chance to show.
    QVERIFY(rpcFence(link.rpc));
    QCOMPARE(two.calls(), 1);
    QCOMPARE(three.calls(), 1);
}

void tst_RpcClient::replies_data() {
    // For rows that succeed, the error columns are only placeholders: replies() returns before it
    // compares them.
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("zk4Code");  // empty: none
    QTest::addColumn<int>("attemptsLeft"); // -1: none
    QTest::addColumn<QJsonValue>("result");

    // A missing code falls back to -32000, while the message is kept as sent.
    QTest::newRow("error with only a message")
        << ScriptedReply::withErrorValue(QJsonObject{{"message", "nope"}}) << true << -32000 << "nope"
        << "" << -1 << QJsonValue();
    QTest::newRow("error with code and data")
        << ScriptedReply::withError(-32601, "no such method", QStringLiteral("SVC-ERROR"), 2) << true
        << -32601 << "no such method"
        << "SVC-ERROR" << 2 << QJsonValue();
    // Each mistyped member falls back on its own instead of being converted: the text "7" gives
    // code -32000, the number 3 gives the message "error", and both members of data count as
    // absent.
    QTest::newRow("error with mistyped members")
        << ScriptedReply::withErrorValue(QJsonObject{
               {"code", "7"}, {"message", 3}, {"data", QJsonObject{{"code", 5}, {"attempts_left", "2"}}}})
        << true << -32000 << "error"
        << "" << -1 << QJsonValue();
    // Fractions are not cut down to whole numbers: 1.5 does not become code 1, nor 2.5 two
    // attempts left.
    QTest::newRow("code with a fraction is no code")
        << ScriptedReply::withErrorValue(
               QJsonObject{{"code", 1.5}, {"message", "m"}, {"data", QJsonObject{{"attempts_left", 2.5}}}})
        << true << -32000 << "m"
        << "" << -1 << QJsonValue();
    // 4294967297 is 2^32 + 1, which would turn into 1 if it were simply narrowed to 32 bits; the
    // fallback code shows that the range is checked first.
    QTest::newRow("code past the integer range is no code")
        << ScriptedReply::withErrorValue(QJsonObject{{"code", 4294967297.0}, {"message", "m"}}) << true
        << -32000 << "m"
        << "" << -1 << QJsonValue();
    QTest::newRow("whole code written with a fraction part")
        << ScriptedReply::withErrorValue(QJsonObject{{"code", -32601.0}, {"message", "m"}}) << true << -32601
        << "m"
        << "" << -1 << QJsonValue();
    // An "error" holding a text is ignored, and as there is no result either, the call succeeds
    // with an empty object.
    QTest::newRow("error that is not an object counts as absent")
        << ScriptedReply::withErrorValue(QStringLiteral("bad")) << false << 0 << ""
        << "" << -1 << QJsonValue(QJsonObject());
    QTest::newRow("no result and no error is an empty object")
        << ScriptedReply::withoutResult() << false << 0 << ""
        << "" << -1 << QJsonValue(QJsonObject());
    QTest::newRow("result of any type") << ScriptedReply::withResult(QJsonArray{1, "two"}) << false << 0 << ""
                                        << "" << -1 << QJsonValue(QJsonArray{1, "two"});
}

void tst_RpcClient::replies() {
    QFETCH(ScriptedReply, reply);
    ServiceDouble service;
    service.setReply(QStringLiteral("probe"), reply);
    Link link(service);
    QVERIFY(link.startAndWaitUp());
    Result result;
    link.rpc.call(QStringLiteral("probe"), {}, result.completion());
    QTRY_VERIFY(result.done());

    QFETCH(bool, fails);
    QCOMPARE(std::holds_alternative<RpcError>(result.outcome()), fails);
    // A successful row has only its value to compare; the error columns say nothing about it.
    if (!fails) {
        QTEST(result.value(), "result");
        return;
    }
    const RpcError error = result.error();
    QTEST(error.code, "code");
    QTEST(error.message, "message");
    // Absent optionals are mapped to the markers used in the table, an empty text and -1, so one
    // comparison serves rows with and without them.
    QTEST(error.zk4Code.value_or(QString()), "zk4Code");
    QTEST(int(error.attemptsLeft.value_or(-1)), "attemptsLeft");
}

void tst_RpcClient::eventsReachTheCallbackWithTheirWholeParams() {
    ServiceDouble service;
    Link link(service);
    QVERIFY(link.startAndWaitUp());
    QVERIFY(service.pushEvent(QStringLiteral("state"), {{"status", QJsonObject{{"state", "connecting"}}}}));
    // Not events: a wrong method, params that are not an object, a name that is not a text.
    QVERIFY(service.writeRaw(R"({"method":"notice","params":{"event":"x"}})"
                             "\n"
                             R"({"method":"event","params":[1]})"
                             "\n"
                             R"({"method":"event","params":{"event":4}})"
                             "\n"));
    // A valid event after the three rejected lines: once it has arrived, those lines have been
    // read, and a total of two entries shows that none of them was reported.
    QVERIFY(service.pushEvent(QStringLiteral("cards")));
    QTRY_COMPARE(link.events.entries().size(), 2);
    // The params reach the callback whole, including the "event" member that also supplies the
    // name.
    QCOMPARE(link.events.entries()[0],
             QStringLiteral(R"(state {"event":"state","status":{"state":"connecting"}})"));
    QCOMPARE(link.events.entries()[1], QStringLiteral(R"(cards {"event":"cards"})"));
}

void tst_RpcClient::replyWithoutPendingCompletionHasNoEffect() {
    ServiceDouble service;
    Link link(service);
    QVERIFY(link.startAndWaitUp());
    Result answered;
    // This call gets id 2, the id that the raw reply below repeats.
    link.rpc.call(QStringLiteral("status"), {}, answered.completion());
    QTRY_VERIFY(answered.done());
    // A second reply to the answered id and one to an id never sent; then an event proves the reader
    // went on.
    QVERIFY(service.writeRaw(R"({"id":2,"result":{"again":true}})"
                             "\n"
                             R"({"id":99,"result":{}})"
                             "\n"));
    QVERIFY(service.pushEvent(QStringLiteral("ping")));
    QTRY_COMPARE(link.events.entries().size(), 1);
    QCOMPARE(answered.calls(), 1);
    QCOMPARE(link.reports.entries(), QStringList{"up"});
}

// Rows on how strictly a reply's id is matched. The id is spliced in as raw text, because building
// the reply from JSON values would lose spellings such as "2.0".
void tst_RpcClient::onlyAnExactIdAnswers_data() {
    QTest::addColumn<QByteArray>("id"); // the reply's "id" as written; %1 stands for the request's id
    QTest::addColumn<bool>("answers");
    QTest::newRow("the id") << QByteArray("%1") << true;
    QTest::newRow("the id with a zero fraction") << QByteArray("%1.0") << true;
    QTest::newRow("the id and a half") << QByteArray("%1.5") << false;
    // For request 2 this is 2.000000000000001, which a double can still tell apart from 2, so a
    // comparison with some tolerance would wrongly accept it.
    QTest::newRow("the id and a hair") << QByteArray("%1.000000000000001") << false;
    QTest::newRow("the id as a text") << QByteArray("\"%1\"") << false;
    // 1e19 lies above the signed 64-bit maximum of about 9.22e18, so the id has to be
    // range-checked before it is converted to such an integer.
    QTest::newRow("past the 64-bit range") << QByteArray("1e19") << false;
}

void tst_RpcClient::onlyAnExactIdAnswers() {
    QFETCH(QByteArray, id);
    QFETCH(bool, answers);
    ServiceDouble service;
    service.setReply(QStringLiteral("slow"), ScriptedReply::noAnswer());
    Link link(service);
    QVERIFY(link.startAndWaitUp());
    Result result;
    link.rpc.call(QStringLiteral("slow"), {}, result.completion());
    const std::optional<ReceivedRequest> request = service.waitForRequest(QStringLiteral("slow"));
    QVERIFY(request);

    // With request id 2, the row "%1.5" becomes 2.5 and the quoted row becomes the text "2".
    const QByteArray written = id.replace("%1", QByteArray::number(request->id));
    QVERIFY(service.writeRaw(R"({"id":)" + written + R"(,"result":{"ok":true}})" + "\n"));
    // The event after the reply proves the reply was read.
    QVERIFY(service.pushEvent(QStringLiteral("fence")));
    QTRY_COMPARE(link.events.entries().size(), 1);
    // The fence event has been handled by now, so a result that is still not done means the reply
    // was read and ignored, not merely late.
    QCOMPARE(result.done(), answers);
    if (answers) QCOMPARE(result.value(), QJsonValue(QJsonObject{{"ok", true}}));
}

// Sends far more events than the main thread takes at once and checks three things: the number in
// flight reaches the bound but does not pass it, nothing is lost, and the order is kept.
void tst_RpcClient::eventFloodIsHeldBackNotDropped() {
    constexpr int kEvents = 100'000;
    ServiceDouble service;
    // Atomic because the count goes up in the event callback and down in the hand-off on the main
    // thread.
    std::atomic<int> held{0};
    std::atomic<int> most{0};
    QList<int> handled; // main thread only
    QObject mainSide;   // gone before the values above, taking any hand-off still queued with it
    RpcClient rpc(service.socketPath());
    rpc.onEvent = [&](const QString &, const QJsonObject &params) {
        const int now = ++held;
        most = std::max(most.load(), now);
        // The queued lambda carries what holdEvent() returned, so the event stays counted as in
        // flight until the main thread has run the lambda and destroyed it. Without the hold the
        // client could not tell that the receiver is behind.
        QMetaObject::invokeMethod(
            &mainSide,
            [&, n = params.value(QLatin1String("n")).toInt(), hold = rpc.holdEvent()] {
                // A main thread that is busy for a moment: the client must wait rather than pile up.
                if (handled.isEmpty()) QThread::msleep(200);
                handled.append(n);
                --held;
            },
            Qt::QueuedConnection);
    };
    rpc.start();
    QVERIFY(service.waitForRequest(QStringLiteral("hello")));
    for (int n = 0; n < kEvents; ++n)
        QVERIFY(service.pushEvent(QStringLiteral("tick"), {{"n", n}}));

    // The hand-offs run while this macro turns the main event loop; the long limit leaves time for
    // all 100,000 of them.
    QTRY_COMPARE_WITH_TIMEOUT(handled.size(), kEvents, 120'000);
    // Event n must sit at index n, which catches a dropped, repeated or reordered event in one
    // pass.
    for (int n = 0; n < kEvents; ++n)
        QCOMPARE(handled.at(n), n);
    // The bound was reached (the main thread was slower) and never passed.
    QCOMPARE(most.load(), RpcClient::kMaxEventsInFlight);
    // Polled rather than compared once, since the last hold may be let go only after its handler
    // has already added to the list.
    QTRY_COMPARE(rpc.eventsInFlight(), 0);
}

void tst_RpcClient::callBeforeReadyFailsAtOnce() {
    ServiceDouble service;
    service.stopListening();
    Link link(service);
    Result early;
    // Made before start(), with no connection at all: the call fails instead of waiting for one,
    // and its completion still runs on the RPC thread, not inside call().
    link.rpc.call(QStringLiteral("status"), {}, early.completion());
    QTRY_VERIFY(early.done());
    QCOMPARE(early.error().code, -1);
    QCOMPARE(early.error().message, QStringLiteral("service not reachable"));
    QCOMPARE(early.error().zk4Code, QStringLiteral("SVC-NO-SERVICE"));
    QCOMPARE(early.thread(), QStringLiteral("com.zk4.veyra.rpc"));

    QVERIFY(service.listen());
    QVERIFY(link.startAndWaitUp());
    Result later;
    link.rpc.call(QStringLiteral("status"), {}, later.completion());
    QTRY_VERIFY(later.done());
    QVERIFY(!rpcError(later.outcome()));
    // Hello took id 1 and this call id 2, so the call that failed early used up no id.
    QCOMPARE(service.requests().last().id, 2);
}

void tst_RpcClient::lossFailsPendingBeforeReportingDown() {
    ServiceDouble service;
    service.setReply(QStringLiteral("slow"), ScriptedReply::noAnswer());
    Link link(service);
    Recorder order;
    // Replaces the handler set by Link so that connection changes and completions land in one
    // recorder; with separate ones their relative order could not be checked.
    link.rpc.onConnectionChange = [&](bool up) {
        order.add(up ? QStringLiteral("up") : QStringLiteral("down"));
    };
    link.rpc.start();
    QTRY_VERIFY(order.contains(QStringLiteral("up")));
    const auto record = [&order](const QString &name) {
        return [&order, name](const RpcOutcome &outcome) {
            const RpcError *error = rpcError(outcome);
            order.add(name + QLatin1Char(' ') + (error ? error->message : QStringLiteral("ok")));
        };
    };
    link.rpc.call(QStringLiteral("slow"), {}, record(QStringLiteral("a")));
    link.rpc.call(QStringLiteral("slow"), {}, record(QStringLiteral("b")));
    QVERIFY(service.waitForRequest(QStringLiteral("slow"), 2));

    service.dropConnections();
    QTRY_COMPARE(order.entries().size(), 4);
    // The four entries are "up", the two failures and "down". The failures are sorted because the
    // test sets no order between pending calls, only that both come before "down".
    QStringList failures = order.entries().mid(1, 2);
    failures.sort();
    QCOMPARE(failures, (QStringList{"a connection lost", "b connection lost"}));
    QCOMPARE(order.entries().last(), QStringLiteral("down"));
    // The stored hello answer belongs to the lost connection and is emptied with it.
    QVERIFY(link.rpc.hello().isEmpty());
    QVERIFY(service.waitForConnection(2, 3500ms)); // and it comes back
    QTRY_COMPARE(order.entries().last(), QStringLiteral("up"));
}

void tst_RpcClient::retriesEveryTwoSecondsWhileTheSocketIsMissing() {
    ServiceDouble service;
    service.stopListening();
    Link link(service);
    link.rpc.start();
    QTest::qWait(2500); // at least one retry without a socket
    QVERIFY(link.reports.entries().isEmpty());

    // A service that hangs up at every hello shows the retry period between connections.
    service.setReply(QStringLiteral("hello"), ScriptedReply::dropConnection());
    QVERIFY(service.listen());
    QElapsedTimer clock;
    // The retry timer is already running, so the first connection can take up to a full two-second
    // period after the socket appears.
    QVERIFY(service.waitForConnection(1, 2500ms));
    clock.start();
    QVERIFY(service.waitForConnection(2, 3000ms));
    const qint64 gap = clock.elapsed();
    // Never early: a coarse timer would fire up to 100 ms before the two seconds.
    QVERIFY2(gap >= 2000 && gap <= 2800, qPrintable(QString::number(gap)));
    // A connection that never got through hello reports neither "up" nor "down".
    QVERIFY(link.reports.entries().isEmpty());
}

void tst_RpcClient::failedHelloStartsOver() {
    ServiceDouble service;
    // Queued replies are used up one per hello: first an error, then a result of the wrong type,
    // after which the double's default applies. The line feed in the message tests that the log
    // stays one line per entry.
    service.queueReply(QStringLiteral("hello"), ScriptedReply::withError(-32000, "starting\nforged line"));
    service.queueReply(QStringLiteral("hello"), ScriptedReply::withResult(QStringLiteral("not an object")));
    Link link(service);
    link.rpc.start();
    QVERIFY(service.waitForConnection(2, 3500ms));
    QVERIFY(service.waitForConnection(3, 3500ms));
    QTRY_COMPARE(link.reports.entries(), QStringList{"up"}); // the third hello gets the default reply
    // The text expects a backslash and an "n" where the message had a real line feed, so a service
    // cannot start a log line of its own.
    QVERIFY(logText().contains(QStringLiteral("[rpc] hello failed: -32000 starting\\nforged line\n")));
    QVERIFY(logText().contains(QStringLiteral("[rpc] hello failed: result is not an object\n")));
}

void tst_RpcClient::unansweredHelloCountsAsLoss_data() {
    QTest::addColumn<bool>("wrongId"); // answered, but under another id
    QTest::newRow("no answer") << false;
    QTest::newRow("answer with another id") << true;
}

void tst_RpcClient::unansweredHelloCountsAsLoss() {
    QFETCH(bool, wrongId);
    ServiceDouble service;
    service.queueReply(QStringLiteral("hello"), ScriptedReply::noAnswer());
    Link link(service);
    // Set before start() so that the first hello already runs under the short limit.
    link.rpc.setHelloTimeout(300ms);
    link.rpc.start();
    const std::optional<ReceivedRequest> hello = service.waitForRequest(QStringLiteral("hello"));
    QVERIFY(hello);
    // Hello has id 1, so this answer goes out under id 8. It must not count as the hello's answer,
    // and the time-out has to strike as if nothing had arrived.
    if (wrongId)
        QVERIFY(service.writeRaw(ServiceDouble::replyLine(
            hello->id + 7, ScriptedReply::withResult(QJsonObject{{"service_version", "x"}}))));
    // Given up after the time-out, then the usual reconnect; the second hello gets the default answer.
    QVERIFY(service.waitForConnection(2, 3500ms));
    QVERIFY(logText().contains(QStringLiteral("[rpc] hello unanswered after 300 ms; reconnecting\n")));
    QTRY_COMPARE(link.reports.entries(), QStringList{"up"});
}

void tst_RpcClient::overlongLineCountsAsLoss() {
    ServiceDouble service;
    service.setReply(QStringLiteral("slow"), ScriptedReply::noAnswer());
    Link link(service);
    QVERIFY(link.startAndWaitUp());
    Result pending;
    link.rpc.call(QStringLiteral("slow"), {}, pending.completion());
    QVERIFY(service.waitForRequest(QStringLiteral("slow")));

    // 17 MiB without a line feed: the client must not go on buffering an endless line, but drop
    // the connection and fail what is pending.
    QVERIFY(service.writeRaw(QByteArray(17 * 1024 * 1024, 'x')));
    QTRY_VERIFY_WITH_TIMEOUT(pending.done(), 10000);
    QCOMPARE(pending.error().message, QStringLiteral("connection lost"));
    QTRY_COMPARE(link.reports.entries(), (QStringList{"up", "down"}));
    QVERIFY(service.waitForConnection(2, 3500ms));
    // The loss is an ordinary one: the usual reconnect follows and "up" is reported again.
    QTRY_COMPARE(link.reports.entries(), (QStringList{"up", "down", "up"}));
}

void tst_RpcClient::stopIsFinal() {
    ServiceDouble service;
    Link link(service);
    QVERIFY(link.startAndWaitUp());
    link.rpc.stop();
    Result after;
    link.rpc.call(QStringLiteral("status"), {}, after.completion());
    QTRY_VERIFY(after.done());
    QCOMPARE(after.error().message, QStringLiteral("service not reachable"));
    // Longer than the two-second retry period, so a retry still scheduled after stop() would show
    // up as a second accepted connection.
    QTest::qWait(2500);
    QCOMPARE(service.connectionsAccepted(), 1);
    QCOMPARE(link.reports.entries(), QStringList{"up"}); // stopping reports nothing
}

void tst_RpcClient::answerHookReplacesTheRequest() {
    ServiceDouble service;
    Link link(service);
    // An outcome returned here completes the call without the service; nullopt lets the request go
    // out as usual. It is set before the client starts.
    link.rpc.answer = [](const QString &method, const QJsonObject &) -> std::optional<RpcOutcome> {
        if (method == QLatin1String("status"))
            return RpcOutcome(QJsonValue(QJsonObject{{"state", "connected"}}));
        return std::nullopt;
    };
    QVERIFY(link.startAndWaitUp());
    Result hooked, sent;
    link.rpc.call(QStringLiteral("status"), {}, hooked.completion());
    link.rpc.call(QStringLiteral("settings.get"), {}, sent.completion());
    QTRY_VERIFY(hooked.done() && sent.done());
    QCOMPARE(hooked.value().toObject().value("state").toString(), QStringLiteral("connected"));
    // A call answered by the hook still completes on the RPC thread, so callers meet the same
    // threading either way.
    QCOMPARE(hooked.thread(), QStringLiteral("com.zk4.veyra.rpc"));
    // The double saw no "status" request, which shows that the hook replaced the request and did
    // not merely answer ahead of the service.
    QCOMPARE(service.requestCount(QStringLiteral("status")), 0);
    QCOMPARE(service.requestCount(QStringLiteral("settings.get")), 1);
}

ZK4_TEST_GUILESS_MAIN(tst_RpcClient)
#include "tst_rpc_client.moc"
