// The cluster membership builder: an abundance FASTA file and the UC table of
// its clustering become the clustered file, a "circle N" record for each
// cluster (in ascending cluster number) followed by a "SEQUENCE ABUNDANCE"
// record for each of its members.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "circlepack/chunkparse.h"
#include "circlepack/fastareader.h"
#include "circlepack/inputfile.h"
#include "circlepack/outputfile.h"

namespace circlepack {

// The abundance of a FASTA header token (">label"): the text after its first
// underscore read as atoi reads it (an optional sign and the digits up to the
// first other character, 0 without digits); without an underscore, the N of a
// ";size=N" annotation that ends the token or is followed by ";", else 0.
// Empty when the number lies outside the signed 32-bit range.
std::optional<std::int32_t> headerabundance(std::string_view header);

// Room for bytes in blocks that never move, so that keys and sequences stay
// valid without a string object for each.
class Arena {
 public:
  explicit Arena(std::size_t blocksize = std::size_t{4} << 20) : blocksize_(blocksize) {}
  unsigned char* room(std::size_t size);
  // Takes over the blocks of OTHER, whose texts stay where they are.
  void adopt(Arena&& other);

 private:
  std::size_t blocksize_;
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  unsigned char* free_ = nullptr;
  std::size_t freesize_ = 0;
};

// The sequence table and the abundance table in one hash map from header token
// to its entry's sequence and abundance. Tokens are held without their leading
// ">", the way UC labels name them. Only entries that can become members are
// held: those above the count limit and above 0. (An entry at or below the
// limit would remove an earlier one under its token; but the token holds the
// abundance, so no entry under it is ever held.) Sequences are held with their
// bases a, c, g and t in upper case, as members are written; one made of A, C,
// G and T alone takes two bits a base.
class SequenceTable {
 public:
  using Index = std::size_t;
  struct Entry {
    const unsigned char* data;  // in the table's arena
    std::size_t length;         // in bases
    std::uint64_t order;        // of the entry in the file: the later one under a label is kept
    std::int32_t abundance;
    bool packed;  // four bases a byte, else the text itself
  };

  // A table in SHARDS parts (rounded down to a power of two): each label
  // belongs to one part, and the parts can be filled at once, one thread each.
  explicit SequenceTable(std::size_t shards = 1);
  // Stores SEQUENCE in ARENA, for put() once the table has adopted the arena.
  static Entry makeentry(std::string_view sequence, std::int32_t abundance, std::uint64_t order, Arena& arena);
  // Takes over the sequences of ARENA.
  void adopt(Arena&& arena) { sequencearena_.adopt(std::move(arena)); }
  std::size_t shards() const { return shards_.size(); }
  // The part that LABEL belongs to; safe to call from any thread.
  std::size_t shardof(std::string_view label) const;
  // Stores LABEL's entry, unless the table holds a later one under the label.
  void put(std::string_view label, const Entry& entry) { put(shardof(label), label, entry); }
  // The same, for a LABEL of part SHARD: threads that each fill parts of
  // their own may call it at the same time.
  void put(std::size_t shard, std::string_view label, const Entry& entry);
  std::optional<Index> find(std::string_view label) const;
  const Entry& operator[](Index index) const { return shards_[index & shardmask_].entries[index >> shardbits_]; }
  // The sequence of the entry at INDEX, unpacked into SCRATCH when it is packed.
  std::string_view sequence(Index index, std::string& scratch) const;
  // Asks the processor to fetch what sequence() will read: first the entry,
  // then (once the entry is at hand) its sequence.
  void prefetchentry(Index index) const { __builtin_prefetch(&(*this)[index]); }
  void prefetchsequence(Index index) const { __builtin_prefetch((*this)[index].data); }

 private:
  struct Shard {
    Arena keyarena;
    std::vector<Entry> entries;
    absl::flat_hash_map<absl::string_view, std::size_t> index;  // into entries
  };
  Arena sequencearena_;
  std::vector<Shard> shards_;
  unsigned shardbits_;
  std::size_t shardmask_;
};

// The member lists: for each cluster number with at least one admitted
// member, in ascending cluster number, its members in the order the UC table
// names them.
struct MemberLists {
  std::vector<SequenceTable::Index> members;  // every list, one after the other
  std::vector<std::size_t> ends;              // where each list ends in members
  std::vector<std::int64_t> totals;           // the sum of each list's abundances
};

// A member of the UC table whose label the sequence table holds.
struct AdmittedMember {
  std::int64_t cluster;
  SequenceTable::Index member;
  std::int32_t abundance;
};

// The member lists of MEMBERS (parts one after the other, in the order read).
MemberLists groupmembers(const std::vector<std::vector<AdmittedMember>>& members);

// A UC table, line by line: "\r" before the line end is dropped, and the line
// just read can be put back for the next reader.
class UcReader {
 public:
  explicit UcReader(std::string path);
  // Reads TEXT, a chunk of PATH from line FIRSTLINE on (see InputFile).
  UcReader(std::string path, std::string_view text, std::size_t firstline);
  bool readline(std::string_view& line);
  void unread() { input_.unreadline(); }
  // The rest of the table in chunks of whole lines, for parsing on several
  // threads at once (see InputFile::beginchunks). A reader is read either line
  // by line or (after the lines read) chunk by chunk.
  void beginchunks(std::size_t size) { input_.beginchunks(size, "\n"); }
  bool nextchunk(TextChunk& chunk) { return input_.nextchunk(chunk); }
  const std::string& path() const { return input_.path(); }
  std::size_t linenumber() const { return input_.linenumber(); }

 private:
  InputFile input_;
};

// Passes over the leading lines of the UC table that begin with "#".
void skipucheader(UcReader& uc);

// Reads every FASTA entry into SEQUENCES, keeping those whose abundance is
// above COUNTLIMIT and above 0. An Error naming the line for an abundance
// beyond the signed 32-bit range, and for a kept entry without a sequence.
// Chunks of the file are parsed at once on the threads PLAN gives.
void loadfasta(FastaReader& fasta, std::int32_t countlimit, SequenceTable& sequences, const ChunkPlan& plan = {});

// Reads the C and H records from where skipucheader left the table: the member
// lists of those whose label SEQUENCES holds (the admitted members). An Error
// naming the line for a C or H record with fewer than 9 fields or with a
// cluster number that is no number. Chunks of the table are parsed (and their
// labels looked up) at once on the threads PLAN gives.
MemberLists loaduc(UcReader& uc, const SequenceTable& sequences, const ChunkPlan& plan = {});

// Writes the clustered file, circles numbered 1, 2, ... in ascending cluster
// number, and from the same tables its JSON document, with the circles that
// reach IGNORELIMIT; both are made in slices on WORKERS threads. Returns the
// number of circles.
std::size_t writeclustered(OutputFile& clustered, OutputFile& document, std::int32_t ignorelimit,
                           const MemberLists& lists, const SequenceTable& sequences, std::size_t workers);

// The builder's stages on inputs already open (the FASTA file, then the UC
// table, both in chunks on the threads PLAN gives); the tables live only as
// long as this call. Returns the number of circles.
std::size_t buildclustered(FastaReader& fasta, UcReader& uc, std::int32_t countlimit, std::int32_t ignorelimit,
                           OutputFile& clustered, OutputFile& document, const ChunkPlan& plan = {});

// An Error when the clustered file's path, or its ".json" companion, names one
// of INPUTS (the same file, also through a link or under another name) or an
// existing folder. Checked before anything is written.
void checkoutputpaths(const std::string& clusteredpath, const std::vector<std::string>& inputs);

struct BuildRequest {
  std::string fastapath;
  std::string ucpath;
  std::string clusteredpath;  // the JSON document goes to this path + ".json"
  std::int32_t ignorelimit = 0;
  std::int32_t countlimit = 0;
};

// The run that circlepack-uc and circlepack-fasta share: opens both inputs
// (an Error when one cannot be read, before any output is touched), builds the
// clustered file and converts it into its JSON document. Both are written out
// whole before either is renamed over an earlier file (the clustered file
// first): an Error before the renames leaves both earlier files as they were.
void buildandconvert(const BuildRequest& request);

}  // namespace circlepack
