#include "support/memory_release.h"

#include <QtTest>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The address sanitizer brings an allocator of its own in place of the C library's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerAllocator = true;
#elif defined(__has_feature)
constexpr bool kSanitizerAllocator = __has_feature(address_sanitizer);
#else
constexpr bool kSanitizerAllocator = false;
#endif

// Blocks the compiler may not drop: written through and kept where it cannot see.
void *volatile g_kept = nullptr;

void *allocate(std::size_t bytes) {
    void *block = std::malloc(bytes);
    std::memset(block, 0x5a, bytes);
    g_kept = block;
    return block;
}

} // namespace

class tst_MemoryRelease : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void freedMemoryGoesBackAfterALargeBlock();
};

// One large block freed (a 2× picture of the panel) must not make the allocator keep what later, smaller
// bursts free.
void tst_MemoryRelease::freedMemoryGoesBackAfterALargeBlock() {
    if (kSanitizerAllocator) QSKIP("the sanitizer's allocator replaces the C library's");
    returnFreedMemoryPromptly();
    std::free(allocate(4 * 1024 * 1024));

    // A 1 MiB block still gets pages of its own, which go back when it is freed.
    const std::size_t pagedBefore = mallinfo2().hblks;
    void *block = allocate(1024 * 1024);
    QCOMPARE(mallinfo2().hblks, pagedBefore + 1);
    std::free(block);

    // 4 MiB in blocks from the heap, freed: the heap's top is trimmed, not kept.
    std::vector<void *> blocks;
    for (int i = 0; i < 1024; ++i)
        blocks.push_back(allocate(4096));
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        std::free(*it);
    QVERIFY2(mallinfo2().keepcost < 512 * 1024,
             qPrintable(QStringLiteral("%1 bytes kept free at the heap's top").arg(mallinfo2().keepcost)));
}

QTEST_GUILESS_MAIN(tst_MemoryRelease)
#include "tst_memory_release.moc"
