// Buffered line reader over a file, shared by every reader of circlepack.
// Lines come back as views into the reader's buffer (valid until the next call),
// without their line feed; a last line without a line feed is still a line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace circlepack {

class InputFile {
 public:
  // Opens PATH for reading; an Error when it cannot be opened or is a folder.
  explicit InputFile(std::string path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The next line, or false at the end of the file. An Error on a read failure.
  bool readline(std::string_view& line);
  // Number of the line last returned by readline, counted from 1.
  std::size_t linenumber() const { return linenumber_; }
  const std::string& path() const { return path_; }

 private:
  bool fill();

  std::string path_;
  int fd_ = -1;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // first unread byte
  std::size_t end_ = 0;    // one past the last byte read from the file
  bool eof_ = false;
  std::size_t linenumber_ = 0;
};

}  // namespace circlepack
