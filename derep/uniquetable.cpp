#include "circlepack/derep/uniquetable.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "circlepack/base/error.h"

namespace circlepack::derep {

// XXH3 hashes a read's key in half the time of abseil's hash (see
// bench/bench-uniques). The seed holds what the bytes do not: the number of
// bases (a packed key's last byte may hold one to four), and whether the key
// is packed at all, as the same bytes may be a packed key and a textual one.
std::uint64_t UniqueTable::hash(const SequenceKey& key) {
  return XXH3_64bits_withSeed(key.bytes.data(), key.bytes.size(), 2 * key.length + (key.packed ? 1 : 0));
}

// The sequence and its key's first bytes; a read's key rarely goes on much further.
void UniqueTable::prefetchunique(std::size_t part, std::uint64_t hash) const { uniques_.prefetchentry<3>(part, hash); }

Unique* UniqueTable::file(std::size_t part, const KeyedRead& read, Arena& arena) {
  auto& set = uniques_.part(part);
  auto found = set.find(read);
  if (found != set.end()) {
    Unique* unique = *found;
    unique->abundance += read.abundance;
    if (read.order < unique->first) {
      unique->first = read.order;
      unique->reversed = read.key.reversed;
    }
    return unique;
  }
  if (read.key.bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw Error("a sequence of more than 16 billion bases cannot be held");
  }
  const std::uint64_t number = std::uint64_t{set.size()} * uniques_.parts() + part;
  if (number > std::numeric_limits<std::uint32_t>::max()) throw Error("more than 4 billion distinct sequences");
  unsigned char* room = arena.room(sizeof(Unique) + read.key.bytes.size());
  auto* unique = new (room) Unique{read.hash,
                                   read.order,
                                   read.abundance,
                                   read.key.length,
                                   read.key.packed,
                                   read.key.reversed,
                                   static_cast<std::uint32_t>(read.key.bytes.size()),
                                   static_cast<std::uint32_t>(number),
                                   kNoSample,
                                   0};
  std::memcpy(room + sizeof(Unique), read.key.bytes.data(), read.key.bytes.size());
  set.insert(unique);
  return unique;
}

std::size_t UniqueTable::numbers() const {
  std::size_t most = 0;
  for (std::size_t part = 0; part < uniques_.parts(); ++part) most = std::max(most, uniques_.part(part).size());
  return most * uniques_.parts();
}

}  // namespace circlepack::derep
