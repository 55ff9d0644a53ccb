// The service's line framing fed the same bytes whole and in pieces of every size, its reader pausing
// after some lines: the lines that come out, and whether and where the framer gives up on an overlong
// line, must not depend on how the bytes were cut or where the reader paused, and must be what splitting
// the bytes at each "\n" gives.

#include "fuzz_check.h"
#include "service/line_framer.h"

#include <QByteArray>
#include <QList>

#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <set>

namespace {

struct Framed {
    QList<QByteArray> lines;
    bool failed = false;
    bool operator==(const Framed &) const = default;
};

// Takes every line there is. The reader may pause after any line (it does while the events it handed
// on are in flight): it stops after each line whose number is in `pauses`, then takes the rest, as the
// link does once the events came down.
void take(LineFramer &framer, Framed &out, const std::set<qsizetype> &pauses = {}) {
    bool paused = true;
    while (paused) {
        paused = false;
        framer.takeLines([&](QByteArrayView line) {
            out.lines.append(line.toByteArray());
            paused = pauses.count(out.lines.size()) > 0;
            return !paused;
        });
    }
    out.failed = framer.failed();
}

// What the framing means, written the plain way.
Framed reference(const QByteArray &bytes, qsizetype limit) {
    Framed out;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = bytes.indexOf('\n', start);
        const qsizetype length = (end < 0 ? bytes.size() : end) - start;
        if (length > limit) {
            out.failed = true;
            return out;
        }
        if (end < 0) return out;
        out.lines.append(bytes.mid(start, length));
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider input(data, size);
    // A small limit, so that overlong lines are as common as short ones.
    const qsizetype limit = input.ConsumeIntegralInRange<qsizetype>(0, 512);
    const size_t cuts = input.ConsumeIntegralInRange<size_t>(0, 64);
    std::vector<size_t> pieces;
    for (size_t i = 0; i < cuts; ++i)
        pieces.push_back(input.ConsumeIntegralInRange<size_t>(0, 300));
    std::set<qsizetype> pauses;
    for (size_t i = input.ConsumeIntegralInRange<size_t>(0, 16); i > 0; --i)
        pauses.insert(input.ConsumeIntegralInRange<qsizetype>(1, 64));
    const std::string rest = input.ConsumeRemainingBytesAsString();
    const QByteArray bytes(rest.data(), qsizetype(rest.size()));

    LineFramer whole(limit);
    Framed wholeOut;
    whole.append(bytes);
    take(whole, wholeOut);

    // In pieces, the way the socket hands them over: room prepared for more than arrives, then the
    // lines taken after every receive; the framer stops being fed once it failed, as the link does.
    LineFramer split(limit);
    Framed splitOut;
    qsizetype at = 0;
    size_t next = 0;
    while (at < bytes.size() && !split.failed()) {
        const qsizetype want = next < pieces.size() ? qsizetype(pieces[next++]) : qsizetype(bytes.size());
        const qsizetype got = std::min(want, bytes.size() - at);
        char *room = split.prepare(got + 7);
        std::memcpy(room, bytes.constData() + at, size_t(got));
        split.commit(got);
        at += got;
        take(split, splitOut, pauses);
    }
    take(split, splitOut, pauses);

    FUZZ_CHECK(wholeOut == splitOut);
    FUZZ_CHECK(wholeOut == reference(bytes, limit));
    // Never holds more than the limit past a receive, so a broken peer cannot grow it without bound.
    FUZZ_CHECK(whole.held() <= limit);
    FUZZ_CHECK(split.held() <= limit);
    return 0;
}
