// Where a reader's bytes come from. Every source can be read in order; a
// regular file can also be read at any place, which lets several threads read
// the parts of it they parse. A pipe (or, say, a decompressor) is read in order only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace circlepack {

class ByteSource {
 public:
  explicit ByteSource(std::string path) : path_(std::move(path)) {}
  virtual ~ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // The next bytes in order into DATA, as many as the source gives at once (up
  // to SIZE); 0 at its end. An Error naming the path on a failure.
  virtual std::size_t read(char* data, std::size_t size) = 0;

  // Whether readat() may be called: the bytes can be read at any place.
  virtual bool positional() const { return false; }
  // For a positional source: SIZE bytes from OFFSET into DATA, fewer at its
  // end. Safe to call from several threads at once.
  virtual std::size_t readat(char* data, std::size_t size, std::uint64_t offset);
  // For a positional source: its size, and where read() has come to.
  virtual std::uint64_t size() const { return 0; }
  virtual std::uint64_t position() const { return 0; }

  // The name that messages give the source by.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The name messages give the file at PATH by: "standard input" for "-".
std::string inputname(const std::string& path);
// The path the system opens the file at PATH by: "/dev/stdin" for "-".
std::string systempath(const std::string& path);

// The Error that FileSource would meet opening PATH when the file is not
// there, may not be read or is a folder; opens nothing, so that many inputs
// can be checked before they are read one at a time (and a FIFO waits for
// no writer). Standard input ("-") passes.
void checkreadable(const std::string& path);

// A file opened by its path, or standard input for "-". A regular file is
// positional, and holds the bytes it had when it was opened: it is read up to
// that size (what is written behind them later is not read), and one that
// shrinks before they are read is an Error, never taken for a shorter file.
// Another file (a pipe, a FIFO, a terminal), or one that tells no size (as
// some of the system's do), is read in order to its end; so is standard input
// that an earlier program has read from. An Error when it cannot be opened or
// is a folder.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(std::string path);

  // The rest of SOURCE copied into an unnamed temporary file (in TMPDIR, else
  // /tmp) and read from there under SOURCE's name: for bytes of a pipe that
  // must be read more than once. Nothing of the copy outlives the program.
  static std::unique_ptr<FileSource> spool(ByteSource& source);
  // For a positional source: another reader of the same bytes, from their
  // start, at a place of its own (and taking the same size as this one).
  std::unique_ptr<FileSource> another() const;
  // A path by which another program may open the same file while this
  // source lives (/proc/PID/fd/N): for a copy that spool() made, which has no
  // name of its own.
  std::string descriptorpath() const;

  std::size_t read(char* data, std::size_t size) override;
  bool positional() const override { return positional_; }
  std::size_t readat(char* data, std::size_t size, std::uint64_t offset) override;
  std::uint64_t size() const override { return size_; }
  std::uint64_t position() const override { return position_; }

 private:
  struct Descriptor;  // the open file, which the readers of the same bytes share
  FileSource(bool standardinput, std::string path);
  FileSource(std::string path, std::shared_ptr<const Descriptor> file, std::uint64_t size);

  std::shared_ptr<const Descriptor> file_;
  bool positional_ = false;
  std::uint64_t size_ = 0;  // a positional source's, taken when it was opened
  std::uint64_t position_ = 0;
};

}  // namespace circlepack
