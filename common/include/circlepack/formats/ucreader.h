// The UC table of a clustering: its reader, and the C and H records (each a
// member's cluster number and label) parsed chunk by chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "circlepack/formats/abundance.h"
#include "circlepack/io/linereader.h"

namespace circlepack {

// A UC table, line by line: "\r" before the line end is dropped.
class UcReader {
 public:
  explicit UcReader(std::string path);
  // Reads SOURCE, named as it is in messages.
  explicit UcReader(std::unique_ptr<ByteSource> source);
  // Reads TEXT, a chunk of PATH from line FIRSTLINE on (see LineReader).
  UcReader(std::string path, std::string_view text, std::size_t firstline);
  bool readline(std::string_view& line);
  std::string_view peekbytes(std::size_t count) { return input_.peekbytes(count); }
  void skipline() { input_.skipline(); }
  // The rest of the table in chunks of whole lines, for parsing on several
  // threads at once (see LineReader::beginchunks). A reader is read either line
  // by line or (after the lines read) chunk by chunk. Of a line longer than a
  // chunk whose first bytes tell that it holds no C or H record, no more is
  // kept than those bytes.
  void beginchunks(std::size_t size);
  bool nextchunk(TextChunk& chunk) { return input_.nextchunk(chunk); }
  const std::string& path() const { return input_.path(); }
  std::size_t linenumber() const { return input_.linenumber(); }

 private:
  LineReader input_;
};

// Passes over the leading lines of the UC table that begin with "#" (and the
// blank lines after them), holding none of them, and checks that the first
// record is a UC record: one of type S, H, C or N, its fields separated by
// tabs, at least 9 of them (fewer in a C or H record is that record's own
// error). Its first bytes tell, before the line is read whole (which may be
// of any length): a line that runs past them with fewer fields is let be. An
// Error naming its line and what the file looks like when it is none (a
// FASTA or FASTQ file, fields separated by blanks).
void skipucheader(UcReader& uc);

// The C and H records of a UC table: each record's cluster number and query
// label, in parts (one for each chunk of the table) in the order read; and
// the C records apart, each naming its cluster's centroid.
struct UcMembers {
  struct Member {
    std::int64_t cluster;
    std::uint32_t labelstart;  // in the part's labels
    std::uint32_t labelsize;
  };
  struct Part {
    std::vector<Member> members;
    std::vector<Member> centroids;  // the C records, those passed over as members too
    std::string labels;             // every label of the part, one after the other
    std::size_t records = 0;        // its lines that hold a record of any type
    std::size_t memberrecords = 0;  // its C and H records, those passed over included
    std::string_view label(const Member& member) const { return {labels.data() + member.labelstart, member.labelsize}; }
  };
  std::vector<Part> parts;
  // Whether the table holds records but not one C or H record: a table of
  // another kind, or one whose fields are not separated by tabs.
  bool holdsnomemberrecords() const;
};

// Parses a chunk of a UC table (from where skipucheader left it), for a
// ChunkParsing of the table: its C and H records, but for those whose label
// holds an abundance (read by RULE) that the count limit drops (they name no
// entry that can become a member); and every C record as a centroid. An Error
// naming the line for a C or H record with fewer than 9 fields or with a
// cluster number that is no number.
class UcMemberParser {
 public:
  UcMemberParser(const UcReader& uc, std::int32_t countlimit, AbundanceRule rule)
      : path_(uc.path()), countlimit_(countlimit), rule_(rule) {}
  UcMembers::Part operator()(std::string_view text, std::size_t firstline, std::uint64_t offset,
                             std::size_t worker) const;

 private:
  const std::string& path_;
  std::int32_t countlimit_;
  AbundanceRule rule_;
};

}  // namespace circlepack
