// The clusterer's global alignment: scores, identity and CIGAR on hand-made
// pairs, the vector kernel against the scalar one, and the verdicts against an
// identity threshold against those of the best alignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "circlepack/cluster/alignment.h"
#include "circlepack/cluster/sequences.h"

namespace {

using circlepack::cluster::Aligner;
using circlepack::cluster::Alignment;

std::vector<std::uint8_t> codes(const std::string& bases) {
  std::vector<std::uint8_t> result;
  for (char base : bases) result.push_back(circlepack::cluster::basecode(base));
  return result;
}

Alignment align(const std::string& query, const std::string& target, Aligner::Kernel kernel,
                std::size_t directioncells = Aligner::kDirectionCells, double threshold = 0.0) {
  Aligner aligner(kernel, directioncells);
  auto q = codes(query), t = codes(target);
  return aligner.align(q.data(), q.size(), t.data(), t.size(), threshold);
}

std::string randombases(std::mt19937& random, std::size_t length) {
  std::string bases;
  for (std::size_t at = 0; at < length; ++at) bases += "ACGT"[random() % 4];
  return bases;
}

const std::string kTarget = [] {
  std::mt19937 random(7);
  return randombases(random, 200);
}();

std::string changed(std::string bases, std::size_t at) {
  bases[at] = bases[at] == 'A' ? 'C' : 'A';
  return bases;
}

struct Pair {
  const char* name;
  std::string query;
  std::int32_t score;
  std::uint32_t matches;
  std::uint32_t columns;
  std::string cigar;  // empty where the gap may stand at more than one place
};

// Scores: match 2, mismatch -4, a gap of L columns 20 + 2 (L - 1) inside and
// 2 + (L - 1) at an end; terminal gap columns do not count.
std::vector<Pair> pairs() {
  const std::string& t = kTarget;
  return {
      {"identical", t, 400, 200, 200, "200M"},
      {"lower case",
       [&] {
         std::string s = t;
         for (char& c : s) c = static_cast<char>(c - 'A' + 'a');
         return s;
       }(),
       400, 200, 200, "200M"},
      {"one substitution", changed(t, 100), 394, 199, 200, "200M"},
      {"two substitutions", changed(changed(t, 10), 150), 388, 198, 200, "200M"},
      {"deletion of 1 inside", t.substr(0, 120) + t.substr(121), 378, 199, 200, ""},
      {"deletion of 10 inside", t.substr(0, 100) + t.substr(110), 342, 190, 200, ""},
      {"insertion of 3 inside", t.substr(0, 100) + "GGG" + t.substr(100), 376, 200, 203, ""},
      {"leading gap of 1", t.substr(1), 396, 199, 199, "I199M"},
      {"leading gap of 10", t.substr(10), 369, 190, 190, "10I190M"},
      {"gaps at both ends", t.substr(5, 190), 368, 190, 190, "5I190M5I"},
      {"query overhang", "TTT" + t, 396, 200, 200, "3D200M"},
      {"query overhang at the right end", t + "TTT", 396, 200, 200, "200M3D"},
      {"target overhang left, query overhang right", t.substr(5) + "GGG", 380, 195, 195, "5I195M3D"},
      {"unknown base", t.substr(0, 100) + "N" + t.substr(101), 398, 200, 200, "200M"},
      {"ambiguity that cannot match", t.substr(0, 100) + (t[100] == 'A' || t[100] == 'G' ? "Y" : "R") + t.substr(101),
       398, 199, 200, "200M"},
  };
}

class AlignmentPairs : public ::testing::TestWithParam<Aligner::Kernel> {};

TEST_P(AlignmentPairs, ScoresIdentityAndCigar) {
  for (const Pair& pair : pairs()) {
    SCOPED_TRACE(pair.name);
    Alignment alignment = align(pair.query, kTarget, GetParam());
    EXPECT_EQ(alignment.score, pair.score);
    EXPECT_EQ(alignment.matches, pair.matches);
    EXPECT_EQ(alignment.columns, pair.columns);
    if (!pair.cigar.empty()) {
      EXPECT_EQ(alignment.cigar, pair.cigar);
    }
  }
}

TEST_P(AlignmentPairs, IdenticalMeansEveryColumnMatches) {
  EXPECT_TRUE(align(kTarget, kTarget, GetParam()).identical);
  EXPECT_TRUE(align(kTarget.substr(3), kTarget, GetParam()).identical);  // terminal gaps aside
  EXPECT_FALSE(align(changed(kTarget, 50), kTarget, GetParam()).identical);
}

TEST_P(AlignmentPairs, GapGoesLeftmostAmongEqualPlaces) {
  // "AAAA" against "AAA" inside: the missing base is the first of the run.
  std::string target = kTarget.substr(0, 60) + "CAAAAC" + kTarget.substr(60, 60);
  std::string query = kTarget.substr(0, 60) + "CAAAC" + kTarget.substr(60, 60);
  EXPECT_EQ(align(query, target, GetParam()).cigar, "61MI64M");
}

TEST_P(AlignmentPairs, UnrelatedSequencesAlignWhole) {
  std::mt19937 random(3);
  std::string query = randombases(random, 150);
  Alignment alignment = align(query, kTarget, GetParam());
  EXPECT_LT(alignment.identity(), 0.6);
  std::size_t queried = 0, targeted = 0;
  for (std::size_t at = 0; at < alignment.cigar.size();) {
    std::size_t run = 0;
    while (std::isdigit(static_cast<unsigned char>(alignment.cigar[at])))
      run = run * 10 + (alignment.cigar[at++] - '0');
    char operation = alignment.cigar[at++];
    if (run == 0) run = 1;
    if (operation != 'I') queried += run;
    if (operation != 'D') targeted += run;
  }
  EXPECT_EQ(queried, query.size());
  EXPECT_EQ(targeted, kTarget.size());
}

// Beyond the vector kernel's length the scalar one serves, still in a band.
TEST(AlignmentKernels, LongSequences) {
  std::mt19937 random(13);
  std::string target = randombases(random, Aligner::kVectorLength + 1000);
  std::string query = target.substr(0, 3000) + target.substr(3005);  // 5 bases left out
  for (std::size_t at : {100, 5000}) query[at] = query[at] == 'A' ? 'C' : 'A';
  Alignment alignment = align(query, target, Aligner::Kernel::kAutomatic);
  EXPECT_EQ(alignment.matches, target.size() - 5 - 2);
  EXPECT_EQ(alignment.columns, target.size());
}

INSTANTIATE_TEST_SUITE_P(Kernels, AlignmentPairs,
                         ::testing::Values(Aligner::Kernel::kAutomatic, Aligner::Kernel::kAvx2, Aligner::Kernel::kSse2,
                                           Aligner::Kernel::kScalar));

// A copy of TARGET with up to 40% of its bases changed, left out or preceded
// by an extra base; in some rounds cut at the start or longer at the end.
std::string mutated(std::mt19937& random, const std::string& target, int round) {
  std::string query;
  double change = static_cast<double>(random() % 40) / 100.0;
  for (char base : target) {
    double roll = static_cast<double>(random() % 1000) / 1000.0;
    if (roll < change / 3) continue;
    if (roll < 2 * change / 3) query += "ACGT"[random() % 4];
    query += roll < change ? "ACGT"[random() % 4] : base;
  }
  if (round % 7 == 0) query = query.substr(random() % 20);
  if (round % 5 == 0) query += randombases(random, random() % 30);
  return query;
}

void expectsame(const Alignment& actual, const Alignment& expected) {
  ASSERT_EQ(actual.score, expected.score);
  ASSERT_EQ(actual.cigar, expected.cigar);
  ASSERT_EQ(actual.matches, expected.matches);
  ASSERT_EQ(actual.columns, expected.columns);
}

// The vector kernels (AVX-512 where the processor has it, AVX2, SSE2) give
// what the scalar one gives, on pairs from near copies to unrelated
// sequences, of lengths that straddle their vector widths.
TEST(AlignmentKernels, AgreeOnRandomPairs) {
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    std::string target = randombases(random, 32 + random() % 400);
    std::string query = mutated(random, target, round);
    SCOPED_TRACE("round " + std::to_string(round));
    Alignment scalar = align(query, target, Aligner::Kernel::kScalar);
    for (Aligner::Kernel kernel : {Aligner::Kernel::kAutomatic, Aligner::Kernel::kAvx2, Aligner::Kernel::kSse2}) {
      expectsame(align(query, target, kernel), scalar);
    }
  }
}

// Pairs whose first band is one vector of the widest kernel, where the row
// above stays in registers, and bands just past it: both columns of the
// matrix's edges in the vector, a sequence of one base, lengths about the
// vector's 32 lanes, ambiguity codes, a gap that takes the band's edge.
TEST(AlignmentKernels, OneVectorBandsAgreeWithTheScalarKernel) {
  std::mt19937 random(13);
  const std::string b31 = randombases(random, 31), b32 = randombases(random, 32), b33 = randombases(random, 33);
  const std::string b60 = randombases(random, 60);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"A", "A"},
      {"A", "C"},
      {"A", b32},
      {b32, "G"},
      {b31, b31},
      {b32, changed(b32, 16)},
      {b33, b33.substr(1)},
      {b33, b33 + "TTTTTTTT"},
      {b60.substr(0, 30) + "NNRY" + b60.substr(34), b60},
      {b60.substr(0, 20) + b60.substr(28), b60},
      {b60.substr(0, 20) + b60.substr(29), b60},
      {b60, b60.substr(9)},
  };
  for (const auto& [query, target] : cases) {
    SCOPED_TRACE(query + " " + target);
    expectsame(align(query, target, Aligner::Kernel::kAutomatic), align(query, target, Aligner::Kernel::kScalar));
    expectsame(align(target, query, Aligner::Kernel::kAutomatic), align(target, query, Aligner::Kernel::kScalar));
  }
}

// A band whose directions take more cells than allowed is traced back in
// blocks of rows, each filled again from the scores kept before it: the
// alignment is the one traced back whole, from many rows a block down to one
// (the vector kernel serves the narrow first bands that fit).
TEST(AlignmentKernels, BlocksOfRowsGiveTheWholeAlignment) {
  std::mt19937 random(17);
  for (int round = 0; round < 60; ++round) {
    std::string target = randombases(random, 32 + random() % 300);
    std::string query = mutated(random, target, round);
    SCOPED_TRACE("round " + std::to_string(round));
    Alignment whole = align(query, target, Aligner::Kernel::kScalar);
    for (std::size_t cells : {1, 700, 5000, 60000}) {
      SCOPED_TRACE("cells " + std::to_string(cells));
      expectsame(align(query, target, Aligner::Kernel::kAutomatic, cells), whole);
    }
  }
}

// BASES with each base changed, left out or preceded by an extra base at RATE
// each (a third of it each), and with ambiguity codes at AMBIGUOUS.
std::string varied(std::mt19937& random, const std::string& bases, double rate, double ambiguous = 0.0) {
  std::string result;
  for (char base : bases) {
    double roll = static_cast<double>(random() % 100000) / 100000.0;
    if (roll < rate / 3) continue;
    if (roll < 2 * rate / 3) result += "ACGT"[random() % 4];
    if (roll < rate) base = "ACGT"[random() % 4];
    if (static_cast<double>(random() % 100000) / 100000.0 < ambiguous) base = "NRYKMSW"[random() % 7];
    result += base;
  }
  return result;
}

std::string homopolymers(std::mt19937& random, std::size_t length) {
  std::string bases;
  while (bases.size() < length) bases += std::string(1 + random() % 12, "ACGT"[random() % 4]);
  return bases;
}

struct ThresholdPairs {
  const char* name;
  std::function<std::pair<std::string, std::string>(std::mt19937&)> make;  // query, target
};

// Pairs of every kind a clustering meets, near and far from the thresholds:
// the ones that stray from the corner diagonals at little cost (overlaps
// shifted by terminal gaps, sequences of very different lengths) and the
// ones where equal scores make the choice.
std::vector<ThresholdPairs> thresholdpairs() {
  auto rate = [](std::mt19937& random) { return static_cast<double>(random() % 1500) / 10000.0; };
  return {
      {"unrelated",
       [](std::mt19937& random) {
         return std::pair{randombases(random, 60 + random() % 300), randombases(random, 60 + random() % 300)};
       }},
      {"similar",
       [=](std::mt19937& random) {
         std::string target = randombases(random, 40 + random() % 400);
         return std::pair{varied(random, target, rate(random)), target};
       }},
      {"shifted overlap",
       [=](std::mt19937& random) {
         std::string shared = randombases(random, 60 + random() % 250);
         std::string target = randombases(random, random() % 80) + shared;
         std::string query = varied(random, shared, rate(random) / 3) + randombases(random, random() % 80);
         return random() % 2 == 0 ? std::pair{query, target} : std::pair{target, query};
       }},
      {"shifted overlap of a repeat",
       [=](std::mt19937& random) {
         std::string unit = randombases(random, 5 + random() % 40);
         std::string repeat;
         while (repeat.size() < 300) repeat += unit;
         std::size_t shift = random() % unit.size();
         return std::pair{varied(random, repeat.substr(shift, 200 + random() % 100), rate(random) / 3),
                          repeat.substr(0, 200 + random() % 100)};
       }},
      {"homopolymers",
       [=](std::mt19937& random) {
         std::string target = homopolymers(random, 60 + random() % 300);
         return std::pair{varied(random, target, rate(random)), target};
       }},
      {"ambiguity codes",
       [=](std::mt19937& random) {
         std::string target = varied(random, randombases(random, 60 + random() % 300), 0.0, 0.02);
         return std::pair{varied(random, target, rate(random), 0.02), target};
       }},
      {"lengths far apart",
       [=](std::mt19937& random) {
         std::string target = randombases(random, 200 + random() % 400);
         std::size_t length = 40 + random() % (target.size() / 2);
         std::string part = varied(random, target.substr(random() % (target.size() - length), length), rate(random));
         return random() % 2 == 0 ? std::pair{part, target} : std::pair{target, part};
       }},
  };
}

// Every kernel, and one traced back in blocks of rows.
const std::pair<Aligner::Kernel, std::size_t> kThresholdAligners[] = {
    {Aligner::Kernel::kAutomatic, Aligner::kDirectionCells},
    {Aligner::Kernel::kAvx2, Aligner::kDirectionCells},
    {Aligner::Kernel::kSse2, Aligner::kDirectionCells},
    {Aligner::Kernel::kScalar, Aligner::kDirectionCells},
    {Aligner::Kernel::kAutomatic, 700},
};

// With a threshold, the verdict (identity at or above it) is the best
// alignment's, and an alignment that reaches it is the best one itself; some
// rejections are proven without the best alignment.
TEST(AlignmentThreshold, VerdictsAreThoseOfTheBestAlignment) {
  std::mt19937 random(23);
  bool early = false;
  for (const ThresholdPairs& pairs : thresholdpairs()) {
    SCOPED_TRACE(pairs.name);
    for (int round = 0; round < 150; ++round) {
      auto [query, target] = pairs.make(random);
      SCOPED_TRACE("round " + std::to_string(round) + ": " + query + " " + target);
      Alignment best = align(query, target, Aligner::Kernel::kScalar);
      for (double threshold : {0.9, 0.95, 0.97, 0.99, 1.0}) {
        SCOPED_TRACE("threshold " + std::to_string(threshold));
        const bool accepted = best.identity() >= threshold;
        for (auto [kernel, cells] : kThresholdAligners) {
          Alignment found = align(query, target, kernel, cells, threshold);
          ASSERT_EQ(found.identity() >= threshold, accepted);
          if (accepted) expectsame(found, best);
          early = early || found.score < best.score;
        }
      }
    }
  }
  EXPECT_TRUE(early);
}

// The fewest errors of the alignments within some diagonals, cell by cell:
// the top row free, the first -LOWEST cells of column 0 too, and the least
// of the bottom row and of the last column where they end within them.
std::int64_t fewesterrorsbycells(const std::string& query, const std::string& target, std::int64_t lowest,
                                 std::int64_t highest) {
  const auto n = static_cast<std::int64_t>(query.size()), m = static_cast<std::int64_t>(target.size());
  auto q = codes(query), t = codes(target);
  std::vector<std::vector<std::int64_t>> cost(n + 1, std::vector<std::int64_t>(m + 1, 0));
  for (std::int64_t i = 1; i <= n; ++i) {
    cost[i][0] = std::max<std::int64_t>(0, i + std::min<std::int64_t>(0, lowest));
    for (std::int64_t j = 1; j <= m; ++j) {
      cost[i][j] = std::min(
          {cost[i - 1][j - 1] + ((q[i - 1] & t[j - 1]) == 0), cost[i - 1][j] + 1, cost[i][j - 1] + 1});
    }
  }
  std::int64_t least = n + m;
  for (std::int64_t j = 0; j <= m; ++j) {
    if (j - n >= lowest) least = std::min(least, cost[n][j]);
  }
  for (std::int64_t i = 0; i <= n; ++i) {
    if (m - i <= highest) least = std::min(least, cost[i][m]);
  }
  return least;
}

// The diagonals j - i that an alignment's columns reach, the corners' among them.
std::pair<std::int64_t, std::int64_t> diagonalsof(const Alignment& alignment, std::int64_t n, std::int64_t m) {
  std::int64_t diagonal = 0, lowest = std::min<std::int64_t>(0, m - n), highest = std::max<std::int64_t>(0, m - n);
  std::int64_t run = 0;
  for (char c : alignment.cigar) {
    if (c >= '0' && c <= '9') {
      run = run * 10 + (c - '0');
      continue;
    }
    diagonal += (c == 'I' ? 1 : c == 'D' ? -1 : 0) * std::max<std::int64_t>(run, 1);
    lowest = std::min(lowest, diagonal);
    highest = std::max(highest, diagonal);
    run = 0;
  }
  return {lowest, highest};
}

// The bound that proves rejections before a band is filled: on pairs of every
// kind near the thresholds (with gaps, ambiguity codes, shifted overlaps and
// lengths across words of 64 bases), the best alignment never has fewer
// errors than it within the diagonals that alignment reaches, and the
// bit-parallel count is the cell-by-cell one on those and on wider bands.
TEST(AlignmentThreshold, FewestErrorsBoundTheBestAlignment) {
  std::mt19937 random(31);
  std::vector<std::uint64_t> scratch;
  for (const ThresholdPairs& pairs : thresholdpairs()) {
    SCOPED_TRACE(pairs.name);
    for (int round = 0; round < 60; ++round) {
      auto [query, target] = pairs.make(random);
      SCOPED_TRACE("round " + std::to_string(round) + ": " + query + " " + target);
      const auto n = static_cast<std::int64_t>(query.size()), m = static_cast<std::int64_t>(target.size());
      Alignment best = align(query, target, Aligner::Kernel::kScalar);
      auto [lowest, highest] = diagonalsof(best, n, m);
      const std::int64_t wider = static_cast<std::int64_t>(random() % 40);
      for (auto [from, to] :
           {std::pair{lowest, highest}, std::pair{std::max(-n, lowest - wider), std::min(m, highest + wider)},
            std::pair{-n, m}}) {
        auto q = codes(query), t = codes(target);
        const std::int64_t bound = circlepack::cluster::fewesterrors(q.data(), q.size(), t.data(), t.size(), from, to,
                                                                     scratch);
        ASSERT_EQ(bound, fewesterrorsbycells(query, target, from, to));
        ASSERT_LE(bound, static_cast<std::int64_t>(best.columns - best.matches));
      }
    }
  }
}

// Two alignments of one query started together (their first bands filled
// side by side where both are one vector of the widest kernel) give what each
// gives alone, on every kernel, at and without thresholds, whether the
// second is finished right after the first (its wider bands in the first
// aligner) or after another alignment.
TEST(AlignmentPairs, TwoTargetsTogetherAlignAsEachAlone) {
  std::mt19937 random(37);
  const auto all = thresholdpairs();
  for (int round = 0; round < 200; ++round) {
    auto [query, target] = all[random() % all.size()].make(random);
    std::string second = random() % 3 == 0 ? randombases(random, 20 + random() % 300) : varied(random, target, 0.05);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + query + " " + target + " " + second);
    auto q = codes(query), t = codes(target), u = codes(second);
    for (Aligner::Kernel kernel :
         {Aligner::Kernel::kAutomatic, Aligner::Kernel::kAvx2, Aligner::Kernel::kSse2, Aligner::Kernel::kScalar}) {
      for (double threshold : {0.0, 0.9, 0.97}) {
        Aligner first(kernel), other(kernel);
        circlepack::cluster::alignpair(first, other, q.data(), q.size(), t.data(), t.size(), u.data(), u.size(),
                                       threshold);
        const Alignment alone = align(query, target, kernel, Aligner::kDirectionCells, threshold);
        const Alignment secondalone = align(query, second, kernel, Aligner::kDirectionCells, threshold);
        if (round % 2 == 0) {
          // The first aligner, done, lends its memory for the second's wider bands.
          expectsame(first.result(), alone);
          expectsame(other.finish(first), secondalone);
        } else {
          first.align(q.data(), q.size(), u.data(), u.size(), threshold);
          expectsame(other.finish(), secondalone);
        }
      }
    }
  }
}

// Two alignments are paired only where both first bands are one vector of
// AVX-512: near-equal lengths with a narrow band, never full-length genes at
// 0.97 (a rejection needs 46 diagonals on each side there), nor a length gap
// wider than a vector, nor a kernel chosen by name.
TEST(AlignmentPairs, PairedOnlyWhereBothFirstBandsAreOneVector) {
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  struct Case {
    Aligner::Kernel kernel;
    std::size_t n, m, secondm;
    double threshold;
    bool paired;
  };
  const Case cases[] = {
      {Aligner::Kernel::kAutomatic, 300, 300, 290, 0.97, avx512},
      {Aligner::Kernel::kAutomatic, 250, 252, 248, 0.90, avx512},
      {Aligner::Kernel::kAutomatic, 300, 300, 300, 0.0, avx512},
      {Aligner::Kernel::kAutomatic, 1500, 1500, 1500, 0.97, false},
      {Aligner::Kernel::kAutomatic, 300, 300, 340, 0.97, false},
      {Aligner::Kernel::kAutomatic, 300, 340, 300, 0.0, false},
      {Aligner::Kernel::kAvx2, 300, 300, 300, 0.97, false},
      {Aligner::Kernel::kScalar, 300, 300, 300, 0.97, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " " + std::to_string(c.m) + " " + std::to_string(c.secondm) + " at " +
                 std::to_string(c.threshold));
    EXPECT_EQ(Aligner(c.kernel).pairs(c.n, c.m, c.secondm, c.threshold), c.paired);
  }
}

// A shifted overlap of identical bases beats what the corner diagonals hold:
// the widening must not stop before it.
TEST(AlignmentThreshold, ShiftedOverlapIsFound) {
  std::mt19937 random(29);
  std::string shared = randombases(random, 200);
  std::string target = randombases(random, 50) + shared;
  std::string query = shared + randombases(random, 50);
  Alignment found = align(query, target, Aligner::Kernel::kAutomatic, Aligner::kDirectionCells, 0.97);
  EXPECT_EQ(found.cigar, "50I200M50D");
  EXPECT_TRUE(found.identical);
}

}  // namespace
