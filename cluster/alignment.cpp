#include "circlepack/cluster/alignment.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <limits>

#include "bandkernel.h"
#include "circlepack/base/nucleotides.h"
#include "circlepack/cluster/sequences.h"

namespace circlepack::cluster {

namespace {

constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::min() / 4;

constexpr std::int32_t score(std::uint8_t query, std::uint8_t target) {
  if (!isnucleotide(query) || !isnucleotide(target)) return 0;
  return query == target ? kMatch : kMismatch;
}

// score() of each pair of base codes, for the scalar kernel to look up.
constexpr std::array<std::array<std::int8_t, 16>, 16> kScores = [] {
  std::array<std::array<std::int8_t, 16>, 16> scores{};
  for (std::uint8_t query = 0; query < 16; ++query) {
    for (std::uint8_t target = 0; target < 16; ++target) {
      scores[query][target] = static_cast<std::int8_t>(score(query, target));
    }
  }
  return scores;
}();

// The first band reaches this far beyond the diagonals of both corners.
constexpr std::int64_t kFirstBand = 8;
// ... or, when rejecting, as far as an alignment that reaches the identity
// may stray: up to twice as far, and for sequences of kLongSequence bases or
// more up to kWidestRejectingBand. The accepted ones pay for it, but long ones
// need a band wider than the first anyway, where near copies of short ones
// do not (5,181 16S genes at 0.97: 0.85 of the time of 16 at most; 50,000
// amplicons at 0.90: 1.04 of the time where it applied to them too).
constexpr std::int64_t kWidestRejectingBand = 64;
constexpr std::int64_t kLongSequence = 1000;

// Lanes per row of the vector kernel for the band [LOWEST, HIGHEST]: a
// multiple of the widest kernel's 32.
constexpr std::int64_t kAvx512Lanes = 32;
constexpr std::int64_t vectorstride(std::int64_t lowest, std::int64_t highest) {
  return (highest - lowest + kAvx512Lanes) / kAvx512Lanes * kAvx512Lanes;
}

// No alignment that leaves the band of half-width WIDTH around the corner
// diagonals scores above this: it needs 2 WIDTH + 2 + |n - m| gap columns, each
// costing at least 1 (and 1 more for each of at least two runs), and can match
// at most the rest of the shorter sequence.
std::int64_t outsidebound(std::int64_t n, std::int64_t m, std::int64_t width) {
  return 2 * std::min(n, m) - std::abs(n - m) - 4 * width - 6;
}

// The least width whose outside bound lies below SCORE.
std::int64_t widthbeating(std::int64_t n, std::int64_t m, std::int64_t score) {
  std::int64_t excess = outsidebound(n, m, 0) - score;
  return excess < 0 ? 0 : excess / 4 + 1;
}

// The half-width around the corner diagonals that the band [LOWEST, HIGHEST]
// holds; a side that reaches the edge of the matrix holds any.
std::int64_t heldwidth(std::int64_t n, std::int64_t m, std::int64_t lowest, std::int64_t highest) {
  const std::int64_t any = n + m + 1;
  const std::int64_t below = lowest <= -n ? any : std::min<std::int64_t>(0, m - n) - lowest;
  const std::int64_t above = highest >= m ? any : highest - std::max<std::int64_t>(0, m - n);
  return std::min(below, above);
}

// The words that prove a rejection: exact runs of nucleotides, two bits each.
// Each error of an alignment spoils as many words as they are long, so below
// the identity kLongWords words are shorter (and shared more often by chance).
constexpr std::int64_t kLongWord = 8;
constexpr std::int64_t kShortWord = 6;
constexpr double kLongWords = 0.95;

// The most columns that may go to gaps and mismatches in an alignment of at
// most COLUMNS aligned base pairs that reaches THRESHOLD: matches / (matches +
// others) grows with the matches, so the most is where all COLUMNS match.
// Worked out in the identity's own arithmetic (division is monotonic).
std::int64_t mosterrors(std::int64_t columns, double threshold) {
  auto reaches = [&](std::int64_t errors) {
    return static_cast<double>(columns) / static_cast<double>(columns + errors) >= threshold;
  };
  auto errors = static_cast<std::int64_t>(static_cast<double>(columns) * (1 - threshold) / threshold);
  while (errors > 0 && !reaches(errors)) --errors;
  while (reaches(errors + 1)) ++errors;
  return errors;
}

// The length of the words that prove a rejection at THRESHOLD.
std::int64_t wordlengthat(double threshold) { return threshold >= kLongWords ? kLongWord : kShortWord; }

// Whether the word hits may prove a rejection at THRESHOLD: they prove
// nothing where the errors may spoil every word.
bool rejectsearly(double threshold) {
  return threshold > 0 && static_cast<double>(wordlengthat(threshold)) * (1 - threshold) < threshold;
}

// The vector kernel fills a band only when its directions fit at once, which
// they always do at the default number of cells.
constexpr auto kVectorLongest = static_cast<std::int64_t>(Aligner::kVectorLength);
static_assert((kVectorLongest + 1) * vectorstride(-kVectorLongest, kVectorLongest) <=
              static_cast<std::int64_t>(Aligner::kDirectionCells));

}  // namespace

// The edit distance by columns of the target, one bit per query base in
// words of 64 (each cell's difference from the one above, +1 in positive,
// -1 in negative, in the carry-propagating form of the bit-parallel edit
// distance), the top row all 0: a leading gap of target bases is free. The
// bottom row's score is followed to its least within the diagonals, and the
// last column's is taken back up from the differences at the end.
std::int64_t fewesterrors(const std::uint8_t* query, std::size_t n, const std::uint8_t* target, std::size_t m,
                          std::int64_t lowest, std::int64_t highest, std::vector<std::uint64_t>& scratch) {
  if (n == 0 || m == 0) return 0;
  const auto rows = static_cast<std::int64_t>(n), columns = static_cast<std::int64_t>(m);
  const std::size_t words = (n + 63) / 64;
  // By base code, the query bases that can stand for one of its nucleotides;
  // then the positive and the negative differences.
  scratch.assign(18 * words, 0);
  std::uint64_t* matching = scratch.data();
  std::uint64_t* positive = matching + 16 * words;
  std::uint64_t* negative = positive + words;
  for (std::size_t at = 0; at < n; ++at) {
    for (std::uint8_t base : {kA, kC, kG, kT}) {
      if ((query[at] & base) != 0) matching[base * words + at / 64] |= std::uint64_t{1} << (at % 64);
    }
  }
  for (std::uint8_t code = 0; code < 16; ++code) {
    for (std::uint8_t base : {kA, kC, kG, kT}) {
      if (!std::has_single_bit(code) && (code & base) != 0) {
        for (std::size_t word = 0; word < words; ++word) matching[code * words + word] |= matching[base * words + word];
      }
    }
  }
  // Column 0: the first -LOWEST query bases may be left out for nothing.
  const std::int64_t free = std::clamp<std::int64_t>(-lowest, 0, rows);
  for (std::int64_t row = free; row < rows; ++row) positive[row / 64] |= std::uint64_t{1} << (row % 64);
  std::int64_t score = rows - free;  // bottom row, column j
  const int bottom = static_cast<int>((n - 1) % 64);
  std::int64_t least = rows + columns;
  if (lowest <= -rows) least = score;
  for (std::int64_t j = 1; j <= columns; ++j) {
    const std::uint64_t* equal = matching + (target[j - 1] & 15) * words;
    std::uint64_t carrypositive = 0, carrynegative = 0;  // the difference along the row above the word
    for (std::size_t word = 0; word < words; ++word) {
      const std::uint64_t p = positive[word], q = negative[word];
      const std::uint64_t eq = equal[word] | carrynegative;
      const std::uint64_t xv = equal[word] | q;
      const std::uint64_t xh = (((eq & p) + p) ^ p) | eq;
      std::uint64_t ph = q | ~(xh | p);
      std::uint64_t mh = p & xh;
      if (word + 1 == words)
        score += static_cast<std::int64_t>((ph >> bottom) & 1) - static_cast<std::int64_t>((mh >> bottom) & 1);
      const std::uint64_t outpositive = ph >> 63, outnegative = mh >> 63;
      ph = ph << 1 | carrypositive;
      mh = mh << 1 | carrynegative;
      positive[word] = mh | ~(xv | ph);
      negative[word] = ph & xv;
      carrypositive = outpositive;
      carrynegative = outnegative;
    }
    if (j - rows >= lowest) least = std::min(least, score);
  }
  // The last column up to the lowest row that ends within the diagonals.
  for (std::int64_t row = rows; row >= std::max<std::int64_t>(0, columns - highest); --row) {
    least = std::min(least, score);
    if (row == 0) break;
    const std::size_t bit = static_cast<std::size_t>(row - 1);
    score -= static_cast<std::int64_t>((positive[bit / 64] >> (bit % 64)) & 1);
    score += static_cast<std::int64_t>((negative[bit / 64] >> (bit % 64)) & 1);
  }
  return least;
}

void Aligner::layout(std::int64_t lowest, std::int64_t stride) {
  lowest_ = lowest;
  stride_ = stride;
  const std::int64_t fitting = static_cast<std::int64_t>(directioncells_) / stride;
  blockrows_ = std::clamp<std::int64_t>(fitting, 1, n_ + 1);
  blockstart_ = 0;
  directions_.resize(static_cast<std::size_t>(blockrows_ * stride));
}

// Row 0 of the scalar kernel: only leading gaps in the query.
void Aligner::startrow() {
  h_.assign(static_cast<std::size_t>(m_) + 1, kNone);
  f_.assign(static_cast<std::size_t>(m_) + 1, kNone);
  std::uint8_t* directions = directions_.data() - lowest_;  // lane j - 0 - lowest
  const std::int64_t last = std::min(m_, lowest_ + stride_ - 1);
  h_[0] = 0;
  directions[0] = kFromDiagonal;
  for (std::int64_t j = 1; j <= last; ++j) {
    h_[j] = j == 1 ? -kTerminalOpen : h_[j - 1] - kTerminalExtend;
    directions[j] = kFromE | (j > 1 ? kEExtends : 0);
  }
}

// Row I of the scalar kernel from the row above in h_ and f_, its directions
// into the block held.
void Aligner::fillrow(std::int64_t i) {
  const std::int64_t first = std::max<std::int64_t>(0, i + lowest_);
  const std::int64_t last = std::min(m_, i + lowest_ + stride_ - 1);
  const std::int32_t rowopen = i == n_ ? kTerminalOpen : kInteriorOpen;
  const std::int32_t rowextend = i == n_ ? kTerminalExtend : kInteriorExtend;
  const std::int8_t* scores = kScores[query_[i - 1]].data();
  // Plain pointers in locals: the byte stores of the directions could alias
  // the members, which would have them read again at every cell.
  const std::uint8_t* target = target_;
  std::int32_t* hrow = h_.data();
  std::int32_t* frow = f_.data();
  std::uint8_t* directions = directions_.data() + (i - blockstart_) * stride_ - i - lowest_;  // lane j - i - lowest
  std::int32_t diagonal = first >= 1 ? hrow[first - 1] : kNone;
  std::int32_t e = kNone;
  std::int32_t left = kNone;
  // Cell (i, j), reached from the diagonal with STEP or by a vertical gap that
  // costs OPEN or EXTEND in this column. Ties go to the diagonal, then to the
  // vertical gap, and to opening a gap over extending one. Without branches,
  // which dissimilar sequences would mispredict.
  auto cell = [&](std::int64_t j, std::int32_t step, std::int32_t open, std::int32_t extend) {
    const std::int32_t up = hrow[j];
    const std::int32_t fopen = up - open, fextend = frow[j] - extend;
    const bool fextends = fextend > fopen;
    const std::int32_t f = fextends ? fextend : fopen;
    const std::int32_t eopen = left - rowopen, eextend = e - rowextend;
    const bool eextends = eextend > eopen;
    e = eextends ? eextend : eopen;
    const std::int32_t fromdiagonal = diagonal + step;
    const bool fromf = f > fromdiagonal;
    std::int32_t h = fromf ? f : fromdiagonal;
    const bool frome = e > h;
    h = frome ? e : h;
    const int source = frome * kFromE | (fromf & !frome) * kFromF;
    directions[j] = static_cast<std::uint8_t>(source | fextends * kFExtends | eextends * kEExtends);
    frow[j] = f;
    hrow[j] = h;
    diagonal = up;
    left = h;
  };
  std::int64_t j = first;
  if (j == 0) cell(j++, 0, kTerminalOpen, kTerminalExtend);  // no diagonal step: diagonal holds no score
  for (const std::int64_t inside = std::min(last, m_ - 1); j <= inside; ++j) {
    cell(j, scores[target[j - 1]], kInteriorOpen, kInteriorExtend);
  }
  if (j == last && j == m_) cell(j, scores[target[j - 1]], kTerminalOpen, kTerminalExtend);
}

// Every row once, the directions of each block overwriting the last block's;
// the scores before each block are kept, so that traceback() can fill the
// blocks again one by one, from the last up. The last block stays held.
std::int32_t Aligner::fillscalar(std::int64_t lowest, std::int64_t highest) {
  layout(lowest, highest - lowest + 1);
  checkpoints_.clear();
  startrow();
  for (std::int64_t i = 1; i <= n_; ++i) {
    if (i - blockstart_ == blockrows_) {
      checkpoints_.insert(checkpoints_.end(), h_.begin(), h_.end());
      checkpoints_.insert(checkpoints_.end(), f_.begin(), f_.end());
      blockstart_ = i;
    }
    fillrow(i);
  }
  return h_[m_];
}

// Fills the block from row START on again, from the scores kept before it.
void Aligner::refill(std::int64_t start) {
  blockstart_ = start;
  if (start == 0) {
    startrow();
  } else {
    const std::size_t columns = static_cast<std::size_t>(m_) + 1;
    auto kept = checkpoints_.begin() + static_cast<std::ptrdiff_t>((start / blockrows_ - 1) * 2 * columns);
    std::copy_n(kept, columns, h_.begin());
    std::copy_n(kept + static_cast<std::ptrdiff_t>(columns), columns, f_.begin());
  }
  const std::int64_t end = std::min(n_ + 1, start + blockrows_);
  for (std::int64_t i = std::max<std::int64_t>(start, 1); i < end; ++i) fillrow(i);
}

// The direction of cell (I, J), where the traceback comes to it: in the block
// held, or in the one above, which it then fills again.
std::uint8_t Aligner::directionat(std::int64_t i, std::int64_t j) {
  if (i < blockstart_) refill(blockstart_ - blockrows_);
  return directions_[static_cast<std::size_t>((i - blockstart_) * stride_ + j - i - lowest_)];
}

// Score of each code of the query against each target base, at index
// t + n + kRowMargin, no score beyond the target: enough room for any band.
void Aligner::buildprofiles() {
  const std::int64_t n = n_, m = m_;
  const std::size_t before = static_cast<std::size_t>(n + kRowMargin);
  const std::size_t length = before + static_cast<std::size_t>(m + n + 2 * kRowMargin);
  for (std::uint8_t code : profilecodes_) profileslot_[code] = -1;
  profilecodes_.clear();
  for (std::int64_t i = 0; i < n; ++i) {
    if (profileslot_[query_[i]] >= 0) continue;
    profileslot_[query_[i]] = static_cast<int>(profilecodes_.size());
    profilecodes_.push_back(query_[i]);
  }
  // Only the margins hold no score: the target's part is written whole.
  profiles_.resize(profilecodes_.size() * length);
  const std::size_t after = before + static_cast<std::size_t>(m);
  for (std::uint8_t code : profilecodes_) {
    std::int16_t* scores = profiles_.data() + static_cast<std::size_t>(profileslot_[code]) * length;
    profilebases_[code] = scores;
    std::fill(scores, scores + before, kNone16);
    const std::int8_t* row = kScores[code].data();
    for (std::int64_t t = 0; t < m; ++t) scores[before + static_cast<std::size_t>(t)] = std::int16_t{row[target_[t]]};
    std::fill(scores + after, scores + length, kNone16);
  }
}

// The vector kernel's band: row 0 here, the rows after it in a kernel.
BandFill Aligner::vectorfill(std::int64_t lowest, std::int64_t highest) {
  if (!profiled_) buildprofiles();
  profiled_ = true;
  const std::int64_t n = n_, m = m_;
  const std::int64_t stride = vectorstride(lowest, highest);
  layout(lowest, stride);

  // The profiles hold target base t at index t + n + kRowMargin.
  for (std::uint8_t code : profilecodes_) profilestarts_[code] = profilebases_[code] + n + kRowMargin + lowest;

  rows_.assign(static_cast<std::size_t>(5 * kRowLength(stride)), kNone16);
  std::int16_t* first = rows_.data() + kRowMargin;
  for (std::int64_t lane = 0; lane < stride; ++lane) {
    std::int64_t j = lowest + lane;
    std::uint8_t direction = kFromDiagonal;
    if (j == 0) {
      first[lane] = 0;
    } else if (j >= 1 && j <= m) {
      first[lane] = saturated(-kTerminalOpen - static_cast<std::int32_t>(j - 1) * kTerminalExtend);
      direction = kFromE | (j > 1 ? kEExtends : 0);
    }
    directions_[lane] = direction;
  }
  return {query_, n, m, lowest, stride, profilestarts_.data(), rows_.data(), directions_.data()};
}

namespace {

const bool kHasAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
const bool kHasAvx2 = __builtin_cpu_supports("avx2");

}  // namespace

// The rows in the kernel of the widest instruction set that the processor has.
std::int32_t Aligner::fillvector(std::int64_t lowest, std::int64_t highest) {
  const BandFill band = vectorfill(lowest, highest);
  if (kHasAvx512 && kernel_ == Kernel::kAutomatic) return fillavx512(band);
  if (kHasAvx2 && (kernel_ == Kernel::kAutomatic || kernel_ == Kernel::kAvx2)) return fillavx2(band);
  return fillsse2(band);
}

bool Aligner::pairs(std::size_t n, std::size_t m, std::size_t secondm, double threshold) const {
  if (!kHasAvx512 || kernel_ != Kernel::kAutomatic) return false;
  auto onevector = [&](std::size_t length) {
    std::int64_t lowest = 0, highest = 0, gaps = 0;
    firstband(static_cast<std::int64_t>(n), static_cast<std::int64_t>(length), threshold, lowest, highest, gaps);
    return servesvector(n, length) && directionsfit(static_cast<std::int64_t>(n), lowest, highest) &&
           vectorstride(lowest, highest) == kAvx512Lanes;
  };
  return onevector(m) && onevector(secondm);
}

void Aligner::fillvectorpair(Aligner& other) {
  const BandFill band = vectorfill(lowest_, highest_), otherband = other.vectorfill(other.lowest_, other.highest_);
  std::int32_t scores[2];
  fillavx512pair(band, otherband, scores);
  result_.score = scores[0];
  other.result_.score = scores[1];
  filled_ = other.filled_ = true;
}

void Aligner::traceback() {
  std::int64_t i = n_, j = m_;
  enum { kH, kE, kF } state = kH;
  std::uint32_t matches = 0, columns = 0;
  operations_.clear();
  while (i > 0 || j > 0) {
    const std::uint8_t direction = directionat(i, j);
    if (state == kH) {
      std::uint8_t source = direction & kSourceMask;
      if (source == kFromE) {
        state = kE;
      } else if (source == kFromF) {
        state = kF;
      } else {
        --i;
        --j;
        operations_.push_back('M');
        ++columns;
        if ((query_[i] & target_[j]) != 0) ++matches;
      }
      continue;
    }
    if (state == kE) {
      if (i != 0 && i != n_) ++columns;
      state = (direction & kEExtends) ? kE : kH;
      --j;
      operations_.push_back('I');
    } else {
      if (j != 0 && j != m_) ++columns;
      state = (direction & kFExtends) ? kF : kH;
      --i;
      operations_.push_back('D');
    }
  }
  result_.matches = matches;
  result_.columns = columns;
  result_.identical = columns > 0 && matches == columns;
  result_.cigar.clear();
  for (std::size_t end = operations_.size(); end > 0;) {
    std::size_t start = end - 1;
    while (start > 0 && operations_[start - 1] == operations_[end - 1]) --start;
    if (end - start > 1) result_.cigar += std::to_string(end - start);
    result_.cigar += operations_[end - 1];
    end = start;
  }
}

// Counts the words of wordlength_ nucleotides that the query and the target
// share by diagonal into wordhits_, through a table of the query's words
// chained by bucket, and the ambiguity codes of both, up to each base, into
// queryambiguity_ and targetambiguity_ (their sum into ambiguous_). The
// table is kept while the query stays the same: a clustering aligns each
// query against many targets in turn.
void Aligner::countwordhits() {
  const std::int64_t n = n_, m = m_;
  // TAKE(start, word) for each word of CODES[0, SIZE); the ambiguity codes
  // before each base into AMBIGUITY (SIZE + 1 counts).
  const std::int64_t length = wordlength_;
  const std::uint32_t mask = (std::uint32_t{1} << (2 * length)) - 1;
  auto eachword = [length, mask](const std::uint8_t* codes, std::int64_t size, std::vector<std::int32_t>& ambiguity,
                                 auto take) {
    std::uint32_t word = 0;
    std::int64_t run = 0;
    ambiguity.resize(static_cast<std::size_t>(size) + 1);
    std::int32_t ambiguous = 0;
    for (std::int64_t at = 0; at < size; ++at) {
      ambiguity[static_cast<std::size_t>(at)] = ambiguous;
      if (!isnucleotide(codes[at])) {
        ++ambiguous;
        run = 0;
        continue;
      }
      word = (word << 2 | twobitcode(codes[at])) & mask;
      if (++run >= length) take(at + 1 - length, word);
    }
    ambiguity[static_cast<std::size_t>(size)] = ambiguous;
  };
  auto bucket = [this](std::uint32_t word) { return (word * 0x9E3779B1U) >> wordshift_; };
  if (indexedlength_ != length || indexedquery_.size() != static_cast<std::size_t>(n) ||
      !std::equal(query_, query_ + n, indexedquery_.begin())) {
    indexedlength_ = length;
    indexedquery_.assign(query_, query_ + n);
    std::size_t buckets = 256;
    while (buckets < 2 * static_cast<std::size_t>(n)) buckets *= 2;
    wordshift_ = 32 - std::countr_zero(buckets);
    wordbuckets_.assign(buckets, 0);
    wordchains_.resize(static_cast<std::size_t>(n));
    querywords_.resize(static_cast<std::size_t>(n));
    eachword(query_, n, queryambiguity_, [&](std::int64_t start, std::uint32_t word) {
      querywords_[static_cast<std::size_t>(start)] = word;
      std::uint32_t& last = wordbuckets_[bucket(word)];
      wordchains_[static_cast<std::size_t>(start)] = last;
      last = static_cast<std::uint32_t>(start) + 1;
    });
  }
  wordhits_.assign(static_cast<std::size_t>(n + m + 2), 0);
  eachword(target_, m, targetambiguity_, [&](std::int64_t start, std::uint32_t word) {
    for (std::uint32_t at = wordbuckets_[bucket(word)]; at != 0; at = wordchains_[at - 1]) {
      if (querywords_[at - 1] == word) ++wordhits_[static_cast<std::size_t>(start - (at - 1) + n + 1)];
    }
  });
  for (std::size_t at = 1; at < wordhits_.size(); ++at) wordhits_[at] += wordhits_[at - 1];
  ambiguous_ = queryambiguity_.back() + targetambiguity_.back();
}

// The ambiguity codes among the bases that the inside part of an alignment
// as in outsidecanreach may hold: after a terminal gap of START columns, on
// the diagonals within GAPS of START. Only those spoil its words.
std::int64_t Aligner::ambiguousinside(std::int64_t start, std::int64_t gaps) const {
  const std::int64_t n = n_, m = m_;
  auto before = [](const std::vector<std::int32_t>& ambiguity, std::int64_t at) {
    return static_cast<std::int64_t>(ambiguity[static_cast<std::size_t>(at)]);
  };
  if (start > 0) {
    // The query from its first base on, the target from base START on.
    return before(queryambiguity_, std::min(n, m - start + gaps)) + before(targetambiguity_, m) -
           before(targetambiguity_, start);
  }
  return before(queryambiguity_, n) - before(queryambiguity_, -start) +
         before(targetambiguity_, std::min(m, n + start + gaps));
}

// A proven rejection. Let the band's best alignment B fall short of the
// threshold t. If the best alignment A stays in the band, the band's traceback
// finds A itself: the band's scores are at most the whole matrix's, and equal
// along A, so every choice along A (with its ties) falls as it does there.
// Otherwise A leaves the band and scores at least B's score S. Suppose that
// A reaches t nonetheless:
// - A is a terminal gap of |k| columns (k > 0 in the query, along row 0;
//   k < 0 in the target, down column 0), then an inside part, then a terminal
//   gap at the other end. The inside part has c aligned base pairs, of which
//   x match, and g gap columns; e = c - x + g errors. x / (x + e) >= t with
//   x <= c, so e <= mosterrors(c).
// - Each inside gap column moves the diagonal by one: the inside part lies on
//   the diagonals [k - G, k + G], G = mosterrors(min(n, m)). The terminal gaps
//   lie between diagonal 0 and k and between the inside part and m - n, so A
//   leaves the band above only if k > highest - G, and below only if
//   k < lowest + G; with the band reaching at least G beyond diagonal 0, k > 0
//   in the first case and k < 0 in the second.
// - Every pair scores at most 2 and the terminal gaps cost |k| + 1 and, at
//   the other end, at least max(0, |m - n - k| - G) + 1 when not empty: S <= 2
//   c less those costs. And the inside part holds every base of the sequence
//   that k leaves whole but those of the far end's gap and of its own gaps.
//   Both give a least c.
// - Of the word starts among the inside part's query bases (at least c -
//   wordlength_ + 1), each error and each ambiguity code (a match need not be
//   the same code) spoils at most wordlength_; the others are exact words of
//   both on one diagonal of [k - G, k + G]: at least exactwords_[c], less
//   wordlength_ for each ambiguity code among the bases that the inside part
//   may hold (those of the query and the target that k and G leave it; a
//   code elsewhere spoils none of its words).
// So where the word hits on those diagonals fall short of that for every k
// that leaves the band, A does not reach t: the band's B is rejected as A is.
// Whether, as far as the word hits tell, an alignment that starts with a
// terminal gap of START columns as above can reach THRESHOLD and score SCORE;
// GAPS is G, and QUIET the fewest pairs that need a word (exactwords_ grows).
// An alignment of e errors needs at least leastpairs_[e] pairs, and lies on
// [k - e, k + e]: where G admits it, each e is tried too, since a short
// overlap, which alone may score above a poor band, allows few errors.
// The fewest pairs with which such an alignment of at most ERRORS errors
// scores SCORE: each pair scores at most 2, and the terminal gaps cost |k| + 1
// and at least the far end's gap. Leaving out what opening that gap costs
// keeps the bound from falling as |k| grows, which rejectionband counts on.
std::int64_t Aligner::scoringpairs(std::int64_t start, std::int32_t score, std::int64_t errors) const {
  const std::int64_t endgap = std::max<std::int64_t>(0, std::abs(m_ - n_ - start) - errors);
  return (score + std::abs(start) + 1 + endgap + 1) / 2;
}

// The most pairs of such an alignment.
std::int64_t Aligner::mostpairs(std::int64_t start) const {
  return start > 0 ? std::min(n_, m_ - start) : std::min(n_ + start, m_);
}

bool Aligner::outsidecanreach(std::int64_t start, std::int32_t score, std::int64_t gaps, std::int64_t quiet) const {
  const std::int64_t n = n_, m = m_;
  auto hitswithin = [&](std::int64_t errors) {
    const std::int64_t low = std::max(-n, start - errors), high = std::min(m, start + errors);
    return wordhits_[static_cast<std::size_t>(high + n + 1)] - wordhits_[static_cast<std::size_t>(low + n)];
  };
  auto held = [&](std::int64_t errors) {
    return start > 0 ? n - std::max<std::int64_t>(0, start + errors - (m - n)) - errors
                     : m - std::max<std::int64_t>(0, m - n - start + errors) - errors;
  };
  if (hitswithin(gaps) == 0 && held(gaps) >= quiet) return false;  // most starts, at a glance
  const std::int64_t most = mostpairs(start);
  // Whether an alignment of at most ERRORS errors and at least LEAST pairs can.
  auto reaches = [&](std::int64_t errors, std::int64_t least) {
    const std::int64_t fewest = std::max({least, scoringpairs(start, score, errors), held(errors)});
    if (fewest > most) return false;
    return hitswithin(errors) >=
           exactwords_[static_cast<std::size_t>(fewest)] - wordlength_ * ambiguousinside(start, errors);
  };
  if (!reaches(gaps, 1)) return false;
  for (std::int64_t errors = 0; errors <= gaps; ++errors) {
    if (reaches(errors, std::max<std::int64_t>(1, leastpairs_[static_cast<std::size_t>(errors)]))) return true;
  }
  return false;
}

// exactwords_ up to COLUMNS pairs, for THRESHOLD, and leastpairs_ for the
// errors those allow.
void Aligner::countexactwords(double threshold, std::int64_t columns) {
  if (threshold == exactthreshold_ && static_cast<std::int64_t>(exactwords_.size()) > columns) return;
  exactthreshold_ = threshold;
  exactwords_.resize(std::max(static_cast<std::size_t>(columns) + 1, 2 * exactwords_.size()));
  const auto size = static_cast<std::int64_t>(exactwords_.size());
  std::int64_t errors = 0;
  leastpairs_.assign(1, 0);
  for (std::int64_t pairs = 0; pairs < size; ++pairs) {
    while (static_cast<double>(pairs) / static_cast<double>(pairs + errors + 1) >= threshold) {
      ++errors;
      leastpairs_.push_back(pairs);
    }
    exactwords_[static_cast<std::size_t>(pairs)] = pairs - (wordlength_ - 1) - wordlength_ * errors;
  }
  for (std::int64_t pairs = size - 1; pairs > 0; --pairs) {
    auto& fewer = exactwords_[static_cast<std::size_t>(pairs - 1)];
    fewer = std::min(fewer, exactwords_[static_cast<std::size_t>(pairs)]);
  }
}

// The band [LOWEST, HIGHEST] that proves the rejection of a band's best
// alignment of score SCORE below THRESHOLD, from the word hits.
void Aligner::rejectionband(std::int32_t score, double threshold, std::int64_t& lowest, std::int64_t& highest) {
  const std::int64_t gaps = mosterrors(std::min(n_, m_), threshold);
  countexactwords(threshold, std::min(n_, m_));
  const std::int64_t quiet = std::upper_bound(exactwords_.begin(), exactwords_.end(), wordlength_ * ambiguous_) -
                             exactwords_.begin();
  lowest = -gaps;
  highest = gaps;
  // The starts beyond which no alignment scores SCORE, so that none can reach
  // THRESHOLD either: the pairs it needs do not fall as |start| grows (see
  // scoringpairs) and the pairs it may have do not grow, so once that holds
  // it holds for every start further out.
  auto scoresshort = [&](std::int64_t start) { return scoringpairs(start, score, gaps) > mostpairs(start); };
  auto firstshort = [](std::int64_t limit, auto isshort) {
    std::int64_t low = 1, high = limit + 1;
    while (low < high) {
      const std::int64_t middle = low + (high - low) / 2;
      if (isshort(middle)) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    return low;
  };
  const std::int64_t above = firstshort(m_, scoresshort);
  const std::int64_t below = firstshort(n_, [&](std::int64_t distance) { return scoresshort(-distance); });
  for (std::int64_t start = above - 1; start >= 1; --start) {
    if (!outsidecanreach(start, score, gaps, quiet)) continue;
    highest = std::max(highest, start + gaps);
    break;
  }
  for (std::int64_t start = 1 - below; start <= -1; ++start) {
    if (!outsidecanreach(start, score, gaps, quiet)) continue;
    lowest = std::min(lowest, start - gaps);
    break;
  }
}

// Takes the pair and the first band: the corners' diagonals and kFirstBand
// beyond, or where rejecting the band that a rejection needs.
void Aligner::start(const std::uint8_t* query, std::size_t n, const std::uint8_t* target, std::size_t m,
                    double threshold) {
  query_ = query;
  target_ = target;
  n_ = static_cast<std::int64_t>(n);
  m_ = static_cast<std::int64_t>(m);
  threshold_ = threshold;
  vector_ = servesvector(n, m);
  profiled_ = false;
  wordlength_ = wordlengthat(threshold);
  rejecting_ = rejectsearly(threshold);
  filled_ = false;
  counted_ = false;
  bounded_ = false;
  firstband(n_, m_, threshold, lowest_, highest_, gaps_);
}

// The first band [LOWEST, HIGHEST] of a query of N bases and a target of M at
// THRESHOLD, and the most errors GAPS of an alignment that reaches it where a
// rejection may be proven early (else 0).
void Aligner::firstband(std::int64_t n, std::int64_t m, double threshold, std::int64_t& lowest, std::int64_t& highest,
                        std::int64_t& gaps) {
  const std::int64_t difference = m - n;
  bandaround(n, m, kFirstBand, lowest, highest);
  const bool rejecting = rejectsearly(threshold);
  gaps = rejecting ? mosterrors(std::min(n, m), threshold) : 0;
  const bool longsequences = std::min(n, m) >= kLongSequence;
  if (rejecting && (gaps <= 2 * kFirstBand || (longsequences && gaps <= kWidestRejectingBand))) {
    // Nearly all the alignments of a clustering are rejected, which needs
    // the band to reach G beyond diagonal 0 on both sides, and often no more;
    // where that is much wider than the first band, the accepted ones would
    // pay too much for it.
    lowest = std::max(-n, std::min(-gaps, difference));
    highest = std::min(m, std::max(gaps, difference));
  }
}

// The band of half-width WIDTH around the corner diagonals.
void Aligner::bandaround(std::int64_t width, std::int64_t& lowest, std::int64_t& highest) const {
  bandaround(n_, m_, width, lowest, highest);
}

void Aligner::bandaround(std::int64_t n, std::int64_t m, std::int64_t width, std::int64_t& lowest,
                         std::int64_t& highest) {
  lowest = std::max(-n, std::min<std::int64_t>(0, m - n) - width);
  highest = std::min(m, std::max<std::int64_t>(0, m - n) + width);
}

// Whether the vector kernel serves a query of N bases and a target of M.
bool Aligner::servesvector(std::size_t n, std::size_t m) const {
  return kernel_ != Kernel::kScalar && std::max(n, m) <= kVectorLength;
}

// Whether the directions of the band [LOWEST, HIGHEST] of a query of N bases
// fit, in the vector kernel's rows.
bool Aligner::directionsfit(std::int64_t n, std::int64_t lowest, std::int64_t highest) const {
  return static_cast<std::size_t>(n + 1) * static_cast<std::size_t>(vectorstride(lowest, highest)) <= directioncells_;
}

// Whether the vector kernel serves the pair and the band's directions fit.
bool Aligner::fitsvector() const { return vector_ && directionsfit(n_, lowest_, highest_); }

// Whether the band is filled by the vector kernel, which then rounds its
// rows up to whole vectors, half of the lanes added below.
bool Aligner::vectorband() {
  if (!fitsvector()) return false;
  lowest_ = std::max(-n_, lowest_ - (vectorstride(lowest_, highest_) - (highest_ - lowest_ + 1)) / 2);
  return true;
}

void Aligner::fill() {
  filled_ = true;
  result_.score = vectorband() ? fillvector(lowest_, highest_) : fillscalar(lowest_, highest_);
}

// After a fill: true when the band's alignment is the result (the best one,
// or one proven to fall short of the threshold as the best one does), else
// the next band, wider, for fill().
bool Aligner::advance() {
  std::int64_t lowest = lowest_;
  std::int64_t highest = std::min(m_, lowest_ + stride_ - 1);  // the vector kernel's lanes beyond are filled as well
  highest_ = highest;
  if (lowest == -n_ && highest == m_) return finished();  // the whole matrix
  const std::int64_t needed = widthbeating(n_, m_, result_.score);
  if (needed <= heldwidth(n_, m_, lowest, highest)) return finished();
  std::int64_t nextlowest = 0, nexthighest = 0;
  bandaround(needed, nextlowest, nexthighest);
  if (rejecting_) {
    traceback();
    if (result_.identity() < threshold_) {
      if (!counted_) countwordhits();
      counted_ = true;
      std::int64_t reachlowest = 0, reachhighest = 0;
      rejectionband(result_.score, threshold_, reachlowest, reachhighest);
      if (lowest <= std::max(-n_, reachlowest) && highest >= std::min(m_, reachhighest)) return true;
      // Any alignment that reaches the threshold and scores as well keeps
      // within those diagonals (and the corners'), and has at most gaps_
      // errors: if none there has so few, the best one falls short too.
      if (!bounded_) {
        bounded_ = true;
        const std::int64_t difference = m_ - n_;
        const std::int64_t reachfrom = std::max(-n_, std::min({reachlowest, difference, std::int64_t{0}}));
        const std::int64_t reachto = std::min(m_, std::max({reachhighest, difference, std::int64_t{0}}));
        const auto n = static_cast<std::size_t>(n_), m = static_cast<std::size_t>(m_);
        if (fewesterrors(query_, n, target_, m, reachfrom, reachto, errorbits_) > gaps_) return true;
      }
      if (reachhighest - reachlowest < nexthighest - nextlowest) {
        nextlowest = reachlowest;
        nexthighest = reachhighest;
      }
    }
  }
  lowest_ = std::max(-n_, std::min(lowest, nextlowest));
  highest_ = std::min(m_, std::max(highest, nexthighest));
  filled_ = false;
  return false;
}

bool Aligner::finished() {
  traceback();
  return true;
}

const Alignment& Aligner::align(const std::uint8_t* query, std::size_t n, const std::uint8_t* target, std::size_t m,
                                double threshold) {
  start(query, n, target, m, threshold);
  return finish();
}

const Alignment& Aligner::finish() {
  for (;;) {
    if (!filled_) fill();
    if (advance()) return result_;
  }
}

const Alignment& Aligner::finish(Aligner& spare) {
  if (!filled_) {
    spare.start(query_, static_cast<std::size_t>(n_), target_, static_cast<std::size_t>(m_), threshold_);
  } else if (advance()) {
    return result_;
  } else {
    spare = *this;
  }
  return spare.finish();
}

void alignpair(Aligner& first, Aligner& second, const std::uint8_t* query, std::size_t n, const std::uint8_t* target,
               std::size_t m, const std::uint8_t* secondtarget, std::size_t secondm, double threshold) {
  first.start(query, n, target, m, threshold);
  second.start(query, n, secondtarget, secondm, threshold);
  if (first.pairs(n, m, secondm, threshold)) {
    first.vectorband();
    second.vectorband();
    first.fillvectorpair(second);
  }
  first.finish();
}

}  // namespace circlepack::cluster
