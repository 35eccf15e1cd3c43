// Makes pieces of work on several threads and takes them in order on the
// calling one: the pieces of an output file, say, formatted at once and
// written one after the other.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

#include "circlepack/base/workers.h"

namespace circlepack {

// Calls MAKE(index, result) for the indexes from 0 on, as long as it returns
// true (it returns false at the end of the work, and for every index after
// it), and TAKE(result) for each result made, on the calling thread in index
// order. Only a few results per worker are made and not yet taken, and their
// objects are used again for later indexes (so a result's buffers are
// allocated once). The first exception thrown by MAKE or TAKE stops the work
// and is rethrown. With no WORKERS, or when the system starts no thread to
// make them, the calling thread makes each result before it takes it.
template <typename Result, typename Make, typename Take>
void makeonthreadsuntil(std::size_t workers, Make make, Take take, std::size_t count = SIZE_MAX) {
  // Worker 0, the calling thread, takes the results; the others make them.
  Workers threads(1 + std::min(workers, count));
  if (threads.count() == 1) {
    Result result;
    for (std::size_t index = 0; index < count && make(index, result); ++index) take(result);
    return;
  }
  const std::size_t window = 2 * (threads.count() - 1);
  struct Slot {
    Result result;
    bool ready = false;
    std::exception_ptr error;
  };
  std::vector<Slot> slots(std::min(window, count));
  std::mutex mutex;
  std::condition_variable roomfreed;   // for the workers
  std::condition_variable pieceready;  // for the caller
  std::size_t claimed = 0;             // indexes below are being made or made
  std::size_t taken = 0;               // indexes below are taken
  bool stopped = false;

  auto working = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      roomfreed.wait(lock, [&] { return stopped || claimed >= count || claimed < taken + window; });
      if (stopped || claimed >= count) return;
      std::size_t index = claimed++;
      if (claimed == count) roomfreed.notify_all();  // the other workers are done
      Slot& slot = slots[index % slots.size()];
      lock.unlock();
      bool made = true;
      try {
        made = make(index, slot.result);
      } catch (...) {
        slot.error = std::current_exception();
      }
      lock.lock();
      if (made) {
        slot.ready = true;
      } else if (index < count) {
        count = index;  // the work ends here
        roomfreed.notify_all();
      }
      if (index == taken || !made) pieceready.notify_one();
    }
  };

  auto stop = [&] {
    std::lock_guard lock(mutex);
    stopped = true;
    roomfreed.notify_all();
  };

  threads.run([&](std::size_t worker) {
    if (worker > 0) return working();
    try {
      for (;;) {
        Slot& slot = slots[taken % slots.size()];
        {
          std::unique_lock lock(mutex);
          pieceready.wait(lock, [&] { return slot.ready || taken >= count; });
          if (!slot.ready) return;
        }
        if (slot.error) std::rethrow_exception(slot.error);
        take(slot.result);
        std::lock_guard lock(mutex);
        slot.ready = false;
        ++taken;
        // Waiting workers are woken once half the results are taken: waking
        // one for each would cost the caller a system call a result.
        if (claimed - taken == slots.size() / 2 || taken >= count) roomfreed.notify_all();
      }
    } catch (...) {
      stop();
      throw;
    }
  });
}

// Calls MAKE(index, result) for every index below COUNT on WORKERS threads,
// and TAKE(result) for each on the calling thread in index order, as
// makeonthreadsuntil does.
template <typename Result, typename Make, typename Take>
void makeonthreads(std::size_t count, std::size_t workers, Make make, Take take) {
  makeonthreadsuntil<Result>(
      std::max<std::size_t>(workers, 1),
      [&make](std::size_t index, Result& result) {
        make(index, result);
        return true;
      },
      take, count);
}

}  // namespace circlepack
