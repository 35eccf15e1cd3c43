// Alignment kernels compared on the pairs that a clustering aligns: ours (the
// vector and the scalar kernel), parasail's striped Needleman-Wunsch with
// traceback and WFA2's gap-affine wavefront aligner. Prints the time per pair
// and how often each agrees with ours on the identity (to 0.1%) and on the
// verdict at 90%. Neither library has the cheaper gaps at the ends that the
// clusterer scores (2 + (L - 1) against 20 + 2 (L - 1) inside): they align with
// the inside cost everywhere, which is why their identities may differ.
//   bench-align FASTA UC [PAIRS]
#include <parasail.h>
#include <time.h>  // WFA2's headers need struct timespec

extern "C" {
#include "wavefront/wavefront_align.h"
}

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "circlepack/cluster/alignment.h"
#include "circlepack/cluster/sequences.h"
#include "circlepack/formats/fastareader.h"

namespace {

using circlepack::cluster::Aligner;

struct Pair {
  std::string query, target;
};

// Identity from a CIGAR of =, X (or M, compared base by base), I and D runs,
// the gap runs at either end left out, as the clusterer counts it.
double identity(const std::vector<std::pair<char, int>>& runs, const std::string& query, const std::string& target) {
  std::size_t first = 0, last = runs.size();
  while (first < last && (runs[first].first == 'I' || runs[first].first == 'D')) ++first;
  while (last > first && (runs[last - 1].first == 'I' || runs[last - 1].first == 'D')) --last;
  std::size_t q = 0, t = 0, matches = 0, columns = 0;
  for (std::size_t at = 0; at < runs.size(); ++at) {
    auto [operation, length] = runs[at];
    bool inside = at >= first && at < last;
    for (int step = 0; step < length; ++step) {
      if (operation == 'D') {
        ++q;
      } else if (operation == 'I') {
        ++t;
      } else {
        if (circlepack::cluster::basecode(query[q]) & circlepack::cluster::basecode(target[t])) ++matches;
        ++q;
        ++t;
      }
      if (inside) ++columns;
    }
  }
  return columns == 0 ? 0.0 : static_cast<double>(matches) / static_cast<double>(columns);
}

struct Kernel {
  const char* name;
  std::function<double(const Pair&)> align;  // the identity
};

void measure(const char* title, const std::vector<Pair>& pairs, std::vector<Kernel>& kernels) {
  std::vector<double> reference;
  std::printf("%s: %zu pairs\n%-22s %12s %12s %12s\n", title, pairs.size(), "kernel", "us/pair", "same id",
              "same verdict");
  for (const Kernel& kernel : kernels) {
    std::vector<double> identities;
    auto start = std::chrono::steady_clock::now();
    for (const Pair& pair : pairs) identities.push_back(kernel.align(pair));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (reference.empty()) reference = identities;
    std::size_t same = 0, verdicts = 0;
    for (std::size_t at = 0; at < pairs.size(); ++at) {
      same += std::lround(identities[at] * 1000) == std::lround(reference[at] * 1000);
      verdicts += (identities[at] >= 0.9) == (reference[at] >= 0.9);
    }
    std::printf("%-22s %12.1f %11.2f%% %11.2f%%\n", kernel.name, seconds * 1e6 / static_cast<double>(pairs.size()),
                100.0 * static_cast<double>(same) / static_cast<double>(pairs.size()),
                100.0 * static_cast<double>(verdicts) / static_cast<double>(pairs.size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench-align FASTA UC [PAIRS]\n");
    return 2;
  }
  std::size_t limit = argc > 3 ? std::stoul(argv[3]) : 20000;
  std::map<std::string, std::string> sequences;
  circlepack::FastaReader reader(argv[1]);
  circlepack::FastaRecord record;
  while (reader.next(record)) sequences[std::string(record.header.substr(1))] = std::string(record.sequence);

  // Accepted pairs (H records), and each member against the centroid of the
  // next cluster: pairs like the rejected candidates.
  std::vector<std::string> centroids;
  std::vector<std::pair<std::string, std::string>> members;
  std::ifstream uc(argv[2]);
  for (std::string line; std::getline(uc, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (fields.size() < 10) continue;
    if (fields[0] == "S") centroids.push_back(fields[8]);
    if (fields[0] == "H" && members.size() < limit) members.emplace_back(fields[8], fields[9]);
  }
  std::map<std::string, std::size_t> clusterof;
  for (std::size_t at = 0; at < centroids.size(); ++at) clusterof[centroids[at]] = at;
  std::vector<Pair> accepted, other;
  for (auto& [query, centroid] : members) {
    accepted.push_back({sequences[query], sequences[centroid]});
    other.push_back({sequences[query], sequences[centroids[(clusterof[centroid] + 1) % centroids.size()]]});
  }

  Aligner vector(Aligner::Kernel::kAutomatic), scalar(Aligner::Kernel::kScalar);
  auto ours = [](Aligner& aligner, const Pair& pair) {
    std::vector<std::uint8_t> q, t;
    for (char base : pair.query) q.push_back(circlepack::cluster::basecode(base));
    for (char base : pair.target) t.push_back(circlepack::cluster::basecode(base));
    return aligner.align(q.data(), q.size(), t.data(), t.size()).identity();
  };
  parasail_matrix_t* matrix = parasail_matrix_create("ACGT", 2, -4);
  wavefront_aligner_attr_t attributes = wavefront_aligner_attr_default;
  attributes.distance_metric = gap_affine;
  attributes.affine_penalties.match = 0;  // the scores above as penalties: 6 a mismatch, 18 + 3 L a gap
  attributes.affine_penalties.mismatch = 6;
  attributes.affine_penalties.gap_opening = 18;
  attributes.affine_penalties.gap_extension = 3;
  attributes.alignment_scope = compute_alignment;
  wavefront_aligner_t* wavefront = wavefront_aligner_new(&attributes);

  std::vector<Kernel> kernels = {
      {"ours, vector", [&](const Pair& pair) { return ours(vector, pair); }},
      {"ours, scalar", [&](const Pair& pair) { return ours(scalar, pair); }},
      {"parasail nw striped16",
       [&](const Pair& pair) {
         parasail_result_t* result = parasail_nw_trace_striped_16(
             pair.query.c_str(), static_cast<int>(pair.query.size()), pair.target.c_str(),
             static_cast<int>(pair.target.size()), 20, 2, matrix);
         parasail_cigar_t* cigar = parasail_result_get_cigar(result, pair.query.c_str(),
                                                             static_cast<int>(pair.query.size()), pair.target.c_str(),
                                                             static_cast<int>(pair.target.size()), matrix);
         std::vector<std::pair<char, int>> runs;
         for (int at = 0; at < cigar->len; ++at) {
           char operation = parasail_cigar_decode_op(cigar->seq[at]);
           runs.emplace_back(operation == 'I'   ? 'D'
                             : operation == 'D' ? 'I'
                                                : 'M',
                             static_cast<int>(parasail_cigar_decode_len(cigar->seq[at])));
         }
         parasail_cigar_free(cigar);
         parasail_result_free(result);
         return identity(runs, pair.query, pair.target);
       }},
      {"wfa2 gap-affine",
       [&](const Pair& pair) {
         wavefront_align(wavefront, pair.query.c_str(), static_cast<int>(pair.query.size()), pair.target.c_str(),
                         static_cast<int>(pair.target.size()));
         const cigar_t* cigar = wavefront->cigar;
         std::vector<std::pair<char, int>> runs;
         for (int at = cigar->begin_offset; at < cigar->end_offset; ++at) {
           char operation = cigar->operations[at] == 'I' ? 'I' : cigar->operations[at] == 'D' ? 'D' : 'M';
           if (!runs.empty() && runs.back().first == operation) {
             ++runs.back().second;
           } else {
             runs.emplace_back(operation, 1);
           }
         }
         return identity(runs, pair.query, pair.target);
       }},
  };
  measure("accepted pairs", accepted, kernels);
  measure("dissimilar pairs", other, kernels);
  wavefront_aligner_delete(wavefront);
  parasail_matrix_free(matrix);
}
