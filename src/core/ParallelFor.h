#pragma once

#include <functional>

// Runs work(i) for every i in 0..count-1 on up to maxWorkers threads, the calling thread among
// them (no more threads than the machine has cores, nor than there is work), and returns when
// every call has returned. Calls take the next index as they finish, so uneven work spreads.
void parallelFor(int count, int maxWorkers, const std::function<void(int)> &work);
