// The hash function and table behind circlepack-derep's table of distinct
// sequences, by measurement, on the keys of generated reads (two bits a base):
// first each hash function over every key, then the work of the table (count
// every read under its key) with std::unordered_map as the baseline and with
// abseil's flat_hash_map, each with the hash functions; and the table itself.
// Usage: bench-uniques READS.fa (from gen-reads)
#define XXH_INLINE_ALL
#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>
#include <xxhash.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "circlepack/derep/sequencekey.h"
#include "circlepack/derep/uniquetable.h"
#include "circlepack/formats/fastareader.h"

namespace {

// The packed keys of the reads, one after the other.
struct Keys {
  std::string bytes;
  std::vector<std::size_t> ends;
  std::vector<std::uint64_t> lengths;
  std::string_view key(std::size_t at) const {
    std::size_t start = at == 0 ? 0 : ends[at - 1];
    return std::string_view(bytes).substr(start, ends[at] - start);
  }
};

Keys readkeys(const std::string& path) {
  Keys keys;
  circlepack::FastaReader reader(path);
  circlepack::derep::KeyMaker maker(false);
  circlepack::FastaRecord record;
  circlepack::derep::SequenceKey key;
  std::size_t nobase = 0;
  while (reader.next(record)) {
    if (!maker.make(record.sequence, false, key, nobase) || !key.packed) continue;
    keys.bytes.append(key.bytes);
    keys.ends.push_back(keys.bytes.size());
    keys.lengths.push_back(key.length);
  }
  return keys;
}

// The hash functions, each over a key's bytes.
struct AbslHash {
  std::size_t operator()(std::string_view key) const { return absl::HashOf(absl::string_view(key.data(), key.size())); }
};
struct Xxh3Hash {
  std::size_t operator()(std::string_view key) const { return XXH3_64bits(key.data(), key.size()); }
};
using StdHash = std::hash<std::string_view>;

template <typename Work>
double fastest(double& best, Work work) {
  auto start = std::chrono::steady_clock::now();
  work();
  best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return best;
}

template <typename Hash>
void hashall(const Keys& keys, double& best, std::uint64_t& sink) {
  fastest(best, [&] {
    Hash hash;
    for (std::size_t at = 0; at < keys.ends.size(); ++at) sink += hash(keys.key(at));
  });
}

template <typename Map>
void countall(const Keys& keys, double& best, std::uint64_t& sink) {
  fastest(best, [&] {
    Map map(10);
    for (std::size_t at = 0; at < keys.ends.size(); ++at) ++map[keys.key(at)];
    sink += map.size();
  });
}

// The table of circlepack-derep, in one part.
void filetable(const Keys& keys, double& best, std::uint64_t& sink) {
  fastest(best, [&] {
    circlepack::derep::UniqueTable table(1);
    circlepack::Arena arena;
    for (std::size_t at = 0; at < keys.ends.size(); ++at) {
      circlepack::derep::SequenceKey key{keys.key(at), keys.lengths[at], true, false};
      table.file(0, {key, circlepack::derep::UniqueTable::hash(key), at, 1}, arena);
    }
    table.adopt(std::move(arena));
    table.foreachunique(0, [&](const circlepack::derep::Unique*) { ++sink; });
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench-uniques READS.fa\n");
    return 2;
  }
  const Keys keys = readkeys(argv[1]);
  constexpr int kRounds = 9;  // the candidates take turns, so that noise falls on all alike
  double habsl = 1e9, hxxh3 = 1e9, hstd = 1e9;
  double ustd = 1e9, uxxh3 = 1e9, fabsl = 1e9, fxxh3 = 1e9, fstd = 1e9, table = 1e9;
  std::uint64_t sink = 0;
  for (int round = 0; round < kRounds; ++round) {
    hashall<StdHash>(keys, hstd, sink);
    hashall<AbslHash>(keys, habsl, sink);
    hashall<Xxh3Hash>(keys, hxxh3, sink);
    countall<std::unordered_map<std::string_view, std::uint64_t, StdHash>>(keys, ustd, sink);
    countall<std::unordered_map<std::string_view, std::uint64_t, Xxh3Hash>>(keys, uxxh3, sink);
    countall<absl::flat_hash_map<std::string_view, std::uint64_t, StdHash>>(keys, fstd, sink);
    countall<absl::flat_hash_map<std::string_view, std::uint64_t, AbslHash>>(keys, fabsl, sink);
    countall<absl::flat_hash_map<std::string_view, std::uint64_t, Xxh3Hash>>(keys, fxxh3, sink);
    filetable(keys, table, sink);
  }
  std::printf("distinct sequences: %zu reads (keys of %zu bytes on average), best of %d\n", keys.ends.size(),
              keys.ends.empty() ? 0 : keys.bytes.size() / keys.ends.size(), kRounds);
  auto line = [&](const char* name, double seconds, double baseline) {
    std::printf("  %-52s %.3f s (ratio %.2f)\n", name, seconds, seconds / baseline);
  };
  line("hash: std::hash<std::string_view>", hstd, hstd);
  line("hash: absl::Hash", habsl, hstd);
  line("hash: XXH3_64bits", hxxh3, hstd);
  line("count: std::unordered_map, std::hash", ustd, ustd);
  line("count: std::unordered_map, XXH3_64bits", uxxh3, ustd);
  line("count: absl::flat_hash_map, std::hash", fstd, ustd);
  line("count: absl::flat_hash_map, absl::Hash", fabsl, ustd);
  line("count: absl::flat_hash_map, XXH3_64bits", fxxh3, ustd);
  line("circlepack-derep's table (one part)", table, ustd);
  return sink == 0;
}
