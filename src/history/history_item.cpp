#include "history/history_item.h"

#include <QRandomGenerator>

namespace {

// SplitMix64: each call gives a different 64-bit number until the counter wraps, from a start drawn once
// per thread from the system.
quint64 nextRandom() {
    thread_local quint64 state = QRandomGenerator::system()->generate64();
    quint64 z = (state += 0x9E37'79B9'7F4A'7C15);
    z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9;
    z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EB;
    return z ^ (z >> 31);
}

} // namespace

QUuid newHistoryId() {
    const quint64 high = nextRandom();
    const quint64 low = nextRandom();
    // Built from its fields, without a byte buffer: a parse makes tens of thousands of these.
    const auto byte = [low](int index) { return uchar(low >> (8 * (7 - index))); };
    return QUuid(uint(high >> 32), ushort(high >> 16),
                 ushort((high & 0x0FFF) | 0x4000), // version 4: random
                 uchar((byte(0) & 0x3F) | 0x80),   // RFC 4122 variant
                 byte(1), byte(2), byte(3), byte(4), byte(5), byte(6), byte(7));
}
