#include "circlepack/chunkcutter.h"

#include <cstring>

namespace circlepack {

namespace {

// Read beyond a chunk's bytes to find where its last record ends.
constexpr std::size_t kLookahead = std::size_t{16} << 10;

// Makes CHUNK hold at least SIZE bytes, keeping those it holds.
void reserve(TextChunk& chunk, std::size_t size) {
  if (chunk.capacity >= size) return;
  auto larger = std::make_unique_for_overwrite<char[]>(size);
  if (chunk.data) std::memcpy(larger.get(), chunk.data.get(), chunk.capacity);
  chunk.data = std::move(larger);
  chunk.capacity = size;
}

}  // namespace

ChunkCutter::ChunkCutter(ByteSource& source, std::string_view ahead, std::size_t size, std::string_view boundary)
    : source_(source),
      chunksize_(std::max<std::size_t>(size, 1)),
      boundary_(boundary),
      positional_(source.positional()) {
  if (positional_) {
    // The bytes read ahead are read again at their place.
    start_ = source_.position() - ahead.size();
    sourcesize_ = source_.size();
  } else {
    ahead_.assign(ahead.begin(), ahead.end());
  }
}

bool ChunkCutter::nextchunk(TextChunk& chunk) {
  if (positional_) return cutatplace(chunk);
  std::lock_guard lock(inorder_);
  chunk.index = nextindex_++;
  chunk.offset = readoffset_;
  if (!cutinorder(chunk)) return false;
  readoffset_ += chunk.size;
  return true;
}

// Chunk I holds the records that begin in bytes I * SIZE to (I + 1) * SIZE of
// the rest of the source: it begins at the first record that begins there (or
// is empty, inside a long record) and ends where the first record after them begins.
bool ChunkCutter::cutatplace(TextChunk& chunk) {
  chunk.index = nextindex_++;
  const std::uint64_t start = start_ + std::uint64_t{chunk.index} * chunksize_;
  if (start >= sourcesize_) return false;
  const std::uint64_t end = start + chunksize_;
  // From the byte before the chunk, which tells whether a record begins at its first byte.
  const std::uint64_t from = chunk.index == 0 ? start : start - 1;
  std::size_t wanted = static_cast<std::size_t>(end - from) + kLookahead;
  reserve(chunk, wanted);
  std::size_t got = source_.readat(chunk.data.get(), wanted, from);
  std::string_view text(chunk.data.get(), got);
  std::size_t first = 0;
  if (chunk.index > 0) {
    std::size_t found = text.find(boundary_);
    if (found == std::string_view::npos || from + found + 1 >= end) {
      chunk.begin = chunk.size = 0;  // no record begins in these bytes
      chunk.offset = start;
      return true;
    }
    first = found + 1;
  }
  std::size_t searched = static_cast<std::size_t>(end - 1 - from);
  std::size_t last;
  for (;;) {
    std::size_t found = text.find(boundary_, searched);
    if (found != std::string_view::npos) {
      last = found + 1;
      break;
    }
    if (got < wanted) {
      last = got;  // the end of the source
      break;
    }
    // The last record goes on beyond what was read.
    searched = got - (boundary_.size() - 1);
    reserve(chunk, 2 * wanted);
    got += source_.readat(chunk.data.get() + got, 2 * wanted - got, from + got);
    wanted *= 2;
    text = std::string_view(chunk.data.get(), got);
  }
  chunk.begin = first;
  chunk.size = last - first;
  chunk.offset = from + first;
  return true;
}

// The next chunk in order: about SIZE bytes, cut just after the last
// occurrence of the boundary in them, or more when they hold none; the rest
// of the source at its end.
bool ChunkCutter::cutinorder(TextChunk& chunk) {
  // The bytes read ahead (the rest of the previous chunk's read) come first.
  std::size_t wanted = std::max({chunksize_, ahead_.size(), std::size_t{1}});
  reserve(chunk, wanted);
  std::copy(ahead_.begin(), ahead_.end(), chunk.data.get());
  chunk.begin = 0;
  chunk.size = ahead_.size();
  ahead_.clear();
  for (;;) {
    while (chunk.size < wanted && !ended_) {
      std::size_t got = source_.read(chunk.data.get() + chunk.size, wanted - chunk.size);
      ended_ = got == 0;
      chunk.size += got;
    }
    if (ended_) return chunk.size > 0;
    std::size_t cut = chunk.text().rfind(boundary_);
    if (cut != std::string_view::npos) {
      // The bytes after the cut wait for the next chunk.
      ahead_.assign(chunk.data.get() + cut + 1, chunk.data.get() + chunk.size);
      chunk.size = cut + 1;
      return true;
    }
    // No boundary yet (a single record longer than SIZE): the chunk grows.
    wanted *= 2;
    reserve(chunk, wanted);
  }
}

}  // namespace circlepack
