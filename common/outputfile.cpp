#include "circlepack/outputfile.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "circlepack/error.h"

namespace circlepack {

namespace {

constexpr std::size_t kBufferSize = std::size_t{4} << 20;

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

// Writes all of BYTES to FD; the errno of a failed write, else 0.
int writeall(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(done));
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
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

// The file that a new TARGET replaces: TARGET itself, or where it leads when it
// is a link, so that the link stays and points to the new file.
std::string replacedfile(const std::string& target) {
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(target, error);
  return error ? target : resolved.string();
}

mode_t creationmode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(std::string target, std::size_t buffersize)
    : TextSink(0), target_(std::move(target)), buffersize_(buffersize == 0 ? kBufferSize : buffersize) {
  installsignalhandlers();
  struct stat info {};
  if (::stat(target_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    // A terminal, a pipe, /dev/stdout, ...: no file to replace, so written directly.
    if (S_ISDIR(info.st_mode)) throw fileerror(target_, "cannot write: is a folder");
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) throw systemerror(target_, "cannot open");
    return;
  }
  replaced_ = replacedfile(target_);
  std::string pattern = temporarypattern(replaced_);
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) throw systemerror(target_, "cannot create");
  temporary_ = pattern;
  registerpending(temporary_);
  ::fchmod(fd_, creationmode());
}

OutputFile::~OutputFile() {
  stopwriter();
  discard();
}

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

void OutputFile::writerloop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return writing_ || stopping_; });
    if (!writing_) return;
    const char* data = handed_.data();
    std::size_t size = handedsize_;
    lock.unlock();
    int error = writeall(fd_, {data, size});
    lock.lock();
    if (writeerror_ == 0) writeerror_ = error;
    writing_ = false;
    changed_.notify_all();
  }
}

// Waits until the writer thread has written what it was handed; an Error when
// a write has failed.
void OutputFile::waitforwriter() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !writing_; });
  if (writeerror_ != 0) {
    errno = writeerror_;
    throw systemerror(target_, "cannot write");
  }
}

void OutputFile::stopwriter() noexcept {
  if (!writer_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

void OutputFile::flush() {
  waitforwriter();
  if (used_ == 0) return;
  if (!writer_.joinable()) writer_ = std::thread(&OutputFile::writerloop, this);
  handed_.resize(buffer_.size());
  std::swap(buffer_, handed_);
  {
    std::lock_guard lock(mutex_);
    handedsize_ = used_;
    writing_ = true;
  }
  changed_.notify_all();
  used_ = 0;
}

void OutputFile::write(const TextBuffer& text) {
  flush();
  waitforwriter();
  if (int error = writeall(fd_, text.text()); error != 0) {
    errno = error;
    throw systemerror(target_, "cannot write");
  }
}

void OutputFile::preallocate(std::uint64_t bytes) {
  if (temporary_.empty() || bytes == 0) return;  // written directly: not a file of ours
  // Beyond the file-size limit, the room taken would end the program.
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    bytes = std::min<std::uint64_t>(bytes, limit.rlim_cur);
  }
  // A file system without the call, or a full disk, just goes without.
  preallocated_ = ::fallocate(fd_, 0, 0, static_cast<off_t>(bytes)) == 0;
}

void OutputFile::close() {
  flush();
  waitforwriter();
  stopwriter();
  if (preallocated_) {
    off_t end = ::lseek(fd_, 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(fd_, end) != 0) throw systemerror(target_, "cannot write");
  }
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw systemerror(target_, "cannot write");
}

void OutputFile::commit() {
  if (fd_ >= 0) close();
  if (temporary_.empty()) return;  // written directly
  if (::rename(temporary_.c_str(), replaced_.c_str()) != 0) throw systemerror(target_, "cannot replace");
  unregisterpending(temporary_);
  temporary_.clear();
}

}  // namespace circlepack
