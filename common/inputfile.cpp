#include "circlepack/inputfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "circlepack/error.h"

namespace circlepack {

namespace {
constexpr std::size_t kBufferSize = std::size_t{1} << 20;
constexpr std::size_t kReleaseChunk = std::size_t{32} << 20;  // a multiple of the page size
}

InputFile::InputFile(std::string path) : path_(std::move(path)) {
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw systemerror(path_, "cannot open");
  struct stat info {};
  if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd_);
    throw fileerror(path_, "cannot open: is a folder");
  }
  if (S_ISREG(info.st_mode) && info.st_size > 0 && map(static_cast<std::size_t>(info.st_size))) return;
  buffer_.resize(kBufferSize);
  data_ = buffer_.data();
}

// Maps the whole file; false when the system refuses, and then it is read.
bool InputFile::map(std::size_t size) {
  void* start = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (start == MAP_FAILED) return false;
  ::madvise(start, size, MADV_SEQUENTIAL);
  data_ = static_cast<const char*>(start);
  mapped_ = end_ = size;
  eof_ = true;
  return true;
}

// Unmaps the pages already read, so that a long file does not stay resident in
// this process: what it holds is what is left to read.
void InputFile::releaseread() {
  std::size_t upto = begin_ & ~(kReleaseChunk - 1);
  if (upto <= released_) return;
  ::madvise(const_cast<char*>(data_) + released_, upto - released_, MADV_DONTNEED);
  released_ = upto;
}

InputFile::~InputFile() {
  if (mapped_ > 0) ::munmap(const_cast<char*>(data_), mapped_);
  ::close(fd_);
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
  if (end_ == buffer_.size()) {
    buffer_.resize(buffer_.size() * 2);
    data_ = buffer_.data();
  }
  for (;;) {
    ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
      return true;
    }
    if (got == 0) {
      eof_ = true;
      return false;
    }
    if (errno != EINTR) throw systemerror(path_, "cannot read");
  }
}

bool InputFile::readline(std::string_view& line) {
  std::size_t searched = begin_;
  for (;;) {
    const void* newline = std::memchr(data_ + searched, '\n', end_ - searched);
    if (newline != nullptr) {
      std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(newline) - data_);
      line = std::string_view(data_ + begin_, stop - begin_);
      begin_ = stop + 1;
      ++linenumber_;
      if (begin_ - released_ >= kReleaseChunk && mapped_ > 0) releaseread();
      return true;
    }
    std::size_t pending = end_ - begin_;
    if (!fill()) {
      if (pending == 0) return false;
      line = std::string_view(data_ + begin_, pending);
      begin_ = end_;
      ++linenumber_;
      return true;
    }
    searched = begin_ + pending;
  }
}

}  // namespace circlepack
