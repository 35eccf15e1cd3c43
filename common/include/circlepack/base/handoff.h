// Hands batches from a producing thread to a consuming one, in order, with at
// most a few batches waiting (so memory stays bounded when the consumer is the
// slower one). The producer ends with finish(), passing on the error that
// stopped it, if any; the consumer stops the producer with cancel().
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>

namespace circlepack {

template <typename Batch>
class Handoff {
 public:
  explicit Handoff(std::size_t capacity = 4) : capacity_(capacity) {}

  // Waits for room; false when the consumer has cancelled and wants no more.
  bool push(Batch batch) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_.size() < capacity_ || cancelled_; });
    if (cancelled_) return false;
    waiting_.push_back(std::move(batch));
    changed_.notify_all();
    return true;
  }

  void finish(std::exception_ptr error = nullptr) {
    std::lock_guard lock(mutex_);
    finished_ = true;
    error_ = std::move(error);
    changed_.notify_all();
  }

  void cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    changed_.notify_all();
  }

  // The next batch, or nothing after the last; rethrows the producer's error
  // once the batches before it have been taken.
  std::optional<Batch> pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !waiting_.empty() || finished_; });
    if (waiting_.empty()) {
      if (error_) std::rethrow_exception(error_);
      return std::nullopt;
    }
    Batch batch = std::move(waiting_.front());
    waiting_.pop_front();
    changed_.notify_all();
    return batch;
  }

 private:
  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> waiting_;
  bool finished_ = false;
  bool cancelled_ = false;
  std::exception_ptr error_;
};

}  // namespace circlepack
