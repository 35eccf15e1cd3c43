// The sequence table: the entries of a FASTA file that can become members,
// each found by its label, and the loader that fills it from the file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "circlepack/base/arena.h"
#include "circlepack/base/partitionedset.h"
#include "circlepack/base/partlocks.h"
#include "circlepack/formats/abundance.h"
#include "circlepack/formats/fastareader.h"
#include "circlepack/formats/sampletable.h"
#include "circlepack/formats/taxonomytable.h"

namespace circlepack {

// The sequence table and the abundance table in one hash set of entries, each
// found by its header token. Tokens are held without their leading ">", the
// way UC labels name them. Only entries that can become members are held:
// those above the count limit and above 0. (An entry at or below the limit
// would remove an earlier one under its token; but the token holds the
// abundance, so no entry under it is ever held.) Sequences are held with their
// bases a, c, g and t in upper case, as members are written; one made of A, C,
// G and T alone takes two bits a base, unless it is longer than kLongestPacked.
class SequenceTable {
 public:
  // A longer sequence is held as its text: the outputs then write it from
  // where it lies, where a packed one would first be unpacked whole, once for
  // each output being written, in memory beside it.
  static constexpr std::size_t kLongestPacked = std::size_t{1} << 20;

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

  // A table in PARTS parts (rounded down to a power of two): each label
  // belongs to one part, and the parts can be filled at once, one thread each.
  explicit SequenceTable(std::size_t parts = 1) : entries_(parts) {}
  // Makes the entry of LABEL and SEQUENCE in ARENA, for put() once the table
  // has adopted the arena. A SPACED sequence holds white space (its lines as a
  // FASTA file holds them), which is passed over.
  static const Entry* makeentry(std::string_view label, std::string_view sequence, bool spaced, std::int32_t abundance,
                                std::uint64_t order, Arena& arena);
  // Takes over the entries of ARENA.
  void adopt(Arena&& arena) { arena_.adopt(std::move(arena)); }
  std::size_t parts() const { return entries_.parts(); }
  // The part that an entry whose label has HASH belongs to.
  std::size_t partof(std::uint64_t hash) const { return entries_.partof(hash); }
  // Stores ENTRY, of part PART, unless the table holds a later one under its
  // label. Threads that each fill parts of their own may call it at once.
  void put(std::size_t part, const Entry* entry);
  // Makes room for COUNT entries in part PART, while it holds none.
  void reserve(std::size_t part, std::size_t count) { entries_.reserve(part, count); }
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
  void prefetch(const Key& key) const { entries_.prefetch(partof(key.hash), key.hash); }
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
  static std::uint64_t hash(std::string_view label);
  // The set finds entries by label.
  struct LabelEq {
    using is_transparent = void;
    static std::string_view label(const Entry* entry) { return entry->label(); }
    static std::string_view label(const Key& key) { return key.label; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return label(a) == label(b);
    }
  };
  Arena arena_;
  PartitionedSet<const Entry, LabelEq> entries_;
};

// Loads the FASTA (or FASTQ) file into a sequence table, one chunk at a time,
// for a ChunkParsing of the file (its PARSE, on threads numbered below
// WORKERS): the entries whose abundance (read by the rule of ABUNDANCE) is
// above the count limit and above 0.
// An Error naming the line for an abundance beyond the signed 32-bit range,
// and for a kept entry without a sequence. With SAMPLES, every record (kept
// or not) must have its counts there, adding up to its abundance (a record
// of abundance 0 may have none): else an Error naming the table. With
// TAXONOMY, the rows that the records name are noted; without, a record's
// "tax=" annotation must be a lineage well formed: else an Error naming the
// line.
class FastaLoader {
 public:
  struct Nothing {};
  FastaLoader(const FastaReader& fasta, std::int32_t countlimit, AbundanceChoice abundance, SequenceTable& sequences,
              std::size_t workers, const SampleTable* samples = nullptr, const TaxonomyTable* taxonomy = nullptr);
  ~FastaLoader();
  Nothing operator()(std::string_view text, std::size_t firstline, std::uint64_t offset, std::size_t worker);
  // Once every chunk is parsed: the table takes over the entries.
  void finish();
  // Once every chunk is parsed: an Error naming the sample table's line of a
  // label that no record of the file has.
  void checksamples() const;
  // Once every chunk is parsed: an Error naming the taxonomy table's first
  // row when no row names a record of the file, a counted warning of the
  // rows that name none.
  void checktaxonomy() const;
  // Once every chunk is parsed: the number of records with a "tax="
  // annotation (without a taxonomy table).
  std::size_t annotated() const;
  // Once every chunk is parsed: the number of headers that carry no
  // abundance (see readabundance), whose entries were taken as of abundance 0.
  std::size_t withoutabundance() const;
  // Once every chunk is parsed: the numbers after the underscores of the
  // file's names, when the choice doubts them (else none).
  UnderscoreNumbers underscorenumbers() const;

 private:
  struct Worker;  // what each thread holds of its own
  void file(Worker& worker, std::size_t number, std::size_t expected);

  const FastaReader& fasta_;
  std::int32_t countlimit_;
  AbundanceChoice abundance_;
  SequenceTable& sequences_;
  const SampleTable* samples_;
  const TaxonomyTable* taxonomy_;
  std::unique_ptr<std::atomic<bool>[]> named_;  // the taxonomy table's rows that records name
  std::vector<Worker> workers_;
  PartLocks locks_;  // one a part of the table
};

}  // namespace circlepack
