// Buffered line reader over a file, shared by every reader of circlepack.
// Lines come back as views into the reader's buffer (valid until the next call),
// without their line feed; a last line without a line feed is still a line.
// A file can also be taken in large chunks of whole lines, for parsers that
// work on several chunks at once, each through a reader over its text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace circlepack {

// A run of whole lines of a file, as readchunk() cuts it.
struct TextChunk {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  std::size_t capacity = 0;
  std::string_view text() const { return {data.get(), size}; }
};

class InputFile {
 public:
  // Opens PATH for reading; an Error when it cannot be opened or is a folder.
  explicit InputFile(std::string path);
  // Reads TEXT (which must outlive the reader) as the lines of PATH from line
  // FIRSTLINE on: a chunk of the file, with messages naming its lines.
  InputFile(std::string path, std::string_view text, std::size_t firstline);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The next line, or false at the end of the file. An Error on a read failure.
  bool readline(std::string_view& line);
  // Puts the line just read back, for the next readline or readchunk.
  void unreadline();
  // Number of the line last returned by readline, counted from 1.
  std::size_t linenumber() const { return linenumber_; }
  const std::string& path() const { return path_; }

  // The next chunk of the file from where reading stands, into CHUNK: about
  // SIZE bytes, cut just after the last occurrence of BOUNDARY (which begins
  // with a line feed) in them, or more when they hold none; the rest of the
  // file at its end. False when nothing is left. An Error on a read failure.
  bool readchunk(TextChunk& chunk, std::size_t size, std::string_view boundary);

 private:
  bool fill();
  std::size_t readsome(char* data, std::size_t size);

  std::string path_;
  int fd_ = -1;
  std::vector<char> buffer_;
  const char* text_ = nullptr;  // the bytes at hand: the buffer's, or the text read from memory
  std::size_t begin_ = 0;       // first unread byte
  std::size_t end_ = 0;         // one past the last byte at hand
  std::size_t linestart_ = 0;   // where the line last returned begins
  bool eof_ = false;
  std::size_t linenumber_ = 0;
};

}  // namespace circlepack
