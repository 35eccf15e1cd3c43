// The locks of a table in parts, which several threads fill at once: each
// thread files what it brings part by part, under each part's lock.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

namespace circlepack {

class PartLocks {
 public:
  explicit PartLocks(std::size_t parts) : locks_(parts) {}

  // Calls FILL(part), under the part's lock, for each part for which
  // HASWORK(part) holds. Threads start at different parts (by their NUMBER),
  // and a part that another thread is filling is passed over and filled on a
  // second round: a thread that waits for a lock is put to sleep and woken,
  // which costs more than the filling. BUSY is the caller's, to use again.
  template <typename HasWork, typename Fill>
  void fill(std::size_t number, std::vector<std::size_t>& busy, HasWork haswork, Fill fill) {
    busy.clear();
    for (std::size_t step = 0; step < locks_.size(); ++step) {
      std::size_t part = (number + step) % locks_.size();
      if (!haswork(part)) continue;
      std::unique_lock lock(locks_[part], std::try_to_lock);
      if (lock.owns_lock()) {
        fill(part);
      } else {
        busy.push_back(part);
      }
    }
    for (std::size_t part : busy) {
      std::lock_guard lock(locks_[part]);
      fill(part);
    }
  }

 private:
  std::vector<std::mutex> locks_;
};

}  // namespace circlepack
