#pragma once

#include <functional>

// Runs work(i) for every i in 0..count-1 on up to maxWorkers threads, the calling thread among
// them (no more threads than the machine has cores, nor than there is work), and returns when
// every call has returned. Calls take the next index as they finish, so uneven work spreads.
void parallelFor(int count, int maxWorkers, const std::function<void(int)> &work);

// As parallelFor, and besides calls done(i) on the calling thread for every i in order, each
// as soon as work(i) has returned: the caller uses the results while later ones are still
// being worked out. When the caller reaches an index no thread has taken yet, it runs
// work(i) itself. What work(i) wrote is visible to done(i).
void parallelForInOrder(int count, int maxWorkers, const std::function<void(int)> &work,
                        const std::function<void(int)> &done);
