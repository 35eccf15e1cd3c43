// Streaming reader of the sequence files that every program reads: FASTA, or
// FASTQ when the file's first character is "@".
//
// FASTA: a header line begins with ">"; its first white-space-delimited word
// (the ">" included) is the header token, the rest of the line a description
// that most readers pass over (the whole line is at hand too). The sequence is every line up to the next header,
// joined, with all white space (carriage returns included) removed (see
// FastaRecord). Blank lines are passed over; other text before the first
// header is an Error naming the line, met as soon as its first byte is read.
//
// FASTQ: a record is a header line that begins with "@" (its first word, the
// "@" included, is the header token), the sequence lines, read as FASTA's,
// up to a line that begins with "+" (nothing else on it, or the header line
// again), then quality lines until they hold as many characters (white space
// aside) as the sequence has bases, given as the record's quality. So a
// quality line may begin with "@" or "+", and both the sequence and the
// quality may be wrapped. Blank lines between records are passed over. An
// Error naming the line: a record that does not begin with "@", one without
// its "+" line, or whose "+" line holds another header, and a quality longer
// or shorter than its sequence (as when the file ends inside a record).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "circlepack/io/linereader.h"

namespace circlepack {

enum class SequenceFormat { kFasta, kFastq };

struct FastaRecord {
  std::string_view header;  // ">label" or "@label", valid until the next call of next()
  // The whole header line, the marker included and trailing white space left
  // out: the header token and its description. Valid as the header is.
  std::string_view headerline;
  // The sequence, valid until the next call of next(). A reader over a file
  // gives it joined, white space removed. One over text in memory gives its
  // lines as they stand there, from the first that is not blank to the last:
  // SPACED tells whether white space lies within, to be passed over. (A long
  // sequence is then never copied.)
  std::string_view sequence;
  bool spaced = false;
  std::size_t line = 0;  // line of the header
  // Of FASTQ (empty of FASTA), valid until the next call of next(): the
  // quality characters (white space removed, as one line), and the header
  // line's text after its first word and the white space that follows it
  // ("1:N:0:1").
  std::string_view quality;
  std::string_view comment;
};

class FastaReader {
 public:
  // Reads the file at PATH, BUFFERSIZE bytes at a time (see LineReader).
  explicit FastaReader(std::string path, std::size_t buffersize = LineReader::kBufferSize);
  explicit FastaReader(std::unique_ptr<ByteSource> source);
  // Reads TEXT, a chunk of PATH in FORMAT from line FIRSTLINE on (see
  // LineReader); a chunk of FASTQ begins where a record may begin.
  FastaReader(std::string path, std::string_view text, std::size_t firstline,
              SequenceFormat format = SequenceFormat::kFasta);
  // The next entry, or false after the last one.
  bool next(FastaRecord& record);
  const std::string& path() const { return input_.path(); }
  // The number of the last line read: once a reader over a text in memory
  // has read it all (from line 1), the lines it holds.
  std::size_t linenumber() const { return input_.linenumber(); }
  // The format of the file, as its first character tells: known once the
  // first entry or chunk has been asked for.
  SequenceFormat format() const { return format_; }
  // The rest of the file in chunks of whole entries, for parsing on several
  // threads at once by readers over chunks (see LineReader::beginchunks). A
  // reader is read either entry by entry or chunk by chunk. Where a FASTQ
  // record begins, only reading the records from the first tells (a quality
  // line may begin with "@"): a file is cut where four-line records begin,
  // once each chunk is seen to hold whole records, else in order.
  void beginchunks(std::size_t size);
  bool nextchunk(TextChunk& chunk) { return input_.nextchunk(chunk); }
  std::uint64_t chunkedsize() const { return input_.chunkedsize(); }

 private:
  // Tells the format from the first character, before anything is read; of
  // FASTA, passes over the blank lines before the first header.
  void detectformat();
  bool nextfastq(FastaRecord& record);
  // Where FASTQ records are, for the chunk cutter (see RecordWalk).
  static std::size_t wholefastqrecords(std::string_view text);
  static std::size_t parsedfastqrecords(std::string_view text);
  static std::size_t likelyfastqstart(std::string_view text, std::size_t& at, bool ended);
  // Keeps LINE while the reader reads on: a view when the text stays where it
  // is (a reader over text in memory), else a copy in STORE.
  std::string_view keep(std::string_view line, std::string& store) const;
  // Reads the sequence lines of the entry into RECORD, up to the next header
  // (FASTA) or "+" line (FASTQ).
  void joinlines(FastaRecord& record);
  void spanlines(FastaRecord& record);
  // The next line of the entry's sequence into LINE; false at its end (a
  // header, kept for the next entry, a "+" line, or the end of the text).
  bool sequenceline(std::string_view& line);
  // Reads the quality lines of the FASTQ record whose sequence has BASES bases.
  void readquality(FastaRecord& record, std::size_t bases);

  LineReader input_;
  bool stable_ = false;  // the text stays where it is while the reader reads
  bool detected_ = false;
  SequenceFormat format_ = SequenceFormat::kFasta;
  std::string header_;
  std::string sequence_;
  std::string quality_;        // a quality joined from several lines, or cleared of white space
  bool sequenceheld_ = false;  // where the line reader read it, not in sequence_
  std::string pendingstore_;
  std::string_view pendingheader_;  // the header line that ended the previous entry
  std::size_t pendingline_ = 0;
  bool haspending_ = false;
  std::string_view plusline_;  // the "+" line that ended a FASTQ sequence, if one did
  bool hasplus_ = false;
};

}  // namespace circlepack
