// Writing bytes to a file descriptor whole, as every writer of circlepack must:
// a write may take fewer bytes than it is given, or be cut short by a signal.
#pragma once

#include <string_view>

namespace circlepack {

// Writes all of BYTES to FD; the errno of a failed write, else 0.
int writeall(int fd, std::string_view bytes);

}  // namespace circlepack
