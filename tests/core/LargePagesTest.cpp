#include "core/LargePages.h"
#include "core/ParallelFor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Blocks below one large page are plain page-aligned mappings; larger ones start on a large
// page boundary. Every block is zero-filled, writable to its last byte and exactly as long as
// asked.
TEST(LargePages, BlocksAreAlignedZeroedAndWritable)
{
    const size_t pageSize = 4096;
    const size_t largePage = size_t(2) << 20;
    for (const size_t size : {size_t(1), size_t(5000), largePage - 1, largePage, size_t(7320187)}) {
        LargePageBlock block(size);
        ASSERT_NE(block.data(), nullptr) << size;
        EXPECT_EQ(block.size(), size);
        const auto start = reinterpret_cast<uintptr_t>(block.data());
        EXPECT_EQ(start % (size >= largePage ? largePage : pageSize), 0u) << size;
        EXPECT_EQ(block.data()[0], 0);
        EXPECT_EQ(block.data()[size - 1], 0);
        std::memset(block.data(), 0xab, size);
        EXPECT_EQ(block.data()[size - 1], 0xab);
    }
    LargePageBlock empty(0);
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.size(), 0u);
}

// Preferring large heap pages changes where the heap grows, never what it gives: blocks of
// every size stay usable and distinct, and freed ones are reused.
TEST(LargePages, HeapStaysSoundAfterPreferringLargePages)
{
    preferLargeHeapPages();
    std::vector<char *> blocks;
    for (size_t size = 8; size <= (size_t(48) << 20); size *= 3) {
        auto *p = static_cast<char *>(std::malloc(size));
        ASSERT_NE(p, nullptr) << size;
        std::memset(p, int(size & 0x7f), size);
        blocks.push_back(p);
    }
    size_t size = 8;
    for (char *p : blocks) {
        EXPECT_EQ(p[0], char(size & 0x7f));
        EXPECT_EQ(p[size - 1], char(size & 0x7f));
        std::free(p);
        size *= 3;
    }
}

// The same holds for the heaps of worker threads, which parallelFor marks for large pages
// as each worker starts: blocks made and freed on workers, and ones made there and freed
// elsewhere, stay sound.
TEST(LargePages, ThreadHeapsStaySoundAfterPreferringLargePages)
{
    preferLargeHeapPages();
    constexpr int count = 64;
    std::vector<char *> kept(count, nullptr);
    for (int round = 0; round < 2; ++round) {
        parallelFor(count, 8, [&](int i) {
            const size_t size = size_t(16) << (i % 18);
            auto *p = static_cast<char *>(std::malloc(size));
            ASSERT_NE(p, nullptr);
            std::memset(p, i, size);
            auto *q = static_cast<char *>(std::malloc(size / 2 + 1));
            ASSERT_NE(q, nullptr);
            std::memset(q, ~i, size / 2 + 1);
            EXPECT_EQ(p[size - 1], char(i));
            std::free(q);
            kept[size_t(i)] = p;
        });
        for (int i = 0; i < count; ++i) {
            const size_t size = size_t(16) << (i % 18);
            EXPECT_EQ(kept[size_t(i)][0], char(i));
            EXPECT_EQ(kept[size_t(i)][size - 1], char(i));
            std::free(kept[size_t(i)]);
        }
    }
}

} // namespace
