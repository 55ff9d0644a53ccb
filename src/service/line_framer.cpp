#include "service/line_framer.h"

#include <algorithm>
#include <cstring>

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
