// The threads that work is shared out on: running them, tasks shared among
// them, the failures on any of them, threads that the system will not start,
// the mutex they share, and the chunk parsings that run on them.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "circlepack/base/error.h"
#include "circlepack/base/workers.h"
#include "circlepack/formats/ucreader.h"
#include "circlepack/io/chunkparse.h"
#include "support.h"

namespace {

using namespace circlepack;

TEST(Workers, RunsEveryWorkerOnce) {
  std::vector<int> runs(5, 0);
  runworkers(5, [&](std::size_t worker) { ++runs[worker]; });
  EXPECT_EQ(runs, std::vector<int>(5, 1));
  // No thread at all is one thread: the caller's.
  std::vector<std::thread::id> ran;
  runworkers(0, [&](std::size_t worker) {
    EXPECT_EQ(worker, 0U);
    ran.push_back(std::this_thread::get_id());
  });
  EXPECT_EQ(ran, std::vector<std::thread::id>{std::this_thread::get_id()});
}

// The threads kept from one piece of work serve the next, and work that lays
// out its own on every thread of another at once, with a failure among
// them: each worker of each runs once, the workers of one on threads of
// their own, and the failure is told.
TEST(Workers, ThreadsServeWorkAfterWorkAndWorkWithinWork) {
  for (int round = 0; round < 3; ++round) {
    constexpr std::size_t kOuter = 4;
    constexpr std::size_t kInner = 6;
    std::vector<std::vector<std::atomic<int>>> runs(kOuter);
    std::vector<std::vector<std::thread::id>> threads(kOuter, std::vector<std::thread::id>(kInner));
    for (auto& inner : runs) inner = std::vector<std::atomic<int>>(kInner);
    try {
      runworkers(kOuter, [&](std::size_t outer) {
        runworkers(kInner, [&](std::size_t inner) {
          ++runs[outer][inner];
          threads[outer][inner] = std::this_thread::get_id();
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        if (outer == 2 && round == 1) throw std::runtime_error("outer 2");
      });
      EXPECT_NE(round, 1) << "nothing thrown";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(round, 1);
      EXPECT_STREQ(error.what(), "outer 2");
    }
    for (std::size_t outer = 0; outer < kOuter; ++outer) {
      for (std::size_t inner = 0; inner < kInner; ++inner) EXPECT_EQ(runs[outer][inner].load(), 1);
      std::sort(threads[outer].begin(), threads[outer].end());
      EXPECT_EQ(std::adjacent_find(threads[outer].begin(), threads[outer].end()), threads[outer].end())
          << "two workers of one piece of work on one thread";
    }
  }
}

// Whichever thread throws, the caller gets the exception, once every thread
// has returned; of several, the lowest-numbered worker's, whenever each threw.
TEST(Workers, AFailureOnAnyThreadReachesTheCallerOnceAllReturned) {
  for (std::size_t failing : {0, 1, 3}) {
    std::vector<std::atomic<bool>> returned(4);
    try {
      runworkers(4, [&](std::size_t worker) {
        if (worker == failing) throw std::runtime_error("worker " + std::to_string(worker));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        returned[worker] = true;
      });
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "worker " + std::to_string(failing));
      for (std::size_t worker = 0; worker < returned.size(); ++worker) {
        EXPECT_EQ(returned[worker].load(), worker != failing) << worker;
      }
    }
  }
  try {
    runworkers(4, [](std::size_t worker) {
      if (worker == 3) throw std::runtime_error("first thrown");
      if (worker == 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        throw std::runtime_error("lower worker");
      }
    });
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "lower worker");
  }
}

// Several failures among tasks on fewer threads than tasks: every task runs
// once but those after the first failure taken, and the lowest-numbered
// task's exception reaches the caller, whichever thread ran it.
TEST(Workers, TasksShareTheThreadsAndTheLowestFailureIsTold) {
  std::vector<std::atomic<int>> runs(10);
  runtasks(10, 3, [&](std::size_t task) { ++runs[task]; });
  for (std::size_t task = 0; task < runs.size(); ++task) EXPECT_EQ(runs[task].load(), 1) << task;
  // On one thread they run in order.
  std::vector<std::size_t> order;
  runtasks(4, 1, [&](std::size_t task) { order.push_back(task); });
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3}));
  try {
    runtasks(6, 3, [](std::size_t task) {
      if (task == 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        throw std::runtime_error("task 2");
      }
      if (task == 1) throw std::runtime_error("task 1 first");
    });
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "task 1 first");
  }
}

// The warning that the system would not start a thread, as the program's
// frame would give it (unused where the sanitizers skip the test).
std::vector<std::string> warnings;
[[maybe_unused]] void keepwarning(const std::string& message) { warnings.push_back(message); }

// With too little address space for the threads' stacks, some threads start
// and the next does not: the work runs on those started, every worker number
// below their count, and one warning tells how many (once, however many
// times threads fall short). The threads never take more than half the
// address space left, which stays for the work's memory.
TEST(Workers, AThreadThatCannotStartLeavesTheWorkToThoseStarted) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own mappings need address space too";
#else
  pthread_attr_t defaults;
  ASSERT_EQ(pthread_getattr_default_np(&defaults), 0);
  std::size_t stack = 0;
  ASSERT_EQ(pthread_attr_getstacksize(&defaults, &stack), 0);
  pthread_attr_destroy(&defaults);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  ASSERT_GT(pages, 0U);
  rlimit tight = before;
  tight.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + 8 * stack;
  constexpr std::size_t kAsked = 256;
  // The workers that ran, once each: how many, when they are 0 to that many - 1.
  auto ranonce = [](const std::vector<std::atomic<int>>& runs) {
    auto first = std::find_if(runs.begin(), runs.end(), [](const std::atomic<int>& run) { return run != 1; });
    bool rest = std::all_of(first, runs.end(), [](const std::atomic<int>& run) { return run == 0; });
    return rest ? static_cast<std::size_t>(first - runs.begin()) : 0;
  };
  std::vector<std::atomic<int>> counted(kAsked);
  std::vector<std::atomic<int>> shared(kAsked);
  std::vector<std::atomic<int>> tasks(kAsked);
  std::size_t started = 0;
  warnings.clear();
  setthreadwarning(keepwarning);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  {
    Workers workers(kAsked);
    started = workers.count();
    // Half the room left is still there, for the work's own memory.
    void* room = mmap(nullptr, 3 * stack, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    EXPECT_NE(room, MAP_FAILED);
    if (room != MAP_FAILED) munmap(room, 3 * stack);
    workers.run([&](std::size_t worker) { ++counted.at(worker); });
  }
  runworkers(kAsked, [&](std::size_t worker) { ++shared.at(worker); });
  runtasks(kAsked, kAsked, [&](std::size_t task) { ++tasks[task]; });
  ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
  setthreadwarning(nullptr);
  EXPECT_GT(started, 1U);
  EXPECT_LT(started, kAsked);
  EXPECT_EQ(ranonce(counted), started);
  EXPECT_GT(ranonce(shared), 0U);
  EXPECT_LT(ranonce(shared), kAsked);
  EXPECT_EQ(ranonce(tasks), kAsked);
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_EQ(warnings[0], "could start only " + std::to_string(started) + " of 256 threads (" +
                             std::generic_category().message(EAGAIN) + "): going on with " + std::to_string(started));
  // With the limit gone, every thread starts again.
  std::vector<std::atomic<int>> after(8);
  runworkers(8, [&](std::size_t worker) { ++after[worker]; });
  EXPECT_EQ(ranonce(after), 8U);
#endif
}

// Many threads taking the mutex at once, for holds short and long enough that
// some of them sleep on it: no update is lost, and a thread waiting on a
// condition under it is woken.
TEST(Workers, SpinningMutexExcludesUnderContention) {
  constexpr unsigned kThreads = 8;
  constexpr long kRounds = 20000;
  SpinningMutex mutex;
  std::condition_variable_any changed;
  long total = 0;
  unsigned done = 0;
  runworkers(kThreads, [&](std::size_t worker) {
    for (long round = 0; round < kRounds; ++round) {
      std::unique_lock lock(mutex);
      long seen = total;
      if (static_cast<std::size_t>(round % 1000) == worker) std::this_thread::sleep_for(std::chrono::microseconds(300));
      total = seen + 1;
    }
    std::unique_lock lock(mutex);
    ++done;
    changed.notify_all();
    changed.wait(lock, [&] { return done == kThreads; });
  });
  EXPECT_EQ(total, kThreads * kRounds);
}

// Threads asleep on the mutex are woken by its unlock, however they came to
// sleep: behind a thread that holds it far longer than they try before they
// sleep, and in a crowd of threads that each hold it a little while, so that
// those at the back of the queue sleep while the others take their turns. A
// wake-up lost leaves a thread asleep for ever, and the test hangs (and fails
// once its time is up).
TEST(Workers, SpinningMutexWakesTheThreadsAsleepOnIt) {
  constexpr long kThreads = 24;
  SpinningMutex mutex;
  long total = 0;
  for (int round = 0; round < 3; ++round) {
    std::atomic<long> started = 0;
    mutex.lock();
    runworkers(kThreads + 1, [&](std::size_t worker) {
      if (worker == 0) {
        while (started < kThreads) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        mutex.unlock();
        return;
      }
      ++started;
      std::lock_guard lock(mutex);
      ++total;
    });
  }
  EXPECT_EQ(total, 3 * kThreads);
  // A hold of a few microseconds, spent spinning: a thread behind twenty
  // others waits longer than it tries.
  constexpr long kRounds = 400;
  runworkers(kThreads, [&](std::size_t) {
    for (long round = 0; round < kRounds; ++round) {
      std::lock_guard lock(mutex);
      long seen = total;
      for (int pause = 0; pause < 200; ++pause) spinpause();
      total = seen + 1;
    }
  });
  EXPECT_EQ(total, 3 * kThreads + kThreads * kRounds);
}

class ChunkParseTest : public circlepack::testing::ScratchTest {};

// A parse that fails on whichever thread takes the chunk: the caller gets the
// error of the first failed chunk in the file, at its line.
TEST_F(ChunkParseTest, AFailureOnAnyThreadIsTheFirstInTheFile) {
  std::string text;
  for (int line = 1; line <= 400; ++line) text += (line == 137 || line == 350 ? "bad\n" : "good\n");
  circlepack::testing::writefile(path("t.uc"), text);
  // Thread 0 takes its time, so that the others take chunks, the failed ones among them.
  auto parse = [](std::string_view chunk, std::size_t firstline, std::uint64_t, std::size_t worker) {
    if (worker == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::size_t bad = chunk.find("bad");
    if (bad != std::string_view::npos) throw lineerror("t.uc", firstline + countlines(chunk.substr(0, bad)), "bad");
    return countlines(chunk);
  };
  for (std::size_t workers : {1, 4, 8}) {
    UcReader reader(path("t.uc"));
    try {
      parsechunks<std::size_t>(ChunkPlan{64, workers}, reader, parse);
      ADD_FAILURE() << "nothing thrown";
    } catch (const Error& error) {
      EXPECT_STREQ(error.what(), "t.uc:137: bad") << workers;
    }
  }
}

}  // namespace
