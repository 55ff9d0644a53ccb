/*
 * Reads an interface's received and sent byte totals from two small text files below the root
 * folder. The name is checked before it becomes part of a path, and the answer is all or nothing:
 * both counters or none.
 */
#include "platform/interface_counters_linux.h"

#include <QFile>

namespace {

std::optional<qint64> counter(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    const qint64 value = file.readAll().trimmed().toLongLong(&ok);
    // toLongLong gives 0 for text it cannot parse, so `ok` is what tells an empty file from a true
    // zero.
    return ok && value >= 0 ? std::optional(value) : std::nullopt;
}

} // namespace

LinuxInterfaceCounters::LinuxInterfaceCounters(QString statisticsRoot)
    : m_root(std::move(statisticsRoot)) {}

std::optional<ByteCounts> LinuxInterfaceCounters::read(const QString &interfaceName) const {
    // A name is one path element: nothing else may be reached through it.
    if (interfaceName.isEmpty() || interfaceName.contains(QLatin1Char('/')) ||
        interfaceName.startsWith(QLatin1Char('.')))
        return std::nullopt;
    const QString folder = m_root + QLatin1Char('/') + interfaceName + QStringLiteral("/statistics/");
    const std::optional<qint64> rx = counter(folder + QStringLiteral("rx_bytes"));
    const std::optional<qint64> tx = counter(folder + QStringLiteral("tx_bytes"));
    if (!rx || !tx) return std::nullopt;
    return ByteCounts{*rx, *tx};
}
