// Finds where two greedy clusterings of the same FASTA file part: follows the
// two UC tables record by record (both must take the sequences in the same
// order) to the first decisions that differ, and prints for each the query,
// the centroids that the reference knew at that point in the clusterer's
// candidate order (by the distinct words of 8 bases they share with it, see
// kmers.h), with their creation index and their identity to the query, and
// what each table did.
// After the first difference the two histories differ too: later ones are
// shown against the reference's centroids, and mostly follow from the first.
//   first-differences [--id 0.90] [--count N] [--candidates N] FASTA REFERENCE.uc OTHER.uc
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "circlepack/base/error.h"
#include "circlepack/cluster/alignment.h"
#include "circlepack/cluster/kmers.h"
#include "circlepack/cluster/sequences.h"
#include "circlepack/formats/ucreader.h"
#include "circlepack/io/bytesource.h"

namespace {

using namespace circlepack::cluster;

struct Options {
  double identity = 0.90;
  std::size_t count = 1;        // differences to show
  std::size_t candidates = 12;  // candidates to show for each
  std::string fasta, reference, other;
};

// One sequence's outcome in a table: the centroid it joined, or none when it
// became a centroid itself; and the strand of the match.
struct Decision {
  std::string query;
  std::string centroid;  // empty: a new centroid
  char strand = '+';
};

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> result;
  for (std::size_t start = 0;;) {
    std::size_t tab = line.find('\t', start);
    result.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return result;
    start = tab + 1;
  }
}

std::vector<Decision> decisions(const std::string& path) {
  std::vector<Decision> result;
  circlepack::UcReader uc(path);
  std::string_view line;
  while (uc.readline(line)) {
    std::vector<std::string_view> parts = fields(line);
    if (parts.size() < 10 || (parts[0] != "S" && parts[0] != "H")) continue;
    Decision decision{std::string(parts[8]), parts[0] == "H" ? std::string(parts[9]) : std::string(), '+'};
    if (parts[0] == "H" && !parts[4].empty()) decision.strand = parts[4][0];
    result.push_back(std::move(decision));
  }
  return result;
}

std::string describe(const Decision& decision) {
  if (decision.centroid.empty()) return "a new centroid";
  return "joins " + decision.centroid + (decision.strand == '-' ? " (minus strand)" : "");
}

class Replay {
 public:
  Replay(const Options& options, const SequenceSet& sequences) : options_(options), sequences_(sequences) {
    for (std::uint32_t index = 0; index < sequences.size(); ++index)
      indices_[std::string(sequences.label(index))] = index;
  }

  std::uint32_t index(const std::string& label) const {
    auto found = indices_.find(label);
    if (found == indices_.end()) throw circlepack::Error(label + ": in a UC table but not in " + options_.fasta);
    return found->second;
  }

  void addcentroid(const std::string& label) {
    std::uint32_t sequence = index(label);
    created_[label] = static_cast<std::uint32_t>(centroids_.size());
    centroids_.push_back(sequence);
    words_.emplace_back();
    distinctwords(sequences_.codes(sequence, querycodes_), sequences_.length(sequence), words_.back());
  }

  void show(std::size_t position, const Decision& reference, const Decision& other, bool samehistory) {
    std::uint32_t query = index(reference.query);
    std::vector<Word> words;
    distinctwords(sequences_.codes(query, querycodes_), sequences_.length(query), words);
    std::printf("decision %zu: %s (%u bases, %zu words)%s\n", position + 1, reference.query.c_str(),
                sequences_.length(query), words.size(), samehistory ? "" : ", after the histories parted");
    std::printf("  reference: %s\n  other:     %s\n", describe(reference).c_str(), describe(other).c_str());
    std::vector<Candidate> ranked;
    for (std::uint32_t centroid = 0; centroid < centroids_.size(); ++centroid) {
      ranked.push_back({centroid, sharedwords(words, words_[centroid]), sequences_.length(centroids_[centroid])});
    }
    std::sort(ranked.begin(), ranked.end(), ranksbefore);
    std::printf("  %5s %7s %8s %7s %9s  %s\n", "rank", "shared", "created", "length", "identity", "centroid");
    for (std::size_t rank = 0; rank < ranked.size(); ++rank) {
      const std::string label(sequences_.label(centroids_[ranked[rank].centroid]));
      bool chosen = label == reference.centroid || label == other.centroid;
      if (rank >= options_.candidates && !chosen) continue;
      std::uint32_t target = centroids_[ranked[rank].centroid];
      const Alignment& alignment = aligner_.align(querycodes_.data(), sequences_.length(query),
                                                  sequences_.codes(target, targetcodes_), sequences_.length(target));
      std::string marks = label == reference.centroid ? " <- reference" : "";
      if (label == other.centroid) marks += " <- other";
      std::printf("  %5zu %7u %8u %7u %8.2f%%%s  %s%s\n", rank + 1, ranked[rank].shared, ranked[rank].centroid,
                  ranked[rank].length, 100.0 * alignment.identity(),
                  alignment.identity() >= options_.identity ? "*" : " ", label.c_str(), marks.c_str());
    }
    for (const Decision* decision : {&reference, &other}) {
      if (!decision->centroid.empty() && created_.find(decision->centroid) == created_.end()) {
        std::printf("  (%s is no centroid of the reference's)\n", decision->centroid.c_str());
      }
    }
    std::printf("\n");
  }

 private:
  const Options& options_;
  const SequenceSet& sequences_;
  std::vector<std::uint8_t> querycodes_;  // base codes unpacked
  std::vector<std::uint8_t> targetcodes_;
  std::unordered_map<std::string, std::uint32_t> indices_;
  std::unordered_map<std::string, std::uint32_t> created_;
  std::vector<std::uint32_t> centroids_;
  std::vector<std::vector<Word>> words_;
  Aligner aligner_;
};

// The options, or none (after the usage on standard error) when they are not three files and known options.
std::optional<Options> parse(int argc, char** argv) {
  Options options;
  std::vector<std::string> positional;
  for (int at = 1; at < argc; ++at) {
    std::string argument = argv[at];
    if ((argument == "--id" || argument == "--count" || argument == "--candidates") && at + 1 < argc) {
      std::string value = argv[++at];
      if (argument == "--id") options.identity = std::strtod(value.c_str(), nullptr);
      if (argument == "--count") options.count = std::strtoul(value.c_str(), nullptr, 10);
      if (argument == "--candidates") options.candidates = std::strtoul(value.c_str(), nullptr, 10);
    } else {
      positional.push_back(argument);
    }
  }
  if (positional.size() != 3) {
    std::fprintf(stderr,
                 "usage: first-differences [--id 0.90] [--count N] [--candidates N] FASTA REFERENCE.uc OTHER.uc\n");
    return std::nullopt;
  }
  options.fasta = positional[0];
  options.reference = positional[1];
  options.other = positional[2];
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> parsed = parse(argc, argv);
  if (!parsed) return 2;
  const Options& options = *parsed;
  try {
    SequenceSet sequences = SequenceSet::load(std::make_unique<circlepack::FileSource>(options.fasta));
    std::vector<Decision> reference = decisions(options.reference);
    std::vector<Decision> other = decisions(options.other);
    Replay replay(options, sequences);
    std::size_t shown = 0;
    std::size_t common = std::min(reference.size(), other.size());
    for (std::size_t position = 0; position < common && shown < options.count; ++position) {
      if (reference[position].query != other[position].query) {
        std::printf("decision %zu: the tables take different sequences (%s, %s): no common order\n", position + 1,
                    reference[position].query.c_str(), other[position].query.c_str());
        return 1;
      }
      if (reference[position].centroid != other[position].centroid ||
          reference[position].strand != other[position].strand) {
        replay.show(position, reference[position], other[position], shown == 0);
        ++shown;
      }
      if (reference[position].centroid.empty()) replay.addcentroid(reference[position].query);
    }
    if (shown == 0) std::printf("no decision differs in %zu sequences\n", common);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "first-differences: %s\n", error.what());
    return 1;
  }
}
