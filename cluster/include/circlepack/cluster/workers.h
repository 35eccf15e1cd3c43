// Threads that each run one piece of work from start to end, sharing what
// they do among themselves; the caller's thread takes part, so one thread
// means no other thread at all.
#pragma once

#include <functional>

namespace circlepack::cluster {

// Runs WORK(worker) on THREADS threads at once, worker numbers 0 to
// THREADS - 1 (the caller's thread is worker 0), and returns when every one
// has returned; the first exception thrown is rethrown.
void runworkers(unsigned threads, const std::function<void(unsigned worker)>& work);

}  // namespace circlepack::cluster
