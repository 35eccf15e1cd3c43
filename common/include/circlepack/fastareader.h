// Streaming FASTA reader shared by every program that reads sequences.
// A header line begins with ">"; its first white-space-delimited word (the ">"
// included) is the header token, the rest of the line a description that is
// passed over. The sequence is every line up to the next header, joined, with
// all white space (carriage returns included) removed (see FastaRecord). Blank
// lines are passed over; other text before the first header is an Error
// naming the line.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "circlepack/linereader.h"

namespace circlepack {

struct FastaRecord {
  std::string_view header;  // ">label", valid until the next call of next()
  // The sequence, valid until the next call of next(). A reader over a file
  // gives it joined, white space removed. One over text in memory gives its
  // lines as they stand there, from the first that is not blank to the last:
  // SPACED tells whether white space lies within, to be passed over. (A long
  // sequence is then never copied.)
  std::string_view sequence;
  bool spaced = false;
  std::size_t line = 0;  // line of the header
};

class FastaReader {
 public:
  explicit FastaReader(std::string path);
  explicit FastaReader(std::unique_ptr<ByteSource> source);
  // Reads TEXT, a chunk of PATH from line FIRSTLINE on (see LineReader).
  FastaReader(std::string path, std::string_view text, std::size_t firstline);
  // The next entry, or false after the last one.
  bool next(FastaRecord& record);
  const std::string& path() const { return input_.path(); }
  // The rest of the file in chunks of whole entries, for parsing on several
  // threads at once by readers over chunks (see LineReader::beginchunks). A
  // reader is read either entry by entry or chunk by chunk.
  void beginchunks(std::size_t size) { input_.beginchunks(size, "\n>"); }
  bool nextchunk(TextChunk& chunk) { return input_.nextchunk(chunk); }
  std::uint64_t chunkedsize() const { return input_.chunkedsize(); }

 private:
  // Keeps LINE while the reader reads on: a view when the text stays where it
  // is (a reader over text in memory), else a copy in STORE.
  std::string_view keep(std::string_view line, std::string& store) const;
  // Reads the sequence lines of the entry into RECORD, up to the next header.
  void joinlines(FastaRecord& record);
  void spanlines(FastaRecord& record);
  // The next line of the entry's sequence into LINE; false at its end (a
  // header, kept for the next entry, or the end of the text).
  bool sequenceline(std::string_view& line);

  LineReader input_;
  bool stable_ = false;  // the text stays where it is while the reader reads
  std::string header_;
  std::string sequence_;
  std::string pendingstore_;
  std::string_view pendingheader_;  // the header line that ended the previous entry
  std::size_t pendingline_ = 0;
  bool haspending_ = false;
};

}  // namespace circlepack
