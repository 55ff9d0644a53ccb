// Cost of the model's two heavy paths: applying status snapshots of a realistic size and parsing a long
// connection history. Run by hand; prints microseconds per snapshot and per event.

#include "history/history_parser.h"
#include "model/app_model.h"
#include "platform/memory_secret_store.h"
#include "service/rpc_client.h"
#include "support/ui_log.h"
#include "support/ui_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Counts the writes of ui.json from the moment it is made: each one lands as a new name in the folder
// (linked there when the file is new, else renamed over the old one).
class WriteCounter {
public:
    // The descriptor is non-blocking, so take() can read until the queue is empty and return
    // instead of waiting for the next event.
    WriteCounter()
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // A watch can only be put on a folder that exists, and on a fresh home nothing has made
        // this one yet.
        QDir().mkpath(appSupportDirectory());
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(appSupportDirectory()).constData(),
                              IN_CREATE | IN_MOVED_TO);
    }
    // The object owns the descriptor. Closing it also drops the watch.
    ~WriteCounter() {
        if (m_fd >= 0) ::close(m_fd);
    }
    // Writes seen since the last call.
    int take() {
        int count = 0;
        // The bytes are read as inotify_event records below, so the buffer needs their alignment.
        // One read returns as many whole events as fit and never cuts one in two.
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            // Without a descriptor this counts as a failed read, so take() returns 0.
            const ssize_t got = m_fd < 0 ? -1 : ::read(m_fd, buffer, sizeof buffer);
            // The normal way out: once the queue is drained, the non-blocking read fails with
            // EAGAIN. Reading removes the events, which is why the next call counts only newer
            // ones.
            if (got <= 0) return count;
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // An event without a name has len 0 and no name bytes to compare. Other names in
                // the folder, such as those of temporary files, are passed over.
                if (event->len && std::strcmp(event->name, "ui.json") == 0) ++count;
                // Records vary in size: a fixed header, then len bytes of name. len includes the
                // padding after the name, so the step lands on the next header, correctly aligned.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    // -1 when inotify could not be started; the count then stays 0.
    int m_fd;
};

// Length of each of the two timed runs, moving and steady, so twice this many snapshots are
// prepared.
constexpr int kSnapshots = 10'000;
// Also the modulus for the history's profile ids, so each event names a network that the status
// holds.
constexpr int kNetworks = 20;
// Counts the entries of the array, not the sessions: a finished session takes two entries, a
// failed attempt one.
constexpr int kHistoryEvents = 10'000;

// The id starts with the index as eight hex digits: index 19 gives
// 00000013-0000-4000-8000-000000000000. historyEvents() builds its ids by the same pattern, and
// the two must stay alike for events to match networks. Only index 0 is selected.
QJsonObject network(int index) {
    const QString id = QStringLiteral("%1-0000-4000-8000-000000000000").arg(index, 8, 16, QLatin1Char('0'));
    QJsonObject record{
        {QStringLiteral("profile_id"), id},
        {QStringLiteral("org_name"), QStringLiteral("Organisation %1").arg(index)},
        {QStringLiteral("display_name"), QStringLiteral("Network %1").arg(index)},
        {QStringLiteral("user"), QStringLiteral("user%1@example.org").arg(index)},
        {QStringLiteral("selected"), index == 0},
        {QStringLiteral("logo"), QStringLiteral("data:image/png;base64,") + QString(QByteArray(600, 'A'))}};
    // Indexes 4, 9, 14 and 19 become manual entries, so 4 of the 20 networks carry the extra
    // object.
    if (index % 5 == 4) {
        record.insert(QStringLiteral("source"), QStringLiteral("manual"));
        record.insert(QStringLiteral("manual"),
                      QJsonObject{{QStringLiteral("host"), QStringLiteral("vpn%1.example.org").arg(index)},
                                  {QStringLiteral("port"), 443},
                                  {QStringLiteral("protocol"), QStringLiteral("ocserv")},
                                  {QStringLiteral("auth"), QStringLiteral("password")}});
    }
    return record;
}

// `traffic` moves the tunnel's counters, as a snapshot during a running session does.
QJsonObject snapshot(qint64 seq, const QJsonArray &networks, qint64 traffic) {
    // networks must not be empty, because the connected profile is taken from its first record,
    // the one network() marks as selected. The counters follow from traffic alone: 0 gives
    // 1,000,000 bytes received and 200,000 sent, 1 gives 1,004,096 and 201,024. Equal traffic
    // therefore means equal counters, whatever seq is.
    return QJsonObject{
        {QStringLiteral("run_id"), QStringLiteral("bench-run")},
        {QStringLiteral("seq"), seq},
        {QStringLiteral("state"), QStringLiteral("connected")},
        {QStringLiteral("profile_id"), networks.first().toObject().value(QStringLiteral("profile_id"))},
        {QStringLiteral("branding"),
         QJsonObject{{QStringLiteral("org_name"), QStringLiteral("Organisation 0")},
                     {QStringLiteral("title"), QStringLiteral("Secure access")},
                     {QStringLiteral("logo"),
                      QStringLiteral("data:image/png;base64,") + QString(QByteArray(2000, 'B'))},
                     {QStringLiteral("profile_version"), 3}}},
        {QStringLiteral("networks"), networks},
        {QStringLiteral("device"),
         QJsonObject{{QStringLiteral("enrolled"), true}, {QStringLiteral("hw_key"), false}}},
        {QStringLiteral("posture"), QJsonObject{{QStringLiteral("decision"), QStringLiteral("pass")},
                                                {QStringLiteral("kill_switch"), false},
                                                {QStringLiteral("decision_id"), QStringLiteral("d-123")},
                                                {QStringLiteral("tunnel_mode"), QStringLiteral("split")}}},
        {QStringLiteral("tunnel"),
         QJsonObject{
             {QStringLiteral("since"), QStringLiteral("2026-03-14T08:00:00Z")},
             {QStringLiteral("rx_bytes"), 1'000'000 + traffic * 4096},
             {QStringLiteral("tx_bytes"), 200'000 + traffic * 1024},
             {QStringLiteral("mode"), QStringLiteral("split")},
             {QStringLiteral("routes"),
              QJsonArray{QStringLiteral("10.0.0.0/8"), QStringLiteral("172.16.0.0/12"),
                         QStringLiteral("192.168.10.0/24")}},
             {QStringLiteral("excludes"), QJsonArray{QStringLiteral("10.9.0.0/16")}},
             {QStringLiteral("dns"), QJsonArray{QStringLiteral("10.0.0.53"), QStringLiteral("10.0.1.53")}},
             {QStringLiteral("split_dns"),
              QJsonArray{QStringLiteral("corp.example.org"), QStringLiteral("internal.example")}},
             {QStringLiteral("ipv4"), QStringLiteral("10.8.0.17")},
             {QStringLiteral("ipv6"), QStringLiteral("fd00::17")},
             {QStringLiteral("egress_ipv6"), QStringLiteral("2001:db8::1")},
             {QStringLiteral("ipv6_blocked"), false},
             {QStringLiteral("dtls"), true}}},
        {QStringLiteral("server"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("Frankfurt 2")},
                     {QStringLiteral("host"), QStringLiteral("fra2.vpn.example.org")},
                     {QStringLiteral("protocol"), QStringLiteral("ocserv")}}},
        {QStringLiteral("biometric_policy"), QStringLiteral("user")},
        {QStringLiteral("biometric_reader"), QStringLiteral("unavailable")},
        {QStringLiteral("client_update"), QJsonObject{{QStringLiteral("state"), QStringLiteral("current")},
                                                      {QStringLiteral("version"), QStringLiteral("3.2.0")}}},
        {QStringLiteral("kill_switch"), QJsonObject{{QStringLiteral("active"), false}}},
        {QStringLiteral("other_vpn_active"), false},
    };
}

// Every seven steps give six sessions of two events and one failure, 13 events in all. The size is
// checked only between steps, so the result can pass the target by one: 769 full rounds make 9,997
// events, the next session 9,999, and one more 10,001. Callers should use the array's size, not
// kHistoryEvents.
QJsonArray historyEvents() {
    QJsonArray events;
    const QDateTime start(QDate(2025, 1, 1), QTime(8, 0), Qt::UTC);
    const QJsonArray checks{QJsonObject{{QStringLiteral("field"), QStringLiteral("disk_encryption")},
                                        {QStringLiteral("result"), QStringLiteral("pass")},
                                        {QStringLiteral("code"), QStringLiteral("disk")}},
                            QJsonObject{{QStringLiteral("field"), QStringLiteral("os_version")},
                                        {QStringLiteral("result"), QStringLiteral("warn")},
                                        {QStringLiteral("code"), QStringLiteral("os_old")}}};
    for (int i = 0; events.size() < kHistoryEvents; ++i) {
        // Steps are an hour apart and a session lasts half an hour, so the events come out in time
        // order without overlap: step 1 connects at 09:00 and ends at 09:30.
        const QDateTime at = start.addSecs(i * 3600);
        const QString profile =
            QStringLiteral("%1-0000-4000-8000-000000000000").arg(i % kNetworks, 8, 16, QLatin1Char('0'));
        // Steps 6, 13, 20 and so on fail. A failed attempt has no session to end, hence the
        // continue before the pair below.
        if (i % 7 == 6) {
            events.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("failed")},
                                      {QStringLiteral("at"), at.toString(Qt::ISODate)},
                                      {QStringLiteral("profile_id"), profile},
                                      {QStringLiteral("code"), QStringLiteral("ZK4-E-POSTURE-DENY")},
                                      {QStringLiteral("posture"), QStringLiteral("deny")},
                                      {QStringLiteral("checks"), checks}});
            continue;
        }
        // Twelve rows per session, from [0, 0, 0] to [660, 1100000, 220000], give the parser
        // nested arrays to read.
        QJsonArray graph;
        for (int row = 0; row < 12; ++row)
            graph.append(QJsonArray{row * 60, row * 100'000, row * 20'000});
        events.append(
            QJsonObject{{QStringLiteral("kind"), QStringLiteral("connected")},
                        {QStringLiteral("at"), at.toString(Qt::ISODate)},
                        {QStringLiteral("network"), QStringLiteral("Network %1").arg(i % kNetworks)},
                        {QStringLiteral("server_host"), QStringLiteral("fra2.vpn.example.org")},
                        {QStringLiteral("protocol"), QStringLiteral("ocserv")},
                        {QStringLiteral("profile_id"), profile},
                        {QStringLiteral("consent"), QStringLiteral("biometric")},
                        {QStringLiteral("posture"), QStringLiteral("pass")},
                        {QStringLiteral("checks"), checks}});
        // The end carries the same profile id as its connected event. In the first seven steps, 0
        // and 3 end as dropped and 1, 2, 4 and 5 as disconnected.
        events.append(QJsonObject{
            {QStringLiteral("kind"), i % 3 == 0 ? QStringLiteral("dropped") : QStringLiteral("disconnected")},
            {QStringLiteral("at"), at.addSecs(1800).toString(Qt::ISODate)},
            {QStringLiteral("profile_id"), profile},
            {QStringLiteral("duration_s"), 1800},
            {QStringLiteral("rx_bytes"), 52'000'000},
            {QStringLiteral("tx_bytes"), 4'000'000},
            {QStringLiteral("transport"), QStringLiteral("DTLS")},
            {QStringLiteral("graph"), graph},
            {QStringLiteral("net"),
             QJsonObject{{QStringLiteral("mode"), QStringLiteral("split")},
                         {QStringLiteral("routes"), QJsonArray{QStringLiteral("10.0.0.0/8")}},
                         {QStringLiteral("dns"), QJsonArray{QStringLiteral("10.0.0.53")}}}}});
    }
    return events;
}

} // namespace

// The order matters: the environment first, then the application and the model, then one untimed
// snapshot, and only then the timed runs.
int main(int argc, char **argv) {
    // The model keeps session totals in ui.json: keep them out of the user's own folders.
    QTemporaryDir home;
    // Set before the application object and the model exist, so that no folder is looked up under
    // the old values. home is declared first and so is removed last, after the model is gone.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    // Nothing here listens on this path and the client is not started; the statuses come from the
    // applyStatus() calls below. rpc and secrets are declared before the model so that they
    // outlive it.
    RpcClient rpc(home.path() + QStringLiteral("/no-service.sock"));
    MemorySecretStore secrets;
    AppModel model(rpc, &secrets, nullptr);
    // A fixed answer, so the figures do not depend on the machine's hardware.
    model.localBiometricReader = [] { return false; };

    // Built once and put into each snapshot. Qt's JSON arrays share their data until changed, so
    // the 20,000 snapshots do not hold 20,000 copies of these records.
    QJsonArray networks;
    for (int i = 0; i < kNetworks; ++i)
        networks.append(network(i));
    // The first snapshot changes the state and starts the traffic poll; the rest are steady news.
    model.applyStatus(snapshot(0, networks, 0));

    QElapsedTimer timer;
    // Snapshots whose counters moved: their session totals go to ui.json, held back to one write a
    // minute. Each snapshot is followed by a turn of the event loop, as the program's are, so a write
    // that comes due really happens inside the timing.
    QList<QJsonObject> moving;
    QList<QJsonObject> steady;
    moving.reserve(kSnapshots);
    steady.reserve(kSnapshots);
    // All snapshots are built before the timer starts, which keeps the cost of making the JSON out
    // of the figures.
    for (int i = 0; i < kSnapshots; ++i) {
        moving.append(snapshot(i + 1, networks, i + 1));
        // seq runs on from the moving list, 10,001 to 20,000, while the counters stay at the last
        // moving snapshot's values. Even the first steady snapshot thus brings no change in
        // traffic, provided the moving list is applied first.
        steady.append(snapshot(kSnapshots + i + 1, networks, kSnapshots));
    }
    const auto applyAll = [&model](const QList<QJsonObject> &snapshots) {
        for (const QJsonObject &s : snapshots) {
            model.applyStatus(s);
            // Handles what is pending and returns without waiting. Its cost is part of both
            // figures.
            QCoreApplication::processEvents();
        }
    };
    // Made just before the run, so a write that landed earlier is not counted.
    WriteCounter counter;
    timer.start();
    applyAll(moving);
    // Nanoseconds to microseconds, then per snapshot: a run of 0.5 s gives 50 us.
    const double movingUs = double(timer.nsecsElapsed()) / 1000.0 / kSnapshots;
    // Taken after the time is read, so draining the queue is not charged to the run, and before
    // the steady run, whose writes do not belong here.
    const int writes = counter.take();
    timer.restart();
    applyAll(steady);
    const double steadyUs = double(timer.nsecsElapsed()) / 1000.0 / kSnapshots;
    // What one write costs (a whole-file rewrite with a disk sync), which the hold-back spares.
    constexpr int kWrites = 20;
    timer.restart();
    // Calls the save directly, so each pass is a write of its own; the figure is the mean of the
    // 20.
    for (int i = 0; i < kWrites; ++i)
        saveUiSettings();
    const double writeMs = double(timer.nsecsElapsed()) / 1e6 / kWrites;
    out << "applyStatus: " << kSnapshots << " snapshots each (" << kNetworks
        << " networks, full tunnel object), the event loop turned after each\n"
        << "  counters unchanged: " << QString::number(steadyUs, 'f', 1) << " us per snapshot\n"
        << "  counters moved (ui.json rewritten at most once a minute: " << writes
        << " write(s) here): " << QString::number(movingUs, 'f', 1) << " us per snapshot\n"
        << "  one ui.json write (whole file, disk sync): " << QString::number(writeMs, 'f', 2) << " ms\n";

    // The history as the model gets it: decoded from the text of the service's reply, so each event is
    // an object of its own. (Built in memory, every event would share one "checks" array, and the
    // threads that read them would contend for its reference count, which no real history does.)
    const QByteArray reply = QJsonDocument(historyEvents()).toJson(QJsonDocument::Compact);
    // Decoding the text happens before the timer starts, so only the parser's own work is
    // measured.
    const QJsonArray events = QJsonDocument::fromJson(reply).array();
    const QJsonObject status = model.status();
    timer.restart();
    const HistoryItems items = parseHistoryEvents(events, status);
    // Per event read, not per record made from them, since the two counts can differ.
    const double eventUs = double(timer.nsecsElapsed()) / 1000.0 / events.size();
    out << "parseHistoryEvents: " << events.size() << " events ("
        << QString::number(reply.size() / 1e6, 'f', 1) << " MB of JSON) -> " << items.size() << " records, "
        << QString::number(eventUs, 'f', 2) << " us per event (the first parse)\n";
    // Later parses of the same history, and the same on the caller's thread alone: the spread on a
    // shared machine, and what the threads bring.
    constexpr int kRepeats = 10;
    // 0 leaves the thread count to the parser's default, as in the first parse above; any other
    // value is passed on as the count.
    const auto medianMs = [&](int threads) {
        QList<double> ms;
        for (int i = 0; i < kRepeats; ++i) {
            timer.restart();
            const HistoryItems again = threads ? parseHistoryEvents(events, status, {}, threads)
                                               : parseHistoryEvents(events, status);
            // The time is read while the result is still alive, so freeing its records is not
            // counted.
            ms.append(double(timer.nsecsElapsed()) / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        // Of ten sorted times, index 5 is the sixth smallest, the upper of the two middle ones.
        return QStringLiteral("median %1 ms (%2 to %3)")
            .arg(ms.at(kRepeats / 2), 0, 'f', 1)
            .arg(ms.first(), 0, 'f', 1)
            .arg(ms.last(), 0, 'f', 1);
    };
    // Both calls use the same timer, which works because one runs to its end before the other
    // begins.
    out << "  " << kRepeats << " more parses: " << medianMs(0) << "; on one thread: " << medianMs(1) << "\n";
    return 0;
}
