/*
 * Checks that the parallel loops run each index exactly once and that the ordered variant reports
 * completions in sequence on the calling thread. Workers write to per-index slots, and the caller
 * reads them back in the done callback or after the loop returns.
 */
#include "core/ParallelFor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

SCRIVET_TEST_KIND("ParallelFor", "unit threads", 60);

namespace {

// Every index is worked once; done(i) comes on the calling thread, in index order, after
// work(i), and sees what work(i) wrote. Uneven work (some items slow) must not reorder it.
TEST(ParallelFor, InOrderCallsDoneInOrderAfterEachWork)
{
    for (const int count : {0, 1, 2, 7, 200}) {
        for (const int workers : {1, 3, 8}) {
            // Plain ints on purpose: reading them in done is sound only if the loop orders work(i)
            // before done(i) across threads.
            std::vector<int> results(size_t(count), 0);
            std::vector<std::atomic<int>> worked(static_cast<size_t>(count));
            std::vector<int> order;
            const std::thread::id caller = std::this_thread::get_id();
            bool doneOnCaller = true;
            parallelForInOrder(
                count, workers,
                [&](int i) {
                    // Index 0 and each fifth one after it finish late, so with several workers
                    // their successors tend to be ready first and must wait.
                    if (i % 5 == 0)
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    results[size_t(i)] = i * 3 + 1;
                    ++worked[size_t(i)];
                },
                [&](int i) {
                    doneOnCaller = doneOnCaller && std::this_thread::get_id() == caller;
                    EXPECT_EQ(results[size_t(i)], i * 3 + 1) << count << " " << workers;
                    order.push_back(i);
                });
            // Checked first because the loop below indexes order up to count.
            ASSERT_EQ(int(order.size()), count);
            for (int i = 0; i < count; ++i) {
                EXPECT_EQ(order[size_t(i)], i);
                EXPECT_EQ(worked[size_t(i)].load(), 1);
            }
            EXPECT_TRUE(doneOnCaller);
        }
    }
}

TEST(ParallelFor, EveryIndexOnce)
{
    std::vector<std::atomic<int>> hits(1000);
    parallelFor(1000, 8, [&](int i) { ++hits[size_t(i)]; });
    for (const auto &h : hits)
        EXPECT_EQ(h.load(), 1);
}

} // namespace
