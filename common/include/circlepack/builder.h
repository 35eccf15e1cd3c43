// The cluster membership builder: an abundance FASTA file and the UC table of
// its clustering become the clustered file, a "circle N" record for each
// cluster (in ascending cluster number) followed by a "SEQUENCE ABUNDANCE"
// record for each of its members.
#pragma once

#include <absl/container/flat_hash_set.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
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

// An entry of ABUNDANCE is kept (may become a member) when it is above
// COUNTLIMIT and above 0.
inline bool kept(std::int32_t abundance, std::int32_t countlimit) { return abundance > countlimit && abundance > 0; }

// Room for bytes in blocks that never move, so that keys and sequences stay
// valid without a string object for each.
class Arena {
 public:
  explicit Arena(std::size_t blocksize = std::size_t{4} << 20) : blocksize_(blocksize) {}
  // Room for SIZE bytes, aligned for any object.
  unsigned char* room(std::size_t size);
  // Takes over the blocks of OTHER, whose texts stay where they are.
  void adopt(Arena&& other);

 private:
  std::size_t blocksize_;
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  unsigned char* free_ = nullptr;
  std::size_t freesize_ = 0;
};

// The sequence table and the abundance table in one hash set of entries, each
// found by its header token. Tokens are held without their leading ">", the
// way UC labels name them. Only entries that can become members are held:
// those above the count limit and above 0. (An entry at or below the limit
// would remove an earlier one under its token; but the token holds the
// abundance, so no entry under it is ever held.) Sequences are held with their
// bases a, c, g and t in upper case, as members are written; one made of A, C,
// G and T alone takes two bits a base.
class SequenceTable {
 public:
  // An entry lies in an arena, its label and its sequence right behind it: a
  // lookup, and a member written, fetch one place in memory.
  struct Entry {
    std::uint64_t hash;    // of the label
    std::uint64_t order;   // of the entry in the file: the later one under a label is kept
    std::uint64_t length;  // of the sequence, in bases
    std::int32_t abundance;
    std::uint32_t labelsize;
    bool packed;  // four bases a byte, else the text itself
    std::string_view label() const { return {reinterpret_cast<const char*>(this + 1), labelsize}; }
    const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(this + 1) + labelsize; }
  };

  // A table in SHARDS parts (rounded down to a power of two): each label
  // belongs to one part, and the parts can be filled at once, one thread each.
  explicit SequenceTable(std::size_t shards = 1);
  static std::uint64_t hash(std::string_view label);
  // Makes the entry of LABEL and SEQUENCE in ARENA, for put() once the table
  // has adopted the arena.
  static const Entry* makeentry(std::string_view label, std::string_view sequence, std::int32_t abundance,
                                std::uint64_t order, Arena& arena);
  // Takes over the entries of ARENA.
  void adopt(Arena&& arena) { arena_.adopt(std::move(arena)); }
  std::size_t shards() const { return shards_.size(); }
  // The part that an entry whose label has HASH belongs to: by the hash's high
  // bits, as each part places its entries by the low ones.
  std::size_t shardof(std::uint64_t hash) const { return shardbits_ == 0 ? 0 : hash >> (64 - shardbits_); }
  // Stores ENTRY, of part SHARD, unless the table holds a later one under its
  // label. Threads that each fill parts of their own may call it at once.
  void put(std::size_t shard, const Entry* entry);
  // Makes room for COUNT entries in part SHARD, while it holds none.
  void reserve(std::size_t shard, std::size_t count);
  // A label to look up, with its hash.
  struct Key {
    std::string_view label;
    std::uint64_t hash;
  };
  static Key key(std::string_view label) { return {label, hash(label)}; }
  // The entry under KEY's label, or none.
  const Entry* find(const Key& key) const;
  const Entry* find(std::string_view label) const { return find(key(label)); }
  // Asks the processor to fetch what find(KEY) will read first, so that
  // several lookups wait for memory at once.
  void prefetch(const Key& key) const { shards_[shardof(key.hash)].prefetch(key); }
  // Once what prefetch(KEY) asked for is at hand: asks the processor to fetch
  // the entry that find(KEY) will compare KEY with (most likely the one it
  // finds), which is what find would wait for next.
  void prefetchentry(const Key& key) const;
  // The sequence of ENTRY, unpacked into SCRATCH when it is packed.
  static std::string_view sequence(const Entry& entry, std::string& scratch);
  // Asks the processor to fetch what sequence() will read.
  static void prefetchsequence(const Entry* entry) {
    __builtin_prefetch(entry);
    __builtin_prefetch(reinterpret_cast<const char*>(entry) + 64);
  }

 private:
  // A Probe finds the first entry whose hash the set cannot tell from its
  // own, without reading any entry: where find() will compare labels first.
  struct Probe {
    std::uint64_t hash;
  };
  // The set holds entries and finds them by label: it takes the hash an entry
  // or a key carries, and compares labels.
  struct LabelHash {
    using is_transparent = void;
    std::size_t operator()(const Entry* entry) const { return entry->hash; }
    std::size_t operator()(const Key& key) const { return key.hash; }
    std::size_t operator()(const Probe& probe) const { return probe.hash; }
  };
  struct LabelEq {
    using is_transparent = void;
    static std::string_view label(const Entry* entry) { return entry->label(); }
    static std::string_view label(const Key& key) { return key.label; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return label(a) == label(b);
    }
    bool operator()(const Entry*, const Probe&) const { return true; }
  };
  using Set = absl::flat_hash_set<const Entry*, LabelHash, LabelEq>;
  Arena arena_;
  std::vector<Set> shards_;
  unsigned shardbits_;
};

// Bytes in the two outputs: the clustered file and (at most) its document.
struct OutputBytes {
  std::uint64_t clustered = 0;
  std::uint64_t document = 0;
  OutputBytes& operator+=(const OutputBytes& other) {
    clustered += other.clustered;
    document += other.document;
    return *this;
  }
};

// What a member takes in the outputs; SCRATCH is for its sequence's JSON text.
OutputBytes memberbytes(const SequenceTable::Entry& member, std::string& scratch);

// The member lists: for each cluster number with at least one admitted
// member, in ascending cluster number, its members in the order the UC table
// names them.
struct MemberLists {
  std::vector<const SequenceTable::Entry*> members;  // every list, one after the other
  std::vector<std::size_t> ends;              // where each list ends in members
  std::vector<std::int64_t> totals;           // the sum of each list's abundances
  OutputBytes memberbytes;                    // what the members take in the outputs
};

// A member of the UC table whose label the sequence table holds.
struct AdmittedMember {
  std::int64_t cluster;
  const SequenceTable::Entry* member;
  std::int32_t abundance;  // the member's, at hand when it was looked up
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

// What loadfasta does to each chunk, for a ChunkParsing of the FASTA file
// (its PARSE, on threads numbered below WORKERS).
class FastaLoader {
 public:
  struct Nothing {};
  FastaLoader(const FastaReader& fasta, std::int32_t countlimit, SequenceTable& sequences, std::size_t workers);
  ~FastaLoader();
  Nothing operator()(std::string_view text, std::size_t firstline, std::uint64_t offset, std::size_t worker);
  // Once every chunk is parsed: the table takes over the entries.
  void finish();
  struct Worker;  // what each thread holds of its own

 private:
  const FastaReader& fasta_;
  std::int32_t countlimit_;
  SequenceTable& sequences_;
  std::vector<Worker> workers_;
  std::vector<std::mutex> locks_;  // one a part of the table
};

// The C and H records of a UC table: each record's cluster number and query
// label, in parts (one for each chunk of the table) in the order read.
struct UcMembers {
  struct Member {
    std::int64_t cluster;
    std::uint32_t labelstart;  // in the part's labels
    std::uint32_t labelsize;
  };
  struct Part {
    std::vector<Member> members;
    std::string labels;  // every label of the part, one after the other
    std::string_view label(const Member& member) const { return {labels.data() + member.labelstart, member.labelsize}; }
  };
  std::vector<Part> parts;
};

// Parses a chunk of a UC table (from where skipucheader left it), for a
// ChunkParsing of the table: its C and H records, but for those whose label
// holds an abundance that the count limit drops (they name no entry of the
// sequence table). An Error naming the line for a C or H record with fewer
// than 9 fields or with a cluster number that is no number.
class UcMemberParser {
 public:
  UcMemberParser(const UcReader& uc, std::int32_t countlimit) : path_(uc.path()), countlimit_(countlimit) {}
  UcMembers::Part operator()(std::string_view text, std::size_t firstline, std::uint64_t offset,
                             std::size_t worker) const;

 private:
  const std::string& path_;
  std::int32_t countlimit_;
};

// The member lists of the members of UC whose label SEQUENCES holds (the
// admitted members), looked up on WORKERS threads.
MemberLists admitmembers(const UcMembers& uc, const SequenceTable& sequences, std::size_t workers);

// Writes the clustered file, circles numbered 1, 2, ... in ascending cluster
// number, and from the same tables its JSON document, with the circles that
// reach IGNORELIMIT; both are made in slices on WORKERS threads. Returns the
// number of circles.
std::size_t writeclustered(OutputFile& clustered, OutputFile& document, std::int32_t ignorelimit,
                           const MemberLists& lists, std::size_t workers);

// The builder's stages on inputs already open (the UC table is read while the
// FASTA file loads, both in chunks on the threads PLAN gives); the tables live
// only as long as this call. Returns the number of circles.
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
