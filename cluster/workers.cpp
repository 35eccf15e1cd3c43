#include "circlepack/cluster/workers.h"

#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace circlepack::cluster {

namespace {

// Tries before sleeping: about a hundred microseconds of pauses, longer than
// the clusterer's threads hold their mutex, shorter than a task.
constexpr int kSpins = 4000;

}  // namespace

void spinpause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void runworkers(unsigned threads, const std::function<void(unsigned worker)>& work) {
  std::mutex mutex;
  std::exception_ptr failure;
  auto run = [&](unsigned worker) {
    try {
      work(worker);
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::jthread> helpers;  // joined however this returns
  for (unsigned worker = 1; worker < threads; ++worker) helpers.emplace_back(run, worker);
  run(0);
  for (std::jthread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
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

}  // namespace circlepack::cluster
