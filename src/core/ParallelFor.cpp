#include "core/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

void parallelFor(int count, int maxWorkers, const std::function<void(int)> &work)
{
    if (count <= 0)
        return;
    const int hardware = int(std::max(1u, std::thread::hardware_concurrency()));
    const int workers = std::clamp(std::min(hardware, count), 1, std::max(1, maxWorkers));
    std::atomic<int> next {0};
    const auto loop = [&] {
        for (int i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < workers; ++t)
        threads.emplace_back(loop);
    loop();
    for (std::thread &t : threads)
        t.join();
}
