// A fixed set of threads that run the items of one job at a time; the caller's
// thread takes part, so one thread means no other thread at all.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace circlepack::cluster {

class WorkerPool {
 public:
  using Job = std::function<void(unsigned worker, std::size_t item)>;

  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned threads() const { return static_cast<unsigned>(helpers_.size()) + 1; }
  // Runs JOB for every item in [0, COUNT), worker numbers 0 to threads() - 1,
  // and returns when all are done; the first exception of an item is rethrown.
  void run(std::size_t count, const Job& job);

 private:
  void help(unsigned worker);
  void work(unsigned worker);

  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  const Job* job_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;  // next item to hand out (under the mutex)
  std::size_t busy_ = 0;  // helpers still in the current job
  std::size_t generation_ = 0;
  bool stopping_ = false;
  std::exception_ptr failure_;
};

}  // namespace circlepack::cluster
