#include "circlepack/io/chunkcutter.h"

#include <algorithm>
#include <exception>

namespace circlepack {

namespace {

// Read beyond a chunk's bytes to find where its last record ends.
constexpr std::size_t kLookahead = std::size_t{16} << 10;

}  // namespace

ChunkCutter::ChunkCutter(ByteSource& source, std::string_view ahead, std::size_t size, std::string_view boundary,
                         RecordNeeds needs)
    : ChunkCutter(source, ahead, size, boundary, RecordWalk{}, needs) {}

ChunkCutter::ChunkCutter(ByteSource& source, std::string_view ahead, std::size_t size, RecordWalk walk)
    : ChunkCutter(source, ahead, size, {}, walk, nullptr) {}

ChunkCutter::ChunkCutter(ByteSource& source, std::string_view ahead, std::size_t size, std::string_view boundary,
                         RecordWalk walk, RecordNeeds needs)
    : source_(source), chunksize_(std::max<std::size_t>(size, 1)), boundary_(boundary), walk_(walk), needs_(needs) {
  if (!source_.positional()) {
    cutting_ = Cutting::kSequential;
    // Read in order, the bytes read ahead come first; at their place, they are read again.
    ahead_.assign(ahead.begin(), ahead.end());
    return;
  }
  start_ = source_.position() - ahead.size();
  sourcesize_ = source_.size();
  cutting_ = walk_.wholerecords == nullptr || sourcesize_ <= start_ ? Cutting::kAtPlace : Cutting::kConfirming;
  if (cutting_ == Cutting::kConfirming) whole_.resize((sourcesize_ - start_ + chunksize_ - 1) / chunksize_);
}

bool ChunkCutter::nextchunk(TextChunk& chunk) {
  if (cutting_ == Cutting::kConfirming) {
    if (std::optional<bool> cut = cutconfirmed(chunk)) return *cut;
  } else if (cutting_ == Cutting::kAtPlace) {
    return cutatplace(nextindex_++, chunk);
  }
  std::lock_guard lock(inorder_);
  chunk.index = orderindex_++;
  chunk.offset = readoffset_;
  if (!cutsequentially(chunk)) return false;
  readoffset_ += chunk.size;
  return true;
}

// Each chunk is checked by the thread that cut it, and parsed by it when the
// chunks before it are checked already, as they mostly are (the other
// threads check them at the same time); else it is left, to be cut again by
// the first thread that comes once they are, while the thread goes on to cut
// the next. The chunks are taken in file order, so that all those before a
// chunk that fails are parsed. Threads wait only when many chunks are left
// so, or at the end.
std::optional<bool> ChunkCutter::cutconfirmed(TextChunk& chunk) {
  constexpr std::size_t kMostParked = 64;
  std::unique_lock lock(confirming_);
  for (;;) {
    if (cutting_ == Cutting::kSequential) return std::nullopt;
    // The first chunk left: one is taken only once those before it are.
    auto ready = std::min_element(parked_.begin(), parked_.end());
    if (ready != parked_.end() && *ready < confirmedto_) {
      const std::size_t index = *ready;
      parked_.erase(ready);
      lock.unlock();
      return cutatplace(index, chunk);
    }
    if (broken_ == confirmedto_) {
      fallback(chunk);
      return std::nullopt;
    }
    const std::size_t index = nextindex_;
    if (index < whole_.size() && index < broken_ && parked_.size() < kMostParked) {
      nextindex_ = index + 1;
      lock.unlock();
      bool whole = false;
      std::exception_ptr error;
      try {
        cutatplace(index, chunk);
        whole = chunk.size == 0 || walk_.wholerecords(chunk.text()) == chunk.size;
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      if (whole) {
        whole_[index] = true;
        while (confirmedto_ < whole_.size() && whole_[confirmedto_]) ++confirmedto_;
      } else if (index < broken_) {
        broken_ = index;
        brokenoffset_ = chunk.offset;
        brokenerror_ = error;
      }
      if (waiting_ > 0) confirmed_.notify_all();
      if (!whole) continue;
      if (index < confirmedto_ &&
          std::none_of(parked_.begin(), parked_.end(), [&](std::size_t parked) { return parked < index; })) {
        return true;
      }
      parked_.push_back(index);
      continue;
    }
    if (parked_.empty() && index >= whole_.size() && broken_ == std::string::npos) {
      chunk.index = index;
      return false;
    }
    ++waiting_;
    confirmed_.wait(lock);
    --waiting_;
  }
}

void ChunkCutter::fallback(TextChunk& chunk) {
  {
    std::lock_guard inorder(inorder_);
    orderindex_ = broken_;
    readoffset_ = readto_ = brokenoffset_;
    ended_ = static_cast<bool>(brokenerror_);
  }
  cutting_ = Cutting::kSequential;
  parked_.clear();  // cut after the chunk that holds no whole records
  confirmed_.notify_all();
  if (brokenerror_) {
    chunk.index = broken_;
    std::rethrow_exception(brokenerror_);
  }
}

std::size_t ChunkCutter::findstart(std::string_view text, std::size_t& at, bool ended) const {
  if (walk_.likelystart != nullptr) return walk_.likelystart(text, at, ended);
  std::size_t found = text.find(boundary_, at);
  if (found != std::string_view::npos || ended) return found;
  at = text.size() - std::min(text.size(), boundary_.size() - 1);
  return RecordWalk::kMoreBytes;
}

// Chunk I holds the records that begin in bytes I * SIZE to (I + 1) * SIZE of
// the rest of the source: it begins at the first record that begins there (or
// is empty, inside a long record) and ends where the first record after them
// begins. A record that goes on beyond what was read is read on a step at a
// time, so that a chunk holds about its records and no more.
bool ChunkCutter::cutatplace(std::size_t index, TextChunk& chunk) {
  chunk.index = index;
  const std::uint64_t start = start_ + std::uint64_t{index} * chunksize_;
  if (start >= sourcesize_) return false;
  const std::uint64_t end = start + chunksize_;
  // From the byte before the chunk, which tells whether a record begins at its first byte.
  const std::uint64_t from = index == 0 ? start : start - 1;
  const std::size_t step = static_cast<std::size_t>(end - from) + kLookahead;
  chunk.data.reserve(step);
  std::size_t got = source_.readat(chunk.data.data(), step, from);
  bool ended = got < step;
  auto readmore = [&] {
    chunk.data.reserve(got + step);
    std::size_t more = source_.readat(chunk.data.data() + got, step, from + got);
    got += more;
    ended = more < step;
  };
  auto text = [&] { return std::string_view(chunk.data.data(), got); };
  std::size_t first = 0;
  if (index > 0) {
    std::size_t at = 0;
    std::size_t found = 0;
    while ((found = findstart(text(), at, ended)) == RecordWalk::kMoreBytes && from + at + 1 < end) readmore();
    if (found == RecordWalk::kMoreBytes || found == std::string_view::npos || from + found + 1 >= end) {
      chunk.begin = chunk.size = 0;  // no record begins in these bytes
      chunk.offset = start;
      return true;
    }
    first = found + 1;
  }
  std::size_t at = static_cast<std::size_t>(end - 1 - from);
  std::size_t found = 0;
  while ((found = findstart(text(), at, ended)) == RecordWalk::kMoreBytes) readmore();
  // Without a record after them, the chunk's records run to the end of the source.
  std::size_t last = found == std::string_view::npos ? got : found + 1;
  chunk.begin = first;
  chunk.size = last - first;
  chunk.offset = from + first;
  return true;
}

std::size_t ChunkCutter::cutpoint(std::string_view text, std::size_t searched) const {
  if (walk_.wholerecords != nullptr) {
    std::size_t lines = text.rfind('\n');
    return lines == std::string_view::npos ? 0 : walk_.wholerecords(text.substr(0, lines + 1));
  }
  std::size_t cut = text.substr(searched).rfind(boundary_);
  return cut == std::string_view::npos ? 0 : searched + cut + 1;
}

// The next chunk in order: about SIZE bytes, cut where its last record ends,
// or more when none ends in them (read on a step of SIZE at a time, or twice
// as many bytes when its records are read from the first again); the rest of
// the source at its end.
bool ChunkCutter::cutsequentially(TextChunk& chunk) {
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
      std::size_t got = readinorder(chunk.data.data() + chunk.size, wanted - chunk.size);
      ended_ = got == 0;
      chunk.size += got;
    }
    if (ended_) return chunk.size > 0;
    if (std::size_t cut = cutpoint(chunk.text(), searched); cut != 0) {
      // The bytes after the cut wait for the next chunk.
      ahead_.assign(chunk.data.data() + cut, chunk.data.data() + chunk.size);
      chunk.size = cut;
      return true;
    }
    // No record ends yet (a single record longer than SIZE): the chunk grows,
    // unless what it holds of the record is more than its parser needs.
    if (std::size_t needed = needs_ == nullptr ? chunk.size : needs_(chunk.text()); needed < chunk.size) {
      chunk.size = needed;
      searched = needed - std::min(needed, boundary_.size() - 1);
    } else if (walk_.wholerecords != nullptr) {
      wanted = 2 * chunk.size;
    } else {
      searched = chunk.size - std::min(chunk.size, boundary_.size() - 1);
      wanted = chunk.size + chunksize_;
    }
    chunk.data.reserve(wanted);
  }
}

std::size_t ChunkCutter::readinorder(char* data, std::size_t size) {
  if (!source_.positional()) return source_.read(data, size);
  std::size_t got = source_.readat(data, size, readto_);
  readto_ += got;
  return got;
}

}  // namespace circlepack
