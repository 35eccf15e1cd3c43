#include "circlepack/cluster/workers.h"

namespace circlepack::cluster {

WorkerPool::WorkerPool(unsigned threads) {
  for (unsigned worker = 1; worker < threads; ++worker) helpers_.emplace_back([this, worker] { help(worker); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (auto& helper : helpers_) helper.join();
}

// Items are handed out one at a time under the mutex: an item takes far longer
// than the lock.
void WorkerPool::work(unsigned worker) {
  for (;;) {
    std::size_t item;
    {
      std::lock_guard lock(mutex_);
      if (next_ >= count_ || failure_) return;
      item = next_++;
    }
    try {
      (*job_)(worker, item);
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
  }
}

void WorkerPool::help(unsigned worker) {
  std::size_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    work(worker);
    {
      std::lock_guard lock(mutex_);
      if (--busy_ == 0) done_.notify_one();
    }
  }
}

void WorkerPool::run(std::size_t count, const Job& job) {
  if (helpers_.empty() || count <= 1) {
    for (std::size_t item = 0; item < count; ++item) job(0, item);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    job_ = &job;
    count_ = count;
    next_ = 0;
    busy_ = helpers_.size();
    failure_ = nullptr;
    ++generation_;
  }
  start_.notify_all();
  work(0);
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return busy_ == 0; });
  job_ = nullptr;
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace circlepack::cluster
