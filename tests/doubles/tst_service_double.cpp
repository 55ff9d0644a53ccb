/*
 * Tests ServiceDouble and ScenarioPlayer from the client's end of a real local socket. Apart from
 * the malformed scenarios, a test builds its own service, connects a RawClient to the service's
 * socket path, sends JSON-RPC lines and compares what comes back with what was scripted, often
 * along with what the service recorded. Client and service share one thread, so waiting has to
 * keep the event loop running. Replies are scripted before the request that should meet them, and
 * a scenario is loaded before the player starts.
 */
#include "doubles/scenario_player.h"
#include "doubles/service_double.h"
#include "doubles/test_home.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>

using namespace std::chrono_literals;

// QTest::addColumn and QFETCH accept only types known to the meta-type system. The declaration has
// to stand outside the unnamed namespace below.
Q_DECLARE_METATYPE(ScriptedReply)

namespace {

// A bare client on the double's socket. It never blocks the thread: the double lives on the same
// thread and answers only while the event loop runs.
class RawClient {
public:
    // Keeps the bytes as they came and counts the readyRead signals, so a test can compare exact
    // framing and tell chunks that arrived apart from chunks that arrived together.
    RawClient() {
        QObject::connect(&socket, &QLocalSocket::readyRead, [this] {
            received += socket.readAll();
            ++reads;
        });
    }

    // True means that the client's side is connected. The service may not have accepted the
    // connection yet, so a test that pushes something first also calls waitForConnection.
    bool connectTo(const QString &path) {
        socket.connectToServer(path);
        return QTest::qWaitFor([this] { return socket.state() == QLocalSocket::ConnectedState; }, 2000);
    }

    // The flush hands the bytes to the system at once instead of leaving them for the next turn of
    // the event loop.
    void send(const QByteArray &bytes) {
        socket.write(bytes);
        socket.flush();
    }

    // Static, so that a test can build a line with an id of its own and cut or alter it before
    // sending. Compact JSON contains no line breaks, which leaves the final newline as the only
    // one.
    static QByteArray requestLine(qint64 id, const QString &method, const QJsonObject &params = {}) {
        const QJsonObject request{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
        return QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    }

    // Returns the id to look for in the answer. Ids rise by one per call, so a test can work out
    // the id of a neighbouring request.
    qint64 request(const QString &method, const QJsonObject &params = {}) {
        const qint64 id = nextId++;
        send(requestLine(id, method, params));
        return id;
    }

    // The next non-empty line as a JSON object; nullopt when none arrives in time.
    std::optional<QJsonObject> next(int timeoutMs = 2000) {
        // Takes one line out of `received` and leaves an unfinished one for later. With
        // "\n{}\n{\"a" it drops the blank line, returns "{}" and keeps "{\"a".
        const auto takeLine = [this]() -> std::optional<QByteArray> {
            qsizetype end;
            while ((end = received.indexOf('\n')) >= 0) {
                const QByteArray line = received.left(end);
                received.remove(0, end + 1);
                if (!line.trimmed().isEmpty()) return line;
            }
            return std::nullopt;
        };
        std::optional<QByteArray> line;
        // The assignment inside the condition is intended: it keeps the line that ended the wait.
        // The condition is tried before any waiting, so a line already buffered returns at once.
        if (!QTest::qWaitFor([&] { return bool(line = takeLine()); }, timeoutMs)) return std::nullopt;
        // A line that is not a JSON object gives an empty object here, not nullopt, which is kept
        // for a timeout.
        return QJsonDocument::fromJson(*line).object();
    }

    // Replies and events up to and including the state event whose snapshot is in `state`.
    QList<QJsonObject> untilState(const QString &state) {
        // The timeout applies to each message, not to the whole walk. If the state never comes,
        // the list holds whatever arrived before the silence, so callers check its contents. A
        // status reply has no "params" and therefore does not end the walk, even when its result
        // names the same state.
        QList<QJsonObject> seen;
        while (auto message = next()) {
            seen.append(*message);
            const QJsonObject params = message->value("params").toObject();
            if (params.value("event") == "state" && params.value("status").toObject().value("state") == state)
                break;
        }
        return seen;
    }

    QLocalSocket socket;
    QByteArray received;
    int reads = 0;
    qint64 nextId = 1;
};

// Lets two lines be compared as objects, so that the closing newline and the layout of the text do
// not matter.
QJsonObject parsedLine(const QByteArray &line) {
    return QJsonDocument::fromJson(line).object();
}

// ZK4_SOURCE_DIR, when set and not empty, names the source tree to read from. Otherwise Qt Test
// looks the file up itself.
QString demoScenarioPath() {
    const QString root = qEnvironmentVariable("ZK4_SOURCE_DIR");
    if (root.isEmpty()) return QFINDTESTDATA("scenarios/demo.json");
    return root + QStringLiteral("/tests/doubles/scenarios/demo.json");
}

} // namespace

// Qt Test runs the private slots in the order declared here and calls a slot once for each row of
// its `_data` partner.
class tst_ServiceDouble : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void replyShapes_data();
    void replyShapes();
    void queuedRepliesComeFirstThenTheSetOneSticks();
    void silentDelayedAndHandRepliesKeepTheirOrder();
    void eventsAndRawWritesReachTheClientAsWritten();
    void recordsRequestsWhateverTheFraming();
    void dropsStopsListeningAndTakesTheNextClient();
    void demoScenarioSaysHelloAndWalksConnectAndDisconnect();
    void earlyRequestMeetsTheNextExpectStepWithoutSkippingSteps();
    void malformedScenarioIsRejected_data();
    void malformedScenarioIsRejected();
};

// With `scripted` false the row's reply is not installed, so the row checks what the double
// answers by itself.
void tst_ServiceDouble::replyShapes_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("scripted");
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<QJsonObject>("expected"); // the reply without "id" and "jsonrpc"

    QTest::newRow("unscripted: empty object")
        << "status" << false << ScriptedReply() << QJsonObject{{"result", QJsonObject{}}};
    QTest::newRow("unscripted hello") << "hello" << false << ScriptedReply()
                                      << QJsonObject{{"result", QJsonObject{{"service_version", "double"}}}};
    QTest::newRow("scripted hello") << "hello" << true
                                    << ScriptedReply::withResult(QJsonObject{{"platform", "x"}})
                                    << QJsonObject{{"result", QJsonObject{{"platform", "x"}}}};
    QTest::newRow("non-object result") << "traffic.get" << true << ScriptedReply::withResult(QJsonArray{1, 2})
                                       << QJsonObject{{"result", QJsonArray{1, 2}}};
    // Only "id" and "jsonrpc" are left in such a reply, and the test takes both out before
    // comparing, hence the empty object.
    QTest::newRow("no result key") << "status" << true << ScriptedReply::withoutResult() << QJsonObject{};
    // There are two codes: the number sits in the error itself, while the text code and the
    // attempts left go into its "data".
    QTest::newRow("error with data")
        << "connect" << true << ScriptedReply::withError(-32601, "nope", QStringLiteral("SVC-ERROR"), 2)
        << QJsonObject{
               {"error", QJsonObject{{"code", -32601},
                                     {"message", "nope"},
                                     {"data", QJsonObject{{"code", "SVC-ERROR"}, {"attempts_left", 2}}}}}};
    // Without a text code and attempts, "data" is absent altogether, not an empty object.
    QTest::newRow("error without data")
        << "connect" << true << ScriptedReply::withError(5, "bad")
        << QJsonObject{{"error", QJsonObject{{"code", 5}, {"message", "bad"}}}};
    // withErrorValue sends the given value as it is, even with no "code" in it.
    QTest::newRow("odd error value") << "connect" << true
                                     << ScriptedReply::withErrorValue(QJsonObject{{"message", "m"}})
                                     << QJsonObject{{"error", QJsonObject{{"message", "m"}}}};
}

void tst_ServiceDouble::replyShapes() {
    QFETCH(QString, method);
    QFETCH(bool, scripted);
    QFETCH(ScriptedReply, reply);
    QFETCH(QJsonObject, expected);

    ServiceDouble service;
    QVERIFY2(service.isListening(), qPrintable(service.errorString()));
    if (scripted) service.setReply(method, reply);
    RawClient client;
    QVERIFY(client.connectTo(service.socketPath()));
    // An id other than the usual first one shows that the double echoes the request's id and does
    // not count on its own.
    client.nextId = 41;
    client.request(method, {{"k", 1}});
    const auto answer = client.next();
    QVERIFY(answer);
    // Taking out the two common members leaves the rest to be compared as a whole, so an
    // unexpected extra key fails the test too.
    QJsonObject body = *answer;
    QCOMPARE(body.take("id"), QJsonValue(41));
    QCOMPARE(body.take("jsonrpc"), QJsonValue("2.0"));
    QCOMPARE(body, expected);

    // The record must hold the id and params as sent. Connections are numbered from 1, and this is
    // the service's first.
    const auto recorded = service.waitForRequest(method);
    QVERIFY(recorded);
    QCOMPARE(recorded->id, qint64(41));
    QCOMPARE(recorded->params, (QJsonObject{{"k", 1}}));
    QCOMPARE(recorded->connection, 1);
}

// Queued replies are used once each and go before the set one, although that is installed last
// here. Four requests therefore see 1, 2, 0, 0.
void tst_ServiceDouble::queuedRepliesComeFirstThenTheSetOneSticks() {
    ServiceDouble service;
    service.queueReply("status", ScriptedReply::withResult(QJsonObject{{"n", 1}}));
    service.queueReply("status", ScriptedReply::withResult(QJsonObject{{"n", 2}}));
    service.setReply("status", ScriptedReply::withResult(QJsonObject{{"n", 0}}));
    RawClient client;
    QVERIFY(client.connectTo(service.socketPath()));

    QList<int> seen;
    for (int i = 0; i < 4; ++i) {
        client.request("status");
        const auto answer = client.next();
        QVERIFY(answer);
        // The fallback of -1 keeps an answer without "n" from passing as the set reply's 0.
        seen.append(answer->value("result").toObject().value("n").toInt(-1));
    }
    QCOMPARE(seen, (QList<int>{1, 2, 0, 0}));

    // Once the set reply is cleared, the method falls back to the empty object of an unscripted
    // request.
    service.clearReplies("status");
    client.request("status");
    const auto cleared = client.next();
    QVERIFY(cleared);
    QCOMPARE(cleared->value("result"), QJsonValue(QJsonObject{}));
}

// The requests get the ids 1, 2 and 3 in the order sent, and the answers come as 3, 2 and finally
// 1: a delayed or missing answer does not hold up those behind it.
void tst_ServiceDouble::silentDelayedAndHandRepliesKeepTheirOrder() {
    ServiceDouble service;
    service.setReply("connect", ScriptedReply::noAnswer());
    service.setReply("status", ScriptedReply::withResult(QJsonObject{{"late", true}}).delayed(150ms));
    RawClient client;
    QVERIFY(client.connectTo(service.socketPath()));

    const qint64 connectId = client.request("connect");
    QElapsedTimer clock;
    // The clock starts before the delayed request is sent, so the time measured cannot come out
    // shorter than the delay itself.
    clock.start();
    const qint64 statusId = client.request("status");
    client.request("settings.get");

    const auto first = client.next();
    QVERIFY(first);
    QCOMPARE(first->value("id").toInteger(), statusId + 1); // the undelayed one overtakes
    const auto second = client.next();
    QVERIFY(second);
    QCOMPARE(second->value("id").toInteger(), statusId);
    QVERIFY(clock.elapsed() >= 150);

    QVERIFY(!client.next(200)); // connect stays unanswered
    // A request left without an answer can still be answered later by its id. An id that was never
    // received makes reply() return false, as 999 does below.
    QVERIFY(service.reply(connectId, ScriptedReply::withError(-1, "refused", QStringLiteral("SVC-X"))));
    const auto byHand = client.next();
    QVERIFY(byHand);
    QCOMPARE(byHand->value("id").toInteger(), connectId);
    QCOMPARE(byHand->value("error").toObject().value("data").toObject().value("code"), QJsonValue("SVC-X"));
    QVERIFY(!service.reply(999, ScriptedReply()));
}

void tst_ServiceDouble::eventsAndRawWritesReachTheClientAsWritten() {
    ServiceDouble service;
    QVERIFY(!service.pushEvent("state")); // nobody to tell
    RawClient client;
    QVERIFY(client.connectTo(service.socketPath()));
    // The client can be connected before the service has accepted it, and an event pushed in
    // between would find nobody to go to.
    QVERIFY(service.waitForConnection());

    // The params carry an "event" of their own. Comparing with a line built without it shows that
    // the name given as the first argument wins.
    QVERIFY(
        service.pushEvent("tunnel", {{"tunnel", QJsonObject{{"rx_bytes", 5}}}, {"event", "overwritten"}}));
    const auto event = client.next();
    QVERIFY(event);
    QCOMPARE(*event,
             parsedLine(ServiceDouble::eventLine("tunnel", {{"tunnel", QJsonObject{{"rx_bytes", 5}}}})));
    QCOMPARE(event->value("method"), QJsonValue("event"));
    QCOMPARE(event->value("params").toObject().value("event"), QJsonValue("tunnel"));

    // A blank line, a JSON array, text that is not JSON and a reply ending in \r\n instead of \n:
    // writeRaw has to pass them all on unchanged.
    const QByteArray odd =
        "\n[1,2]\r\nnot json\n" + ServiceDouble::replyLine(7, ScriptedReply()).chopped(1) + "\r\n";
    QVERIFY(service.writeRaw(odd));
    QTRY_COMPARE(client.received, odd);
    // Nothing took these lines out of the buffer, and the next comparison expects it to hold the
    // chunked line alone.
    client.received.clear();

    const QByteArray line = ServiceDouble::replyLine(8, ScriptedReply::withResult(QJsonObject{{"a", "b"}}));
    const int readsBefore = client.reads;
    // The line is cut after 5 and after 12 bytes. Three pieces written 30 ms apart should cause at
    // least three reads; more are allowed, since the system may split a piece further.
    QVERIFY(service.writeChunks({line.left(5), line.mid(5, 7), line.mid(12)}, 30ms));
    QTRY_COMPARE(client.received, line);
    QVERIFY2(client.reads - readsBefore >= 3, "the chunks arrived together");
}

void tst_ServiceDouble::recordsRequestsWhateverTheFraming() {
    ServiceDouble service;
    QSignalSpy arrived(&service, &ServiceDouble::requestReceived);
    RawClient client;
    QVERIFY(client.connectTo(service.socketPath()));

    const QByteArray second = RawClient::requestLine(2, "networks.select", {{"profile_id", "p"}});
    // One write with two invalid lines, a blank one, a request ending in \r\n and the first 9
    // bytes of the next request.
    client.send("garbage\n\n[1]\n" + RawClient::requestLine(1, "status").chopped(1) + "\r\n" +
                second.left(9));
    QVERIFY(service.waitForRequest("status"));
    QCOMPARE(service.requestCount("networks.select"), 0); // half a line is not a request yet
    // Completes the split request, then adds a second "status" and a notification, which is a
    // message without an id.
    client.send(second.mid(9) + RawClient::requestLine(3, "status") +
                R"({"jsonrpc":"2.0","method":"notify","params":{}})" + "\n");

    // The 2 asks for the second "status" request, which is the one with id 3.
    const auto again = service.waitForRequest("status", 2);
    QVERIFY(again);
    QCOMPARE(again->id, qint64(3));
    // Two "status" requests, "networks.select" and the notification make four signals. Invalid and
    // blank lines cause none.
    QCOMPARE(arrived.size(), 4);
    QCOMPARE(arrived.at(1).at(0).toString(), QStringLiteral("networks.select"));
    QCOMPARE(service.requests("networks.select").constFirst().params.value("profile_id"), QJsonValue("p"));
    QCOMPARE(service.requests().constLast().method, QStringLiteral("notify"));
    // A notification has no id, and the record shows that as -1.
    QCOMPARE(service.requests().constLast().id, qint64(-1));
    // The blank line is skipped without being listed as invalid.
    QCOMPARE(service.invalidLines(), (QList<QByteArray>{"garbage", "[1]"}));

    // Three answers (the notification gets none), in the order asked.
    QList<qint64> ids;
    // The loop ends when 300 ms pass without a line, so a fourth answer arriving within that time
    // would show up in the list.
    while (auto answer = client.next(300))
        ids.append(answer->value("id").toInteger());
    QCOMPARE(ids, (QList<qint64>{1, 2, 3}));
    // Only two "status" requests were sent, so waiting for a third has to time out. The short
    // limit keeps the test quick.
    QVERIFY(!service.waitForRequest("status", 3, 50ms));
}

void tst_ServiceDouble::dropsStopsListeningAndTakesTheNextClient() {
    ServiceDouble service;
    QSignalSpy gone(&service, &ServiceDouble::clientDisconnected);
    RawClient first;
    QVERIFY(first.connectTo(service.socketPath()));
    QVERIFY(service.waitForConnection(1));
    service.dropConnections();
    QTRY_COMPARE(first.socket.state(), QLocalSocket::UnconnectedState);
    QTRY_COMPARE(gone.size(), 1);
    QCOMPARE(service.openConnections(), 0);

    RawClient second;
    QVERIFY(second.connectTo(service.socketPath()));
    // The number counts the connections accepted so far, not those open: the first client is
    // already gone, yet this one is the second.
    QVERIFY(service.waitForConnection(2));
    // This reply closes the connection instead of answering. The client must receive no bytes at
    // all, while the request is still recorded, under connection 2.
    service.setReply("hello", ScriptedReply::dropConnection());
    second.request("hello");
    QTRY_COMPARE(second.socket.state(), QLocalSocket::UnconnectedState);
    QVERIFY(second.received.isEmpty());
    QCOMPARE(service.requests("hello").constFirst().connection, 2);

    service.stopListening();
    // The socket file must be gone too. A missing file is what makes the client report
    // ServerNotFoundError.
    QVERIFY(!QFile::exists(service.socketPath()));
    QLocalSocket refused;
    refused.connectToServer(service.socketPath());
    QTRY_COMPARE(refused.error(), QLocalSocket::ServerNotFoundError);

    // The service listens again on the same path. The "hello" reply set above would still drop the
    // next client, so the replies are cleared before the third one asks.
    QVERIFY(service.listen());
    service.clearAllReplies();
    RawClient third;
    QVERIFY(third.connectTo(service.socketPath()));
    third.request("hello");
    const auto hello = third.next();
    QVERIFY(hello);
    QCOMPARE(hello->value("result").toObject().value("service_version"), QJsonValue("double"));
    // The count carries on across the restart and leaves out the attempt made while nothing was
    // listening.
    QCOMPARE(service.connectionsAccepted(), 3);
}

void tst_ServiceDouble::demoScenarioSaysHelloAndWalksConnectAndDisconnect() {
    ServiceDouble service;
    ScenarioPlayer player(service);
    QVERIFY2(player.loadFile(demoScenarioPath()), qPrintable(player.errorString()));
    // Shortens the scenario's waits to a hundredth, so that the whole walk fits the client's
    // timeouts.
    player.setSpeed(100);
    player.start();
    RawClient client;
    QVERIFY(client.connectTo(service.socketPath()));

    // What the program asks when the service comes up.
    for (const char *method : {"hello", "status", "settings.get", "cards.list", "approval_key.status"}) {
        client.request(QString::fromLatin1(method));
        const auto answer = client.next();
        QVERIFY2(answer && answer->value("result").isObject(), method);
        // The starting snapshot: disconnected, with the two networks of the demo scenario.
        if (QByteArrayView(method) == "status") {
            QCOMPARE(answer->value("result").toObject().value("state"), QJsonValue("disconnected"));
            QCOMPARE(answer->value("result").toObject().value("networks").toArray().size(), 2);
        }
    }

    const qint64 connectId = client.request("connect", {{"profile_id", ""}, {"reason", "user"}});
    const QList<QJsonObject> walk = client.untilState("connected");
    QVERIFY(!walk.isEmpty());
    QCOMPARE(walk.constFirst().value("id").toInteger(), connectId); // the reply comes before the events
    QStringList states;
    // Starting at 1 means that the first event has to carry a "seq" of at least 2, and each later
    // one more than the one before.
    qint64 lastSeq = 1;
    QJsonObject connected;
    // Starts at 1 because the first message is the reply to "connect", which has no snapshot. The
    // last pass leaves the final snapshot in `connected`.
    for (qsizetype i = 1; i < walk.size(); ++i) {
        const QJsonObject snapshot = walk.at(i).value("params").toObject().value("status").toObject();
        const qint64 seq = snapshot.value("seq").toInteger();
        QVERIFY2(seq > lastSeq, "seq must grow");
        lastSeq = seq;
        states.append(snapshot.value("state").toString());
        connected = snapshot;
    }
    QCOMPARE(states.constFirst(), QStringLiteral("posture_checking"));
    QCOMPARE(states.constLast(), QStringLiteral("connected"));
    QVERIFY(states.contains(QStringLiteral("connecting")));
    const QString since = connected.value("tunnel").toObject().value("since").toString();
    const QDateTime start = QDateTime::fromString(since, Qt::ISODate);
    QVERIFY2(start.isValid(), qPrintable(since));
    // The start time must lie within a minute of now, so a time written into the scenario as fixed
    // text would fail here.
    QVERIFY(qAbs(start.secsTo(QDateTime::currentDateTimeUtc())) < 60);

    client.request("status");
    const auto status = client.next();
    QVERIFY(status);
    // Asking must give the same snapshot as the last event, member for member, so that a client
    // sees one state whichever way it learns of it.
    QCOMPARE(status->value("result").toObject(), connected);

    client.request("disconnect", {{"reason", "user"}});
    const QList<QJsonObject> back = client.untilState("disconnected");
    // At least three messages: the reply, something in between and the final event.
    QVERIFY(back.size() >= 3);
    QVERIFY(back.constLast().value("params").toObject().value("status").toObject().value("seq").toInteger() >
            lastSeq);
    // The last event can reach the client before the player has marked its steps as done, hence
    // the retry.
    QTRY_VERIFY(player.isFinished());

    client.request("status");
    const auto after = client.next();
    QVERIFY(after);
    QCOMPARE(after->value("result").toObject().value("state"), QJsonValue("disconnected"));
    // The scenario must leave a "status" answer newer than the connected snapshot, not fall back
    // to the one it began with.
    QVERIFY(after->value("result").toObject().value("seq").toInteger() > lastSeq);
    client.request("connect");
    QVERIFY(client.next()); // defaults go on answering once the steps are over
}

void tst_ServiceDouble::earlyRequestMeetsTheNextExpectStepWithoutSkippingSteps() {
    ServiceDouble service;
    ScenarioPlayer player(service);
    // Steps count from 0: the first "connect" meets step 0, the wait is step 1, and the
    // "disconnect" sent during it is meant for step 3.
    const QJsonArray steps{QJsonObject{{"expect", "connect"}, {"result", QJsonObject{{"first", true}}}},
                           QJsonObject{{"wait", 5000}},
                           QJsonObject{{"event", "state"}, {"params", QJsonObject{{"n", 1}}}},
                           QJsonObject{{"expect", "disconnect"}, {"result", QJsonObject{{"bye", true}}}},
                           QJsonObject{{"event", "state"}, {"params", QJsonObject{{"n", 2}}}}};
    QVERIFY(player.load(QJsonObject{{"steps", steps}}));
    player.setSpeed(10); // the wait takes half a second
    player.start();
    RawClient client;
    QVERIFY(client.connectTo(service.socketPath()));

    client.request("disconnect"); // not expected yet: defaults
    client.request("connect");
    client.request("connect"); // the first expect step is met: defaults again
    // Sent while the player is still waiting. It is answered at once from the coming expect step,
    // but the wait and the event before that step still have to run.
    client.request("disconnect");
    QList<QJsonValue> answers;
    for (int i = 0; i < 4; ++i) {
        const auto answer = client.next();
        QVERIFY(answer);
        QCOMPARE(answer->value("id").toInteger(), i + 1);
        answers.append(answer->value("result"));
    }
    QCOMPARE(answers, (QList<QJsonValue>{QJsonObject{}, QJsonObject{{"first", true}}, QJsonObject{},
                                         QJsonObject{{"bye", true}}}));
    // Proves that the early answer did not move the player on: it is still at the wait.
    QCOMPARE(player.currentStep(), 1); // still waiting

    // The events come in the order written, n = 1 and then n = 2. No further "disconnect" is sent,
    // so the expect step between them must count the early one as its own.
    const auto first = client.next();
    QVERIFY(first);
    QCOMPARE(first->value("params").toObject().value("n"), QJsonValue(1));
    const auto second = client.next();
    QVERIFY(second);
    QCOMPARE(second->value("params").toObject().value("n"), QJsonValue(2));
    QVERIFY(player.isFinished());
}

// `error` is the beginning of the message expected, not all of it. Where a step is at fault it
// names the step by its index from 0.
void tst_ServiceDouble::malformedScenarioIsRejected_data() {
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QString>("error");

    QTest::newRow("no steps") << QByteArray(R"({"defaults":{}})") << "\"steps\" must be a list";
    QTest::newRow("defaults not an object") << QByteArray(R"({"defaults":[],"steps":[]})") << "\"defaults\"";
    QTest::newRow("unknown top-level key") << QByteArray(R"({"step":[]})") << "unknown key \"step\"";
    // The first step is valid, so the message has to point at steps[1]; a fixed index of 0 would
    // not pass.
    QTest::newRow("step not an object") << QByteArray(R"({"steps":[{"wait":1},3]})") << "steps[1]: ";
    QTest::newRow("two kinds in one step")
        << QByteArray(R"({"steps":[{"wait":1,"drop":true}]})") << "steps[0]: ";
    QTest::newRow("no kind") << QByteArray(R"({"steps":[{"result":{}}]})") << "steps[0]: ";
    QTest::newRow("misspelt key") << QByteArray(R"({"steps":[{"event":"state","parms":{}}]})")
                                  << "steps[0]: unknown key \"parms\"";
    QTest::newRow("negative wait") << QByteArray(R"({"steps":[{"drop":true},{"wait":-5}]})")
                                   << "steps[1]: \"wait\"";
    QTest::newRow("wait as text") << QByteArray(R"({"steps":[{"wait":"100"}]})") << "steps[0]: \"wait\"";
    QTest::newRow("expect without method")
        << QByteArray(R"({"steps":[{"expect":""}]})") << "steps[0]: \"expect\"";
    // An expect step gives either a result or an error, so having both is refused even though each
    // is well formed.
    QTest::newRow("result and error")
        << QByteArray(R"({"steps":[{"expect":"a","result":1,"error":{}}]})") << "steps[0]: \"expect\" takes";
    QTest::newRow("error not an object")
        << QByteArray(R"({"steps":[{"expect":"a","error":"x"}]})") << "steps[0]: \"error\"";
    QTest::newRow("event params not an object")
        << QByteArray(R"({"steps":[{"event":"state","params":[]}]})") << "steps[0]: \"params\"";
    QTest::newRow("drop false") << QByteArray(R"({"steps":[{"drop":false}]})") << "steps[0]: \"drop\"";
    QTest::newRow("default without result")
        << QByteArray(R"({"steps":[{"default":"status"}]})") << "steps[0]: \"default\" needs a \"result\"";
}

void tst_ServiceDouble::malformedScenarioIsRejected() {
    QFETCH(QByteArray, scenario);
    QFETCH(QString, error);

    ServiceDouble service;
    ScenarioPlayer player(service);
    // A valid scenario with one step goes in first. Every row must then fail without replacing it,
    // which the step count of 1 confirms.
    QVERIFY(player.load(QJsonObject{{"steps", QJsonArray{QJsonObject{{"wait", 1}}}}}));
    QVERIFY(!player.load(QJsonDocument::fromJson(scenario).object()));
    QVERIFY2(player.errorString().startsWith(error), qPrintable(player.errorString()));
    QCOMPARE(player.stepCount(), 1); // the scenario loaded before stays

    QTemporaryDir dir;
    const QString path = dir.filePath("bad.json");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(scenario);
    // Closing writes out what is still buffered; the player opens the file by its path and has to
    // find all of it.
    file.close();
    QVERIFY(!player.loadFile(path));
    // The message from loadFile may have other text in front, so the expected part is searched for
    // anywhere in it.
    QVERIFY2(player.errorString().contains(error), qPrintable(player.errorString()));
}

// Sockets and timers need an event loop but no windows, so the variant with a QCoreApplication is
// enough.
ZK4_TEST_GUILESS_MAIN(tst_ServiceDouble)
#include "tst_service_double.moc"
