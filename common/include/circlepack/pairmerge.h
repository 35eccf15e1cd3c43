// The merge of a read pair into one read: R1 and the reverse complement of
// R2 laid over one another where they agree best, without gaps, and each
// base of the overlap and its quality computed from the two reads' bases and
// qualities as the probabilities of their errors say.
//
// The overlap: the placements of the reverse complement of R2 along R1 that
// share at least kSeedsNeeded words of kSeedLength bases are scored, base by
// base, by the log-odds (in bits) of the two bases read alike or not, from the
// same base, against two random bases: a match at high qualities scores about
// +2, a mismatch at Q40 in both about -13.5, an N nothing. The placement of
// the highest score is taken when that score reaches kMinimumScore and no
// run of it falls more than kLargestDrop below the highest it reached before
// (a stretch of several mismatches of high quality: no true overlap).
//
// A merged base where both reads have one: the same base, of the posterior
// error probability p1 p2 / 3 / (1 - p1 - p2 + 4 p1 p2 / 3); two bases that
// differ, the one of higher quality (R2's of equal ones), of probability
// ph (1 - pl / 3) / (ph + pl - 4 ph pl / 3); an N beside a base, that base and
// its quality. Each as the nearest Phred score, at most the rules' highest.
// Where one read alone has the base, its base and quality; an N of quality 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace circlepack {

inline constexpr std::size_t kSeedLength = 7;
inline constexpr std::size_t kSeedsNeeded = 4;
inline constexpr double kMinimumScore = 16.0;
inline constexpr double kLargestDrop = 16.0;
inline constexpr double kLeastMismatchPenalty = 4.75;

struct MergeRules {
  std::size_t minovlen = 10;  // the shortest overlap, 5 at least
  std::size_t maxdiffs = 10;  // the most mismatches in the overlap
  double maxdiffpct = 100.0;  // the highest share of mismatches in the overlap, in percent
  std::size_t minmergelen = 1;
  std::optional<std::size_t> maxmergelen;
  bool allowstagger = false;  // a reverse read that reaches beyond the start of the forward one is merged
  int highestmerged = 41;     // the highest quality score of a base of the overlap
};

// Why a pair was not merged, or that it was; in the order the rules are tried.
enum class MergeOutcome {
  kMerged,
  kNoOverlap,     // no placement shares enough words, scores enough, or scores without a steep drop
  kStaggered,     // R2 reaches beyond the start of R1
  kShortOverlap,  // below minovlen
  kTooManyDiffs,  // above maxdiffs or maxdiffpct
  kTooShort,      // merged below minmergelen
  kTooLong,       // merged above maxmergelen
};
inline constexpr std::size_t kMergeOutcomes = 7;
// "too short an overlap", for the summary.
const char* describe(MergeOutcome outcome);

// A read of a pair: its bases and its Phred scores (one byte a base).
struct PairRead {
  std::string_view bases;
  std::string_view scores;
};

// The merged read, and what the merge found.
struct MergedPair {
  std::string bases;  // upper case
  std::string scores;
  std::size_t overlap = 0;
  std::size_t diffs = 0;
};

// The Phred score of a base of the overlap that both reads read alike, at
// scores Q1 and Q2, and of one they read differently (HIGHER the score of the
// base taken); at most HIGHEST.
int mergedscoresame(int q1, int q2, int highest);
int mergedscorediff(int higher, int lower, int highest);

// Works for one thread at a time: it keeps its tables from pair to pair.
class PairMerger {
 public:
  explicit PairMerger(const MergeRules& rules);
  // Merges FORWARD and REVERSE (R2 as read) into MERGED.
  MergeOutcome merge(const PairRead& forward, const PairRead& reverse, MergedPair& merged);

 private:
  struct Placement {
    long shift = 0;  // where the reverse complement's first base lies along R1
    double score = 0.0;
    bool steepdrop = false;
  };
  Placement score(long shift) const;

  MergeRules rules_;
  std::string forward_, forwardscores_;  // R1, upper case
  std::string reverse_, reversescores_;  // the reverse complement of R2
  std::vector<std::uint32_t> seedheads_, seednext_, seedstamps_;
  std::uint32_t generation_ = 0;  // of the pair being merged
  std::vector<std::uint16_t> diagonals_;
};

}  // namespace circlepack
