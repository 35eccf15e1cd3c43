#include "circlepack/io/outputfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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
#include <optional>
#include <random>
#include <utility>

#include "circlepack/base/error.h"
#include "circlepack/base/workers.h"
#include "circlepack/base/writeall.h"
#include "circlepack/io/outputpaths.h"

namespace circlepack {

namespace {

constexpr std::size_t kBufferSize = std::size_t{4} << 20;

// The write-back of the file to the disk is started every this many bytes, as
// the file is written: the sync before the file is put in place then finds
// little left to write. (Waiting for the step before, too, to bound the pages
// on their way to the disk, made circlepack-uc slower and is left to the
// system's own limits.)
constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;

// A named temporary file is ".NAME.circlepack-XXXXXX" beside the target: a
// hidden file that says whose it is, with six random letters or digits.
constexpr std::string_view kTemporaryMark = ".circlepack-";
constexpr std::size_t kRandomLetters = 6;
constexpr std::string_view kLinkingLetters = "linked";  // an unnamed file's name of a moment
constexpr std::size_t kNameMax = 255;
constexpr int kNameAttempts = 100;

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

void registerpending(const std::string& path) {
  if (path.size() >= kPathMax) return;
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    if (pendingused[slot].load()) continue;
    std::memcpy(pendingpaths[slot].data(), path.c_str(), path.size() + 1);
    pendingused[slot].store(true);
    return;
  }
}

void unregisterpending(const std::string& path) {
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    if (pendingused[slot].load() && path == pendingpaths[slot].data()) pendingused[slot].store(false);
  }
}

// ".NAME.circlepack-" for the target file NAME: the start of each of its
// temporary files' names. A long NAME is cut, so that they stay within the
// longest name a folder takes.
std::string temporaryprefix(std::string_view name) {
  std::size_t room = kNameMax - 1 - kTemporaryMark.size() - kRandomLetters;
  std::string prefix(".");
  prefix.append(name.substr(0, room)).append(kTemporaryMark);
  return prefix;
}

bool istemporaryname(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kRandomLetters || !name.starts_with(prefix)) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

std::string randomletters() {
  constexpr std::string_view kLetters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::random_device device;
  std::uint64_t random = (std::uint64_t{device()} << 32) | device();
  std::string letters;
  for (std::size_t letter = 0; letter < kRandomLetters; ++letter, random /= kLetters.size()) {
    letters += kLetters[random % kLetters.size()];
  }
  return letters;
}

// Calls MAKE(name) with fresh names beginning with PREFIX until it gives 0 or
// an errno other than EEXIST (the name is taken); returns the name, or empty
// with errno set.
template <typename Make>
std::string withfreshname(const std::string& prefix, Make make) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = prefix + randomletters();
    int error = make(name);
    if (error == 0) return name;
    if (error != EEXIST) {
      errno = error;
      return {};
    }
  }
  errno = EEXIST;
  return {};
}

// Locks FD for as long as it stays open, which tells other runs that its file
// is in use. A file system without locks has nothing to tell by: then no run
// takes a temporary file for stale.
void lockwhileopen(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

nlink_t linkcount(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? info.st_nlink : 0;
}

bool sameinode(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Removes NAME in the folder DIRFD when it is a temporary file of this user's
// that no run holds locked: the run that wrote it was ended by force.
void removeifstale(int dirfd, const char* name) {
  struct stat named {};
  if (::fstatat(dirfd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
      named.st_uid != ::geteuid()) {
    return;
  }
  int fd = ::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {};
  if (::fstat(fd, &opened) == 0 && sameinode(opened, named) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::fstatat(dirfd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameinode(opened, named)) {
    ::unlinkat(dirfd, name, 0);
  }
  ::close(fd);
}

// Removes the temporary files named PREFIX... in FOLDER that runs ended by
// force left behind.
void removestaletemporaries(const std::string& folder, const std::string& prefix) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): this stream is read by this thread alone
  while (const dirent* entry = ::readdir(dir)) {
    if (istemporaryname(entry->d_name, prefix)) removeifstale(::dirfd(dir), entry->d_name);
  }
  ::closedir(dir);
}

// The permissions of the file at PATH, which a file that replaces it keeps;
// none when there is no file yet.
std::optional<mode_t> permissionsof(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return info.st_mode & 0777;
}

std::string descriptorpath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Drops the cached pages of the file at PATH, which the new file is to
// replace, on a thread of its own while the new file is made: the rename
// that replaces it then frees only its blocks, where freeing its pages as
// well takes about as long again, at the very end of the run. Its bytes stay
// on the disk, and in place, until the rename. (Not blocking: a FIFO put
// there meanwhile is no file to wait for.)
std::jthread droppages(const std::string& path) {
  return trystartthread([path] {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  });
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
  replaced_ = finaltarget(target_);
  folder_ = replaced_.substr(0, replaced_.rfind('/') + 1);  // npos + 1 is 0: the current folder
  prefix_ = temporaryprefix(std::string_view(replaced_).substr(folder_.size()));
  std::optional<mode_t> kept = permissionsof(replaced_);
  // A new file's mode is 0666 less the umask, which the system applies.
  createtemporary(kept.value_or(0666));
  // The umask may have narrowed a replaced file's mode: it is given back whole.
  if (kept) {
    ::fchmod(fd_, *kept);
    dropper_ = droppages(replaced_);
  }
}

// An unnamed file in the folder, where the file system has them and this
// process can link it into place through /proc; else a named one. Either is
// created with MODE (less the umask), so that no other user can open a private
// file's replacement while it is written, and locked while it is in use.
void OutputFile::createtemporary(mode_t mode) {
  std::string folder = folder_.empty() ? "." : folder_;
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd_ >= 0) {
    struct stat info {};
    if (::stat(descriptorpath(fd_).c_str(), &info) == 0) {
      lockwhileopen(fd_);
      return;
    }
    ::close(std::exchange(fd_, -1));
  }
  // Read only here: the folder may hold very many files (100,000 take some
  // 45 ms to read), and where unnamed files work no killed run leaves any.
  removestaletemporaries(folder, prefix_);
  temporary_ = withfreshname(folder_ + prefix_, [&](const std::string& name) {
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ < 0) return errno;
    lockwhileopen(fd_);
    if (linkcount(fd_) > 0) return 0;
    ::close(fd_);  // another run took it for stale before it was locked: another name
    fd_ = -1;
    return EEXIST;
  });
  if (temporary_.empty()) throw systemerror(target_, "cannot create");
  registerpending(temporary_);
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

// Writes BYTES to the file and starts their write-back to the disk; the errno
// of a failed write, else 0. Called by one thread at a time, which the writer
// thread's hand-over orders.
int OutputFile::writeout(std::string_view bytes) {
  if (int error = writeall(fd_, bytes); error != 0) return error;
  written_ += bytes.size();
  if (replaced_.empty()) return 0;  // written directly: no file of ours to sync
  // A file system without the call writes back when it will: fdatasync still
  // makes the file durable, so what the call returns changes nothing.
  while (written_ - writeback_ >= kWritebackStep) {
    ::sync_file_range(fd_, static_cast<off_t>(writeback_), kWritebackStep, SYNC_FILE_RANGE_WRITE);
    writeback_ += kWritebackStep;
  }
  return 0;
}

void OutputFile::writerloop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return writing_ || stopping_; });
    if (!writing_) return;
    const char* data = handed_.data();
    std::size_t size = handedsize_;
    lock.unlock();
    int error = writeout({data, size});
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
  if (!writer_.joinable()) writer_ = trystartthread([this] { writerloop(); });
  if (!writer_.joinable()) {  // the system started no writer: the caller writes
    writenow({buffer_.data(), std::exchange(used_, 0)});
    return;
  }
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
  writenow(text.text());
}

void OutputFile::writenow(std::string_view bytes) {
  if (int error = writeout(bytes); error != 0) {
    errno = error;
    throw systemerror(target_, "cannot write");
  }
}

void OutputFile::preallocate(std::uint64_t bytes) {
  if (replaced_.empty() || bytes == 0) return;  // written directly: not a file of ours
  // Beyond the file-size limit, the room taken would end the program.
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    bytes = std::min<std::uint64_t>(bytes, limit.rlim_cur);
  }
  // A file system without the call, or a full disk, just goes without.
  preallocated_ = ::fallocate(fd_, 0, 0, static_cast<off_t>(bytes)) == 0;
}

void OutputFile::close() {
  if (closed_) return;
  flush();
  waitforwriter();
  stopwriter();
  closed_ = true;
  if (replaced_.empty()) {
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) throw systemerror(target_, "cannot write");
    return;
  }
  if (byprogram_) {
    adoptprogramfile();
    return;
  }
  if (preallocated_ && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0) throw systemerror(target_, "cannot write");
  // On the disk before it is put in place: after a power loss the target holds
  // the earlier file or the new one, whole.
  if (::fdatasync(fd_) != 0) throw systemerror(target_, "cannot write");
}

void OutputFile::commit() {
  close();
  if (replaced_.empty()) return;  // written directly
  if (temporary_.empty()) linkunnamed();
  if (dropper_.joinable()) dropper_.join();
  if (::rename(temporary_.c_str(), replaced_.c_str()) != 0) throw systemerror(target_, "cannot replace");
  unregisterpending(temporary_);
  temporary_.clear();
  ::close(std::exchange(fd_, -1));
  syncfolder();
}

std::string OutputFile::pathforreading() const {
  if (replaced_.empty()) return target_;  // written directly
  return temporary_.empty() ? descriptorpath(fd_) : temporary_;
}

std::string OutputFile::leavetoprogram() {
  if (replaced_.empty()) return target_;  // written directly: the program writes to it itself
  // The name the file would have at its commit, freed for the program: so the
  // next run to the same target finds what a run ended by force left there.
  if (temporary_.empty()) linkunnamed();
  if (::unlink(temporary_.c_str()) != 0) throw systemerror(target_, "cannot create");
  byprogram_ = true;
  return temporary_;
}

// The file that the program left at the temporary name gets the mode this
// file has (a replaced file's, else 0666 less the umask), and is on the disk
// before it is put in place.
void OutputFile::adoptprogramfile() {
  int fd = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw systemerror(target_, "cannot write");
  struct stat own {};
  if (::fstat(fd_, &own) == 0) ::fchmod(fd, own.st_mode & 07777);  // a file system without modes keeps its own
  int synced = ::fdatasync(fd);
  int error = errno;
  ::close(fd);
  if (synced != 0) {
    errno = error;
    throw systemerror(target_, "cannot write");
  }
}

// Gives the unnamed file a temporary name beside the target, from which a
// rename puts it in place: a link cannot replace a file, a rename can, at once.
// The name is the same for every run, ".NAME.circlepack-linked", so that a run
// killed between the link and the rename leaves a file that the next run finds
// without reading the folder; another when a run holds that one.
void OutputFile::linkunnamed() {
  std::string descriptor = descriptorpath(fd_);
  // Registered once linked, not before: the name may be another run's until then.
  auto link = [&](const std::string& name) {
    if (::linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
    registerpending(name);
    return 0;
  };
  std::string shared = folder_ + prefix_ + std::string(kLinkingLetters);
  int error = link(shared);
  if (error == EEXIST) {
    removeifstale(AT_FDCWD, shared.c_str());
    error = link(shared);
  }
  if (error == 0) {
    temporary_ = shared;
  } else if (error == EEXIST) {
    temporary_ = withfreshname(folder_ + prefix_, link);  // another run is putting its file in place
  } else {
    errno = error;
  }
  if (temporary_.empty()) throw systemerror(target_, "cannot replace");
}

// The rename is on the disk once the folder is.
void OutputFile::syncfolder() {
  int fd = ::open(folder_.empty() ? "." : folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw systemerror(target_, "cannot sync its folder");
  int synced = ::fsync(fd);
  int error = errno;
  ::close(fd);
  // EINVAL: a file system that has no sync of folders, whose renames are as
  // durable as it makes them.
  if (synced != 0 && error != EINVAL) {
    errno = error;
    throw systemerror(target_, "cannot sync its folder");
  }
}

}  // namespace circlepack
