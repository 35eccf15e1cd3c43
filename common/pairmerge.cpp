#include "circlepack/pairmerge.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "circlepack/base/nucleotides.h"
#include "circlepack/qualityfilter.h"

namespace circlepack {

namespace {

constexpr int kScores = kHighestScore + 1;
using ScoreTable = std::array<std::array<float, kScores>, kScores>;
using PhredTable = std::array<std::array<std::uint8_t, kScores>, kScores>;

// The probability that two reads of one base, of error probabilities P1 and
// P2, read it differently.
double differ(double p1, double p2) { return p1 + p2 - 4 * p1 * p2 / 3; }

// The log-odds, in bits, of two bases read alike (or not) from one base
// against two random bases.
const ScoreTable kMatchScores = [] {
  ScoreTable table{};
  for (int q1 = 0; q1 < kScores; ++q1) {
    for (int q2 = 0; q2 < kScores; ++q2) {
      table[q1][q2] = static_cast<float>(std::log2((1 - differ(errorprobability(q1), errorprobability(q2))) / 0.25));
    }
  }
  return table;
}();
const ScoreTable kMismatchScores = [] {
  ScoreTable table{};
  for (int q1 = 0; q1 < kScores; ++q1) {
    for (int q2 = 0; q2 < kScores; ++q2) {
      double odds = std::log2(differ(errorprobability(q1), errorprobability(q2)) / 0.75);
      table[q1][q2] = static_cast<float>(std::min(odds, -kLeastMismatchPenalty));
    }
  }
  return table;
}();

std::uint8_t phred(double probability) {
  // Two reads of score 0 leave the formulas at 0/0 give or take rounding (a
  // compiler that fuses the products may land below 0): no information, an
  // error probability of 1.
  if (!(probability > 0.0 && probability <= 1.0)) probability = 1.0;
  double score = std::round(-10.0 * std::log10(probability));
  return static_cast<std::uint8_t>(std::clamp(score, 0.0, 255.0));
}

const PhredTable kSameScores = [] {
  PhredTable table{};
  for (int q1 = 0; q1 < kScores; ++q1) {
    for (int q2 = 0; q2 < kScores; ++q2) {
      double p1 = errorprobability(q1), p2 = errorprobability(q2);
      table[q1][q2] = phred(p1 * p2 / 3 / (1 - p1 - p2 + 4 * p1 * p2 / 3));
    }
  }
  return table;
}();
const PhredTable kDiffScores = [] {
  PhredTable table{};
  for (int higher = 0; higher < kScores; ++higher) {
    for (int lower = 0; lower < kScores; ++lower) {
      double ph = errorprobability(higher), pl = errorprobability(lower);
      table[higher][lower] = phred(ph * (1 - pl / 3) / (ph + pl - 4 * ph * pl / 3));
    }
  }
  return table;
}();

const char* const kOutcomeNames[kMergeOutcomes] = {"merged",
                                                   "no overlap found",
                                                   "staggered",
                                                   "too short an overlap",
                                                   "too many differences",
                                                   "merged read too short",
                                                   "merged read too long"};

// Each byte as the base it reads (upper case), N for any letter but A, C, G,
// T and U; and as the complement of that base.
constexpr std::array<char, 256> kBaseLetters = [] {
  std::array<char, 256> letters{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::uint8_t code = nucleotidecode(static_cast<char>(byte));
    letters[byte] = isnucleotide(code) ? kCodeLetters[code] : 'N';
  }
  return letters;
}();
constexpr std::array<char, 256> kComplementBaseLetters = [] {
  std::array<char, 256> letters{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::uint8_t code = nucleotidecode(static_cast<char>(byte));
    letters[byte] = isnucleotide(code) ? kCodeLetters[complementcode(code)] : 'N';
  }
  return letters;
}();

// The 2-bit code of a base, 4 for any other letter.
constexpr std::array<std::uint8_t, 256> kSeedCodes = [] {
  std::array<std::uint8_t, 256> codes{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::uint8_t code = nucleotidecode(static_cast<char>(byte));
    codes[byte] = isnucleotide(code) ? static_cast<std::uint8_t>(twobitcode(code)) : 4;
  }
  return codes;
}();

// Calls SEED(position, code) for each word of kSeedLength bases of BASES
// without an N.
template <typename Seed>
void forseeds(std::string_view bases, Seed seed) {
  std::uint32_t code = 0;
  std::size_t valid = 0;
  constexpr std::uint32_t mask = (1u << (2 * kSeedLength)) - 1;
  for (std::size_t at = 0; at < bases.size(); ++at) {
    std::uint8_t base = kSeedCodes[static_cast<unsigned char>(bases[at])];
    if (base == 4) {
      valid = 0;
      continue;
    }
    code = ((code << 2) | base) & mask;
    if (++valid >= kSeedLength) seed(at + 1 - kSeedLength, code);
  }
}

}  // namespace

const char* describe(MergeOutcome outcome) { return kOutcomeNames[static_cast<std::size_t>(outcome)]; }

int mergedscoresame(int q1, int q2, int highest) { return std::min<int>(kSameScores[q1][q2], highest); }
int mergedscorediff(int higher, int lower, int highest) { return std::min<int>(kDiffScores[higher][lower], highest); }

PairMerger::PairMerger(const MergeRules& rules)
    : rules_(rules), seedheads_(std::size_t{1} << (2 * kSeedLength)), seedstamps_(seedheads_.size()) {}

PairMerger::Placement PairMerger::score(long shift) const {
  const long n1 = static_cast<long>(forward_.size()), n2 = static_cast<long>(reverse_.size());
  const char* const r1 = forward_.data();
  const char* const q1 = forwardscores_.data();
  const char* const r2 = reverse_.data() - shift;  // at R1's places
  const char* const q2 = reversescores_.data() - shift;
  Placement placement{shift};
  double score = 0, best = 0, drop = 0;
  for (long at = std::max(0L, shift), end = std::min(n1, shift + n2); at < end; ++at) {
    char a = r1[at], b = r2[at];
    if (a == 'N' || b == 'N') continue;
    auto qa = static_cast<unsigned char>(q1[at]), qb = static_cast<unsigned char>(q2[at]);
    score += a == b ? kMatchScores[qa][qb] : kMismatchScores[qa][qb];
    best = std::max(best, score);
    drop = std::max(drop, best - score);
  }
  placement.score = score;
  placement.steepdrop = drop > kLargestDrop;
  return placement;
}

MergeOutcome PairMerger::merge(const PairRead& forward, const PairRead& reverse, MergedPair& merged) {
  forward_.resize(forward.bases.size());
  std::transform(forward.bases.begin(), forward.bases.end(), forward_.begin(),
                 [](char byte) { return kBaseLetters[static_cast<unsigned char>(byte)]; });
  forwardscores_.assign(forward.scores);
  reverse_.resize(reverse.bases.size());
  std::transform(reverse.bases.rbegin(), reverse.bases.rend(), reverse_.begin(),
                 [](char byte) { return kComplementBaseLetters[static_cast<unsigned char>(byte)]; });
  reversescores_.assign(reverse.scores.rbegin(), reverse.scores.rend());
  const long n1 = static_cast<long>(forward_.size()), n2 = static_cast<long>(reverse_.size());

  // The placements that share words: a chain of R1's positions for each word.
  // A head is of this pair when its stamp is: the table is not cleared.
  if (++generation_ == 0) {
    std::fill(seedstamps_.begin(), seedstamps_.end(), 0);
    generation_ = 1;
  }
  seednext_.resize(forward_.size());
  forseeds(forward_, [&](std::size_t at, std::uint32_t code) {
    seednext_[at] = seedstamps_[code] == generation_ ? seedheads_[code] : 0;
    seedheads_[code] = static_cast<std::uint32_t>(at + 1);
    seedstamps_[code] = generation_;
  });
  diagonals_.assign(forward_.size() + reverse_.size(), 0);
  forseeds(reverse_, [&](std::size_t at, std::uint32_t code) {
    if (seedstamps_[code] != generation_) return;
    for (std::uint32_t in = seedheads_[code]; in != 0; in = seednext_[in - 1]) {
      ++diagonals_[in - 1 + reverse_.size() - at];
    }
  });
  std::optional<Placement> best;
  for (std::size_t diagonal = 0; diagonal < diagonals_.size(); ++diagonal) {
    if (diagonals_[diagonal] < kSeedsNeeded) continue;
    Placement placement = score(static_cast<long>(diagonal) - n2);
    if (!best || placement.score > best->score) best = placement;
  }
  if (!best || best->score < kMinimumScore || best->steepdrop) return MergeOutcome::kNoOverlap;
  const long shift = best->shift;
  if (shift < 0 && !rules_.allowstagger) return MergeOutcome::kStaggered;
  const long first = std::max(0L, shift), last = std::min(n1, shift + n2);  // the overlap
  merged.overlap = static_cast<std::size_t>(last - first);
  if (merged.overlap < rules_.minovlen) return MergeOutcome::kShortOverlap;
  std::size_t diffs = 0;
  for (long at = first; at < last; ++at) {
    char a = forward_[at], b = reverse_[at - shift];
    diffs += a != b && a != 'N' && b != 'N';
  }
  merged.diffs = diffs;
  if (merged.diffs > rules_.maxdiffs ||
      100.0 * static_cast<double>(merged.diffs) > rules_.maxdiffpct * static_cast<double>(merged.overlap)) {
    return MergeOutcome::kTooManyDiffs;
  }
  // A staggered pair leaves out what either read has beyond the other's start.
  const long end = shift < 0 ? shift + n2 : std::max(n1, shift + n2);
  const auto length = static_cast<std::size_t>(end);
  if (length < rules_.minmergelen) return MergeOutcome::kTooShort;
  if (rules_.maxmergelen && length > *rules_.maxmergelen) return MergeOutcome::kTooLong;

  merged.bases.resize(length);
  merged.scores.resize(length);
  // Through pointers of their own, which no write of a char can change.
  char* const bases = merged.bases.data();
  char* const scores = merged.scores.data();
  const char* const r1 = forward_.data();
  const char* const q1 = forwardscores_.data();
  const char* const r2 = reverse_.data() - shift;  // at R1's places
  const char* const q2 = reversescores_.data() - shift;
  // Before the overlap R1 alone, after it the read that goes on; an N of
  // either is of quality 0.
  auto alone = [&](long from, long to, const char* read, const char* quality) {
    for (long at = from; at < to; ++at) {
      bases[at] = read[at];
      scores[at] = read[at] == 'N' ? char{0} : quality[at];
    }
  };
  alone(0, first, r1, q1);
  const int highest = rules_.highestmerged;
  for (long at = first; at < last; ++at) {
    char a = r1[at], b = r2[at];
    int qa = static_cast<unsigned char>(q1[at]), qb = static_cast<unsigned char>(q2[at]);
    char base;
    int quality;
    if (a == b) {
      base = a;
      quality = a == 'N' ? 0 : mergedscoresame(qa, qb, highest);
    } else if (a == 'N' || b == 'N') {
      base = a == 'N' ? b : a;
      quality = std::min(a == 'N' ? qb : qa, highest);
    } else {
      base = qa > qb ? a : b;
      quality = mergedscorediff(std::max(qa, qb), std::min(qa, qb), highest);
    }
    bases[at] = base;
    scores[at] = static_cast<char>(quality);
  }
  if (last < n1) {
    alone(last, end, r1, q1);
  } else {
    alone(last, end, r2, q2);
  }
  return MergeOutcome::kMerged;
}

}  // namespace circlepack
