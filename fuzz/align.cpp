// The clusterer's alignment kernels: the input is a query and a target, split
// at the first line feed (any byte is a base: A, C, G, T or U in either case,
// an ambiguity code, or N). The vector kernel (AVX2 where the processor has
// it), the SSE2 kernel and the scalar one must give the same alignment; its
// score must be the best that a full matrix gives under circlepack-cluster(1)'s scores
// (match 2, mismatch -4, an ambiguity code 0; a gap of L columns 20 + 2 (L - 1)
// inside and 2 + (L - 1) at either end of either sequence), and its CIGAR
// must spell an alignment of both sequences that has that score, its matches
// and its columns (gap columns at the ends left out). Given an identity
// threshold, the verdict must be that of the best alignment, and an alignment
// that reaches it the best one.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "circlepack/base/nucleotides.h"
#include "circlepack/cluster/alignment.h"
#include "circlepack/cluster/sequences.h"
#include "support.h"

namespace {

using Codes = std::vector<std::uint8_t>;
using circlepack::isnucleotide;

constexpr std::int64_t kMatch = 2, kMismatch = -4;

std::int64_t score(std::uint8_t query, std::uint8_t target) {
  if (!isnucleotide(query) || !isnucleotide(target)) return 0;
  return query == target ? kMatch : kMismatch;
}

// A gap of LENGTH columns, at an end of the sequence it lies in or inside it.
std::int64_t gapcost(std::int64_t length, bool terminal) { return terminal ? 2 + (length - 1) : 20 + 2 * (length - 1); }

// The best score of a global alignment, from the whole matrix (Gotoh's three
// states, a row at a time). A gap in the target (query bases against it) at
// column j is terminal when j is 0 or m; one in the query, at row i, when i is 0 or n.
std::int64_t bestscore(const Codes& query, const Codes& target) {
  constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min() / 4;
  const std::size_t n = query.size(), m = target.size();
  auto open = [](bool terminal) { return gapcost(1, terminal); };
  auto extend = [](bool terminal) { return gapcost(2, terminal) - gapcost(1, terminal); };
  std::vector<std::int64_t> h(m + 1), f(m + 1, kNone);
  h[0] = 0;
  for (std::size_t j = 1; j <= m; ++j) h[j] = -gapcost(static_cast<std::int64_t>(j), true);
  for (std::size_t i = 1; i <= n; ++i) {
    const bool terminalrow = i == n;
    std::int64_t diagonal = h[0];
    std::int64_t e = kNone;
    for (std::size_t j = 0; j <= m; ++j) {
      const bool terminalcolumn = j == 0 || j == m;
      f[j] = std::max(h[j] - open(terminalcolumn), f[j] - extend(terminalcolumn));
      std::int64_t best = f[j];
      if (j > 0) {
        e = std::max(h[j - 1] - open(terminalrow), e - extend(terminalrow));
        best = std::max({best, e, diagonal + score(query[i - 1], target[j - 1])});
      }
      diagonal = h[j];
      h[j] = best;
    }
  }
  return h[m];
}

// The alignment that CIGAR spells, scored and counted; fails the run when it
// does not align the two sequences whole.
circlepack::cluster::Alignment spelled(const std::string& cigar, const Codes& query, const Codes& target) {
  circlepack::cluster::Alignment alignment;
  const std::size_t n = query.size(), m = target.size();
  std::size_t i = 0, j = 0;
  std::int64_t total = 0;
  for (std::size_t at = 0; at < cigar.size();) {
    std::size_t length = 0, digits = at;
    while (digits < cigar.size() && cigar[digits] >= '0' && cigar[digits] <= '9') {
      length = 10 * length + static_cast<std::size_t>(cigar[digits++] - '0');
    }
    circlepack::fuzz::expect(digits < cigar.size(), "the CIGAR ends with an operation: " + cigar);
    if (digits == at) length = 1;
    const char operation = cigar[digits];
    at = digits + 1;
    if (operation == 'M') {
      circlepack::fuzz::expect(i + length <= n && j + length <= m, "the CIGAR's M stays within both: " + cigar);
      for (std::size_t k = 0; k < length; ++k, ++i, ++j) {
        total += score(query[i], target[j]);
        alignment.matches += (query[i] & target[j]) != 0 ? 1 : 0;
        ++alignment.columns;
      }
    } else {
      const bool deletion = operation == 'D';  // query bases against a gap in the target
      circlepack::fuzz::expect(deletion || operation == 'I', "the CIGAR holds M, D and I only: " + cigar);
      const bool terminal = deletion ? j == 0 || j == m : i == 0 || i == n;
      (deletion ? i : j) += length;
      circlepack::fuzz::expect(i <= n && j <= m, "the CIGAR's gaps stay within both: " + cigar);
      total -= gapcost(static_cast<std::int64_t>(length), terminal);
      if (!terminal) alignment.columns += static_cast<std::uint32_t>(length);
    }
  }
  circlepack::fuzz::expect(i == n && j == m, "the CIGAR aligns both sequences whole: " + cigar);
  alignment.score = static_cast<std::int32_t>(total);
  return alignment;
}

std::string described(const circlepack::cluster::Alignment& alignment) {
  return "score " + std::to_string(alignment.score) + ", " + std::to_string(alignment.matches) + " of " +
         std::to_string(alignment.columns) + " columns match" + (alignment.identical ? " (identical)" : "") + ", " +
         alignment.cigar;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = circlepack::fuzz::inputtext(data, size);
  std::size_t split = std::min(text.find('\n'), text.size());
  Codes query, target;
  for (char base : text.substr(0, split)) query.push_back(circlepack::cluster::basecode(base));
  for (char base : text.substr(std::min(split + 1, text.size()))) target.push_back(circlepack::cluster::basecode(base));
  if (query.empty() || target.empty()) return 0;  // the clusterer aligns sequences of 32 bases or more

  using Kernel = circlepack::cluster::Aligner::Kernel;
  circlepack::cluster::Aligner vector(Kernel::kAutomatic), sse2(Kernel::kSse2), scalar(Kernel::kScalar);
  circlepack::cluster::Alignment found = vector.align(query.data(), query.size(), target.data(), target.size());
  circlepack::fuzz::expectsame(described(found),
                               described(sse2.align(query.data(), query.size(), target.data(), target.size())),
                               "the SSE2 kernel aligns as the widest does");
  circlepack::fuzz::expectsame(described(found),
                               described(scalar.align(query.data(), query.size(), target.data(), target.size())),
                               "the scalar kernel aligns as the widest does");
  circlepack::fuzz::expectsame(std::to_string(bestscore(query, target)), std::to_string(found.score),
                               "the alignment has the best score: " + found.cigar);
  for (double threshold : {0.9, 0.97, 1.0}) {
    const circlepack::cluster::Alignment& decided = vector.align(query.data(), query.size(), target.data(),
                                                                 target.size(), threshold);
    const bool accepted = found.identity() >= threshold;
    circlepack::fuzz::expectsame(std::to_string(static_cast<int>(accepted)),
                                 std::to_string(static_cast<int>(decided.identity() >= threshold)),
                                 "the verdict at identity " + std::to_string(threshold) + " is the best alignment's");
    if (accepted) {
      circlepack::fuzz::expectsame(described(found), described(decided),
                                   "an alignment that reaches the threshold is the best one");
    }
  }
  circlepack::cluster::Alignment expected = spelled(found.cigar, query, target);
  expected.cigar = found.cigar;
  expected.identical = expected.columns > 0 && expected.matches == expected.columns;
  circlepack::fuzz::expectsame(described(expected), described(found), "the CIGAR spells the alignment found");
  return 0;
}
