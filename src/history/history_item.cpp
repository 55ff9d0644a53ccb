#include "history/history_item.h"

#include <QRandomGenerator64>

#include <array>

QUuid newHistoryId() {
    thread_local QRandomGenerator64 generator = [] {
        std::array<quint32, 8> seed{};
        QRandomGenerator::system()->fillRange(seed.data(), seed.size());
        return QRandomGenerator64(seed.data(), qsizetype(seed.size()));
    }();
    const quint64 high = generator.generate64();
    const quint64 low = generator.generate64();
    // Built from its fields, without a byte buffer: a parse makes tens of thousands of these.
    const auto byte = [low](int index) { return uchar(low >> (8 * (7 - index))); };
    return QUuid(uint(high >> 32), ushort(high >> 16),
                 ushort((high & 0x0FFF) | 0x4000), // version 4: random
                 uchar((byte(0) & 0x3F) | 0x80),   // RFC 4122 variant
                 byte(1), byte(2), byte(3), byte(4), byte(5), byte(6), byte(7));
}
