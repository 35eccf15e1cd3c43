// The merge of one read pair: the rule that decides each hand-made pair, the
// merged qualities against their formulas, and the filter of reads by their
// qualities.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "circlepack/base/nucleotides.h"
#include "circlepack/pairmerge.h"
#include "circlepack/qualityfilter.h"
#include "support.h"

namespace circlepack {
namespace {

std::string reversecomplement(std::string_view bases) {
  std::string out(bases.rbegin(), bases.rend());
  // The cast keeps the table index from being negative where char is signed.
  for (char& base : out) base = kComplementLetters[static_cast<unsigned char>(base)];
  return out;
}

// The result differs from its argument whatever that is: A gives C, and C, G and T give A. A
// mismatch planted with it is therefore a real one.
char otherbase(char base) { return base == 'A' ? 'C' : 'A'; }

// A pair read from a fragment of LENGTH bases, reads of READLENGTH bases
// (beyond the fragment, adapter bases), every score 38; then MISMATCHES,
// places along the fragment where R2 reads another base, of scores Q1 in R1
// and Q2 in R2.
struct Pair {
  // The qualities are scores as plain numbers, not FASTQ letters, each in the order of its own
  // read. So q2 runs backwards along the fragment, as r2 does.
  std::string fragment, r1, q1, r2, q2;
};

// Each place in mismatches must be below both length and readlength, since it indexes forward2 and
// q1. R2 reads it only from length - readlength on: with 200 and 150, R1 covers places 0 to 149
// and R2 places 50 to 199, so both read 50 to 149.
Pair makepair(std::size_t length, std::size_t readlength, const std::vector<std::size_t>& mismatches = {}, int q1 = 38,
              int q2 = 38) {
  // The seed is fixed, so a failing case fails again with the same bases.
  std::mt19937 random(11);
  Pair pair;
  pair.fragment = testing::randombases(random, length);
  std::string adapter = testing::randombases(random, readlength);
  pair.r1 = (pair.fragment + adapter).substr(0, readlength);
  // R2 is built along the forward strand first, so that a mismatch has the same index in both
  // reads. The fragment itself stays as R1 reads it.
  std::string forward2 = pair.fragment;
  std::string scores2(length, 38);
  pair.q1.assign(readlength, 38);
  for (std::size_t at : mismatches) {
    forward2[at] = otherbase(forward2[at]);
    pair.q1[at] = static_cast<char>(q1);
    scores2[at] = static_cast<char>(q2);
  }
  // The adapter follows the reverse complement, because R2 runs into it past the fragment's start.
  // With 120 and 150, both reads end in 30 adapter bases; with a fragment no shorter than the
  // reads, the cut leaves none.
  pair.r2 = (reversecomplement(forward2) + adapter).substr(0, readlength);
  // The scores are reversed with the bases but not complemented. In a fragment of 200, the score
  // of place 60 lands at 139 in R2.
  pair.q2 = (std::string(scores2.rbegin(), scores2.rend()) + std::string(readlength, 38)).substr(0, readlength);
  return pair;
}

TEST(PairMerge, EachPairByTheRuleThatDecidesIt) {
  struct Case {
    std::string what;
    Pair pair;
    MergeRules rules;
    MergeOutcome outcome;
    // For a pair that is refused this is 0 and is not compared.
    std::size_t length;  // merged
  };
  MergeRules defaults;
  MergeRules minovlen15 = defaults, maxdiffs2 = defaults, pct1 = defaults, stagger = defaults, min300 = defaults,
             max250 = defaults;
  minovlen15.minovlen = 15;
  maxdiffs2.maxdiffs = 2;
  pct1.maxdiffpct = 1.0;
  stagger.allowstagger = true;
  min300.minmergelen = 300;
  max250.maxmergelen = 250;
  Pair unrelated = makepair(300, 150);
  std::mt19937 random(5);
  // Two reads of 150 from a fragment of 300 would just meet. Drawing R2 from another seed makes it
  // independent of the fragment altogether; its 150 scores stay as they were.
  unrelated.r2 = testing::randombases(random, 150);
  // With reads of 150, a fragment of 150 or more leaves an overlap of 300 less its length: 200
  // gives 100, 288 gives 12, 260 gives 40. The places of the mismatches all lie within 50 to 149,
  // where both reads of a 200 base fragment see them.
  const std::vector<Case> cases = {
      {"an overlap of 100", makepair(200, 150), defaults, MergeOutcome::kMerged, 200},
      {"an overlap of 12", makepair(288, 150), defaults, MergeOutcome::kMerged, 288},
      {"an overlap of 12, 15 asked for", makepair(288, 150), minovlen15, MergeOutcome::kShortOverlap, 0},
      {"no overlap", unrelated, defaults, MergeOutcome::kNoOverlap, 0},
      {"three spread mismatches of low quality", makepair(200, 150, {60, 90, 120}, 10, 10), defaults,
       MergeOutcome::kMerged, 200},
      {"three mismatches, two allowed", makepair(200, 150, {60, 90, 120}, 10, 10), maxdiffs2,
       MergeOutcome::kTooManyDiffs, 0},
      {"three mismatches in 100, 1% allowed", makepair(200, 150, {60, 90, 120}, 10, 10), pct1,
       MergeOutcome::kTooManyDiffs, 0},
      {"two mismatches of high quality side by side", makepair(200, 150, {90, 92}, 40, 40), defaults,
       MergeOutcome::kNoOverlap, 0},
      {"four mismatches of low quality in a row", makepair(200, 150, {90, 91, 92, 93}, 2, 2), defaults,
       MergeOutcome::kNoOverlap, 0},
      {"a fragment shorter than the reads", makepair(120, 150), defaults, MergeOutcome::kStaggered, 0},
      {"a fragment shorter than the reads, stagger allowed", makepair(120, 150), stagger, MergeOutcome::kMerged, 120},
      {"merged 200, 300 asked for", makepair(200, 150), min300, MergeOutcome::kTooShort, 0},
      {"merged 260, 250 at most", makepair(260, 150), max250, MergeOutcome::kTooLong, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    PairMerger merger(test.rules);
    MergedPair merged;
    MergeOutcome outcome = merger.merge({test.pair.r1, test.pair.q1}, {test.pair.r2, test.pair.q2}, merged);
    EXPECT_EQ(outcome, test.outcome) << describe(outcome);
    if (outcome != MergeOutcome::kMerged) continue;
    EXPECT_EQ(merged.bases.size(), test.length);
    EXPECT_EQ(merged.scores.size(), test.length);
    // With mismatches the merged bases may rightly differ from the fragment, as R2's base wins at
    // equal scores. Such cases are checked by length alone.
    if (merged.diffs == 0 && test.pair.fragment.size() == test.length) {
      EXPECT_EQ(merged.bases, test.pair.fragment);
    }
  }
}

// Where the reads differ, the base of higher quality is taken (R2's of equal
// qualities), its quality lowered; where they agree, the quality is raised,
// to 41 at most; beyond the overlap each read's own.
TEST(PairMerge, TheQualitiesDecideAMismatch) {
  struct Case {
    int q1, q2;
    bool forwardbase;
    int merged;
  };
  // Equal scores leave the choice even: an error probability of about 1/2, and -10 log10(1/2)
  // rounds to 3. For 35 against 10 the formula gives about 0.00305, which rounds to 25.
  for (const Case& test : std::vector<Case>{{35, 10, true, 25}, {10, 35, false, 25}, {40, 40, false, 3}}) {
    SCOPED_TRACE(std::to_string(test.q1) + " against " + std::to_string(test.q2));
    Pair pair = makepair(200, 150, {100}, test.q1, test.q2);
    PairMerger merger(MergeRules{});
    MergedPair merged;
    ASSERT_EQ(merger.merge({pair.r1, pair.q1}, {pair.r2, pair.q2}, merged), MergeOutcome::kMerged);
    // The merged sequence starts where R1 does, so place 100 of the fragment is index 100 of the
    // merge too. R1 has the fragment's base there; R2 has the planted one.
    char forward = pair.fragment[100];
    EXPECT_EQ(merged.bases[100] == forward, test.forwardbase);
    EXPECT_EQ(merged.scores[100], test.merged);
    // Uncapped, the formula for agreeing bases would give about 81 here.
    EXPECT_EQ(merged.scores[99], 41);  // 38 and 38 alike
    // R2 begins at place 50, so place 10 has no second score to raise it.
    EXPECT_EQ(merged.scores[10], 38);  // R1 alone
    EXPECT_EQ(merged.diffs, 1u);
    EXPECT_EQ(merged.overlap, 100u);
  }
}

TEST(PairMerge, MergedScoresFollowTheirFormulas) {
  // Rounds to the nearest whole score, so the merged scores must be rounded, not cut off.
  auto phred = [](double p) { return static_cast<int>(std::lround(-10 * std::log10(p))); };
  for (int q1 = 0; q1 <= 41; ++q1) {
    for (int q2 = 0; q2 <= 41; ++q2) {
      double p1 = std::pow(10.0, -q1 / 10.0), p2 = std::pow(10.0, -q2 / 10.0);
      EXPECT_EQ(mergedscoresame(q1, q2, 41), std::min(41, phred(p1 * p2 / 3 / (1 - p1 - p2 + 4 * p1 * p2 / 3))))
          << q1 << " " << q2;
      // In the formula for a mismatch p1 belongs to the base that is kept, so the higher score
      // goes first. Equal scores are still tested.
      if (q1 < q2) continue;
      EXPECT_EQ(mergedscorediff(q1, q2, 41), std::min(41, phred(p1 * (1 - p2 / 3) / (p1 + p2 - 4 * p1 * p2 / 3))))
          << q1 << " " << q2;
    }
  }
  // Some values as the field's mergers give them.
  EXPECT_EQ(mergedscoresame(10, 10, 41), 24);
  EXPECT_EQ(mergedscoresame(2, 10, 41), 12);
  EXPECT_EQ(mergedscoresame(20, 20, 41), 41);
  EXPECT_EQ(mergedscorediff(40, 30, 41), 10);
  EXPECT_EQ(mergedscorediff(40, 2, 41), 39);
}

// The filter's rules in their order: strip, truncate, then length, N and
// expected errors on what is left.
TEST(QualityFilter, RulesInTheirOrder) {
  struct Case {
    std::string what;
    QualityFilter filter;
    std::string bases;
    std::string scores;
    FilterOutcome outcome;
    std::string kept;
  };
  QualityFilter strip2;
  strip2.stripleft = 2;
  QualityFilter trunc4;
  trunc4.trunclen = 4;
  // The order shows here: 6 bases less 2 leave 4, too few for 5. Truncating first would have left
  // 5, then 3 once stripped, and kept the read.
  QualityFilter strip2trunc5 = strip2;
  strip2trunc5.trunclen = 5;
  QualityFilter minlen7 = strip2;
  // The read of 8 would pass a minimum of 7 as it came; the 6 left after stripping do not.
  minlen7.minlen = 7;
  QualityFilter maxns1;
  maxns1.maxns = 1;
  QualityFilter maxee1;
  maxee1.maxee = 1.0;
  QualityFilter trunc4maxee1 = trunc4;
  trunc4maxee1.maxee = 1.0;
  const std::string q40(6, 40);
  // A score of 0 is an error probability of 1, so the tail alone exceeds the limit of 1.0. The
  // first four bases add 0.0001 each, so cut to 4 the read has 0.0004 and passes.
  const std::string lowtail = std::string(4, 40) + std::string(2, 0);  // 2 expected errors in its last 2 bases
  const std::vector<Case> cases = {
      {"nothing asked", QualityFilter{}, "ACGTAC", q40, FilterOutcome::kKept, "ACGTAC"},
      {"stripped", strip2, "ACGTAC", q40, FilterOutcome::kKept, "GTAC"},
      {"truncated", trunc4, "ACGTAC", q40, FilterOutcome::kKept, "ACGT"},
      {"shorter than trunclen once stripped", strip2trunc5, "ACGTAC", q40, FilterOutcome::kShorterThanTrunclen, ""},
      {"shorter than minlen once stripped", minlen7, "ACGTACGT", std::string(8, 40), FilterOutcome::kTooShort, ""},
      {"two Ns", maxns1, "ANGTNC", q40, FilterOutcome::kTooManyNs, ""},
      {"one N", maxns1, "ANGTAC", q40, FilterOutcome::kKept, "ANGTAC"},
      {"two expected errors", maxee1, "ACGTAC", lowtail, FilterOutcome::kTooManyErrors, ""},
      {"the errors truncated away", trunc4maxee1, "ACGTAC", lowtail, FilterOutcome::kKept, "ACGT"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // The filter narrows these views in place, so bases and scores must come back cut alike; the
    // strings of the case stay whole.
    std::string_view bases = test.bases, scores = test.scores;
    FilterCounts counts;
    EXPECT_EQ(filterread(test.filter, bases, scores, counts), test.outcome);
    EXPECT_EQ(counts[test.outcome], 1u);
    if (test.outcome == FilterOutcome::kKept) {
      EXPECT_EQ(bases, test.kept);
      EXPECT_EQ(scores.size(), bases.size());
    }
  }
}

TEST(QualityFilter, QualitiesOutsideTheEncodingAreErrors) {
  std::string scores;
  // A letter's score is its code less the offset: "!" is 33 and gives 0, "J" is 74 and gives 41,
  // the highest score taken here.
  decodequality(QualityEncoding{}, "!+5?IJ", scores, "r.fq", 5, "@a");
  EXPECT_EQ(scores, std::string({0, 10, 20, 30, 40, 41}));
  // The same string is passed again and ends with three scores: a call replaces what it held. At
  // offset 64, "J" gives 10 instead of 41.
  decodequality(QualityEncoding{.offset = 64}, "@Jh", scores, "r.fq", 5, "@a");
  EXPECT_EQ(scores, std::string({0, 10, 40}));
  EXPECT_THROW(
      {
        try {
          decodequality(QualityEncoding{}, "IIK", scores, "r.fq", 5, "@a");
        } catch (const Error& error) {
          // The search is held to position 0, so the message must begin with this text but may go
          // on after it.
          EXPECT_EQ(std::string(error.what()).rfind("r.fq:5: FASTQ record \"@a\" has a quality \"K\" (score 42)", 0),
                    0u)
              << error.what();
          // Thrown on so that the outer check sees the exception; swallowed here, it would count
          // as none thrown.
          throw;
        }
      },
      Error);
  // Below the range this time: "5" is 53, which is 11 under the offset.
  EXPECT_THROW(decodequality(QualityEncoding{.offset = 64}, "II5", scores, "r.fq", 5, "@a"), Error);
}

}  // namespace
}  // namespace circlepack
