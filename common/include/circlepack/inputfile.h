// Buffered line reader over a file, shared by every reader of circlepack.
// Lines come back as views into the reader's buffer (valid until the next call),
// without their line feed; a last line without a line feed is still a line.
// A file can also be taken in large chunks of whole lines, for parsers that
// work on several chunks at once, each through a reader over its text.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace circlepack {

// A run of whole records of a file, as the chunk readers cut it.
struct TextChunk {
  std::unique_ptr<char[]> data;
  std::size_t capacity = 0;
  std::size_t begin = 0;     // where the text begins in data
  std::size_t size = 0;      // of the text
  std::uint64_t offset = 0;  // where the text begins in the file
  std::size_t index = 0;     // the chunk's place among the chunks of the file
  std::string_view text() const { return {data.get() + begin, size}; }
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

  // The rest of the file from where reading stands, cut into chunks of whole
  // records for several threads at once: each record begins after an
  // occurrence of BOUNDARY (which begins with a line feed), and a chunk holds
  // the records that begin in its SIZE bytes of the file. A file that can be
  // read at any place (a regular file) is read by each thread for the chunks
  // it takes; another (a pipe) is read one chunk after the other.
  void beginchunks(std::size_t size, std::string_view boundary);
  // The next chunk for the calling thread, into CHUNK (whose index is set even
  // when reading fails); a chunk may hold no text. False when none is left.
  // Safe to call from several threads at once. An Error on a read failure.
  bool nextchunk(TextChunk& chunk);
  // The size of what beginchunks() cuts; 0 when it is not known (a pipe).
  std::uint64_t chunkedsize() const { return positional_ ? filesize_ - std::min(chunkstart_, filesize_) : 0; }

 private:
  bool fill();
  std::size_t readsome(char* data, std::size_t size);
  std::size_t readat(char* data, std::size_t size, std::uint64_t offset);
  bool cutchunk(TextChunk& chunk);

  std::string path_;
  int fd_ = -1;
  std::vector<char> buffer_;
  const char* text_ = nullptr;  // the bytes at hand: the buffer's, or the text read from memory
  std::size_t begin_ = 0;       // first unread byte
  std::size_t end_ = 0;         // one past the last byte at hand
  std::size_t linestart_ = 0;   // where the line last returned begins
  bool eof_ = false;
  std::size_t linenumber_ = 0;

  // For nextchunk().
  std::size_t chunksize_ = 0;
  std::string boundary_;
  bool positional_ = false;     // each chunk is read at its place
  std::uint64_t chunkstart_ = 0;  // where the first chunk begins
  std::uint64_t filesize_ = 0;
  std::atomic<std::size_t> nextindex_ = 0;
  std::mutex sequential_;  // one chunk after the other: reading and counting
  std::uint64_t readoffset_ = 0;
};

}  // namespace circlepack
