#pragma once

#include <cstddef>

// Memory backed by large (2 MiB) pages where the system allows it.
//
// Every 4 KiB page a process touches for the first time costs a page fault; on virtual
// machines that keep shadow page tables it costs a second trap in the host as well, which
// makes first touches of a few megabytes cost more than the work done in them (reading a
// 7 MB file into fresh memory took 12 ms, walking it once more another 10 ms). A 2 MiB page
// takes one fault for 512 small ones. Linux hands out such pages to regions marked with
// MADV_HUGEPAGE when transparent huge pages are enabled in "madvise" or "always" mode; where
// they are not, the same memory comes as small pages and nothing else changes.

// A block of zero-filled, page-aligned memory of a fixed size; blocks of 2 MiB and more start
// on a 2 MiB boundary, and the whole large pages they fill are marked for large pages.
class LargePageBlock
{
public:
    explicit LargePageBlock(size_t size);
    ~LargePageBlock();
    LargePageBlock(const LargePageBlock &) = delete;
    LargePageBlock &operator=(const LargePageBlock &) = delete;

    // Null when the memory could not be had.
    unsigned char *data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    void *m_mapping = nullptr;
    size_t m_mappingSize = 0;
    unsigned char *m_data = nullptr;
    size_t m_size = 0;
};

// size bytes of uninitialised memory, freed with free(), or null when the memory could not be
// had. A block of 2 MiB or more starts on a 2 MiB boundary and is marked for large pages, so
// that its first touch takes one fault per 2 MiB: page-sized pixmaps (30 MB at 300 dpi) are
// mapped afresh for each page, and filling them took longer than drawing into them.
void *mallocPreferLargePages(size_t size);

// Lets the C heap of this process grow into large pages: called once at the start of main,
// before any thread starts. The heap then grows in steps of tens of megabytes, the first of
// them marked for large pages, and blocks up to 32 MiB come from the heap rather than from
// mappings of their own (so freed buffers are reused instead of mapped afresh). It does
// nothing under a sanitizer's allocator, which keeps its own heap.
void preferLargeHeapPages();

// The same for the heap of the calling thread, once preferLargeHeapPages() has run: glibc
// gives a thread that allocates a heap of its own (an "arena"), which otherwise fills with
// small pages, each one a fault. parallelFor's workers, the thread that reads a file ahead
// and the page-reading threads call it first thing (opening a large document took twice the
// processor time in their faults). The heap's first large page stays in small pages, so a
// thread that needs little memory does not hold a large page. It does nothing on the main
// heap, when preferLargeHeapPages() was not called or gave up, or under a sanitizer.
void preferLargeThreadHeapPages();
