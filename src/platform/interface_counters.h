#pragma once

#include <QString>

#include <optional>

struct ByteCounts {
    qint64 rx = 0;
    qint64 tx = 0;
    bool operator==(const ByteCounts &) const = default;
};

class InterfaceCounters {
public:
    virtual ~InterfaceCounters() = default;
    // The 64-bit byte counters of one interface; none when they cannot be read (interface gone, no
    // permission). A counter smaller than before means the interface was re-created, not a wrap.
    [[nodiscard]] virtual std::optional<ByteCounts> read(const QString &interfaceName) const = 0;
};
