// A hash set in parts, which several threads fill at once, each the parts of
// its own (under PartLocks): the set of the builder's sequence table and of
// the dereplicator's distinct sequences.
#pragma once

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace circlepack {

// A set of pointers to entries (ENTRY*) that carry their hash in a member
// `hash`, as does each key they are looked up by. An entry belongs to the
// part of its hash's high bits; each part, an abseil flat set, places its
// entries by the low ones. EQ tells whether an entry is a key's (and whether
// two entries are one); the hash alone is never compared.
template <typename Entry, typename Eq>
class PartitionedSet {
  // A Probe finds the first entry whose hash the set cannot tell from its
  // own, without reading any entry.
  struct Probe {
    std::uint64_t hash;
  };
  struct ByHash {
    using is_transparent = void;
    template <typename Key>
    std::size_t operator()(const Key& key) const {
      if constexpr (std::is_pointer_v<Key>) {
        return key->hash;
      } else {
        return key.hash;
      }
    }
  };
  struct EqOrProbe : Eq {
    using is_transparent = void;
    using Eq::operator();
    bool operator()(Entry*, const Probe&) const { return true; }
  };

 public:
  using Part = absl::flat_hash_set<Entry*, ByHash, EqOrProbe>;

  // A set in PARTS parts, rounded down to a power of two (one at least).
  explicit PartitionedSet(std::size_t parts)
      : partbits_(static_cast<unsigned>(std::bit_width(std::max<std::size_t>(parts, 1)) - 1)),
        parts_(std::size_t{1} << partbits_) {}

  std::size_t parts() const { return parts_.size(); }
  // The part that an entry of HASH belongs to.
  std::size_t partof(std::uint64_t hash) const { return partbits_ == 0 ? 0 : hash >> (64 - partbits_); }
  Part& part(std::size_t index) { return parts_[index]; }
  const Part& part(std::size_t index) const { return parts_[index]; }
  // Asks the processor to fetch what a lookup of HASH in part PART reads
  // first, so that several lookups wait for memory at once.
  void prefetch(std::size_t part, std::uint64_t hash) const { parts_[part].prefetch(Probe{hash}); }
  // Once what prefetch(PART, HASH) asked for is at hand: asks the processor
  // to fetch the first LINES cache lines of the entry that the lookup will
  // compare its key with first (most likely the key's own), which is what it
  // would wait for next. That entry is found without reading any entry.
  template <std::size_t Lines>
  void prefetchentry(std::size_t part, std::uint64_t hash) const {
    auto found = parts_[part].find(Probe{hash});
    if (found == parts_[part].end()) return;
    const auto* entry = reinterpret_cast<const char*>(*found);
    for (std::size_t line = 0; line < Lines; ++line) __builtin_prefetch(entry + 64 * line);
  }
  // Makes room for COUNT entries in part PART, while it holds none.
  void reserve(std::size_t part, std::size_t count) {
    if (parts_[part].empty()) parts_[part].reserve(count);
  }

 private:
  unsigned partbits_;
  std::vector<Part> parts_;
};

}  // namespace circlepack
