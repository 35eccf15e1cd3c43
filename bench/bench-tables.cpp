// The hash map behind the builder's sequence table, by measurement: the same
// work (store each kept FASTA label, then look up every UC query label) with
// std::unordered_map as the baseline and with abseil's flat_hash_map, keyed
// by std::string_view (std::hash) and by absl::string_view (abseil's hash).
// Usage: bench-tables PREFIX (reads PREFIX.fa and PREFIX.uc from gen-fasta-uc)
#include <absl/container/flat_hash_map.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

struct Labels {
  std::vector<std::string> kept;     // FASTA labels above the count limit 1
  std::vector<std::string> queries;  // query labels of the UC table's C and H records
};

Labels readlabels(const std::string& prefix) {
  Labels labels;
  std::ifstream fasta(prefix + ".fa");
  for (std::string line; std::getline(fasta, line);) {
    if (line.empty() || line[0] != '>') continue;
    std::string label = line.substr(1);
    if (std::atoi(label.c_str() + label.find('_') + 1) > 1) labels.kept.push_back(label);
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

template <typename Map, typename Key>
double seconds(const Labels& labels, std::size_t& found) {
  auto start = std::chrono::steady_clock::now();
  Map map(10);
  for (std::size_t index = 0; index < labels.kept.size(); ++index) map.emplace(Key(labels.kept[index]), index);
  for (const std::string& query : labels.queries) found += map.count(Key(query));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename Map, typename Key>
double best(const Labels& labels) {
  double fastest = 1e9;
  std::size_t found = 0;
  for (int repeat = 0; repeat < 5; ++repeat) fastest = std::min(fastest, seconds<Map, Key>(labels, found));
  return fastest;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench-tables PREFIX\n");
    return 2;
  }
  Labels labels = readlabels(argv[1]);
  double baseline = best<std::unordered_map<std::string_view, std::size_t>, std::string_view>(labels);
  double flat = best<absl::flat_hash_map<std::string_view, std::size_t>, std::string_view>(labels);
  double flatabsl = best<absl::flat_hash_map<absl::string_view, std::size_t>, absl::string_view>(labels);
  std::printf("sequence table: %zu labels stored, %zu looked up, best of 5\n", labels.kept.size(), labels.queries.size());
  std::printf("  std::unordered_map<std::string_view>:  %.3f s (baseline)\n", baseline);
  std::printf("  absl::flat_hash_map<std::string_view>: %.3f s, ratio %.2f\n", flat, flat / baseline);
  std::printf("  absl::flat_hash_map<absl::string_view>: %.3f s, ratio %.2f\n", flatabsl, flatabsl / baseline);
  return 0;
}
