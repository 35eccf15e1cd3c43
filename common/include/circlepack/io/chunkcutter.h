// Cuts what is left of a source into chunks of whole records, for parsers
// that work on several chunks at once. A source that can be read at any place
// is read by each thread for the chunks it takes; another is read one chunk
// after the other.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "circlepack/base/bytebuffer.h"
#include "circlepack/io/bytesource.h"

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

// Records whose beginnings no text tells apart (a FASTQ quality line may
// begin as a header does), found by reading them in order from the first.
struct RecordWalk {
  // The size of the start of TEXT (which begins where a record may begin, and
  // ends with a line feed or the source's end) that holds whole records
  // alone, 0 when it holds none (its first record goes on beyond it); or all
  // of TEXT when it holds a fault that no byte after it could mend, which the
  // chunk's parser then reports.
  std::size_t (*wholerecords)(std::string_view text);
  // For a source that can be read at any place: the place of the line feed
  // in TEXT, at AT or after it, after which a record most likely begins;
  // npos when none does; kMoreBytes when telling needs bytes beyond TEXT,
  // which holds all that is left of the source when ENDED (AT then tells
  // where to look again once more are read).
  std::size_t (*likelystart)(std::string_view text, std::size_t& at, bool ended);
  static constexpr std::size_t kMoreBytes = std::string_view::npos - 1;
};

// Of a record longer than a chunk, cut from a source read in order: how many
// of its first bytes (those at hand, RECORD) its parser needs to read it as it
// would read the whole record; all of them, or more when they are not enough
// to tell. The rest of the record is then passed over, its end kept: so a
// record that its first bytes tell to be passed over (or to fail) takes no
// more room than a chunk, however long it is.
using RecordNeeds = std::size_t (*)(std::string_view record);

class ChunkCutter {
 public:
  // The rest of SOURCE, its next bytes being AHEAD (read ahead of where the
  // source stands, by a line reader) and then those the source has not given
  // yet. Each record begins after an occurrence of BOUNDARY (which begins with
  // a line feed), and a chunk holds the records that begin in its SIZE bytes.
  // NEEDS, when given, tells how much of a longer record to keep.
  ChunkCutter(ByteSource& source, std::string_view ahead, std::size_t size, std::string_view boundary,
              RecordNeeds needs = nullptr);
  // The same for the records that WALK finds. A source that can be read at
  // any place is cut where records most likely begin, and each chunk so cut
  // is handed over once it and every chunk before it hold whole records: it
  // then begins where the records read from the first one begin, since the
  // first does. From the first chunk that does not, and for a source read in
  // order, the chunks are cut in order, each about SIZE bytes, where the
  // records read from the first end.
  ChunkCutter(ByteSource& source, std::string_view ahead, std::size_t size, RecordWalk walk);

  // The next chunk for the calling thread, into CHUNK (whose index is set even
  // when reading fails); a chunk may hold no text. False when none is left.
  // Safe to call from several threads at once. An Error on a read failure.
  bool nextchunk(TextChunk& chunk);
  // The size of what is cut; 0 when it is not known (a source that can be
  // read in order only).
  std::uint64_t size() const { return sourcesize_ - std::min(start_, sourcesize_); }

 private:
  enum class Cutting { kAtPlace, kConfirming, kSequential };

  ChunkCutter(ByteSource& source, std::string_view ahead, std::size_t size, std::string_view boundary, RecordWalk walk,
              RecordNeeds needs);
  // Cuts chunk INDEX at its place into CHUNK; false when it lies beyond the source.
  bool cutatplace(std::size_t index, TextChunk& chunk);
  // Where in TEXT (the source's bytes from some place, all that is left of it
  // when ENDED), at AT or after it, the line feed lies after which a record
  // begins; npos, or kMoreBytes (see RecordWalk::likelystart).
  std::size_t findstart(std::string_view text, std::size_t& at, bool ended) const;
  // The next chunk cut at its place whose chunks before it, and itself, hold
  // whole records, into CHUNK: true, or false when none is left; none when
  // the chunks are cut in order from then on (from the first chunk that
  // does not hold whole records).
  std::optional<bool> cutconfirmed(TextChunk& chunk);
  // Under confirming_: from the first chunk that does not hold whole
  // records, once those before it do, the chunks are cut in order; an
  // Error when it could not be read.
  void fallback(TextChunk& chunk);
  bool cutsequentially(TextChunk& chunk);
  // The next bytes in order (see ByteSource::read), from readto_ on for a
  // source that can be read at any place.
  std::size_t readinorder(char* data, std::size_t size);
  // Where a chunk read in order that holds TEXT ends: after the last
  // boundary (searched for from SEARCHED on), or as far as its whole records
  // go; 0 when no record ends in it.
  std::size_t cutpoint(std::string_view text, std::size_t searched) const;

  ByteSource& source_;
  std::size_t chunksize_;
  std::string boundary_;
  RecordWalk walk_;  // none: records begin after the boundary
  RecordNeeds needs_;
  std::atomic<Cutting> cutting_;
  std::atomic<std::size_t> nextindex_ = 0;

  // For a source that can be read at any place: where the first chunk
  // begins, and the source's size.
  std::uint64_t start_ = 0;
  std::uint64_t sourcesize_ = 0;

  // Confirming the cuts at place: which chunks were found to hold whole
  // records, and how many of the first ones do; the chunks that do, checked
  // before those before them were, waiting for a thread to take them; the
  // first chunk found not to hold whole records, where it begins, and why it
  // could not be read.
  std::mutex confirming_;
  std::condition_variable confirmed_;
  std::vector<bool> whole_;
  std::size_t confirmedto_ = 0;
  std::vector<std::size_t> parked_;
  std::size_t waiting_ = 0;
  std::size_t broken_ = std::string::npos;
  std::uint64_t brokenoffset_ = 0;
  std::exception_ptr brokenerror_;

  // Read in order, one chunk after the other: reading and counting under the lock.
  std::mutex inorder_;
  std::vector<char> ahead_;  // the bytes read beyond the last chunk
  bool ended_ = false;
  std::uint64_t readoffset_ = 0;  // of the next chunk
  std::uint64_t readto_ = 0;      // where a source that can be read at any place is read on
  std::size_t orderindex_ = 0;    // of the next chunk
};

}  // namespace circlepack
