// The clusterer's shared-word count on the rankings that a clustering does:
// replays a UC table (each query ranked against the centroids made before it,
// each centroid added to the index after its own ranking) and times the words
// of each sequence, the index's additions and its rankings, with the widest
// kernel and with the SSE2 one, against a plain count in the same run: every
// word as a list of centroids, 16-bit counts, a scan and a partial sort. The
// rankings of all three must agree.
//   bench-words FASTA UC [LIMIT]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "circlepack/base/error.h"
#include "circlepack/cluster/kmers.h"
#include "circlepack/cluster/sequences.h"
#include "circlepack/formats/ucreader.h"
#include "circlepack/io/bytesource.h"

namespace {

using namespace circlepack::cluster;
using Clock = std::chrono::steady_clock;

// The sequences of the S and H records in order, each with whether it founds a cluster.
struct Step {
  std::uint32_t sequence;
  bool centroid;
};

std::vector<Step> replay(const std::string& path, const SequenceSet& sequences) {
  std::unordered_map<std::string_view, std::uint32_t> indices;
  for (std::uint32_t index = 0; index < sequences.size(); ++index) indices[sequences.label(index)] = index;
  std::vector<Step> steps;
  circlepack::UcReader uc(path);
  std::string_view line;
  while (uc.readline(line)) {
    if (line.empty() || (line[0] != 'S' && line[0] != 'H')) continue;
    // The label is the ninth field.
    std::size_t start = 0;
    for (int field = 0; field < 8; ++field) start = line.find('\t', start) + 1;
    std::string_view label = line.substr(start, line.find('\t', start) - start);
    auto found = indices.find(label);
    if (found == indices.end())
      throw circlepack::Error(std::string(label) + ": in the UC table but not in the FASTA file");
    steps.push_back({found->second, line[0] == 'S'});
  }
  return steps;
}

// The baseline: every word a list of centroids.
class ListIndex {
 public:
  ListIndex() : postings_(kWordCount) {}
  void add(std::uint32_t centroid, const std::vector<Word>& words, std::uint32_t length) {
    lengths_.push_back(length);
    for (Word word : words) postings_[word].push_back(centroid);
  }
  void rank(const std::vector<Word>& words, std::size_t limit, std::vector<std::uint16_t>& counts,
            std::vector<Candidate>& candidates) const {
    candidates.clear();
    counts.assign(lengths_.size(), 0);
    for (Word word : words) {
      for (std::uint32_t centroid : postings_[word]) ++counts[centroid];
    }
    const std::uint32_t minimum = minimumshared(words.size());
    for (std::uint32_t centroid = 0; centroid < lengths_.size(); ++centroid) {
      if (counts[centroid] >= minimum) candidates.push_back({centroid, counts[centroid], lengths_[centroid]});
    }
    if (candidates.size() > limit) {
      std::nth_element(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(limit), candidates.end(),
                       ranksbefore);
      candidates.resize(limit);
    }
    std::sort(candidates.begin(), candidates.end(), ranksbefore);
  }

 private:
  std::vector<std::vector<std::uint32_t>> postings_;
  std::vector<std::uint32_t> lengths_;
};

struct Timing {
  double words = 0, add = 0, rank = 0;
};

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Replays STEPS on INDEX; each ranking's centroids go to RANKED.
template <class Index>
Timing run(Index& index, const SequenceSet& sequences, const std::vector<Step>& steps, std::size_t limit,
           std::vector<std::uint32_t>& ranked) {
  Timing timing;
  std::vector<Word> words;
  std::vector<std::uint8_t> codes;
  std::vector<std::uint16_t> counts;
  std::vector<Candidate> candidates;
  std::uint32_t centroids = 0;
  ranked.clear();
  for (const Step& step : steps) {
    Clock::time_point start = Clock::now();
    distinctwords(sequences.codes(step.sequence, codes), sequences.length(step.sequence), words);
    timing.words += since(start);
    start = Clock::now();
    index.rank(words, limit, counts, candidates);
    timing.rank += since(start);
    for (const Candidate& candidate : candidates) ranked.push_back(candidate.centroid);
    ranked.push_back(~std::uint32_t{0});
    if (!step.centroid) continue;
    start = Clock::now();
    index.add(centroids++, words, sequences.length(step.sequence));
    timing.add += since(start);
  }
  return timing;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: bench-words FASTA UC [LIMIT]\n");
    return 2;
  }
  try {
    const std::size_t limit = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 9;
    SequenceSet sequences = SequenceSet::load(std::make_unique<circlepack::FileSource>(argv[1]));
    std::vector<Step> steps = replay(argv[2], sequences);
    std::size_t centroids = 0;
    for (const Step& step : steps) centroids += step.centroid ? 1 : 0;
    std::printf("%zu rankings against up to %zu centroids, the best %zu of each\n", steps.size(), centroids, limit);
    std::vector<std::uint32_t> expected, ranked;
    ListIndex lists;
    const Timing baseline = run(lists, sequences, steps, limit, expected);
    std::printf("%-22s %8s %8s %8s %9s\n", "count", "words s", "add s", "rank s", "rank / lists");
    std::printf("%-22s %8.3f %8.3f %8.3f %9.3f\n", "lists (baseline)", baseline.words, baseline.add, baseline.rank,
                1.0);
    for (auto [name, kernel] : {std::pair{"index, widest kernel", WordIndex::Kernel::kAutomatic},
                                std::pair{"index, SSE2 kernel", WordIndex::Kernel::kSse2}}) {
      WordIndex index(kernel);
      const Timing timing = run(index, sequences, steps, limit, ranked);
      std::printf("%-22s %8.3f %8.3f %8.3f %9.3f%s\n", name, timing.words, timing.add, timing.rank,
                  timing.rank / baseline.rank, ranked == expected ? "" : "  RANKINGS DIFFER");
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench-words: %s\n", error.what());
    return 1;
  }
}
