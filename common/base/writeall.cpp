/*
 * Writes all bytes to a descriptor, going on after short or interrupted writes.
 */
#include "circlepack/base/writeall.h"

#include <unistd.h>

#include <cerrno>

namespace circlepack {

int writeall(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(done));
    } else if (errno != EINTR) {
      // Part of the bytes may already be written; the count is not told.
      return errno;
    }
  }
  return 0;
}

}  // namespace circlepack
