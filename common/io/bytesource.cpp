#include "circlepack/io/bytesource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>

#include "circlepack/base/bytebuffer.h"
#include "circlepack/base/error.h"
#include "circlepack/base/writeall.h"

namespace circlepack {

struct FileSource::Descriptor {
  explicit Descriptor(int opened) : fd(opened) {}
  ~Descriptor() { ::close(fd); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

namespace {

// An unnamed file in FOLDER for reading and writing, or -1 (errno set). Where
// the file system has no unnamed files, a named one is removed at once.
int unnamedfile(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  std::string pattern = folder + "/.circlepack.XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

}  // namespace

std::size_t ByteSource::readat(char*, std::size_t, std::uint64_t) {
  throw fileerror(path(), "cannot be read at an offset");
}

std::string inputname(const std::string& path) { return path == "-" ? "standard input" : path; }

std::string systempath(const std::string& path) { return path == "-" ? "/dev/stdin" : path; }

// (The braces have the arguments evaluated in order: the path is looked at
// before it is moved.)
void checkreadable(const std::string& path) {
  if (path == "-") return;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || ::access(path.c_str(), R_OK) != 0) throw systemerror(path, "cannot open");
  if (S_ISDIR(info.st_mode)) throw fileerror(path, "cannot open: is a folder");
}

FileSource::FileSource(std::string path) : FileSource{path == "-", std::move(path)} {}

FileSource::FileSource(bool standardinput, std::string path)
    : ByteSource(standardinput ? inputname(path) : std::move(path)) {
  // Standard input is read through a descriptor of our own, which can be
  // closed like any other. Opening a FIFO waits for its writer: a signal may
  // cut that wait short.
  int fd = -1;
  do {
    fd = standardinput ? ::fcntl(0, F_DUPFD_CLOEXEC, 0) : ::open(this->path().c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw systemerror(this->path(), "cannot open");
  file_ = std::make_shared<const Descriptor>(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw systemerror(this->path(), "cannot open");
  if (S_ISDIR(info.st_mode)) throw fileerror(this->path(), "cannot open: is a folder");
  // Standard input that a program before us has read from is read from
  // where that program left it, in order.
  bool fromstart = !standardinput || ::lseek(fd, 0, SEEK_CUR) == 0;
  positional_ = S_ISREG(info.st_mode) && info.st_size > 0 && fromstart;
  size_ = positional_ ? static_cast<std::uint64_t>(info.st_size) : 0;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

FileSource::FileSource(std::string path, std::shared_ptr<const Descriptor> file, std::uint64_t size)
    : ByteSource(std::move(path)), file_(std::move(file)), positional_(true), size_(size) {}

std::unique_ptr<FileSource> FileSource::spool(ByteSource& source) {
  std::string folder = std::filesystem::temp_directory_path().string();
  const std::string what = "cannot copy it to " + folder + " to read it twice";
  int fd = unnamedfile(folder);
  if (fd < 0) throw systemerror(source.path(), what);
  auto file = std::make_shared<const Descriptor>(fd);
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  ByteBuffer block(kBlock);
  std::uint64_t size = 0;
  while (std::size_t got = source.read(block.data(), block.size())) {
    if (int error = writeall(fd, {block.data(), got}); error != 0) {
      errno = error;
      throw systemerror(source.path(), what);
    }
    size += got;
  }
  return std::unique_ptr<FileSource>(new FileSource(source.path(), std::move(file), size));
}

std::unique_ptr<FileSource> FileSource::another() const {
  return std::unique_ptr<FileSource>(new FileSource(path(), file_, size_));
}

std::string FileSource::descriptorpath() const {
  return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(file_->fd);
}

std::size_t FileSource::read(char* data, std::size_t size) {
  if (positional_) {
    std::size_t got = readat(data, size, position_);
    position_ += got;
    return got;
  }
  for (;;) {
    ssize_t got = ::read(file_->fd, data, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw systemerror(path(), "cannot read");
  }
}

std::size_t FileSource::readat(char* data, std::size_t size, std::uint64_t offset) {
  const std::size_t wanted = offset >= size_ ? 0
                                             : static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset));
  std::size_t done = 0;
  while (done < wanted) {
    ssize_t got = ::pread(file_->fd, data + done, wanted - done, static_cast<off_t>(offset + done));
    if (got == 0) throw fileerror(path(), "cannot read: the file shrank while it was read");
    if (got < 0) {
      if (errno == EINTR) continue;
      throw systemerror(path(), "cannot read");
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace circlepack
