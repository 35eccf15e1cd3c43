// Where a reader's bytes come from. Every source can be read in order; a
// regular file can also be read at any place, which lets several threads read
// the parts of it they parse. A pipe (or, say, a decompressor) is read in order only.
#pragma once

#include <cstddef>
#include <cstdint>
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

// A file opened by its path: a regular file is positional; another (a pipe, a
// FIFO, a terminal) is read in order. An Error when it cannot be opened or is
// a folder.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(std::string path);
  ~FileSource() override;

  std::size_t read(char* data, std::size_t size) override;
  bool positional() const override { return regular_; }
  std::size_t readat(char* data, std::size_t size, std::uint64_t offset) override;
  std::uint64_t size() const override;
  std::uint64_t position() const override;

 private:
  int fd_ = -1;
  bool regular_ = false;
};

}  // namespace circlepack
