/*
 * Counts the processors the calling thread may run on, falling back to the hardware's count, and
 * gives at least 1.
 */
#include "circlepack/base/cores.h"

#include <sched.h>

#include <thread>

namespace circlepack {

unsigned availablecores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : count;
}

}  // namespace circlepack
