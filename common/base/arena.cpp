#include "circlepack/base/arena.h"

namespace circlepack {

unsigned char* Arena::room(std::size_t size) {
  // Every size a multiple of the alignment keeps every room aligned.
  size = (size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
  if (size > blocksize_ / 2) {
    // A long text gets a block of its own; the current block stays in use.
    blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(size));
    return blocks_.back().get();
  }
  if (size > freesize_) {
    blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(blocksize_));
    free_ = blocks_.back().get();
    freesize_ = blocksize_;
  }
  unsigned char* kept = free_;
  free_ += size;
  freesize_ -= size;
  return kept;
}

void Arena::adopt(Arena&& other) {
  for (auto& block : other.blocks_) blocks_.push_back(std::move(block));
  other.blocks_.clear();
  other.free_ = nullptr;
  other.freesize_ = 0;
}

}  // namespace circlepack
