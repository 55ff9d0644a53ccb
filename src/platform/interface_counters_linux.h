#pragma once

#include "platform/interface_counters.h"

// The kernel's 64-bit counters under /sys/class/net/<name>/statistics. The root is an argument, so the
// class's own test reads real files in a temporary folder.
class LinuxInterfaceCounters final : public InterfaceCounters {
public:
    [[nodiscard]] static QString defaultStatisticsRoot() { return QStringLiteral("/sys/class/net"); }
    explicit LinuxInterfaceCounters(QString statisticsRoot = defaultStatisticsRoot());
    [[nodiscard]] std::optional<ByteCounts> read(const QString &interfaceName) const override;

private:
    QString m_root;
};
