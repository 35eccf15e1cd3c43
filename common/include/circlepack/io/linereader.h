// Buffered line reader, shared by every reader of circlepack. Lines come back
// as views into the reader's buffer (valid until the next call), without
// their line feed; a last line without a line feed is still a line. The
// bytes come from a source (a file, a pipe, ...), or are a text in memory: a
// chunk of a file, read with messages that name its lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "circlepack/base/bytebuffer.h"
#include "circlepack/io/bytesource.h"
#include "circlepack/io/chunkcutter.h"

namespace circlepack {

class LineReader {
 public:
  // Reads the file at PATH (decompressed, when it is compressed: see
  // openinput); an Error when it cannot be opened or is a folder. It is read
  // BUFFERSIZE bytes at a time (a longer line grows the buffer).
  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;
  explicit LineReader(std::string path, std::size_t buffersize = kBufferSize);
  explicit LineReader(std::unique_ptr<ByteSource> source, std::size_t buffersize = kBufferSize);
  // Reads TEXT (which must outlive the reader) as the lines of PATH from line
  // FIRSTLINE on.
  LineReader(std::string path, std::string_view text, std::size_t firstline);

  // The next line, or false at the end of the file. An Error on a read failure.
  bool readline(std::string_view& line);
  // The next byte into BYTE without reading it; false at the end of the file.
  bool peek(char& byte);
  // The next COUNT bytes (fewer at the end of the file) without reading them,
  // valid until the next call: the start of a line, to be told apart before
  // the line is read whole.
  std::string_view peekbytes(std::size_t count);
  // From the start of a line: passes over white space, line feeds counted as
  // lines read, up to the next byte that is none (left unread), and tells in
  // STARTSLINE whether that byte begins its line; false when the file ends
  // first. The bytes passed over are not held: a run of any length takes no
  // more room than the buffer.
  bool skipspace(bool& startsline);
  // Passes over the next line, as readline would read it, without holding it.
  void skipline();
  // Keeps TEXT, a part of the lines read, while reading goes on: a later line
  // may need the room it takes, and the reader then moves it, so held() tells
  // where it stands now. One text at a time, until release().
  void hold(std::string_view text);
  std::string_view held() const { return {text_ + heldstart_, heldsize_}; }
  void release() { heldsize_ = 0; }
  // Whether the line last returned by readline ended with a line feed (the
  // last line of a file may not): one that did is followed by it in the
  // reader's bytes, so that a text held may take it too.
  bool linefeed() const { return linefeed_; }
  // Number of the line last returned by readline, counted from 1.
  std::size_t linenumber() const { return linenumber_; }
  // For a reader over a text in memory: how many of its bytes have been read.
  std::size_t consumed() const { return begin_; }
  const std::string& path() const { return path_; }

  // The rest of the file from where reading stands, cut into chunks of whole
  // records for several threads at once, records that begin after BOUNDARY
  // or that WALK finds (see ChunkCutter). A reader is read either line
  // by line or (after the lines read) chunk by chunk; one over a text in
  // memory, line by line only.
  void beginchunks(std::size_t size, std::string_view boundary, RecordNeeds needs = nullptr);
  void beginchunks(std::size_t size, RecordWalk walk);
  bool nextchunk(TextChunk& chunk) { return chunks_->nextchunk(chunk); }
  // The size of what beginchunks() cuts; 0 when it is not known (a pipe).
  std::uint64_t chunkedsize() const { return chunks_ ? chunks_->size() : 0; }

 private:
  bool fill();
  void compact();

  std::string path_;
  std::unique_ptr<ByteSource> source_;  // none for a text in memory
  std::size_t buffersize_ = kBufferSize;
  ByteBuffer buffer_;
  const char* text_ = nullptr;  // the bytes at hand: the buffer's, or the text in memory
  std::size_t begin_ = 0;       // first unread byte
  std::size_t end_ = 0;         // one past the last byte at hand
  std::size_t heldstart_ = 0;   // the text held
  std::size_t heldsize_ = 0;
  bool eof_ = false;
  bool firstread_ = true;
  std::size_t linenumber_ = 0;
  bool linefeed_ = false;  // after the line last read
  std::unique_ptr<ChunkCutter> chunks_;
};

}  // namespace circlepack
