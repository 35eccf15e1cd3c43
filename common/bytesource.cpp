/*
 * Reads a file through a POSIX descriptor held from constructor to destructor. read() advances the
 * descriptor's own offset, which position() reports, while readat() takes an explicit offset and
 * leaves that one unmoved.
 */
#include "circlepack/bytesource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "circlepack/error.h"

namespace circlepack {

std::size_t ByteSource::readat(char*, std::size_t, std::uint64_t) {
  throw fileerror(path(), "cannot be read at an offset");
}

FileSource::FileSource(std::string path) : ByteSource(std::move(path)) {
  fd_ = ::open(this->path().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw systemerror(this->path(), "cannot open");
  struct stat info {};
  // Opening a folder with O_RDONLY succeeds, so it is refused here. The descriptor is closed by
  // hand because the destructor does not run when the constructor throws.
  if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd_);
    throw fileerror(this->path(), "cannot open: is a folder");
  }
  // A file that cannot tell where reading stands is read in order, as a pipe is.
  regular_ = S_ISREG(info.st_mode) && ::lseek(fd_, 0, SEEK_CUR) >= 0;
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

FileSource::~FileSource() { ::close(fd_); }

std::size_t FileSource::read(char* data, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(fd_, data, size);
    // May be fewer bytes than asked for; 0 for a nonzero size means the end.
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw systemerror(path(), "cannot read");
  }
}

std::size_t FileSource::readat(char* data, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  // Short reads are continued, so a result below size means the end of the file;
  // ChunkCutter::cutatplace relies on this to stop.
  while (done < size) {
    ssize_t got = ::pread(fd_, data + done, size - done, static_cast<off_t>(offset + done));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      throw systemerror(path(), "cannot read");
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::uint64_t FileSource::size() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) throw systemerror(path(), "cannot read");
  return static_cast<std::uint64_t>(info.st_size);
}

std::uint64_t FileSource::position() const {
  off_t position = ::lseek(fd_, 0, SEEK_CUR);
  if (position < 0) throw systemerror(path(), "cannot read");
  return static_cast<std::uint64_t>(position);
}

}  // namespace circlepack
