// The programs' threads. Work shared out on several threads at once runs on
// Workers, or with runworkers or runtasks: the caller's thread takes part, so
// one thread means no other thread at all, and an exception on any thread
// reaches the caller. A thread that the system will not start leaves the work
// to those that did start, with a warning (see setthreadwarning). A thread
// that serves an object for its whole life (a decompressor, a file's writer)
// is started with startthread, or with trystartthread where the caller can
// do its work itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "circlepack/base/error.h"

namespace circlepack {

// A thread that Workers run work on: kept once its work is done, asleep,
// for the next Workers, since waking a thread costs far less than starting
// one and a run lays out many pieces of work one after the other (but not
// under a limit of the address space, where its stack is wanted back).
class Helper;

// Threads for one piece of work: the caller's and those taken beside it,
// which wait for run(). How many there are is known before the work begins,
// so that the work can be laid out for them.
class Workers {
 public:
  // Takes THREADS - 1 threads beside the caller's (none for 0 or 1): those
  // kept asleep, then as many more as the system will start; when it refuses
  // one, no more are tried, and a warning says how many go on.
  explicit Workers(std::size_t threads);
  // The threads, run or not, are kept for later work (see Helper).
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // The threads that run the work, the caller's among them: one at least.
  std::size_t count() const { return helpers_.size() + 1; }

  // Runs WORK(worker) on every thread at once, worker numbers 0 to count() - 1,
  // the caller's thread being worker 0, and returns when every one has
  // returned; once. An exception thrown by WORK on any thread is rethrown
  // once all have returned: that of the lowest-numbered worker that threw, so
  // that which of two failures is told does not depend on timing.
  void run(const std::function<void(std::size_t worker)>& work);

 private:
  void runworker(std::size_t worker);
  // Gives the helpers back, asleep, for later Workers; or ends them.
  void keepasleep() noexcept;

  const std::function<void(std::size_t worker)>* work_ = nullptr;
  std::vector<std::exception_ptr> failures_;  // each worker's own
  std::vector<Helper*> helpers_;
};

// Runs WORK(worker) on THREADS threads at once, or on as many as the system
// starts (see Workers): for work that the workers share out among themselves
// as they go, whose worker numbers only tell state of each thread's own.
void runworkers(std::size_t threads, const std::function<void(std::size_t worker)>& work);

// Runs TASK(task) once for each task below TASKS, on up to THREADS threads at
// once: a thread done with a task takes the next not taken, so that fewer
// threads do them all, one after the other. For tasks that do not wait for
// one another. The first task that throws stops the taking of others; the
// exception of the lowest-numbered task that threw is rethrown once every
// thread has returned.
void runtasks(std::size_t tasks, std::size_t threads, const std::function<void(std::size_t task)>& task);

// Sends the warning that the system would not start a thread (one line) to
// WARN, once: the first time it happens after this call. A program's frame
// sets it once a run; without it, nothing is said.
void setthreadwarning(void (*warn)(const std::string& message));

// "cannot start a thread: WHY", for a thread that the system would not start.
Error threaderror(const std::system_error& failure);

// The warning of a thread that the system would not start, whose work the
// caller does itself.
void warnnothread(const std::system_error& failure);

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

// The same, but when the system cannot start it: no thread (not joinable),
// after a warning, for a caller that then does the work itself. WORK is let
// go of meanwhile.
template <typename Work>
std::jthread trystartthread(Work&& work) {
  try {
    return std::jthread(std::forward<Work>(work));
  } catch (const std::system_error& failure) {
    warnnothread(failure);
    return {};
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
