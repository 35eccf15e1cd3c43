// The programs' threads. Work shared out on several threads at once runs with
// runworkers: the caller's thread takes part, so one thread means no other
// thread at all, and an exception on any thread reaches the caller. A thread
// that serves an object for its whole life (a decompressor, a file's writer)
// is started with startthread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

#include "circlepack/base/error.h"

namespace circlepack {

// Runs WORK(worker) on THREADS threads at once (one at least), worker numbers
// 0 to THREADS - 1, the caller's thread being worker 0, and returns when every
// one has returned. No work begins before every thread has started: when the
// system cannot start one, those started return without working and an Error
// says so. An exception thrown by WORK on any thread is rethrown once all have
// returned: that of the lowest-numbered worker that threw, so that which of
// two failures is told does not depend on timing.
void runworkers(std::size_t threads, const std::function<void(std::size_t worker)>& work);

// "cannot start a thread: WHY", for a thread that the system would not start.
Error threaderror(const std::system_error& failure);

// A thread of its own running WORK, joined as it goes; an Error when the
// system cannot start it.
template <typename Work>
std::jthread startthread(Work&& work) {
  try {
    return std::jthread(std::forward<Work>(work));
  } catch (const std::system_error& failure) {
    throw threaderror(failure);
  }
}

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

}  // namespace circlepack
