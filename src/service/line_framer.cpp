#include "service/line_framer.h"

#include <algorithm>
#include <cstring>

namespace {

// What the buffer may keep between lines: room for a few receives.
constexpr qsizetype kKeptCapacity = 1024 * 1024;

} // namespace

LineFramer::LineFramer(qsizetype maxLineBytes)
    : m_maxLineBytes(maxLineBytes) {}

char *LineFramer::prepare(qsizetype size) {
    m_buffer.resize(m_buffer.size() - m_room + size);
    m_room = size;
    return m_buffer.data() + m_buffer.size() - size;
}

void LineFramer::commit(qsizetype size) {
    m_buffer.resize(m_buffer.size() - m_room + std::clamp<qsizetype>(size, 0, m_room));
    m_room = 0;
}

void LineFramer::append(QByteArrayView bytes) {
    if (bytes.isEmpty()) return;
    std::memcpy(prepare(bytes.size()), bytes.data(), size_t(bytes.size()));
    commit(bytes.size());
}

void LineFramer::takeLines(const std::function<bool(QByteArrayView line)> &line) {
    if (m_failed) return;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n', std::max(start, m_scanned));
        if (end < 0) break;
        if (end - start > m_maxLineBytes) {
            fail();
            return;
        }
        const bool more = line(QByteArrayView(m_buffer.constData() + start, end - start));
        start = end + 1;
        if (!more) {
            // The rest is scanned again on the next call; the unfinished line is judged once every line
            // before it was taken.
            m_buffer.remove(0, start);
            m_scanned = 0;
            return;
        }
    }
    m_buffer.remove(0, start);
    m_scanned = m_buffer.size();
    // A long line leaves a buffer of its size behind; give it back once its lines are taken, so that one
    // long line does not hold that memory for the rest of the connection.
    if (m_buffer.capacity() > kKeptCapacity && m_buffer.capacity() > 4 * m_buffer.size()) m_buffer.squeeze();
    // The unfinished line is judged now, not when its end comes, so that it is never held past the limit.
    if (m_buffer.size() > m_maxLineBytes) fail();
}

void LineFramer::clear() {
    m_buffer.clear();
    m_room = 0;
    m_scanned = 0;
    m_failed = false;
}

void LineFramer::fail() {
    m_failed = true;
    m_buffer = QByteArray();
    m_room = 0;
    m_scanned = 0;
}
