// How many threads are worth starting.
#pragma once

namespace circlepack {

// The number of cores this process may run on (at least 1): its CPU affinity,
// which a container or `taskset` may make far smaller than the machine's count.
unsigned availablecores();

}  // namespace circlepack
