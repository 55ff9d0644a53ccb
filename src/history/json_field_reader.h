#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>

#include <array>
#include <cstddef>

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
        m_next.fill(0);
    }

    void read(const QJsonObject &object) {
        m_object = object;
        m_map = QCborMap::fromJsonObject(object); // shares the object's storage
        m_position.fill(-1);
        std::size_t before = N; // m_next[N] is the first key of the previous object
        qsizetype position = 0;
        for (auto it = m_map.constBegin(); it != m_map.constEnd(); ++it, ++position) {
            const QCborValue key = it.key();
            const std::size_t guess = m_next[before];
            const std::size_t slot = guess < N && key == m_names[guess] ? guess : slotOf(key);
            if (slot == N) continue; // a key nobody asks for
            m_position[slot] = position;
            m_next[before] = slot;
            before = slot;
        }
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
    // A string value; empty when absent or not a string.
    [[nodiscard]] QString text(Key key) const {
        const QCborValue value = cbor(key);
        return value.isString() ? value.toString() : QString();
    }
    // True only for a JSON true.
    [[nodiscard]] bool flag(Key key) const { return cbor(key).isTrue(); }

private:
    [[nodiscard]] std::size_t slotOf(const QCborValue &key) const {
        for (std::size_t i = 0; i < N; ++i)
            if (key == m_names[i]) return i;
        return N;
    }

    std::array<QCborValue, N> m_names;
    std::array<std::size_t, N + 1> m_next; // the key that followed each key in the previous object
    std::array<qsizetype, N> m_position{}; // where each key sits in the object, -1 when absent
    QJsonObject m_object;
    QCborMap m_map;
};
