/*
 * Spreads the calls over threads that live only for one call and share a counter and one state
 * word per index. The helpers take indices from the counter, while the calling thread goes through
 * all of them in order, runs those still free and waits for the others. The compare-and-swap on
 * the state word lets one thread alone run an index.
 */
#include "core/ParallelFor.h"

#include "core/LargePages.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

int workerCount(int count, int maxWorkers)
{
    const int hardware = int(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(std::min(hardware, count), 1, std::max(1, maxWorkers));
}

} // namespace

void parallelForInOrder(int count, int maxWorkers, const std::function<void(int)> &work,
                        const std::function<void(int)> &done)
{
    if (count <= 0)
        return;
    // Each index is free, taken (by whichever thread claimed it first) or finished.
    enum : int { Free, Taken, Finished };
    const std::unique_ptr<std::atomic<int>[]> state(new std::atomic<int>[size_t(count)]);
    for (int i = 0; i < count; ++i)
        state[size_t(i)].store(Free, std::memory_order_relaxed);
    const auto claim = [&](int i) {
        int expected = Free;
        return state[size_t(i)].compare_exchange_strong(expected, Taken);
    };
    const auto run = [&](int i) {
        work(i);
        // The release store pairs with the acquire loads in the calling thread's wait, which is
        // what shows work's results to done.
        state[size_t(i)].store(Finished, std::memory_order_release);
        state[size_t(i)].notify_all();
    };
    std::atomic<int> next {0};
    const auto loop = [&] {
        preferLargeThreadHeapPages();
        for (int i = next++; i < count; i = next++)
            if (claim(i))
                run(i);
    };
    std::vector<std::thread> threads;
    // Counting starts at 1 because the calling thread is a worker too: count 3 and maxWorkers 2
    // start at most one thread.
    for (int t = 1; t < workerCount(count, maxWorkers); ++t)
        threads.emplace_back(loop);
    for (int i = 0; i < count; ++i) {
        if (claim(i)) {
            run(i);
        } else {
            for (int s = state[size_t(i)].load(std::memory_order_acquire); s != Finished;
                 s = state[size_t(i)].load(std::memory_order_acquire))
                state[size_t(i)].wait(s, std::memory_order_acquire);
        }
        done(i);
    }
    for (std::thread &t : threads)
        t.join();
}

void parallelFor(int count, int maxWorkers, const std::function<void(int)> &work)
{
    parallelForInOrder(count, maxWorkers, work, [](int) {});
}
