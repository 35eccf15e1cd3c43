#include "circlepack/base/workers.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace circlepack {

namespace {

// Tries before sleeping: about a hundred microseconds of pauses, longer than
// the clusterer's threads hold their mutex, shorter than a task.
constexpr int kSpins = 4000;

// What the started threads are told once every thread is there, or is not.
enum Start : int { kStarting, kWork, kCalledOff };

}  // namespace

Error threaderror(const std::system_error& failure) {
  return Error("cannot start a thread: " + failure.code().message());
}

void runworkers(std::size_t threads, const std::function<void(std::size_t worker)>& work) {
  threads = std::max<std::size_t>(threads, 1);
  std::vector<std::exception_ptr> failures(threads);  // each worker's own
  auto run = [&](std::size_t worker) {
    try {
      work(worker);
    } catch (...) {
      failures[worker] = std::current_exception();
    }
  };
  // A worker that began while others could not start might wait for them for
  // ever, where workers have parts of their own: so none begins before all
  // are there.
  std::atomic<int> start = kStarting;
  std::vector<std::jthread> helpers;  // joined however this returns, before START goes
  helpers.reserve(threads - 1);
  try {
    for (std::size_t worker = 1; worker < threads; ++worker) {
      helpers.push_back(startthread([&, worker] {
        start.wait(kStarting, std::memory_order_acquire);
        if (start.load(std::memory_order_acquire) == kWork) run(worker);
      }));
    }
  } catch (...) {
    start.store(kCalledOff, std::memory_order_release);
    start.notify_all();
    throw;
  }
  start.store(kWork, std::memory_order_release);
  start.notify_all();
  run(0);
  for (std::jthread& helper : helpers) helper.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

void spinpause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void SpinningMutex::lock() {
  for (int tries = 0; tries < kSpins; ++tries) {
    std::uint32_t state = state_.load(std::memory_order_relaxed);
    if (state == 0 && state_.compare_exchange_weak(state, 1, std::memory_order_acquire)) return;
    spinpause();
  }
  while (state_.exchange(2, std::memory_order_acquire) != 0) state_.wait(2, std::memory_order_relaxed);
}

void SpinningMutex::unlock() {
  if (state_.exchange(0, std::memory_order_release) == 2) state_.notify_one();
}

}  // namespace circlepack
