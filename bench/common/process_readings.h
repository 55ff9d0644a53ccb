#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <unistd.h>

// What /proc says about processes: CPU time and wake-ups of every thread, memory, and the processes that
// descend from one (a program's helpers and the web engine's processes).

inline QByteArray readProc(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The number after "name:" in a /proc status-like text (kB for memory figures); 0 when absent.
inline qint64 procField(const QByteArray &text, const QByteArray &name) {
    for (const QByteArray &line : text.split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').first().toLongLong();
    return 0;
}

// One process's threads at one moment.
struct Reading {
    qint64 ticks = 0;                  // utime + stime of every thread, in clock ticks
    QMap<QString, qint64> switches;    // per thread ("pid/name/tid"), voluntary: each one a wake-up
    QMap<QString, qint64> preemptions; // per thread, involuntary (they follow the machine's load)
};

inline void addReading(Reading &reading, qint64 pid) {
    const QByteArray stat = readProc(QStringLiteral("/proc/%1/stat").arg(pid));
    // Fields after the command's closing parenthesis: state is field 3, utime 14 and stime 15.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 12) reading.ticks += fields.at(11).toLongLong() + fields.at(12).toLongLong();
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray status = readProc(tasks.filePath(tid + QStringLiteral("/status")));
        const QString name =
            QString::number(pid) + QLatin1Char('/') +
            QString::fromUtf8(readProc(tasks.filePath(tid + QStringLiteral("/comm"))).trimmed()) +
            QLatin1Char('/') + tid;
        reading.switches.insert(name, procField(status, "voluntary_ctxt_switches"));
        reading.preemptions.insert(name, procField(status, "nonvoluntary_ctxt_switches"));
    }
}

// `pid` and every process below it, the root first.
inline QList<qint64> processTree(qint64 pid) {
    QHash<qint64, qint64> parentOf;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        if (!number) continue;
        const QByteArray stat = readProc(QStringLiteral("/proc/%1/stat").arg(child));
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1) parentOf.insert(child, fields.at(1).toLongLong());
    }
    QList<qint64> tree{pid};
    for (qsizetype i = 0; i < tree.size(); ++i)
        for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it)
            if (it.value() == tree.at(i)) tree.append(it.key());
    return tree;
}

inline Reading readTree(const QList<qint64> &pids) {
    Reading reading;
    for (const qint64 pid : pids)
        addReading(reading, pid);
    return reading;
}

struct Figures {
    double wakeupsPerSecond = 0;
    double preemptedPerSecond = 0;
    qint64 ticks = 0;
    double cpuPercent = 0;
    QMap<QString, qint64> perThread;
};

// Between two readings over `seconds`; a thread that began in between counts from 0.
inline Figures figures(const Reading &before, const Reading &after, double seconds) {
    Figures f;
    f.ticks = after.ticks - before.ticks;
    f.cpuPercent = double(f.ticks) / double(sysconf(_SC_CLK_TCK)) / seconds * 100.0;
    qint64 switches = 0;
    for (auto it = after.switches.cbegin(); it != after.switches.cend(); ++it) {
        const qint64 delta = it.value() - before.switches.value(it.key(), 0);
        switches += delta;
        if (delta) f.perThread.insert(it.key(), delta);
    }
    f.wakeupsPerSecond = double(switches) / seconds;
    qint64 preempted = 0;
    for (auto it = after.preemptions.cbegin(); it != after.preemptions.cend(); ++it)
        preempted += it.value() - before.preemptions.value(it.key(), 0);
    f.preemptedPerSecond = double(preempted) / seconds;
    return f;
}

// Memory of one process, in MiB: resident, proportional (shared pages split among their users) and
// private; and its thread count.
struct Memory {
    double rss = 0;
    double pss = 0;
    double privateMiB = 0;
    int threads = 0;
};

inline Memory memoryOf(qint64 pid) {
    Memory m;
    const QByteArray status = readProc(QStringLiteral("/proc/%1/status").arg(pid));
    m.rss = double(procField(status, "VmRSS")) / 1024.0;
    m.threads = int(procField(status, "Threads"));
    const QByteArray rollup = readProc(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    m.pss = double(procField(rollup, "Pss")) / 1024.0;
    m.privateMiB = double(procField(rollup, "Private_Clean") + procField(rollup, "Private_Dirty")) / 1024.0;
    return m;
}

inline double median(QList<double> values) {
    if (values.isEmpty()) return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}
