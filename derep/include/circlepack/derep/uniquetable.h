// The distinct sequences of the reads, each with its abundance and where it
// first appears in the inputs: a hash set in parts, which the threads that
// read the inputs fill at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "circlepack/base/arena.h"
#include "circlepack/base/partitionedset.h"
#include "circlepack/derep/sequencekey.h"

namespace circlepack::derep {

// The sample of a distinct sequence none of whose reads is counted yet.
inline constexpr std::uint32_t kNoSample = std::numeric_limits<std::uint32_t>::max();

// A distinct sequence. It lies in an arena with its key's bytes right behind
// it: a lookup fetches one place in memory.
struct Unique {
  std::uint64_t hash;         // of the key
  std::uint64_t first;        // the order of its first read in the inputs
  std::uint64_t abundance;    // of its reads together
  std::uint64_t length : 62;  // in bases (a key of 2^32 bytes at most holds fewer than 2^62)
  std::uint64_t packed : 1;
  std::uint64_t reversed : 1;  // the first read is the key's reverse complement
  std::uint32_t bytecount;     // of the key
  std::uint32_t number;        // its own, below numbers()
  // The sample of the last read filed, and its reads (their abundances) since
  // the reads of another sample (see SampleCounter): so the samples cost a
  // sequence no more room than it had.
  std::uint32_t sample;
  std::uint32_t samplecount;
  std::string_view bytes() const { return {reinterpret_cast<const char*>(this + 1), bytecount}; }
};

// A read to file in the table: its key, the key's hash, its place in the
// inputs and its abundance.
struct KeyedRead {
  SequenceKey key;
  std::uint64_t hash;
  std::uint64_t order;
  std::uint64_t abundance;
};

class UniqueTable {
 public:
  // A table in PARTS parts (rounded down to a power of two): each key belongs
  // to one part, and the parts can be filled at once, one thread each.
  explicit UniqueTable(std::size_t parts) : uniques_(parts) {}

  static std::uint64_t hash(const SequenceKey& key);
  std::size_t parts() const { return uniques_.parts(); }
  // The part that a key of HASH belongs to.
  std::size_t partof(std::uint64_t hash) const { return uniques_.partof(hash); }
  // Asks the processor to fetch what filing a read of HASH will read first.
  void prefetch(std::size_t part, std::uint64_t hash) const { uniques_.prefetch(part, hash); }
  // Once what prefetch asked for is at hand: asks the processor to fetch the
  // distinct sequence that filing the read will compare it with (most likely
  // its own), which is what filing would wait for next.
  void prefetchunique(std::size_t part, std::uint64_t hash) const;
  // Adds READ, of part PART, to the distinct sequence of its key, made in
  // ARENA when it is new (of no sample yet); returns it. Threads that each
  // fill parts of their own may call it at once.
  Unique* file(std::size_t part, const KeyedRead& read, Arena& arena);
  // The numbers of the distinct sequences lie below this one (some are not
  // given out): each part gives the next of its own, parts() apart.
  std::size_t numbers() const;
  // Takes over the distinct sequences of ARENA.
  void adopt(Arena&& arena) { arena_.adopt(std::move(arena)); }
  // Calls VISIT(unique) for each distinct sequence of part PART, in no order.
  template <typename Visit>
  void foreachunique(std::size_t part, Visit visit) const {
    for (Unique* unique : uniques_.part(part)) visit(unique);
  }

 private:
  struct KeyEq {
    using is_transparent = void;
    bool operator()(const Unique* a, const Unique* b) const { return a == b; }
    bool operator()(const Unique* unique, const KeyedRead& read) const {
      return unique->hash == read.hash && unique->length == read.key.length && unique->packed == read.key.packed &&
             unique->bytes() == read.key.bytes;
    }
  };

  Arena arena_;
  PartitionedSet<Unique, KeyEq> uniques_;
};

}  // namespace circlepack::derep
