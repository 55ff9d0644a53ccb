/*
 * Checks the parser that turns the service's event list into history records, and the helpers it
 * relies on for times, network facts and stored totals. Events are given oldest first and records
 * come out newest first; an opening and its closing merge into one record. Most cases flatten the
 * records to short lines with describe(), so a table row can state the whole expected result.
 * Cases that need "now" install a fake clock, and the English text of the reconnection note comes
 * from a table written before the first case. The last group compares parses on several threads
 * with a parse on one, down to a process in which no further thread can start.
 */
#include "doubles/test_home.h"
#include "history/history_parser.h"
#include "history/internet_date_time.h"
#include "history_event_fixture.h"
#include "support/clock.h"
#include "support/localization.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QThread>
#include <QTimeZone>

#include <limits>

#include <csignal>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using OptTotals = std::optional<SessionTotals>;
// Qt's test tables store values as QVariant, which needs these declarations, and they have to
// stand at global scope.
Q_DECLARE_METATYPE(OptTotals)
Q_DECLARE_METATYPE(TrafficSamples)

namespace {

// As a received count this must survive exactly; a double could not hold it.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// An event on 1 May 2024: a bare "HH:mm:ss" is taken as UTC that day, any other text is used as given,
// and a null `at` leaves the key out.
QJsonObject ev(const char *kind, const char *at, QJsonObject extra = {}) {
    // `extra` is taken by value, so a caller can reuse one object for several events.
    extra.insert(QStringLiteral("kind"), QString::fromLatin1(kind));
    if (at) {
        const QString text = QString::fromLatin1(at);
        // The length alone decides: "10:00:00" has eight characters and becomes
        // 2024-05-01T10:00:00Z, while "soon" and "yesterday" pass through and stay unreadable.
        extra.insert(QStringLiteral("at"),
                     text.size() == 8 ? QStringLiteral("2024-05-01T%1Z").arg(text) : text);
    }
    return extra;
}

// Malformed text gives an empty object, not a failure.
QJsonObject json(const char *text) {
    return QJsonDocument::fromJson(text).object();
}

// One line per record, newest first: the fields the session rules decide.
QStringList describe(const HistoryItems &items) {
    // Optional parts are written just when they are set, so a line without "end=" or "note=" also
    // asserts that the field is empty. Times lose their date and fraction: 10:29:59.900 is written
    // as 10:29:59.
    QStringList lines;
    for (const HistoryItem &item : items) {
        QStringList parts{item.kind, item.at.toUTC().toString(QStringLiteral("HH:mm:ss"))};
        if (item.end)
            parts << QStringLiteral("end=") + item.end->toUTC().toString(QStringLiteral("HH:mm:ss"));
        // The duration is optional, so a measured length of zero still shows as "dur=0" and
        // differs from a session without an end.
        if (item.durationS) parts << QStringLiteral("dur=%1").arg(*item.durationS);
        // One non-zero counter is enough to print both, as in "bytes=7/0".
        if (item.rx || item.tx) parts << QStringLiteral("bytes=%1/%2").arg(item.rx).arg(item.tx);
        if (!item.transport.isEmpty()) parts << item.transport;
        if (!item.ended.isEmpty()) parts << QStringLiteral("ended=") + item.ended;
        if (!item.code.isEmpty()) parts << item.code;
        if (!item.note.isEmpty()) parts << QStringLiteral("note=") + item.note;
        if (item.ongoing) parts << QStringLiteral("ongoing");
        if (!item.server.isEmpty()) parts << QStringLiteral("server=") + item.server;
        lines << parts.join(QLatin1Char(' '));
    }
    return lines;
}

} // namespace

class tst_HistoryParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sessions_data();
    void sessions();
    void runningSession_data();
    void runningSession();
    void droppedSessionTakesTheDropsVerdict();
    void checksAndFindings();
    void graph_data();
    void graph();
    void networkFacts();
    void stringListKeepsOnlyStringArrays();
    void storedTotalsFillEmptyClosings();
    void nearestSessionTotals_data();
    void nearestSessionTotals();
    void internetDateTime_data();
    void internetDateTime();
    void internetDateTimeAgreesWithQt();
    void recordsForProfile_data();
    void recordsForProfile();
    void largeHistory();
    void recurringTextsStayApart();
    void threadsGiveTheSameRecords_data();
    void threadsGiveTheSameRecords();
    void threadsThatCannotStartLeaveTheWorkToTheOthers();

private:
    QTemporaryDir m_resources;
};

void tst_HistoryParser::initTestCase() {
    // Opening a file for writing does not create its directory, so the directory has to be made
    // first.
    QDir(m_resources.path()).mkpath(QStringLiteral("Resources"));
    QFile en(m_resources.path() + QStringLiteral("/Resources/en.json"));
    // A failure here makes Qt Test skip the other slots, which would otherwise fail for want of
    // the note's text.
    QVERIFY(en.open(QIODevice::WriteOnly));
    en.write(R"({"hist.reconnected": "back at {time}"})");
    // Closing writes out the buffered text before the language is loaded.
    en.close();
    setResourcesRoot(m_resources.path());
    setLanguage(QStringLiteral("en"));
}

// Each row reads as events in, oldest first, and described records out, newest first.
void tst_HistoryParser::sessions_data() {
    QTest::addColumn<QJsonArray>("events");
    QTest::addColumn<QJsonObject>("status");
    QTest::addColumn<QStringList>("expected");

    const QJsonObject none;
    const QJsonObject dropCode = json(R"({"code": "SVC-LOST", "text": "gone"})");

    QTest::newRow("no events") << QJsonArray() << none << QStringList();
    // Kinds are compared exactly, so "Connected" with a capital is unknown. Array entries that are
    // not objects are passed over, even a string that spells a valid kind.
    QTest::newRow("only other kinds, non-objects")
        << QJsonArray{ev("paused", "10:00:00"), ev("Connected", "10:01:00"), 5, QStringLiteral("connected")}
        << none << QStringList();
    QTest::newRow("pair without duration_s measures it")
        << QJsonArray{ev("connected", "10:00:00"), ev("disconnected", "10:30:00")} << none
        << QStringList{"connected 10:00:00 end=10:30:00 dur=1800"};
    // Zero counts as not stated, so 1800 s are measured. A stated 1 is believed although the two
    // events lie half an hour apart.
    QTest::newRow("duration_s 0 is computed, 1 is taken")
        << QJsonArray{ev("connected", "10:00:00"),
                      ev("disconnected", "10:30:00", json(R"({"duration_s": 0})")),
                      ev("connected", "11:00:00"),
                      ev("disconnected", "11:30:00", json(R"({"duration_s": 1})"))}
        << none
        << QStringList{"connected 11:00:00 end=11:30:00 dur=1", "connected 10:00:00 end=10:30:00 dur=1800"};
    // The measured length would be -1800 s and is held at 0, while the end keeps the time that was
    // sent.
    QTest::newRow("closing before the start counts 0 s")
        << QJsonArray{ev("connected", "10:30:00"), ev("disconnected", "10:00:00")} << none
        << QStringList{"connected 10:30:00 end=10:00:00 dur=0"};
    QTest::newRow("negative duration_s is computed")
        << QJsonArray{ev("connected", "10:00:00"),
                      ev("disconnected", "10:00:42", json(R"({"duration_s": -5})"))}
        << none << QStringList{"connected 10:00:00 end=10:00:42 dur=42"};
    // The distance is 1799.5 s, cut to 1799. Dropping the fractions before subtracting would give
    // 1800.
    QTest::newRow("fractional seconds are read, duration truncates")
        << QJsonArray{ev("connected", "2024-05-01T10:00:00.750Z"),
                      ev("disconnected", "2024-05-01T10:30:00.25Z")}
        << none << QStringList{"connected 10:00:00 end=10:30:00 dur=1799"};
    // 12:00 at +02:00 is 10:00Z and 05:30 at -05:00 is 10:30Z, so subtracting the local readings
    // would give a negative length.
    QTest::newRow("offsets are the same instants")
        << QJsonArray{ev("connected", "2024-05-01T12:00:00+02:00"),
                      ev("disconnected", "2024-05-01T05:30:00-05:00")}
        << none << QStringList{"connected 10:00:00 end=10:30:00 dur=1800"};
    // The failure neither closes the session nor takes over its closing. The session keeps the
    // place of its opening, so the later failure comes first in the list.
    QTest::newRow("failure inside a session is listed after it closes")
        << QJsonArray{ev("connected", "10:00:00"), ev("failed", "10:10:00", json(R"({"code": "SVC-X"})")),
                      ev("disconnected", "10:30:00")}
        << none << QStringList{"failed 10:10:00 SVC-X", "connected 10:00:00 end=10:30:00 dur=1800"};
    // At most one session is open at a time: the closing goes to the 10:05 one (25 minutes, 1500
    // s), and the first stays without an end.
    QTest::newRow("second connected abandons the first")
        << QJsonArray{ev("connected", "10:00:00"), ev("connected", "10:05:00"),
                      ev("disconnected", "10:30:00")}
        << none << QStringList{"connected 10:05:00 end=10:30:00 dur=1500", "connected 10:00:00"};
    // Without an opening there is no session to measure, so the closing becomes a record under its
    // own kind, and its byte count and duration are not taken over.
    QTest::newRow("unpaired closings are single records")
        << QJsonArray{ev("disconnected", "10:00:00", json(R"({"rx_bytes": 5, "duration_s": 9})")),
                      ev("dropped", "10:05:00", dropCode)}
        << none << QStringList{"dropped 10:05:00 SVC-LOST", "disconnected 10:00:00"};
    // The note is added to the record of the dropped session, not to the new one. 12:29 is the
    // event's 10:29:59 UTC shown two hours ahead.
    QTest::newRow("drop then reconnect at 599 s is noted on the drop")
        << QJsonArray{ev("connected", "10:00:00"), ev("dropped", "10:20:00", dropCode),
                      ev("connected", "10:29:59")}
        << none
        << QStringList{"connected 10:29:59",
                       "connected 10:00:00 end=10:20:00 dur=1200 ended=dropped SVC-LOST note=back at 12:29"};
    // The limit is exclusive: exactly ten minutes after the drop no longer counts as a quick
    // return.
    QTest::newRow("reconnect at 600 s is not noted")
        << QJsonArray{ev("connected", "10:00:00"), ev("dropped", "10:20:00", dropCode),
                      ev("connected", "10:30:00")}
        << none
        << QStringList{"connected 10:30:00",
                       "connected 10:00:00 end=10:20:00 dur=1200 ended=dropped SVC-LOST"};
    // Rounding to whole seconds would make this 600 and lose the note.
    QTest::newRow("reconnect 599.9 s later is still below 600 s")
        << QJsonArray{ev("connected", "10:00:00"), ev("dropped", "10:20:00", dropCode),
                      ev("connected", "2024-05-01T10:29:59.900Z")}
        << none
        << QStringList{"connected 10:29:59",
                       "connected 10:00:00 end=10:20:00 dur=1200 ended=dropped SVC-LOST note=back at 12:29"};
    QTest::newRow("unpaired drop is noted too")
        << QJsonArray{ev("dropped", "10:00:00"), ev("connected", "10:01:00")} << none
        << QStringList{"connected 10:01:00", "dropped 10:00:00 note=back at 12:01"};
    // The drop has to be the record right before the connection; anything listed between the two
    // breaks the link.
    QTest::newRow("a failure between drop and reconnect stops the note")
        << QJsonArray{ev("connected", "10:00:00"), ev("dropped", "10:20:00"), ev("failed", "10:21:00"),
                      ev("connected", "10:22:00")}
        << none
        << QStringList{"connected 10:22:00", "failed 10:21:00",
                       "connected 10:00:00 end=10:20:00 dur=1200 ended=dropped"};
    // In turn: no time at all, a word, no zone, and a space in place of the T. Because the
    // unreadable opening is skipped, the closing at 10:30 has no session to end.
    QTest::newRow("events without a readable time are skipped")
        << QJsonArray{ev("connected", nullptr), ev("failed", "yesterday"),
                      ev("failed", "2024-05-01T10:00:00"), ev("failed", "2024-05-01 10:00:00Z"),
                      ev("disconnected", "10:30:00")}
        << none << QStringList{"disconnected 10:30:00"};
    // The clock of these cases reads 11:00:00 that day.
    QTest::newRow("a closing without time ends its session now")
        << QJsonArray{ev("connected", "10:00:00"), ev("disconnected", nullptr),
                      ev("disconnected", "10:30:00")}
        << json(R"({"state": "connected"})")
        << QStringList{"disconnected 10:30:00", "connected 10:00:00 end=11:00:00 dur=3600"};
    // The first drop finds the open session and ends it at the clock's 11:00, 3600 s after its
    // start. The second has no session left and becomes a record of its own, also at 11:00.
    QTest::newRow("a drop without a readable time too; unpaired, it is dated now")
        << QJsonArray{ev("connected", "10:00:00"), ev("dropped", "soon", json(R"({"code": "SVC-LOST"})")),
                      ev("dropped", nullptr)}
        << none
        << QStringList{"dropped 11:00:00", "connected 10:00:00 end=11:00:00 dur=3600 ended=dropped SVC-LOST"};
    // 1e300 does not fit 64 bits and reads as 0, 7.9 is cut to 7, and the string "12" is not a
    // number and reads as 0. The largest 64-bit value is kept to the last digit.
    QTest::newRow("counters: exact 64-bit maximum kept, out of range reads 0")
        << QJsonArray{ev("connected", "10:00:00"),
                      ev("disconnected", "10:30:00",
                         json(R"({"rx_bytes": 9223372036854775807, "tx_bytes": 1e300, "transport": "TLS"})")),
                      ev("connected", "11:00:00"),
                      ev("disconnected", "11:30:00", json(R"({"rx_bytes": 7.9, "tx_bytes": "12"})"))}
        << none
        << QStringList{"connected 11:00:00 end=11:30:00 dur=1800 bytes=7/0",
                       QStringLiteral("connected 10:00:00 end=10:30:00 dur=1800 bytes=%1/0 TLS").arg(kMax)};
    QTest::newRow("huge duration_s falls back to the measured length")
        << QJsonArray{ev("connected", "10:00:00"),
                      ev("disconnected", "10:00:10", json(R"({"duration_s": 1e30})"))}
        << none << QStringList{"connected 10:00:00 end=10:00:10 dur=10"};
    // An event names its server by id. The id is resolved just when it equals that of the live
    // server, so srv-2 stays without a host, and a host sent with the event goes before both.
    QTest::newRow("server id matched against the live server")
        << QJsonArray{ev("failed", "10:00:00", json(R"({"server": "srv-1"})")),
                      ev("failed", "10:01:00", json(R"({"server": "srv-2"})")),
                      ev("failed", "10:02:00", json(R"({"server": "srv-1", "server_host": "own.example"})"))}
        << json(R"({"server": {"id": "srv-1", "host": "live.example"}, "server_host": "flat.example"})")
        << QStringList{"failed 10:02:00 server=own.example", "failed 10:01:00",
                       "failed 10:00:00 server=live.example"};
    // The flat host has no id beside it, so nothing proves that it belongs to srv-1.
    QTest::newRow("a flat server_host alone never names an event's server")
        << QJsonArray{ev("failed", "10:00:00", json(R"({"server": "srv-1"})"))}
        << json(R"({"server_host": "flat.example", "state": "connected"})") << QStringList{"failed 10:00:00"};
}

void tst_HistoryParser::sessions() {
    QFETCH(QJsonArray, events);
    QFETCH(QJsonObject, status);
    // 11:00 UTC lies an hour after most openings, which gives the round 3600 s in the cases that
    // end "now".
    FakeClock clock(QDateTime(QDate(2024, 5, 1), QTime(11, 0), Qt::UTC));
    Clock::install(&clock);
    // The guard also runs when a comparison fails and leaves the function early. It is declared
    // after the clock, so the installed pointer is cleared before the clock is destroyed.
    const auto restore = qScopeGuard([] { Clock::install(nullptr); });
    QTEST(describe(parseHistoryEvents(events, status)), "expected");
}

void tst_HistoryParser::runningSession_data() {
    QTest::addColumn<QJsonArray>("events");
    QTest::addColumn<QJsonObject>("status");
    QTest::addColumn<QStringList>("expected");

    // One opening with a profile and no closing: whether it counts as running depends on the
    // status alone.
    const QJsonArray open{ev("connected", "10:00:00", json(R"({"profile_id": "p1"})"))};
    const QJsonObject tunnel = json(R"({"dtls": true, "rx_bytes": 500, "tx_bytes": 70})");
    // Builds a status with traffic and a host, so a session that is wrongly marked as running also
    // shows bytes, a transport and a server.
    auto status = [&](const char *state, const char *profile) {
        QJsonObject s{{"state", state}, {"tunnel", tunnel}, {"server_host", "live.example"}};
        if (profile) s.insert(QStringLiteral("profile_id"), QString::fromLatin1(profile));
        return s;
    };

    // A running session takes its counters, transport and server from the live status, because its
    // closing event has not come yet.
    QTest::newRow("connected, same profile")
        << open << status("connected", "p1")
        << QStringList{"connected 10:00:00 bytes=500/70 DTLS ongoing server=live.example"};
    // The same tunnel figures are present, but only the state "connected" makes them count.
    QTest::newRow("connecting is not running")
        << open << status("connecting", "p1") << QStringList{"connected 10:00:00"};
    QTest::newRow("another profile is not running")
        << open << status("connected", "p2") << QStringList{"connected 10:00:00"};
    // A missing profile on the event cannot contradict the status, so the session is taken as the
    // running one.
    QTest::newRow("an event without profile matches any")
        << QJsonArray{ev("connected", "10:00:00")} << status("connected", "p2")
        << QStringList{"connected 10:00:00 bytes=500/70 DTLS ongoing server=live.example"};
    // The protocol settles the transport without looking at the tunnel. Absent counters read as
    // zero, and describe() then leaves the byte part out.
    QTest::newRow("ikev2 wins over dtls; no tunnel object reads zeros")
        << open << json(R"({"state": "connected", "profile_id": "p1", "server_protocol": "ikev2"})")
        << QStringList{"connected 10:00:00 IKEv2 ongoing"};
    // With a tunnel object but no dtls flag, the transport is taken as TLS.
    QTest::newRow("dtls absent is TLS")
        << open << json(R"({"state": "connected", "profile_id": "p1", "tunnel": {"rx_bytes": 1}})")
        << QStringList{"connected 10:00:00 bytes=1/0 TLS ongoing"};
    QTest::newRow("closed session is not running")
        << QJsonArray{open.at(0), ev("disconnected", "10:30:00")} << status("connected", "p1")
        << QStringList{"connected 10:00:00 end=10:30:00 dur=1800"};
    // Both sessions lack an end and share the profile, but the newer one alone is still open; the
    // live counters must not show up twice.
    QTest::newRow("abandoned session is not running")
        << QJsonArray{open.at(0), ev("connected", "10:20:00", json(R"({"profile_id": "p1"})"))}
        << status("connected", "p1")
        << QStringList{"connected 10:20:00 bytes=500/70 DTLS ongoing server=live.example",
                       "connected 10:00:00"};
}

// No fake clock is needed, since every event here has a readable time.
void tst_HistoryParser::runningSession() {
    QFETCH(QJsonArray, events);
    QFETCH(QJsonObject, status);
    QTEST(describe(parseHistoryEvents(events, status)), "expected");
}

// A drop always brings its code and text. Posture, reference, generic flag and checks move over as
// one group, and just when the drop has a verdict of its own.
void tst_HistoryParser::droppedSessionTakesTheDropsVerdict() {
    const QJsonObject opening = json(R"({"posture": "pass", "ref": "R-open", "generic": false,
        "checks": [{"code": "a", "result": "pass"}]})");
    // There is no posture and no check here, so the reference R-drop is expected to lose to the
    // opening's R-open.
    const QJsonObject quietDrop = json(R"({"code": "SVC-LOST", "text": "lost", "ref": "R-drop"})");
    const QJsonObject verdictDrop = json(R"({"code": "ZK4-E-POSTURE-DENY", "posture": "deny", "ref": "R-drop",
        "generic": true, "checks": [{"code": "b", "result": "deny"}]})");

    const HistoryItem quiet =
        parseHistoryEvents({ev("connected", "10:00:00", opening), ev("dropped", "10:10:00", quietDrop)}, {})
            .at(0);
    QCOMPARE(quiet.text, QStringLiteral("lost"));
    QCOMPARE(quiet.posture, QStringLiteral("pass"));
    QCOMPARE(quiet.ref, QStringLiteral("R-open"));
    QCOMPARE(quiet.allChecks.size(), 1);

    // Here the drop has a posture, so the whole verdict changes hands.
    const HistoryItem verdict =
        parseHistoryEvents({ev("connected", "10:00:00", opening), ev("dropped", "10:10:00", verdictDrop)}, {})
            .at(0);
    QCOMPARE(verdict.code, QStringLiteral("ZK4-E-POSTURE-DENY"));
    QCOMPARE(verdict.text, QString()); // the drop's (empty) text replaces the opening's
    QCOMPARE(verdict.posture, QStringLiteral("deny"));
    QCOMPARE(verdict.ref, QStringLiteral("R-drop"));
    QVERIFY(verdict.generic);
    // The drop's checks replace those of the opening; appending them would give two.
    QCOMPARE(verdict.allChecks.size(), 1);
    QCOMPARE(verdict.allChecks.at(0).code, QStringLiteral("b"));
    // The one remaining check is a denial, so it counts as a finding as well.
    QCOMPARE(verdict.checks.size(), 1);
}

// A record has two lists: allChecks with everything that was run, and checks with the findings
// that explain a refusal.
void tst_HistoryParser::checksAndFindings() {
    // Three checks with different gaps: a full one that passed, one whose code is a number, and
    // one with nothing but a result.
    const QJsonObject checks = json(R"({"checks": [
        {"field": "os", "result": "pass", "code": "os_ok", "title": "OS", "fix_hint": "none",
         "detail": {"kind": "file", "exists": true}},
        {"field": "disk", "result": "fail", "code": 7},
        {"result": "warn"}]})");
    const HistoryItem derived = parseHistoryEvents({ev("failed", "10:00:00", checks)}, {}).at(0);
    QCOMPARE(derived.allChecks.size(), 3);
    const Finding &first = derived.allChecks.at(0);
    QCOMPARE(first.field, QStringLiteral("os"));
    QCOMPARE(first.result, QStringLiteral("pass"));
    QCOMPARE(first.code, QStringLiteral("os_ok"));
    QCOMPARE(first.title, QStringLiteral("OS"));
    QCOMPARE(first.fixHint, QStringLiteral("none"));
    QCOMPARE(first.detail.value(QStringLiteral("kind")).toString(), QStringLiteral("file"));
    QCOMPARE(derived.allChecks.at(1).code, QString()); // a number is not a code
    QCOMPARE(derived.checks.size(), 2);                // without "reasons": the checks that did not pass
    // The findings keep the order of the checks: disk first, then the one that has just a warning.
    QCOMPARE(derived.checks.at(0).field, QStringLiteral("disk"));
    QCOMPARE(derived.checks.at(1).result, QStringLiteral("warn"));

    QJsonObject withReasons = checks;
    withReasons.insert(QStringLiteral("reasons"), QJsonArray{});
    // An empty "reasons" is still an answer, "nothing to explain", and suppresses the two findings
    // that would otherwise be derived.
    QVERIFY(parseHistoryEvents({ev("failed", "10:00:00", withReasons)}, {}).at(0).checks.isEmpty());

    withReasons.insert(QStringLiteral("reasons"), QJsonArray{QJsonObject{{"code", "why"}}});
    // Given reasons are the findings; the checks that did not pass are not added to them.
    const HistoryItem explained = parseHistoryEvents({ev("failed", "10:00:00", withReasons)}, {}).at(0);
    QCOMPARE(explained.checks.size(), 1);
    QCOMPARE(explained.checks.at(0).code, QStringLiteral("why"));

    // "reasons" that is not an array of objects counts as absent.
    withReasons.insert(QStringLiteral("reasons"), QJsonArray{QStringLiteral("why")});
    // The result is the two derived findings again, not an empty list.
    QCOMPARE(parseHistoryEvents({ev("failed", "10:00:00", withReasons)}, {}).at(0).checks.size(), 2);
}

void tst_HistoryParser::graph_data() {
    QTest::addColumn<QJsonArray>("events");
    QTest::addColumn<TrafficSamples>("expected");

    const char *start = "2023-11-14T22:13:20Z"; // 1,700,000,000 s
    const QJsonObject twoRows = json(R"({"graph": [[0, 100, 50], [10, 300, 90]]})");
    // A row is [seconds, a, b] and its sample is {milliseconds, b, a}: the two counters change
    // places. Row [10, 300, 90] becomes start + 10,000 ms, 90, 300.
    const TrafficSamples twoSamples{{1'700'000'000'000.0, 50, 100}, {1'700'000'010'000.0, 90, 300}};

    QTest::newRow("rows become samples from the session start")
        << QJsonArray{ev("connected", start, twoRows)} << twoSamples;
    // The graph arrives with the closing at 23:00:00, but its seconds count from the opening at
    // 22:13:20, so the samples equal those of the case above.
    QTest::newRow("closing graph also counts from the start")
        << QJsonArray{ev("connected", start), ev("disconnected", "2023-11-14T23:00:00Z", twoRows)}
        << twoSamples;
    // A single row makes no line to draw, so the graph from the opening is kept.
    QTest::newRow("one row is ignored")
        << QJsonArray{ev("connected", start, twoRows),
                      ev("disconnected", "2023-11-14T23:00:00Z", json(R"({"graph": [[0, 1, 1]]})"))}
        << twoSamples;
    // One string among the numbers rejects the closing graph as a whole, including its valid first
    // row.
    QTest::newRow("a non-number leaves the graph as it was")
        << QJsonArray{ev("connected", start, twoRows), ev("disconnected", "2023-11-14T23:00:00Z",
                                                          json(R"({"graph": [[0, 1, 1], [1, "2", 2]]})"))}
        << twoSamples;
    // Unlike the two cases before, this graph has enough rows and holds numbers alone, so it does
    // replace the older one. Neither row has three columns, and nothing is left.
    QTest::newRow("short rows are skipped, an all-short graph empties it")
        << QJsonArray{ev("connected", start, twoRows),
                      ev("disconnected", "2023-11-14T23:00:00Z", json(R"({"graph": [[0, 1], [1, 2]]})"))}
        << TrafficSamples();
    // 0.5 s becomes 500 ms and the fourth column is ignored. The row with 1e300 is dropped by
    // itself, while a negative counter and the largest 64-bit one are kept.
    QTest::newRow("fractional seconds of a row, out-of-range counters skip the row")
        << QJsonArray{ev(
               "connected", start,
               json(R"({"graph": [[0.5, 1, 2, 99], [1, 1e300, 2], [2, 9223372036854775807, -4]]})"))}
        << TrafficSamples{{1'700'000'000'500.0, 2, 1}, {1'700'000'002'000.0, -4, kMax}};
    // The third row is the narrow case: 9007199254741 s is 9,007,199,254,741,000 ms, just above
    // 2^53, where a double stops holding each whole millisecond.
    QTest::newRow("a time no date can hold skips the row")
        << QJsonArray{ev("connected", start,
                         json(R"({"graph": [[1e300, 1, 2], [-1e300, 1, 2], [9007199254741, 1, 2],
                                            [0, 100, 50], [10, 300, 90]]})"))}
        << twoSamples;
}

void tst_HistoryParser::graph() {
    QFETCH(QJsonArray, events);
    const HistoryItems items = parseHistoryEvents(events, {});
    // A session closed by its second event is one record, and a lone opening is one as well.
    QCOMPARE(items.size(), 1);
    QTEST(items.at(0).graph, "expected");
}

void tst_HistoryParser::networkFacts() {
    // One object serves both readers: it has the tunnel's "ipv4" and the event's "addr", so each
    // test shows which key its reader uses.
    const QJsonObject full =
        json(R"({"mode": "full-except", "routes": ["10.0.0.0/8", ""], "excludes": ["1.1.1.1/32"],
        "dns": ["10.0.0.53"], "split_dns": ["corp"], "ipv4": "10.8.0.2", "addr": "ignored", "ipv6": "fd00::2",
        "egress_ipv6": "2001:db8::1", "ipv6_blocked": true})");
    const SessionNet fromTunnel = sessionNetFromTunnel(full).value();
    // The tunnel spells the mode "full-except"; the record uses the spelling of the events, so
    // later code has one form to compare.
    QCOMPARE(fromTunnel.mode, QStringLiteral("full_exclude"));
    QVERIFY(fromTunnel.modeGiven);
    // The empty string in the list is dropped without spoiling its neighbour.
    QCOMPARE(fromTunnel.routes, QStringList{QStringLiteral("10.0.0.0/8")});
    QCOMPARE(fromTunnel.excludes, QStringList{QStringLiteral("1.1.1.1/32")});
    QCOMPARE(fromTunnel.dns, QStringList{QStringLiteral("10.0.0.53")});
    QCOMPARE(fromTunnel.splitDNS, QStringList{QStringLiteral("corp")});
    QCOMPARE(fromTunnel.addr, QStringLiteral("10.8.0.2"));
    QCOMPARE(fromTunnel.ipv6Addr, QStringLiteral("fd00::2"));
    // "egress" is missing from the input and reads as empty, while its IPv6 counterpart is filled.
    QCOMPARE(fromTunnel.egress, QString());
    QCOMPARE(fromTunnel.egress6, QStringLiteral("2001:db8::1"));
    QVERIFY(fromTunnel.ipv6Blocked);

    const SessionNet fromEvent = sessionNetFromEvent(full).value();
    QCOMPARE(fromEvent.mode, QStringLiteral("full-except")); // only the tunnel form is rewritten
    QCOMPARE(fromEvent.addr, QStringLiteral("ignored"));

    // A missing mode falls back to "split", with modeGiven telling the default from a real answer.
    // The string "yes" is not a boolean and reads as false.
    const SessionNet defaults = sessionNetFromTunnel(QJsonObject{{"ipv6_blocked", "yes"}}).value();
    QCOMPARE(defaults.mode, QStringLiteral("split"));
    QVERIFY(!defaults.modeGiven);
    QVERIFY(!defaults.ipv6Blocked);
    // The event reader has no such default: an empty mode stays empty and also counts as not
    // given.
    const SessionNet empty = sessionNetFromEvent(QJsonObject{{"mode", ""}}).value();
    QCOMPARE(empty.mode, QString());
    QVERIFY(!empty.modeGiven);
    // No object in means no facts out, which is different from facts that are all empty.
    QVERIFY(!sessionNetFromTunnel(std::nullopt));
    QVERIFY(!sessionNetFromEvent(std::nullopt));

    // In the parser: the closing event's facts replace the opening's; the running session keeps the
    // events' facts over the tunnel's, and takes the tunnel's when the events gave none.
    const QJsonObject status = json(R"({"state": "connected", "tunnel": {"mode": "full"}})");
    const HistoryItems items = parseHistoryEvents(
        {ev("connected", "10:00:00", json(R"({"net": {"mode": "split"}, "other_vpn": true})")),
         ev("disconnected", "10:10:00", json(R"({"net": {"mode": "full"}})")),
         ev("connected", "10:20:00", json(R"({"net": "not an object", "other_vpn": true})"))},
        status);
    // Index 0 is the newer, still open session. Its "net" is a string and counts as absent, so the
    // mode comes from the live tunnel.
    QCOMPARE(items.at(0).net->mode, QStringLiteral("full"));
    QVERIFY(items.at(0).otherVpn);
    // Index 1 opened with "split" and closed with "full"; the closing has the last word.
    QCOMPARE(items.at(1).net->mode, QStringLiteral("full"));
    QVERIFY(!items.at(1).otherVpn); // the closing event without the flag clears it
    // Here the opening gave facts, so the tunnel's "full" must not overwrite them.
    QCOMPARE(parseHistoryEvents({ev("connected", "10:00:00", json(R"({"net": {"mode": "split"}})"))}, status)
                 .at(0)
                 .net->mode,
             QStringLiteral("split"));
}

// A list is taken whole or not at all: one number in "b" voids it, whereas an empty string in "a"
// is left out on its own. A wrong type and a missing key both give an empty list.
void tst_HistoryParser::stringListKeepsOnlyStringArrays() {
    const QJsonObject object = json(R"({"a": ["x", "", "y"], "b": ["x", 1], "c": "x", "d": []})");
    QCOMPARE(stringList(QStringLiteral("a"), object), (QStringList{"x", "y"}));
    QCOMPARE(stringList(QStringLiteral("b"), object), QStringList());
    QCOMPARE(stringList(QStringLiteral("c"), object), QStringList());
    QCOMPARE(stringList(QStringLiteral("d"), object), QStringList());
    QCOMPARE(stringList(QStringLiteral("missing"), object), QStringList());
}

void tst_HistoryParser::storedTotalsFillEmptyClosings() {
    // Records each start the parser asks about, so the test also sees lookups that should not have
    // happened.
    QList<QDateTime> asked;
    const SessionTotalsLookup lookup = [&asked](const QDateTime &start) -> std::optional<SessionTotals> {
        asked << start;
        return SessionTotals{1000, 200};
    };
    // Three closings, one lookup: the first has no bytes and is filled in, the second moved 3
    // bytes and keeps them, and the third has no session whose start could be looked up.
    const HistoryItems items =
        parseHistoryEvents({ev("connected", "10:00:00"),
                            ev("disconnected", "10:30:00", json(R"({"rx_bytes": 0, "tx_bytes": 0})")),
                            ev("connected", "11:00:00"),
                            ev("disconnected", "11:30:00", json(R"({"rx_bytes": 0, "tx_bytes": 3})")),
                            ev("disconnected", "12:00:00")},
                           {}, lookup);
    QCOMPARE(describe(items),
             (QStringList{"disconnected 12:00:00", "connected 11:00:00 end=11:30:00 dur=1800 bytes=0/3",
                          "connected 10:00:00 end=10:30:00 dur=1800 bytes=1000/200"}));
    // The lookup is keyed by the time the session started, not by when it ended.
    QCOMPARE(asked, QList<QDateTime>{parseInternetDateTime(QStringLiteral("2024-05-01T10:00:00Z")).value()});

    // A lookup that finds nothing leaves the counters at zero.
    const HistoryItems without =
        parseHistoryEvents({ev("connected", "10:00:00"), ev("disconnected", "10:30:00")}, {},
                           [](const QDateTime &) { return std::optional<SessionTotals>(); });
    QCOMPARE(without.at(0).rx, 0);
}

void tst_HistoryParser::nearestSessionTotals_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<OptTotals>("expected");
    // The session started at 10:00:00Z; each key's totals are (its index, 0).
    QTest::newRow("nothing stored") << QStringList() << OptTotals();
    // The limit is inclusive: a key exactly two minutes away still belongs to the session.
    QTest::newRow("120 s before and after count")
        << QStringList{"2024-05-01T10:02:00Z"} << OptTotals(SessionTotals{0, 0});
    // One second further is too far on either side: 09:57:59 lies 121 s before the start and
    // 10:02:01 lies 121 s after it.
    QTest::newRow("121 s is too far")
        << QStringList{"2024-05-01T09:57:59Z", "2024-05-01T10:02:01Z"} << OptTotals();
    // The distances are 60, 30 and 60 s, so the middle key with index 1 is expected.
    QTest::newRow("nearest wins") << QStringList{"2024-05-01T09:59:00Z", "2024-05-01T10:00:30Z",
                                                 "2024-05-01T10:01:00Z"}
                                  << OptTotals(SessionTotals{1, 0});
    // 12:00:01.5 at +02:00 is 10:00:01.5Z, just 1.5 s from the start, although the text looks two
    // hours off.
    QTest::newRow("fractional keys and offsets read")
        << QStringList{"2024-05-01T12:00:01.5+02:00"} << OptTotals(SessionTotals{0, 0});
    QTest::newRow("unreadable keys are skipped") << QStringList{"2024-05-01T10:00:00", "soon"} << OptTotals();
    // Both keys are 10 s away, so a later key has to be strictly nearer to win.
    QTest::newRow("a tie keeps the first in key order")
        << QStringList{"2024-05-01T09:59:50Z", "2024-05-01T10:00:10Z"} << OptTotals(SessionTotals{0, 0});
}

void tst_HistoryParser::nearestSessionTotals() {
    QFETCH(QStringList, keys);
    // A QMap walks its keys in text order, which makes the winner of a tie independent of the
    // order of insertion.
    QMap<QString, SessionTotals> totals;
    // The key's index serves as its received count, so the result shows which key was chosen.
    for (qsizetype i = 0; i < keys.size(); ++i)
        totals.insert(keys.at(i), SessionTotals{i, 0});
    const QDateTime start = parseInternetDateTime(QStringLiteral("2024-05-01T10:00:00Z")).value();
    // The leading colons select the free function; without them the name would mean this test
    // slot.
    QTEST(::nearestSessionTotals(totals, start), "expected");
}

void tst_HistoryParser::internetDateTime_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("utc"); // empty: does not parse
    QTest::addColumn<int>("ms");
    const QString base = QStringLiteral("2024-05-01T10:30:00Z");
    QTest::newRow("Z") << "2024-05-01T10:30:00Z" << base << 0;
    QTest::newRow("lower-case t and z") << "2024-05-01t10:30:00z" << base << 0;
    QTest::newRow("positive offset") << "2024-05-01T12:30:00+02:00" << base << 0;
    // 23:30 plus 11 hours passes midnight, so the date has to move from 30 April to 1 May.
    QTest::newRow("negative offset over midnight") << "2024-04-30T23:30:00-11:00" << base << 0;
    // Beyond the ±14:00 of real zones, up to the ±23:59 the format allows.
    QTest::newRow("offset +23:59") << "2024-05-02T10:29:00+23:59" << base << 0;
    // 23:59 plus 23:59 is 47:58, which carries through the day, the month and the year into 1
    // January at 23:58.
    QTest::newRow("offset -23:59 over the year") << "2023-12-31T23:59:00-23:59"
                                                 << "2024-01-01T23:58:00Z" << 0;
    QTest::newRow("offset +14:00") << "2024-05-02T00:30:00+14:00" << base << 0;
    QTest::newRow("milliseconds") << "2024-05-01T10:30:00.123Z" << base << 123;
    // The fraction is a decimal, not a count of milliseconds: .5 means 500, not 5.
    QTest::newRow("one digit of fraction") << "2024-05-01T10:30:00.5Z" << base << 500;
    // Further digits are cut off, not rounded: .123999 stays 123.
    QTest::newRow("microseconds cut to ms") << "2024-05-01T10:30:00.123999+00:00" << base << 123;
    QTest::newRow("leap day") << "2024-02-29T00:00:00Z"
                              << "2024-02-29T00:00:00Z" << 0;
    // Without a zone the instant would depend on the machine that reads it, so the text is
    // refused.
    QTest::newRow("no zone") << "2024-05-01T10:30:00" << QString() << 0;
    QTest::newRow("space instead of T") << "2024-05-01 10:30:00Z" << QString() << 0;
    QTest::newRow("no seconds") << "2024-05-01T10:30Z" << QString() << 0;
    QTest::newRow("empty fraction") << "2024-05-01T10:30:00.Z" << QString() << 0;
    QTest::newRow("impossible day") << "2023-02-29T10:30:00Z" << QString() << 0;
    QTest::newRow("hour 24") << "2024-05-01T24:00:00Z" << QString() << 0;
    // Offset minutes are held below 60 in their own right; +01:60 is not read as +02:00.
    QTest::newRow("offset minutes 60") << "2024-05-01T10:30:00+01:60" << QString() << 0;
    QTest::newRow("offset hours 24") << "2024-05-01T10:30:00+24:00" << QString() << 0;
    QTest::newRow("trailing text") << "2024-05-01T10:30:00Z " << QString() << 0;
    // Years divisible by 100 are leap years only when 400 divides them too, so this day exists in
    // 2000 and not in 1900.
    QTest::newRow("1900 is no leap year") << "1900-02-29T00:00:00Z" << QString() << 0;
    QTest::newRow("2000 is a leap year") << "2000-02-29T12:00:00Z"
                                         << "2000-02-29T12:00:00Z" << 0;
    QTest::newRow("31 April") << "2024-04-31T10:30:00Z" << QString() << 0;
    QTest::newRow("month 13") << "2024-13-01T10:30:00Z" << QString() << 0;
    QTest::newRow("day 00") << "2024-05-00T10:30:00Z" << QString() << 0;
    QTest::newRow("year 0000") << "0000-12-31T10:30:00Z" << QString() << 0;
    QTest::newRow("year 0001") << "0001-01-01T00:00:00Z"
                               << "0001-01-01T00:00:00Z" << 0;
    // A leap second is refused, not carried into the next minute.
    QTest::newRow("second 60") << "2024-05-01T10:30:60Z" << QString() << 0;
    QTest::newRow("minute 60") << "2024-05-01T10:60:00Z" << QString() << 0;
    // The local reading lies one millisecond before 1970, and the offset moves it an hour forward.
    // The milliseconds must stay 999, which a remainder of a negative count would get wrong.
    QTest::newRow("before 1970") << "1969-12-31T23:59:59.999-01:00"
                                 << "1970-01-01T00:59:59Z" << 999;
    // The text has a four-digit year, but the instant in UTC falls into the year 10000, so the
    // output needs a fifth digit.
    QTest::newRow("an offset past 9999") << "9999-12-31T23:59:00-23:59"
                                         << "10000-01-01T23:58:00Z" << 0;
    QTest::newRow("empty") << "" << QString() << 0;
}

void tst_HistoryParser::internetDateTime() {
    QFETCH(QString, text);
    QFETCH(QString, utc);
    QFETCH(int, ms);
    const std::optional<QDateTime> parsed = parseInternetDateTime(text);
    // An empty expected text means "refused", so both directions are checked: valid text must
    // parse and invalid text must not.
    QCOMPARE(parsed.has_value(), !utc.isEmpty());
    if (!parsed) return;
    QCOMPARE(parsed->timeZone(), QTimeZone::utc());
    // The UTC text has whole seconds alone, so the milliseconds are compared separately below.
    QCOMPARE(internetDateTimeUTC(*parsed), utc);
    QCOMPARE(parsed->time().msec(), ms);
}

void tst_HistoryParser::internetDateTimeAgreesWithQt() {
    // The dates are counted by hand: across two centuries, every month's ends, leap days and zones,
    // the instant must be the one Qt's own ISO 8601 reading gives.
    const QStringList zones{QStringLiteral("Z"), QStringLiteral("+05:30"), QStringLiteral("-11:00"),
                            QStringLiteral("+14:00")};
    // Counts the comparisons and also picks the zone, so the four zones take turns.
    int compared = 0;
    // Each step is 3 days, 2 hours and 11 seconds. The odd remainder moves the time of day as
    // well, so the samples do not keep meeting the same hour or second.
    for (QDateTime at(QDate(1899, 12, 31), QTime(22, 59, 58, 7), Qt::UTC); at.date().year() < 2101;
         at = at.addSecs(3 * 86'400 + 7'211)) {
        const QString zone = zones.at(compared % zones.size());
        // The clock reading is kept and a zone put behind it, so the instant differs from `at`
        // unless the zone is Z.
        const QString text = at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + zone;
        const std::optional<QDateTime> parsed = parseInternetDateTime(text);
        const QDateTime expected = QDateTime::fromString(text, Qt::ISODateWithMs);
        // Qt's own reading has to succeed first; otherwise the comparison below would have no
        // reference.
        QVERIFY2(expected.isValid(), qPrintable(text));
        QVERIFY2(parsed.has_value(), qPrintable(text));
        QCOMPARE(parsed->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
        ++compared;
    }
    // Guards against a loop that ends early and passes for lack of cases; 201 years in steps of
    // three days give well over this number.
    QVERIFY(compared > 20'000);
}

void tst_HistoryParser::recordsForProfile_data() {
    QTest::addColumn<QString>("profileID");
    QTest::addColumn<QString>("orgName");
    QTest::addColumn<QStringList>("expected");
    // Records (profile/network): p1/Acme, p2/Acme, -/Acme, -/Other, -/-.
    QTest::newRow("own profile and org-less records") << "p1"
                                                      << "Acme" << QStringList{"p1/Acme", "-/Acme", "-/-"};
    // p2/Acme stays although the organisation is "Other", because a matching profile settles it.
    // The network is compared just for records without a profile, and -/Acme fails there.
    QTest::newRow("another org") << "p2"
                                 << "Other" << QStringList{"p2/Acme", "-/Other", "-/-"};
    QTest::newRow("no org name lists every profile-less record")
        << "p3"
        << "" << QStringList{"-/Acme", "-/Other", "-/-"};
    // Records without a profile also have an empty id, but that is no match: -/Other is still left
    // out because its network differs.
    QTest::newRow("empty profile id matches no profiled record") << ""
                                                                 << "Acme" << QStringList{"-/Acme", "-/-"};
}

void tst_HistoryParser::recordsForProfile() {
    QFETCH(QString, profileID);
    QFETCH(QString, orgName);
    HistoryItems history;
    for (const char *entry : {"p1/Acme", "p2/Acme", "-/Acme", "-/Other", "-/-"}) {
        const QStringList parts = QString::fromLatin1(entry).split(QLatin1Char('/'));
        HistoryItem item;
        // The dash keeps the compact notation readable; in the record it becomes an empty string.
        item.profile = parts.at(0) == QLatin1String("-") ? QString() : parts.at(0);
        item.network = parts.at(1) == QLatin1String("-") ? QString() : parts.at(1);
        history << item;
    }
    QStringList kept;
    // The global function is meant here, not the slot of the same name.
    for (const HistoryItem &item : ::recordsForProfile(history, profileID, orgName))
        kept << (item.profile.isEmpty() ? QStringLiteral("-") : item.profile) + QLatin1Char('/') +
                    (item.network.isEmpty() ? QStringLiteral("-") : item.network);
    QTEST(kept, "expected");
}

void tst_HistoryParser::largeHistory() {
    // The benchmark's input: ten thousand events make six records per cycle of ten.
    const QJsonArray events = makeHistoryEvents(10'000);
    // The status says "connected" with the fixture's profile, which tests that a closed session is
    // not marked as running.
    const HistoryItems items = parseHistoryEvents(events, makeConnectedStatus());
    // Each cycle has four sessions and two failures, and 10,000 events are a thousand cycles.
    QCOMPARE(items.size(), 6'000);
    // However many threads read it, and in however many stretches, the records are the same.
    for (const int threads : {1, 3, 8})
        QCOMPARE(describe(parseHistoryEvents(events, makeConnectedStatus(), {}, threads)), describe(items));
    QCOMPARE(items.first().kind, QStringLiteral("connected"));
    QVERIFY(!items.first().ongoing); // the fixture's last session is closed
    // The opening and the closing of the newest session are one minute apart, as the fixture also
    // states in duration_s.
    QCOMPARE(items.first().durationS, 60);
    QCOMPARE(items.first().graph.size(), 60);
    qsizetype noted = 0;
    for (const HistoryItem &item : items)
        noted += item.note.isEmpty() ? 0 : 1;
    // One drop per cycle is followed by a connection a minute later, so each of the thousand
    // cycles has exactly one note.
    QCOMPARE(noted, 1'000);
    QVERIFY(items.at(0).at > items.at(1).at);

    // Records and checks share one set, so an id that occurs twice anywhere makes the final count
    // too small.
    QSet<QUuid> ids;
    for (const HistoryItem &item : items) {
        // The version and variant bits show that the ids are well-formed random UUIDs, however
        // they were produced.
        QCOMPARE(item.id.version(), QUuid::Random);
        QCOMPARE(item.id.variant(), QUuid::DCE);
        ids.insert(item.id);
        for (const Finding &finding : item.allChecks)
            ids.insert(finding.id);
    }
    // Per cycle four sessions and one refused attempt carry five checks each.
    QCOMPARE(ids.size(), 6'000 + 5'000 * 5);
}

void tst_HistoryParser::recurringTextsStayApart() {
    // Texts that recur are shared between records: names that differ only late, in case or outside
    // ASCII, more of them than are remembered, and texts that never recur must each come out as sent.
    const QStringList networks{"Net", "Net 2", "net", "Net 2b", "Zürich", "東京", "Net"};
    const QStringList results{"pass", "warn", "deny", "fail", "pass", "passed", ""};
    QJsonArray events;
    // Seven names, nine profiles and 400 different codes: since 7 and 9 have no common factor, a
    // pairing of name and profile comes back after 63 events.
    for (int i = 0; i < 400; ++i) {
        QJsonObject event = ev("failed", "10:00:00");
        event.insert(QStringLiteral("network"), networks.at(i % networks.size()));
        event.insert(QStringLiteral("profile_id"), QStringLiteral("p%1").arg(i % 9));
        event.insert(QStringLiteral("code"), QStringLiteral("E-%1").arg(i));
        // The two results advance at different speeds, so the checks within a record often differ
        // and a mix-up between them would show.
        event.insert(
            QStringLiteral("checks"),
            QJsonArray{QJsonObject{{QStringLiteral("result"), results.at(i % results.size())}},
                       QJsonObject{{QStringLiteral("result"), results.at((i / 3) % results.size())}}});
        events.append(event);
    }
    // One thread reads all 400 events, so they all meet in the same run of remembered texts.
    const HistoryItems items = parseHistoryEvents(events, {}, {}, 1);
    QCOMPARE(items.size(), events.size());
    for (int i = 0; i < 400; ++i) {
        // The events share one time, so the order comes from their position alone: event 0 is the
        // last record and event 399 the first.
        const HistoryItem &item = items.at(items.size() - 1 - i);
        QCOMPARE(item.network, networks.at(i % networks.size()));
        QCOMPARE(item.profile, QStringLiteral("p%1").arg(i % 9));
        QCOMPARE(item.code, QStringLiteral("E-%1").arg(i));
        QCOMPARE(item.allChecks.size(), 2);
        QCOMPARE(item.allChecks.at(0).result, results.at(i % results.size()));
        QCOMPARE(item.allChecks.at(1).result, results.at((i / 3) % results.size()));
    }
}

void tst_HistoryParser::threadsGiveTheSameRecords_data() {
    QTest::addColumn<QString>("letters");
    // One event a minute: c connected, d disconnected, x dropped (with a verdict), f failed, s a kind
    // that is skipped, u disconnected without traffic totals (the stored totals are asked).
    QTest::newRow("drop, quick reconnection") << "cxc";
    // The failure sits between an opening and its drop, so a seam can fall on either side of it
    // while the session is open.
    QTest::newRow("failure between session and drop") << "cfxc";
    QTest::newRow("failure between drop and reconnection") << "cxfc";
    // No session is open at the first closing or at the last two; a stretch that begins with a
    // closing has to find out from the one before it.
    QTest::newRow("unpaired closings") << "xcddx";
    // The skipped events make stretches that hold no record at all, yet the open session has to
    // pass through them to its closing.
    QTest::newRow("a session open over skipped events") << "cssfssu";
    // The second drop in a row has no session left, and the connection after it comes soon enough
    // for a note.
    QTest::newRow("stored totals, drops in a row") << "cucxxc";
    QTest::newRow("running session at the end") << "cxcdc";
}

void tst_HistoryParser::threadsGiveTheSameRecords() {
    // However the events are shared out, every seam between stretches (a session opened in one and
    // closed in another, a drop and its reconnection apart) must give the records of one list.
    QFETCH(QString, letters);
    // The drop has a verdict, so joining it to its opening across a seam must also replace the
    // posture and the checks.
    const QJsonObject drop =
        json(R"({"code": "SVC-LOST", "text": "gone", "posture": "deny", "checks": [{"result": "deny"}]})");
    // Non-zero counts keep the lookup out of these closings; the letter u alone leaves it
    // something to fill.
    const QJsonObject totals = json(R"({"rx_bytes": 7, "tx_bytes": 8})");
    // describe() leaves out posture and checks, which a bad join could lose, so they are added to
    // each line here.
    const auto lines = [](const HistoryItems &items) {
        QStringList described = describe(items);
        for (qsizetype i = 0; i < items.size(); ++i)
            described[i] +=
                QStringLiteral(" posture=%1 checks=%2").arg(items[i].posture).arg(items[i].allChecks.size());
        return described;
    };
    const Qt::HANDLE caller = QThread::currentThreadId();
    bool askedElsewhere = false;
    // Notes whether a worker thread called it. The parser has to ask on the caller's thread,
    // because a lookup need not be ready for calls from others.
    const SessionTotalsLookup lookup = [&](const QDateTime &start) -> std::optional<SessionTotals> {
        askedElsewhere |= QThread::currentThreadId() != caller;
        // The start minute becomes the received count, so totals that land on the wrong session
        // change the text: a session opened at 10:02 reads 2/1.
        return SessionTotals{start.time().minute(), 1};
    };
    // Skipped events in front shift the letters against the seams. With "cxc" the padding runs
    // from 0 to 3, so the same pair is cut in different places.
    for (int padding = 0; padding <= letters.size(); ++padding) {
        QJsonArray events;
        for (int i = 0; i < padding; ++i)
            events.append(ev("paused", "09:00:00"));
        for (qsizetype i = 0; i < letters.size(); ++i) {
            // Keeps the bytes alive for the pointer taken on the next line.
            const QByteArray at = QStringLiteral("10:%1:00").arg(i, 2, 10, QLatin1Char('0')).toLatin1();
            const char *time = at.constData();
            switch (letters[i].toLatin1()) {
            case 'c':
                events.append(ev("connected", time, json(R"({"profile_id": "p"})")));
                break;
            case 'd':
                events.append(ev("disconnected", time, totals));
                break;
            case 'u':
                events.append(ev("disconnected", time));
                break;
            case 'x':
                events.append(ev("dropped", time, drop));
                break;
            case 'f':
                events.append(ev("failed", time, json(R"({"code": "SVC-AUTH"})")));
                break;
            default:
                events.append(ev("paused", time));
                break;
            }
        }
        // The profile matches that of the openings, so a session left open at the end is also
        // marked as running.
        const QJsonObject status = json(R"({"state": "connected", "profile_id": "p", "server_host": "h"})");
        // The parse on one thread has no seams and serves as the reference.
        const QStringList alone = lines(parseHistoryEvents(events, status, lookup, 1));
        // Two empty lists would compare equal and prove nothing.
        QVERIFY(!alone.isEmpty());
        // The upper bound allows one thread more than there are events, so "cxc" without padding
        // is also tried with four threads for three events.
        for (int threads = 2; threads <= std::min<int>(6, int(events.size()) + 1); ++threads)
            QCOMPARE(lines(parseHistoryEvents(events, status, lookup, threads)), alone);
    }
    QVERIFY(!askedElsewhere);
}

void tst_HistoryParser::threadsThatCannotStartLeaveTheWorkToTheOthers() {
#if defined(__SANITIZE_ADDRESS__)
    // The limit set below would hit the sanitizer's own mappings before it could stop a thread.
    QSKIP("AddressSanitizer maps memory of its own past any address-space limit");
#else
    // A child process whose address space has no room for another thread's stack: the parse that asks
    // for four threads gets none and must still give every record.
    QJsonArray events;
    // Openings and closings alternate, a minute apart, from 00:00 to 09:59, which makes 300
    // sessions.
    for (int i = 0; i < 600; ++i) {
        const QByteArray at = QStringLiteral("%1:%2:00")
                                  .arg(i / 60, 2, 10, QLatin1Char('0'))
                                  .arg(i % 60, 2, 10, QLatin1Char('0'))
                                  .toLatin1();
        events.append(ev(i % 2 ? "disconnected" : "connected", at.constData()));
    }
    // The expected lines are worked out before the fork, while memory is still unrestricted.
    const QStringList alone = describe(parseHistoryEvents(events, {}, {}, 1));
    QCOMPARE(alone.size(), 300);
    // The limit applies to a whole process and its hard part cannot be raised again without
    // privileges, so it is set in a child and the test run stays as it was.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The first number in statm is the size of the address space in pages; times the page size
        // it gives the bytes in use.
        QFile statm(QStringLiteral("/proc/self/statm"));
        // The child leaves through _exit, which skips the exit handlers and static destructors
        // copied from the parent. Each setup step has its own code, so the parent's last
        // comparison tells where it stopped.
        if (!statm.open(QIODevice::ReadOnly)) _exit(4);
        const rlim_t used = statm.readAll().split(' ').value(0).toULongLong() * rlim_t(sysconf(_SC_PAGESIZE));
        // Leaves 2 MiB above what is in use: room for small allocations, but not for a thread
        // stack of the usual default size.
        const rlimit limit{used + (2 << 20), used + (2 << 20)};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(5);
        // Stacks of threads that ended earlier are kept for reuse; threads that wait take them all, so
        // the next one needs room that is not there.
        int gate[2];
        // Nothing is ever written to this pipe, and its write end stays open, so a read from it
        // blocks for good.
        if (pipe(gate) != 0) _exit(6);
        int held = 0;
        // Starts waiting threads until one is refused. `held` counts those that took a kept stack;
        // 64 is the point at which the limit is judged to have no effect.
        for (pthread_t thread; held < 64; ++held) {
            const auto wait = [](void *fd) -> void * {
                char byte;
                // A read interrupted by a signal returns a negative value and is tried again, so
                // the thread does not give its stack back.
                while (read(*static_cast<int *>(fd), &byte, 1) < 0) {
                }
                return nullptr;
            };
            // This failure is the aim: from here on the process cannot start another thread.
            if (pthread_create(&thread, nullptr, wait, &gate[0]) != 0) break;
        }
        if (held == 64) _exit(3); // the limit stops no thread
        // 0 means equal records and 1 means different ones. The waiting threads are not joined;
        // _exit ends them with the process.
        _exit(describe(parseHistoryEvents(events, {}, {}, 4)) == alone ? 0 : 1);
    }
    int status = 0;
    // A parser that waited for a thread that never started would hang, so the wait is bounded at
    // 30 seconds.
    QDeadlineTimer deadline(30000);
    pid_t ended = 0;
    // With WNOHANG, waitpid returns 0 while the child runs, its pid once it has ended and -1 on an
    // error; the last two both end the loop.
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && !deadline.hasExpired())
        QThread::msleep(20);
    if (ended == 0) {
        // SIGKILL cannot be ignored, so the blocking wait after it returns and leaves no zombie
        // process.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        QFAIL("the parse never ended");
    }
    QCOMPARE(ended, child);
    // An exception that escapes the parser would abort the child, which shows here as an end by
    // signal and not by exit.
    QVERIFY2(WIFEXITED(status), "the parse ended the process");
    // 1 means the records differ, 3 that the limit stopped no thread, and 4 to 6 that the setup
    // failed.
    QCOMPARE(WEXITSTATUS(status), 0);
#endif
}

ZK4_TEST_GUILESS_MAIN(tst_HistoryParser)
#include "tst_history_parser.moc"
