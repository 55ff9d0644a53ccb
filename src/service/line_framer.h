#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

// The service's framing: one JSON text per line, ended by "\n". Received bytes are appended as they
// come; complete lines are taken off the front. A line (finished or not) longer than the limit is not a
// message the service sends, and holding it would let a broken peer grow the buffer without bound: the
// framer then fails for good and yields nothing more. How the bytes were cut into receives never
// changes which lines come out, nor whether and where the framer fails.
class LineFramer {
public:
    explicit LineFramer(qsizetype maxLineBytes);

    // Room for `size` more bytes at the end of the buffer, to receive into directly; commit(n) then
    // keeps the first n of them (0 ≤ n ≤ size) and drops the rest.
    [[nodiscard]] char *prepare(qsizetype size);
    void commit(qsizetype size);
    void append(QByteArrayView bytes);

    // Hands each complete line to `line`, oldest first, without its "\n", as a view into the buffer
    // that is valid only during the call; the lines handed over are dropped. When `line` answers false
    // the framer stops there: the lines after it wait for the next call (the reader is paused). `line`
    // must not use the framer.
    void takeLines(const std::function<bool(QByteArrayView line)> &line);

    // A line over the limit was seen; nothing more comes out until clear().
    [[nodiscard]] bool failed() const { return m_failed; }
    [[nodiscard]] qsizetype maxLineBytes() const { return m_maxLineBytes; }
    // Bytes held: the unfinished line and lines not yet taken.
    [[nodiscard]] qsizetype held() const { return m_buffer.size(); }
    // Forgets everything held, for a new connection.
    void clear();

private:
    void fail();

    const qsizetype m_maxLineBytes;
    QByteArray m_buffer;
    qsizetype m_room = 0;    // bytes at the end of m_buffer handed out by prepare() and not committed
    qsizetype m_scanned = 0; // bytes of m_buffer already known to hold no line end
    bool m_failed = false;
};
