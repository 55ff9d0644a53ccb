/*
 * Measures each sample against the base of the current stretch and adds that to earlier stretches,
 * so a changed source or restarted counter loses nothing already counted.
 */
#include "tunnel/if_meter.h"

#include "support/json_number.h"

#include <algorithm>

std::optional<IfMeter::Bytes> IfMeter::update(const std::optional<Bytes> &sample, const QString &source) {
    if (!sample || (*sample == Bytes{} && !base)) {
        if (++misses >= missLimit) {
            misses = missLimit;
            measured = false;
        }
        return std::nullopt;
    }
    misses = 0;
    Bytes increase;
    if (!base || baseSrc != source) {
        acc = total;
        base = *sample;
        baseSrc = source;
    } else if (sample->rx < base->rx || sample->tx < base->tx) {
        // With a total of 700, a reading that falls to 50 gives 750.
        acc = total;
        base = Bytes{};
        increase = *sample;
    } else {
        increase = {std::max<qint64>(0, sample->rx - base->rx), std::max<qint64>(0, sample->tx - base->tx)};
    }
    total = {saturatingAdd(acc.rx, increase.rx), saturatingAdd(acc.tx, increase.tx)};
    measured = true;
    return total;
}
