/*
 * Builds deterministic JSON for history tests: a list of service events and a matching status
 * object. The parts that recur (network facts, check lists, the traffic graph) are made once per
 * call and then inserted into one event after another, with the position in a cycle of ten
 * deciding what each event holds. Nothing here depends on the clock or on random values, so equal
 * arguments give equal output. The status carries the same profile id as the events, which lets a
 * parser match the two.
 */
#include "history_event_fixture.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace {

// Builds five checks of which the first `failing` are denied: 0 gives five passes, while 2 denies
// os_version and disk_encryption and passes the other three. The detail agrees with the verdict,
// since a denied check says that its file does not exist.
QJsonArray checkObjects(int failing) {
    static const char *const kFields[] = {"os_version", "disk_encryption", "firewall", "antivirus",
                                          "screen_lock"};
    QJsonArray checks;
    for (int i = 0; i < 5; ++i) {
        const bool fails = i < failing;
        checks.append(QJsonObject{
            {QStringLiteral("field"), QString::fromLatin1(kFields[i])},
            {QStringLiteral("result"), fails ? QStringLiteral("deny") : QStringLiteral("pass")},
            {QStringLiteral("code"), QStringLiteral("ZK4-E-POSTURE-%1").arg(i)},
            {QStringLiteral("title"), QString()},
            {QStringLiteral("fix_hint"), QString()},
            {QStringLiteral("detail"),
             QJsonObject{{QStringLiteral("kind"), QStringLiteral("file")},
                         {QStringLiteral("exists"), !fails},
                         {QStringLiteral("path"), QStringLiteral("/etc/agent.conf")}}},
        });
    }
    return checks;
}

// Each row is [seconds, bytes, bytes], five seconds apart and growing evenly: row 2 is [10,
// 2500000, 620000]. The byte columns are multiplied as qint64, because a 32-bit product would
// overflow from row 1718 on.
QJsonArray graphRows(int rows) {
    QJsonArray graph;
    for (int i = 0; i < rows; ++i)
        graph.append(QJsonArray{i * 5, qint64(i) * 1'250'000, qint64(i) * 310'000});
    return graph;
}

} // namespace

// A count of zero or less gives an empty array. Event i lies i minutes after `startSecs`, so ten
// events span nine minutes.
QJsonArray makeHistoryEvents(int count, qint64 startSecs) {
    const QJsonObject net{
        {QStringLiteral("mode"), QStringLiteral("full_exclude")},
        {QStringLiteral("routes"), QJsonArray{QStringLiteral("10.0.0.0/8"), QStringLiteral("172.16.0.0/12")}},
        {QStringLiteral("excludes"), QJsonArray{QStringLiteral("192.168.1.0/24")}},
        {QStringLiteral("dns"), QJsonArray{QStringLiteral("10.0.0.53"), QStringLiteral("10.0.1.53")}},
        {QStringLiteral("split_dns"), QJsonArray{QStringLiteral("corp.example")}},
        {QStringLiteral("addr"), QStringLiteral("10.8.0.12")},
        {QStringLiteral("ipv6"), QStringLiteral("fd00::12")},
        {QStringLiteral("egress_ipv6"), QString()},
        {QStringLiteral("ipv6_blocked"), true},
    };
    // Qt's JSON containers are implicitly shared, so inserting the same array into thousands of
    // events does not copy its contents each time.
    const QJsonArray passing = checkObjects(0);
    const QJsonArray denied = checkObjects(2);
    const QJsonArray graph = graphRows(60);

    QJsonArray events;
    for (int i = 0; i < count; ++i) {
        QJsonObject event{
            {QStringLiteral("at"), QDateTime::fromSecsSinceEpoch(startSecs + qint64(i) * 60, QTimeZone::utc())
                                       .toString(Qt::ISODate)},
            {QStringLiteral("network"), QStringLiteral("Example Corp")},
            {QStringLiteral("server_host"), QStringLiteral("vpn-eu1.example.com")},
            {QStringLiteral("protocol"), QStringLiteral("ocserv")},
            {QStringLiteral("profile_id"), QStringLiteral("prof-1")},
        };
        // A cycle of ten: two sessions, a refused attempt, a failure, a dropped session and the quick
        // reconnection after it.
        switch (i % 10) {
        // Each opening has its closing at the next index (0-1, 2-3, 6-7, 8-9), so a full cycle
        // makes four sessions and two failures: six records from ten events.
        case 0:
        case 2:
        case 6:
        case 8:
            event.insert(QStringLiteral("kind"), QStringLiteral("connected"));
            event.insert(QStringLiteral("consent"), QStringLiteral("biometric"));
            event.insert(QStringLiteral("posture"), QStringLiteral("pass"));
            event.insert(QStringLiteral("checks"), passing);
            event.insert(QStringLiteral("net"), net);
            break;
        case 1:
        case 3:
        case 9:
            event.insert(QStringLiteral("kind"), QStringLiteral("disconnected"));
            // The stated length equals the one-minute distance to the opening event, so a measured
            // and a stated duration agree.
            event.insert(QStringLiteral("duration_s"), 60);
            event.insert(QStringLiteral("rx_bytes"), 75'000'000);
            event.insert(QStringLiteral("tx_bytes"), 18'600'000);
            event.insert(QStringLiteral("transport"), QStringLiteral("DTLS"));
            event.insert(QStringLiteral("graph"), graph);
            break;
        // The connection at position 8 follows 60 seconds later, soon enough for the parser to
        // note it as a reconnection. No duration or byte counts are given, so the length has to be
        // measured.
        case 7:
            event.insert(QStringLiteral("kind"), QStringLiteral("dropped"));
            event.insert(QStringLiteral("code"), QStringLiteral("SVC-TUNNEL-LOST"));
            event.insert(QStringLiteral("text"), QStringLiteral("The tunnel stopped answering."));
            break;
        case 4:
            event.insert(QStringLiteral("kind"), QStringLiteral("failed"));
            event.insert(QStringLiteral("code"), QStringLiteral("ZK4-E-POSTURE-DENY"));
            event.insert(QStringLiteral("posture"), QStringLiteral("deny"));
            event.insert(QStringLiteral("checks"), denied);
            // The index makes each reference distinct: REF-4, REF-14, REF-24.
            event.insert(QStringLiteral("ref"), QStringLiteral("REF-%1").arg(i));
            break;
        // Position 5 alone ends up here: a failure without posture, checks or reference.
        default:
            event.insert(QStringLiteral("kind"), QStringLiteral("failed"));
            event.insert(QStringLiteral("code"), QStringLiteral("SVC-AUTH-TIMEOUT"));
            break;
        }
        events.append(event);
    }
    return events;
}

// A parser can mark a session as running with this status when the event list ends in an open one.
// Nine events end with the connection at index 8 and qualify; ten end with its closing and do not.
QJsonObject makeConnectedStatus() {
    return QJsonObject{
        {QStringLiteral("state"), QStringLiteral("connected")},
        {QStringLiteral("profile_id"), QStringLiteral("prof-1")},
        {QStringLiteral("server_host"), QStringLiteral("vpn-eu1.example.com")},
        {QStringLiteral("server_protocol"), QStringLiteral("ocserv")},
        {QStringLiteral("tunnel"), QJsonObject{{QStringLiteral("dtls"), true},
                                               {QStringLiteral("rx_bytes"), 123'456'789},
                                               {QStringLiteral("tx_bytes"), 9'876'543},
                                               {QStringLiteral("mode"), QStringLiteral("full")},
                                               {QStringLiteral("ipv4"), QStringLiteral("10.8.0.12")}}},
    };
}
