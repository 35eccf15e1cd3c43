// The hash table behind the builder's sequence table, by measurement: the same
// work (store each kept FASTA label, then look up every UC query label) with
// std::unordered_map as the baseline and with abseil's flat_hash_map, keyed
// by std::string_view (std::hash) and by absl::string_view (abseil's hash);
// and the builder's table: abseil's flat_hash_set of entries that hold their
// label and its hash (here without sequences), looked up by label and hash.
// The maps' labels lie elsewhere; the entries hold copies of theirs.
// Usage: bench-tables PREFIX (reads PREFIX.fa and PREFIX.uc from gen-fasta-uc)
#include <absl/container/flat_hash_map.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "circlepack/formats/abundance.h"
#include "circlepack/sequencetable.h"

namespace {

struct Labels {
  std::vector<std::string> kept;     // FASTA labels that the builder keeps at the count limit 1
  std::vector<std::string> queries;  // query labels of the UC table's C and H records
};

Labels readlabels(const std::string& prefix) {
  Labels labels;
  std::ifstream fasta(prefix + ".fa");
  for (std::string line; std::getline(fasta, line);) {
    if (line.empty() || line[0] != '>') continue;
    std::optional<std::int32_t> abundance = circlepack::headerabundance(line, circlepack::AbundanceRule::kUnderscore);
    if (abundance && circlepack::kept(*abundance, 1)) labels.kept.push_back(line.substr(1));
  }
  std::ifstream uc(prefix + ".uc");
  for (std::string line; std::getline(uc, line);) {
    if (line[0] != 'C' && line[0] != 'H') continue;
    std::size_t start = 0;
    for (int field = 0; field < 8; ++field) start = line.find('\t', start) + 1;
    labels.queries.push_back(line.substr(start, line.find('\t', start) - start));
  }
  return labels;
}

// Bytes the program holds on its heap, to weigh each map's memory.
std::size_t heapbytes = 0;

struct Figures {
  double seconds = 1e9;   // fastest of the rounds
  std::size_t bytes = 0;  // heap the map held once filled
};

template <typename Map, typename Key>
void measure(const Labels& labels, Figures& figures, std::size_t& found) {
  std::size_t before = heapbytes;
  auto start = std::chrono::steady_clock::now();
  Map map(10);
  for (std::size_t index = 0; index < labels.kept.size(); ++index) map.emplace(Key(labels.kept[index]), index);
  figures.bytes = heapbytes - before;
  for (const std::string& query : labels.queries) found += map.count(Key(query));
  figures.seconds = std::min(figures.seconds,
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// The builder's own table, its entries holding their labels (and empty sequences).
void measuretable(const Labels& labels, Figures& figures, std::size_t& found) {
  std::size_t before = heapbytes;
  auto start = std::chrono::steady_clock::now();
  circlepack::SequenceTable table;
  circlepack::Arena arena;
  std::uint64_t order = 0;
  table.reserve(0, labels.kept.size());  // as the builder does, from the size of the file
  for (const std::string& label : labels.kept)
    table.put(0, circlepack::SequenceTable::makeentry(label, "", false, 2, order++, arena));
  table.adopt(std::move(arena));
  figures.bytes = heapbytes - before;
  for (const std::string& query : labels.queries) found += table.find(query) != nullptr;
  figures.seconds = std::min(figures.seconds,
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench-tables PREFIX\n");
    return 2;
  }
  Labels labels = readlabels(argv[1]);
  constexpr int kRounds = 9;  // the candidates take turns, so that noise falls on all alike
  Figures baseline, flat, flatabsl, records;
  std::size_t found = 0;
  for (int round = 0; round < kRounds; ++round) {
    measure<std::unordered_map<std::string_view, std::size_t>, std::string_view>(labels, baseline, found);
    measure<absl::flat_hash_map<std::string_view, std::size_t>, std::string_view>(labels, flat, found);
    measure<absl::flat_hash_map<absl::string_view, std::size_t>, absl::string_view>(labels, flatabsl, found);
    measuretable(labels, records, found);
  }
  std::printf("sequence table: %zu labels stored, %zu looked up, best of %d\n", labels.kept.size(),
              labels.queries.size(), kRounds);
  auto line = [&](const char* name, const Figures& figures) {
    std::printf("  %-40s %.3f s (ratio %.2f), %5.1f MB (ratio %.2f)\n", name, figures.seconds,
                figures.seconds / baseline.seconds, static_cast<double>(figures.bytes) / 1e6,
                static_cast<double>(figures.bytes) / static_cast<double>(baseline.bytes));
  };
  line("std::unordered_map<std::string_view>", baseline);
  line("absl::flat_hash_map<std::string_view>", flat);
  line("absl::flat_hash_map<absl::string_view>", flatabsl);
  line("the builder's table (+ labels)", records);
  return found == 0;
}

// Every allocation of the program goes through these, so heapbytes stays exact.
void* operator new(std::size_t size) {
  void* block = std::malloc(size);
  if (block == nullptr) throw std::bad_alloc();
  heapbytes += malloc_usable_size(block);
  return block;
}
void release(void* block) noexcept {
  heapbytes -= malloc_usable_size(block);
  std::free(block);
}
void operator delete(void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
