#include "circlepack/chunkcutter.h"

#include <algorithm>

namespace circlepack {

namespace {

// Read beyond a chunk's bytes to find where its last record ends.
constexpr std::size_t kLookahead = std::size_t{16} << 10;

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
// is empty, inside a long record) and ends where the first record after them
// begins. A record that goes on beyond what was read is read on a step at a
// time, so that a chunk holds about its records and no more.
bool ChunkCutter::cutatplace(TextChunk& chunk) {
  chunk.index = nextindex_++;
  const std::uint64_t start = start_ + std::uint64_t{chunk.index} * chunksize_;
  if (start >= sourcesize_) return false;
  const std::uint64_t end = start + chunksize_;
  // From the byte before the chunk, which tells whether a record begins at its first byte.
  const std::uint64_t from = chunk.index == 0 ? start : start - 1;
  const std::size_t step = static_cast<std::size_t>(end - from) + kLookahead;
  chunk.data.reserve(step);
  std::size_t wanted = step;
  std::size_t got = source_.readat(chunk.data.data(), wanted, from);
  std::string_view text(chunk.data.data(), got);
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
    wanted = got + step;
    chunk.data.reserve(wanted);
    got += source_.readat(chunk.data.data() + got, step, from + got);
    text = std::string_view(chunk.data.data(), got);
  }
  chunk.begin = first;
  chunk.size = last - first;
  chunk.offset = from + first;
  return true;
}

// The next chunk in order: about SIZE bytes, cut just after the last
// occurrence of the boundary in them, or more when they hold none (read on a
// step of SIZE at a time); the rest of the source at its end.
bool ChunkCutter::cutinorder(TextChunk& chunk) {
  // The bytes read ahead (the rest of the previous chunk's read) come first.
  std::size_t wanted = std::max({chunksize_, ahead_.size(), std::size_t{1}});
  chunk.data.reserve(wanted);
  std::copy(ahead_.begin(), ahead_.end(), chunk.data.data());
  chunk.begin = 0;
  chunk.size = ahead_.size();
  ahead_.clear();
  std::size_t searched = 0;  // the bytes before hold no boundary
  for (;;) {
    while (chunk.size < wanted && !ended_) {
      std::size_t got = source_.read(chunk.data.data() + chunk.size, wanted - chunk.size);
      ended_ = got == 0;
      chunk.size += got;
    }
    if (ended_) return chunk.size > 0;
    std::size_t cut = chunk.text().substr(searched).rfind(boundary_);
    if (cut != std::string_view::npos) {
      cut += searched;
      // The bytes after the cut wait for the next chunk.
      ahead_.assign(chunk.data.data() + cut + 1, chunk.data.data() + chunk.size);
      chunk.size = cut + 1;
      return true;
    }
    // No boundary yet (a single record longer than SIZE): the chunk grows.
    searched = chunk.size - std::min(chunk.size, boundary_.size() - 1);
    wanted = chunk.size + chunksize_;
    chunk.data.reserve(wanted);
  }
}

}  // namespace circlepack
