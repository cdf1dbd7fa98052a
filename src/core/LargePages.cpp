#include "core/LargePages.h"

#include "core/Sanitizer.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <mutex>

namespace {

constexpr size_t kLargePage = size_t(2) << 20;

uintptr_t alignUp(uintptr_t v, size_t to)
{
    return (v + to - 1) & ~uintptr_t(to - 1);
}

uintptr_t alignDown(uintptr_t v, size_t to)
{
    return v & ~uintptr_t(to - 1);
}

} // namespace

LargePageBlock::LargePageBlock(size_t size)
    : m_size(size)
{
    if (size == 0)
        return;
    const bool large = size >= kLargePage;
    // A large block is mapped one large page longer than asked so that it can start on a
    // large-page boundary; the slack stays unused and is never touched.
    m_mappingSize = large ? alignUp(size, kLargePage) + kLargePage : size;
    void *p
        = mmap(nullptr, m_mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        m_mappingSize = 0;
        m_size = 0;
        return;
    }
    m_mapping = p;
    uintptr_t start = reinterpret_cast<uintptr_t>(p);
    if (large) {
        start = alignUp(start, kLargePage);
        // Only the large pages the block fills: its tail past the last boundary stays in
        // small pages, so that a block just over a boundary (a 2.9 MB file) is not resident
        // up to the next one.
        madvise(reinterpret_cast<void *>(start), alignDown(size, kLargePage), MADV_HUGEPAGE);
    }
    m_data = reinterpret_cast<unsigned char *>(start);
}

LargePageBlock::~LargePageBlock()
{
    if (m_mapping)
        munmap(m_mapping, m_mappingSize);
}

void *mallocPreferLargePages(size_t size)
{
    if (size < kLargePage || underSanitizer())
        return std::malloc(size);
    const size_t rounded = alignUp(size, kLargePage);
    void *p = std::aligned_alloc(kLargePage, rounded);
    if (p)
        madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

namespace {

// Set by preferLargeHeapPages() when it set the heap up: the start of the main heap, below
// which and up to the current end of which blocks belong to it.
std::atomic<uintptr_t> g_mainHeapStart {0};

// glibc maps each thread heap on a boundary of its largest size (twice the largest mapping
// threshold, 64 MiB on 64-bit systems), with the heap's bookkeeping at that boundary.
constexpr size_t kThreadHeapSize = size_t(64) << 20;

} // namespace

void preferLargeHeapPages()
{
    if constexpr (underSanitizer())
        return;
    // The heap grows in 64 MiB steps and keeps up to 128 MiB free at its top, so opening a
    // document does not shrink and regrow it; buffers up to 32 MiB are carved from it.
    constexpr size_t kStep = size_t(64) << 20;
    mallopt(M_TOP_PAD, int(kStep));
    mallopt(M_TRIM_THRESHOLD, int(2 * kStep));
    mallopt(M_MMAP_THRESHOLD, int(32) << 20);
    // A few heaps for all threads. A thread heap (64 MiB at most) never gives its free top
    // back: it is below the trim threshold, and malloc_trim trims only the main heap's top.
    // Each thread that starts while the others hold theirs (page readers, the compressors of
    // a save) would get a heap of its own, and every document opened, saved and closed again
    // would leave one more such heap holding tens of megabytes; with four, later threads
    // reuse the room earlier ones freed.
    mallopt(M_ARENA_MAX, 4);

    // The heap's free top runs from topStart to the current end of the heap. A block that
    // fills it up to just below the next large-page boundary makes the heap grow by one step:
    // the header of the new free top then lies below the boundary, and every block carved
    // later comes from the room above it, marked for large pages before anything touches
    // it. The filler block is kept: it only spans pages the heap had already.
    const uintptr_t before = reinterpret_cast<uintptr_t>(sbrk(0));
    const uintptr_t topStart = before - mallinfo2().keepcost;
    constexpr size_t kWord = sizeof(size_t);
    uintptr_t from = alignUp(before, kLargePage);
    if (from - topStart < 8 * kWord)
        from += kLargePage;
    // A block of n bytes spans n plus one size word (rounded to two words); the free top's
    // header takes two words.
    void *filler = malloc(from - 2 * kWord - topStart - kWord);
    const uintptr_t after = reinterpret_cast<uintptr_t>(sbrk(0));
    if (!filler || reinterpret_cast<uintptr_t>(filler) != topStart + 2 * kWord || after <= from) {
        // Served from elsewhere (a free block of that size): nothing is known of the heap.
        free(filler);
        return;
    }
    const uintptr_t to = alignDown(after, kLargePage);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
    g_mainHeapStart.store(topStart, std::memory_order_relaxed);
}

void preferLargeThreadHeapPages()
{
    if constexpr (underSanitizer())
        return;
    const uintptr_t mainStart = g_mainHeapStart.load(std::memory_order_relaxed);
    if (mainStart == 0)
        return;
    // A first block makes the thread take its heap. A block of the main heap (a thread that
    // shares it) is left alone.
    void *block = malloc(1);
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    free(block);
    const uintptr_t mainEnd = reinterpret_cast<uintptr_t>(sbrk(0));
    if (!block || (at >= mainStart && at < mainEnd))
        return;
    const uintptr_t heap = alignDown(at, kThreadHeapSize);
    // Heaps outlive their threads and serve later ones: each is marked once.
    static std::mutex mutex;
    static uintptr_t prepared[128];
    static int preparedCount = 0;
    std::lock_guard<std::mutex> lock(mutex);
    for (int i = 0; i < preparedCount; ++i) {
        if (prepared[i] == heap)
            return;
    }
    if (preparedCount == int(std::size(prepared)))
        return;
    prepared[preparedCount++] = heap;
    // With the top pad set above, glibc makes the whole heap readable and writable at once.
    // Its first large page holds pages touched already, which stay small, and blocks are
    // carved from it first: a thread that needs little (a save's compressors, a short
    // worker) stays within it and costs only the small pages it touches, where skipping it
    // cost a whole large page per heap. A thread that outgrows it carries on above the
    // boundary, where the first touch of each 2 MiB takes one large page.
    madvise(reinterpret_cast<void *>(heap), kThreadHeapSize, MADV_HUGEPAGE);
}
