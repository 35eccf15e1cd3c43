// Threads that each run one piece of work from start to end, sharing what
// they do among themselves; the caller's thread takes part, so one thread
// means no other thread at all.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace circlepack::cluster {

// Runs WORK(worker) on THREADS threads at once, worker numbers 0 to
// THREADS - 1 (the caller's thread is worker 0), and returns when every one
// has returned; the first exception thrown is rethrown.
void runworkers(unsigned threads, const std::function<void(unsigned worker)>& work);

// A pause of a thread that waits by trying again, which leaves the processor
// core to others meanwhile.
void spinpause();

// A mutex for threads that take it often and hold it briefly: a thread that
// finds it taken tries again for a while before it sleeps. Putting a thread to
// sleep and waking it costs far more than such a hold, above all on a virtual
// machine, so a plain mutex would leave the threads waiting on one another.
class SpinningMutex {
 public:
  void lock();
  void unlock();

 private:
  // 0 free, 1 taken, 2 taken and a thread may sleep on it.
  std::atomic<std::uint32_t> state_{0};
};

}  // namespace circlepack::cluster
