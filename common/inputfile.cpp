#include "circlepack/inputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "circlepack/error.h"

namespace circlepack {

namespace {
constexpr std::size_t kBufferSize = std::size_t{1} << 20;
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

InputFile::InputFile(std::string path) : path_(std::move(path)), buffer_(kBufferSize), text_(buffer_.data()) {
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw systemerror(path_, "cannot open");
  struct stat info {};
  if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd_);
    throw fileerror(path_, "cannot open: is a folder");
  }
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

InputFile::InputFile(std::string path, std::string_view text, std::size_t firstline)
    : path_(std::move(path)), text_(text.data()), end_(text.size()), eof_(true), linenumber_(firstline - 1) {}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Reads what the file gives at once into DATA, up to SIZE bytes; 0 at its end.
std::size_t InputFile::readsome(char* data, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(fd_, data, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw systemerror(path_, "cannot read");
  }
}

// Moves the unread bytes to the front and reads more behind them, growing the
// buffer when a single line fills it. False when the file has nothing more.
bool InputFile::fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  text_ = buffer_.data();
  std::size_t got = readsome(buffer_.data() + end_, buffer_.size() - end_);
  if (got == 0) {
    eof_ = true;
    return false;
  }
  end_ += got;
  return true;
}

bool InputFile::readline(std::string_view& line) {
  std::size_t searched = begin_;
  for (;;) {
    const void* newline = std::memchr(text_ + searched, '\n', end_ - searched);
    if (newline != nullptr) {
      std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(newline) - text_);
      line = std::string_view(text_ + begin_, stop - begin_);
      linestart_ = begin_;
      begin_ = stop + 1;
      ++linenumber_;
      return true;
    }
    std::size_t pending = end_ - begin_;
    if (!fill()) {
      if (pending == 0) return false;
      line = std::string_view(text_ + begin_, pending);
      linestart_ = begin_;
      begin_ = end_;
      ++linenumber_;
      return true;
    }
    searched = begin_ + pending;
  }
}

void InputFile::unreadline() {
  begin_ = linestart_;
  --linenumber_;
}

bool InputFile::readchunk(TextChunk& chunk, std::size_t size, std::string_view boundary) {
  // The bytes already at hand (the rest of the previous chunk's read) come first.
  std::size_t carried = end_ - begin_;
  std::size_t wanted = std::max({size, carried, std::size_t{1}});
  reserve(chunk, wanted);
  std::memcpy(chunk.data.get(), text_ + begin_, carried);
  chunk.begin = 0;
  chunk.size = carried;
  begin_ = end_ = 0;
  for (;;) {
    while (chunk.size < wanted && !eof_) {
      std::size_t got = readsome(chunk.data.get() + chunk.size, wanted - chunk.size);
      eof_ = got == 0;
      chunk.size += got;
    }
    if (eof_) return chunk.size > 0;
    std::size_t cut = chunk.text().rfind(boundary);
    if (cut != std::string_view::npos) {
      // The bytes after the cut wait for the next chunk.
      std::size_t rest = chunk.size - (cut + 1);
      if (buffer_.size() < rest) buffer_.resize(rest);
      text_ = buffer_.data();
      std::memcpy(buffer_.data(), chunk.data.get() + cut + 1, rest);
      end_ = rest;
      chunk.size = cut + 1;
      return true;
    }
    // No boundary yet (a single entry longer than SIZE): the chunk grows.
    wanted *= 2;
    reserve(chunk, wanted);
  }
}

// Reads SIZE bytes at OFFSET into DATA, fewer at the end of the file.
std::size_t InputFile::readat(char* data, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::pread(fd_, data + done, size - done, static_cast<off_t>(offset + done));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw systemerror(path_, "cannot read");
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void InputFile::beginchunks(std::size_t size, std::string_view boundary) {
  chunksize_ = std::max<std::size_t>(size, 1);
  boundary_ = boundary;
  nextindex_ = 0;
  struct stat info {};
  positional_ = fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
  if (!positional_) return;
  off_t position = ::lseek(fd_, 0, SEEK_CUR);
  if (position < 0) {
    positional_ = false;
    return;
  }
  // The bytes already at hand come first.
  chunkstart_ = static_cast<std::uint64_t>(position) - (end_ - begin_);
  filesize_ = static_cast<std::uint64_t>(info.st_size);
}

bool InputFile::nextchunk(TextChunk& chunk) {
  if (positional_) return cutchunk(chunk);
  std::lock_guard lock(sequential_);
  chunk.index = nextindex_++;
  chunk.offset = readoffset_;
  if (!readchunk(chunk, chunksize_, boundary_)) return false;
  readoffset_ += chunk.size;
  return true;
}

// Chunk I holds the records that begin in bytes I * SIZE to (I + 1) * SIZE of
// the rest of the file: it begins at the first record that begins there (or is
// empty, inside a long record) and ends where the first record after them begins.
bool InputFile::cutchunk(TextChunk& chunk) {
  chunk.index = nextindex_++;
  const std::uint64_t start = chunkstart_ + std::uint64_t{chunk.index} * chunksize_;
  if (start >= filesize_) return false;
  const std::uint64_t end = start + chunksize_;
  // From the byte before the chunk, which tells whether a record begins at its first byte.
  const std::uint64_t from = chunk.index == 0 ? start : start - 1;
  std::size_t wanted = static_cast<std::size_t>(end - from) + kLookahead;
  reserve(chunk, wanted);
  std::size_t got = readat(chunk.data.get(), wanted, from);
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
      last = got;  // the end of the file
      break;
    }
    // The last record goes on beyond what was read.
    searched = got - (boundary_.size() - 1);
    reserve(chunk, 2 * wanted);
    got += readat(chunk.data.get() + got, 2 * wanted - got, from + got);
    wanted *= 2;
    text = std::string_view(chunk.data.get(), got);
  }
  chunk.begin = first;
  chunk.size = last - first;
  chunk.offset = from + first;
  return true;
}

}  // namespace circlepack
