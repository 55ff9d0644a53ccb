#include "support/memory_release.h"

#include <cstdlib> // says whether the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// glibc's own defaults: blocks from this size on get pages of their own, and the heap is trimmed once
// this much lies free at its top.
constexpr int kMmapThresholdBytes = 128 * 1024;
constexpr int kTrimThresholdBytes = 128 * 1024;

} // namespace

void returnFreedMemoryPromptly() {
#if defined(__GLIBC__)
    // Left to itself, glibc raises both thresholds to the size of the largest block freed so far: after
    // one picture of the panel at 2× (4 MB) the heap keeps up to 8 MB free at its top for good, and every
    // block below 4 MB comes from it. Fixed thresholds keep a burst's memory from staying with the
    // program once the burst is over.
    mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
    mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
#endif
}
