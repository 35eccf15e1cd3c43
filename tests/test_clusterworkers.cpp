// The clusterer's threads: running them, and the mutex they share.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "circlepack/cluster/workers.h"

namespace {

using namespace circlepack::cluster;

TEST(ClusterWorkers, RunsEveryWorkerOnceAndRethrowsAFailure) {
  std::vector<int> runs(5, 0);
  runworkers(5, [&](unsigned worker) { ++runs[worker]; });
  EXPECT_EQ(runs, std::vector<int>(5, 1));
  EXPECT_THROW(runworkers(3,
                          [](unsigned worker) {
                            if (worker == 2) throw std::runtime_error("failed");
                          }),
               std::runtime_error);
}

// Many threads taking the mutex at once, for holds short and long enough that
// some of them sleep on it: no update is lost, and a thread waiting on a
// condition under it is woken.
TEST(ClusterWorkers, SpinningMutexExcludesUnderContention) {
  constexpr unsigned kThreads = 8;
  constexpr long kRounds = 20000;
  SpinningMutex mutex;
  std::condition_variable_any changed;
  long total = 0;
  unsigned done = 0;
  runworkers(kThreads, [&](unsigned worker) {
    for (long round = 0; round < kRounds; ++round) {
      std::unique_lock lock(mutex);
      long seen = total;
      if (round % 1000 == worker) std::this_thread::sleep_for(std::chrono::microseconds(300));
      total = seen + 1;
    }
    std::unique_lock lock(mutex);
    ++done;
    changed.notify_all();
    changed.wait(lock, [&] { return done == kThreads; });
  });
  EXPECT_EQ(total, kThreads * kRounds);
}

}  // namespace
