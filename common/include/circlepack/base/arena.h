// Room for many small objects and texts, given out in large blocks.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace circlepack {

// Room for bytes in blocks that never move, so that keys and sequences stay
// valid without a string object for each.
class Arena {
 public:
  explicit Arena(std::size_t blocksize = std::size_t{4} << 20) : blocksize_(blocksize) {}
  // Room for SIZE bytes, aligned for any object.
  unsigned char* room(std::size_t size);
  // Takes over the blocks of OTHER, whose texts stay where they are.
  void adopt(Arena&& other);

 private:
  std::size_t blocksize_;
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  unsigned char* free_ = nullptr;
  std::size_t freesize_ = 0;
};

}  // namespace circlepack
