#include "core/LargePages.h"

#include "core/Sanitizer.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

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
        madvise(reinterpret_cast<void *>(start), alignUp(size, kLargePage), MADV_HUGEPAGE);
    }
    m_data = reinterpret_cast<unsigned char *>(start);
}

LargePageBlock::~LargePageBlock()
{
    if (m_mapping)
        munmap(m_mapping, m_mappingSize);
}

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
}

void preferLargeHeapPagesInThisThread()
{
    if constexpr (underSanitizer())
        return;
    // Where the thread's next block comes from: a heap of its own lies in a range of
    // kThreadHeap bytes aligned to its size, never in the main heap below the break.
    constexpr uintptr_t kThreadHeap = uintptr_t(64) << 20;
    void *probe = malloc(64);
    const uintptr_t at = reinterpret_cast<uintptr_t>(probe);
    free(probe);
    const uintptr_t heapEnd = reinterpret_cast<uintptr_t>(sbrk(0));
    if (!probe || (at < heapEnd && heapEnd - at < (uintptr_t(1) << 32)))
        return;
    // The range beyond the heap's current end is reserved but not usable yet; marking it too
    // lets the heap grow into large pages.
    madvise(reinterpret_cast<void *>(at & ~(kThreadHeap - 1)), kThreadHeap, MADV_HUGEPAGE);
}
