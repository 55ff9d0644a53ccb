#pragma once

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstddef>

// The last few texts read under one key, handed out again when a later object holds an equal one:
// the objects of one history repeat most of their texts (kinds, protocols, the names of networks and
// hosts), and every new QString is an allocation; an equal text shares the one read before. A key
// whose texts seldom repeat (times, references) is no longer remembered once that shows, so it costs
// little more than a plain read. One serves one thread.
class RecentTexts {
public:
    // `value` is a string.
    [[nodiscard]] QString take(const QCborValue &value) {
        if (!m_remember) return value.toString();
        ++m_reads;
        for (std::size_t back = 1; back <= m_filled; ++back) {
            const Entry &entry = m_entries[(m_next + kSize - back) % kSize];
            if (entry.value == value) {
                ++m_repeats;
                return entry.text;
            }
        }
        QString text = value.toString();
        if (m_reads >= kTrialReads && m_repeats * 4 < m_reads) {
            m_remember = false;
            m_entries = {};
            return text;
        }
        m_entries[m_next] = {value, text};
        m_next = (m_next + 1) % kSize;
        m_filled = std::min(m_filled + 1, kSize);
        return text;
    }

private:
    static constexpr std::size_t kSize = 4;
    static constexpr int kTrialReads = 64;
    struct Entry {
        QCborValue value;
        QString text;
    };
    std::array<Entry, kSize> m_entries{};
    std::size_t m_next = 0;
    std::size_t m_filled = 0;
    int m_reads = 0;
    int m_repeats = 0;
    bool m_remember = true;
};

// The strings of an array without its empty ones; empty when it holds anything but strings.
[[nodiscard]] inline QStringList stringsOf(const QCborArray &array, RecentTexts *recent = nullptr) {
    QStringList strings;
    strings.reserve(array.size());
    for (const QCborValue &element : array) {
        if (!element.isString()) return {};
        if (QString text = recent ? recent->take(element) : element.toString(); !text.isEmpty())
            strings.append(std::move(text));
    }
    return strings;
}

// Reads the keys a parser asks for from a run of JSON objects of a few recurring shapes: the events of a
// history, their checks, their network facts.
//
// Qt 6.4 makes each QJsonObject::value a binary search with string comparisons (about 0.1 µs), and an
// event is asked for twenty keys of which it holds eight or ten; iterating a QJsonObject instead costs
// a QString allocation per key. So the object's own keys are walked once, through the QCborMap that
// shares its storage, and each is compared, without allocating, with the key that followed the same
// key in the previous object: objects of one shape keep their keys in one order, so the first guess
// is nearly always right.
//
// `Key` is an enumeration whose values index `names`. A key the object lacks reads as undefined. The
// values stay readable until the next read(). One reader serves one thread.
template<class Key, std::size_t N> class JsonFieldReader {
public:
    explicit JsonFieldReader(const std::array<QLatin1StringView, N> &names) {
        for (std::size_t i = 0; i < N; ++i)
            m_names[i] = QCborValue(names[i]);
        static_assert(N < 255, "slots are kept in a byte");
        for (auto &shapes : m_shapes)
            for (Shape &shape : shapes)
                shape.fill(quint8(N));
        m_recent.fill(0);
        m_nextVictim.fill(0);
    }

    void read(const QJsonObject &object) {
        m_object = object;
        m_map = QCborMap::fromJsonObject(object); // shares the object's storage
        m_position.fill(-1);
        const qsizetype size = std::min<qsizetype>(m_map.size(), kShapeKeys);
        std::array<Shape, kShapesPerSize> &shapes = m_shapes[std::size_t(size)];
        Shape seen{};
        std::size_t current = m_recent[std::size_t(size)];
        qsizetype position = 0;
        for (auto it = m_map.constBegin(); it != m_map.constEnd(); ++it, ++position) {
            const QCborValue key = it.key();
            std::size_t slot = N;
            bool known = false;
            if (position < kShapeKeys) {
                // The shape that matched so far first, then the other shapes of as many keys.
                for (std::size_t tried = 0; tried < kShapesPerSize && !known; ++tried) {
                    const std::size_t shape = (current + tried) % kShapesPerSize;
                    const std::size_t guess = shapes[shape][std::size_t(position)];
                    if (guess < N && key == m_names[guess]) {
                        slot = guess;
                        current = shape;
                        known = true;
                    }
                }
            }
            if (!known) slot = slotOf(key);
            if (position < kShapeKeys) seen[std::size_t(position)] = quint8(slot);
            if (slot < N) m_position[slot] = position; // else a key nobody asks for
        }
        // A shape not seen before replaces the one of this size used longest ago.
        if (shapes[current] != seen) {
            current = m_nextVictim[std::size_t(size)];
            m_nextVictim[std::size_t(size)] = (current + 1) % kShapesPerSize;
            shapes[current] = seen;
        }
        m_recent[std::size_t(size)] = current;
    }

    [[nodiscard]] bool has(Key key) const { return m_position[std::size_t(key)] >= 0; }
    // The value as JSON; undefined when absent.
    [[nodiscard]] QJsonValue json(Key key) const {
        const qsizetype at = m_position[std::size_t(key)];
        return at < 0 ? QJsonValue(QJsonValue::Undefined) : QJsonValue((m_object.constBegin() + at).value());
    }
    // The same value in its CBOR form, where a JSON number is an integer or a double.
    [[nodiscard]] QCborValue cbor(Key key) const {
        const qsizetype at = m_position[std::size_t(key)];
        return at < 0 ? QCborValue(QCborValue::Undefined) : QCborValue((m_map.constBegin() + at).value());
    }
    // A string value; empty when absent or not a string. Texts that recur under the key are shared
    // (see RecentTexts).
    [[nodiscard]] QString text(Key key) const {
        const QCborValue value = cbor(key);
        return value.isString() ? m_texts[std::size_t(key)].take(value) : QString();
    }
    // The strings of an array value without its empty ones; empty when absent, not an array or holding
    // anything but strings.
    [[nodiscard]] QStringList texts(Key key) const {
        const QCborValue value = cbor(key);
        return value.isArray() ? stringsOf(value.toArray(), &m_texts[std::size_t(key)]) : QStringList();
    }
    // True only for a JSON true.
    [[nodiscard]] bool flag(Key key) const { return cbor(key).isTrue(); }

private:
    [[nodiscard]] std::size_t slotOf(const QCborValue &key) const {
        for (std::size_t i = 0; i < N; ++i)
            if (key == m_names[i]) return i;
        return N;
    }

    // The shapes remembered: for each number of keys up to kShapeKeys, the last few orders of slots
    // (events of different kinds may hold as many keys).
    static constexpr qsizetype kShapeKeys = 32;
    static constexpr std::size_t kShapesPerSize = 4;
    using Shape = std::array<quint8, kShapeKeys>;

    std::array<QCborValue, N> m_names;
    std::array<std::array<Shape, kShapesPerSize>, kShapeKeys + 1> m_shapes;
    std::array<std::size_t, kShapeKeys + 1> m_recent;     // the shape of each size matched last
    std::array<std::size_t, kShapeKeys + 1> m_nextVictim; // the shape of each size replaced next
    std::array<qsizetype, N> m_position{};                // where each key sits in the object, -1 when absent
    QJsonObject m_object;
    QCborMap m_map;
    mutable std::array<RecentTexts, N> m_texts; // kept across objects, as the shapes are
};
