#pragma once

#include "platform/interface_counters.h"

#include <QString>

#include <optional>

// Turns an interface's byte counters into running totals that never go down, and judges whether the
// counters are usable at all. One lives per counting period of one hand-off attempt.
struct IfMeter {
    using Bytes = ByteCounts;
    static constexpr int kMissLimit = 3;

    int missLimit = kMissLimit;
    Bytes total;
    // None until judged; true after any usable sample; false once `misses` reaches `missLimit`.
    std::optional<bool> measured;
    std::optional<Bytes> base; // the counters at which the current stretch began
    QString baseSrc;           // the interface `base` was read from
    Bytes acc;                 // totals of all earlier stretches
    int misses = 0;

    // The new totals, or none when this sample gave none. A missing sample, or (0, 0) before any base,
    // is a miss. Counters that went back (the interface was re-created) restart from zero on top of
    // what was counted.
    std::optional<Bytes> update(const std::optional<Bytes> &sample, const QString &source);
};
