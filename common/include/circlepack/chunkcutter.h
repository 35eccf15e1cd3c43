// Cuts what is left of a source into chunks of whole records, for parsers
// that work on several chunks at once. A source that can be read at any place
// is read by each thread for the chunks it takes; another is read one chunk
// after the other.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "circlepack/bytebuffer.h"
#include "circlepack/bytesource.h"

namespace circlepack {

// A run of whole records of a file, as the chunk cutter cuts it.
struct TextChunk {
  ByteBuffer data;
  std::size_t begin = 0;     // where the text begins in data
  std::size_t size = 0;      // of the text
  std::uint64_t offset = 0;  // where the text begins in the file
  std::size_t index = 0;     // the chunk's place among the chunks of the file
  std::string_view text() const { return {data.data() + begin, size}; }
};

class ChunkCutter {
 public:
  // The rest of SOURCE, its next bytes being AHEAD (read ahead of where the
  // source stands, by a line reader) and then those the source has not given
  // yet. Each record begins after an occurrence of BOUNDARY (which begins with
  // a line feed), and a chunk holds the records that begin in its SIZE bytes.
  ChunkCutter(ByteSource& source, std::string_view ahead, std::size_t size, std::string_view boundary);

  // The next chunk for the calling thread, into CHUNK (whose index is set even
  // when reading fails); a chunk may hold no text. False when none is left.
  // Safe to call from several threads at once. An Error on a read failure.
  bool nextchunk(TextChunk& chunk);
  // The size of what is cut; 0 when it is not known (a source read in order).
  std::uint64_t size() const { return positional_ ? sourcesize_ - std::min(start_, sourcesize_) : 0; }

 private:
  bool cutatplace(TextChunk& chunk);
  bool cutinorder(TextChunk& chunk);

  ByteSource& source_;
  std::size_t chunksize_;
  std::string boundary_;
  bool positional_;
  std::atomic<std::size_t> nextindex_ = 0;

  // Read at any place: where the first chunk begins, and the source's size.
  std::uint64_t start_ = 0;
  std::uint64_t sourcesize_ = 0;

  // Read in order, one chunk after the other: reading and counting under the lock.
  std::mutex inorder_;
  std::vector<char> ahead_;  // the bytes read beyond the last chunk
  bool ended_ = false;
  std::uint64_t readoffset_ = 0;
};

}  // namespace circlepack
