#include "circlepack/outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "circlepack/error.h"

namespace circlepack {

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;

// Temporary files that are still open, so that a signal that ends the program
// (Ctrl-C, a full file-size limit) removes them too. A fixed table of fixed
// slots, because a signal handler may only touch what is already in place.
constexpr std::size_t kSlots = 16;
constexpr std::size_t kPathMax = 4096;
std::array<std::array<char, kPathMax>, kSlots> pendingpaths;
std::array<std::atomic<bool>, kSlots> pendingused;

extern "C" void removependingandraise(int signal) {
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    if (pendingused[slot].load()) ::unlink(pendingpaths[slot].data());
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void installsignalhandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;  // keep what the caller chose
    std::signal(signal, removependingandraise);
  }
}

int registerpending(const std::string& path) {
  if (path.size() >= kPathMax) return -1;
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    if (pendingused[slot].load()) continue;
    std::memcpy(pendingpaths[slot].data(), path.c_str(), path.size() + 1);
    pendingused[slot].store(true);
    return static_cast<int>(slot);
  }
  return -1;
}

void unregisterpending(const std::string& path) {
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    if (pendingused[slot].load() && path == pendingpaths[slot].data()) pendingused[slot].store(false);
  }
}

// "dir/.name.XXXXXX" beside "dir/name": same folder, so that rename stays atomic.
std::string temporarypattern(const std::string& target) {
  std::size_t slash = target.rfind('/');
  std::size_t namestart = slash == std::string::npos ? 0 : slash + 1;
  return target.substr(0, namestart) + "." + target.substr(namestart) + ".XXXXXX";
}

mode_t creationmode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {
  installsignalhandlers();
  std::string pattern = temporarypattern(target_);
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) throw systemerror(target_, "cannot create");
  temporary_ = pattern;
  registerpending(temporary_);
  ::fchmod(fd_, creationmode());
  buffer_.resize(kBufferSize);
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    unregisterpending(temporary_);
    temporary_.clear();
  }
}

void OutputFile::writeall(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t done = ::write(fd_, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      throw systemerror(target_, "cannot write");
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
}

void OutputFile::flush() {
  writeall(buffer_.data(), used_);
  used_ = 0;
}

void OutputFile::writelarge(std::string_view text) {
  flush();
  if (text.size() >= buffer_.size()) {
    writeall(text.data(), text.size());
  } else {
    text.copy(buffer_.data(), text.size());
    used_ = text.size();
  }
}

void OutputFile::writenumber(std::int64_t value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  write(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

char* OutputFile::room(std::size_t size) {
  if (size > buffer_.size() - used_) {
    flush();
    if (size > buffer_.size()) buffer_.resize(size);
  }
  return buffer_.data() + used_;
}

void OutputFile::close() {
  flush();
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw systemerror(target_, "cannot write");
}

void OutputFile::commit() {
  if (fd_ >= 0) close();
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) throw systemerror(target_, "cannot replace");
  unregisterpending(temporary_);
  temporary_.clear();
}

}  // namespace circlepack
