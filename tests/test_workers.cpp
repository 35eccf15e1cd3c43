// The threads that work is shared out on: running them, the failures on any
// of them, the mutex they share, and the chunk parsings that run on them.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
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

// With too little address space for the threads' stacks, some threads start
// and the next does not: none of them works, and the caller gets an Error.
TEST(Workers, AThreadThatCannotStartIsAnError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own mappings need address space too";
#else
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  ASSERT_GT(pages, 0U);
  rlimit tight = before;
  tight.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{48} << 20);
  std::atomic<int> runs = 0;
  std::string message;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  try {
    runworkers(256, [&](std::size_t) { ++runs; });
  } catch (const Error& error) {
    message = error.what();
  }
  ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
  EXPECT_EQ(message.rfind("cannot start a thread: ", 0), 0U) << message;
  EXPECT_EQ(runs, 0);
  runworkers(8, [&](std::size_t) { ++runs; });
  EXPECT_EQ(runs, 8);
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
