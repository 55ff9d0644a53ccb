#include "history/history_item.h"

#include <QByteArray>
#include <QRandomGenerator64>

#include <array>

QUuid newHistoryId() {
    thread_local QRandomGenerator64 generator = [] {
        std::array<quint32, 8> seed{};
        QRandomGenerator::system()->fillRange(seed.data(), seed.size());
        return QRandomGenerator64(seed.data(), qsizetype(seed.size()));
    }();
    std::array<quint64, 2> bits{generator.generate64(), generator.generate64()};
    QByteArray bytes(reinterpret_cast<const char *>(bits.data()), sizeof bits);
    bytes[6] = char((uchar(bytes[6]) & 0x0F) | 0x40); // version 4: random
    bytes[8] = char((uchar(bytes[8]) & 0x3F) | 0x80); // RFC 4122 variant
    return QUuid::fromRfc4122(bytes);
}
