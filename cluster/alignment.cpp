#include "circlepack/cluster/alignment.h"

#include <algorithm>
#include <limits>

#include "circlepack/cluster/sequences.h"
#include "circlepack/error.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace circlepack::cluster {

namespace {

constexpr std::int32_t kMatch = 2;
constexpr std::int32_t kMismatch = -4;
constexpr std::int32_t kInteriorOpen = 20;  // the gap's first column
constexpr std::int32_t kInteriorExtend = 2;  // each further column
constexpr std::int32_t kTerminalOpen = 2;
constexpr std::int32_t kTerminalExtend = 1;
constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::min() / 4;

std::int32_t score(std::uint8_t query, std::uint8_t target) {
  if (!isnucleotide(query) || !isnucleotide(target)) return 0;
  return query == target ? kMatch : kMismatch;
}

// The first band reaches this far beyond the diagonals of both corners.
constexpr std::int64_t kFirstBand = 8;
// Beyond this many cells the direction matrix would take too much memory.
constexpr std::size_t kMaximumCells = std::size_t{1} << 28;

// What each cell remembers for the traceback.
enum : std::uint8_t {
  kFromDiagonal = 0,
  kFromE = 1,  // horizontal: target base against a gap
  kFromF = 2,  // vertical: query base against a gap
  kSourceMask = 3,
  kEExtends = 4,
  kFExtends = 8,
};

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

}  // namespace

void Aligner::layout(std::int64_t lowest, std::int64_t stride) {
  lowest_ = lowest;
  stride_ = stride;
  std::size_t cells = static_cast<std::size_t>(n_ + 1) * static_cast<std::size_t>(stride);
  if (cells > kMaximumCells) throw Error("sequences too long to align");
  directions_.resize(cells);
}

std::int32_t Aligner::fillscalar(std::int64_t lowest, std::int64_t highest) {
  const std::int64_t n = n_, m = m_;
  layout(lowest, highest - lowest + 1);
  h_.assign(static_cast<std::size_t>(m) + 1, kNone);
  f_.assign(static_cast<std::size_t>(m) + 1, kNone);

  // Row 0: only leading gaps in the query.
  std::uint8_t* directions = directions_.data() - lowest;  // lane j - 0 - lowest
  std::int64_t last = std::min(m, highest);
  h_[0] = 0;
  directions[0] = kFromDiagonal;
  for (std::int64_t j = 1; j <= last; ++j) {
    h_[j] = j == 1 ? -kTerminalOpen : h_[j - 1] - kTerminalExtend;
    directions[j] = kFromE | (j > 1 ? kEExtends : 0);
  }

  for (std::int64_t i = 1; i <= n; ++i) {
    const std::int64_t first = std::max<std::int64_t>(0, i + lowest);
    last = std::min(m, i + highest);
    const std::int32_t rowopen = i == n ? kTerminalOpen : kInteriorOpen;
    const std::int32_t rowextend = i == n ? kTerminalExtend : kInteriorExtend;
    const std::uint8_t base = query_[i - 1];
    directions = directions_.data() + i * stride_ - i - lowest;  // lane j - i - lowest
    std::int32_t diagonal = first >= 1 ? h_[first - 1] : kNone;
    std::int32_t e = kNone;
    std::int32_t left = kNone;
    for (std::int64_t j = first; j <= last; ++j) {
      const bool terminalcolumn = j == 0 || j == m;
      const std::int32_t up = h_[j];
      std::uint8_t direction = 0;

      std::int32_t fopen = up - (terminalcolumn ? kTerminalOpen : kInteriorOpen);
      std::int32_t fextend = f_[j] - (terminalcolumn ? kTerminalExtend : kInteriorExtend);
      std::int32_t f = fopen;
      if (fextend > fopen) {
        f = fextend;
        direction |= kFExtends;
      }
      std::int32_t eopen = left - rowopen;
      std::int32_t eextend = e - rowextend;
      e = eopen;
      if (eextend > eopen) {
        e = eextend;
        direction |= kEExtends;
      }
      std::int32_t h = j >= 1 ? diagonal + score(base, target_[j - 1]) : kNone;
      std::uint8_t source = kFromDiagonal;
      if (f > h) {
        h = f;
        source = kFromF;
      }
      if (e > h) {
        h = e;
        source = kFromE;
      }
      directions[j] = direction | source;
      f_[j] = f;
      diagonal = up;
      h_[j] = h;
      left = h;
    }
  }
  return h_[m];
}

#if defined(__SSE2__)

namespace {

constexpr std::int16_t kNone16 = std::numeric_limits<std::int16_t>::min();
constexpr std::int64_t kLanes = 8;

std::int16_t saturated(std::int32_t value) { return static_cast<std::int16_t>(std::max<std::int32_t>(value, kNone16)); }

// Lane k takes lane k - SHIFT; the lanes shifted in hold no score (NONE has
// them set, the others clear).
template <int shift>
__m128i shiftup(__m128i vector, __m128i none) {
  return _mm_or_si128(_mm_slli_si128(vector, 2 * shift), none);
}

// Lane k takes lane k - 1, lane 0 takes CARRY.
__m128i shiftin(__m128i vector, std::int16_t carry) { return _mm_insert_epi16(_mm_slli_si128(vector, 2), carry, 0); }

}  // namespace

const std::int16_t* Aligner::profile(std::uint8_t code) {
  std::size_t length = static_cast<std::size_t>(n_ + stride_);
  return profiles_.data() + static_cast<std::size_t>(profileslot_[code]) * length;
}

// The band row by row, eight diagonals per vector, in saturating 16-bit lanes
// (cells outside the matrix stay at the lowest value). Vertical gaps and the
// diagonal come from the row above at once; horizontal gaps are a running
// maximum along the row, taken in three doubling steps inside each vector.
std::int32_t Aligner::fillvector(std::int64_t lowest, std::int64_t highest) {
  const std::int64_t n = n_, m = m_;
  const std::int64_t vectors = (highest - lowest + kLanes) / kLanes;
  const std::int64_t stride = vectors * kLanes;
  layout(lowest, stride);

  // Score of each query code against target base j - 1 = i - 1 + lowest + lane,
  // at index i - 1 + lane; no score outside the target.
  const std::size_t length = static_cast<std::size_t>(n + stride);
  for (std::uint8_t code : profilecodes_) profileslot_[code] = -1;
  profilecodes_.clear();
  for (std::int64_t i = 0; i < n; ++i) {
    if (profileslot_[query_[i]] >= 0) continue;
    profileslot_[query_[i]] = static_cast<int>(profilecodes_.size());
    profilecodes_.push_back(query_[i]);
  }
  profiles_.resize(profilecodes_.size() * length);
  for (std::uint8_t code : profilecodes_) {
    std::int16_t* scores = profiles_.data() + static_cast<std::size_t>(profileslot_[code]) * length;
    for (std::size_t at = 0; at < length; ++at) {
      std::int64_t t = static_cast<std::int64_t>(at) + lowest;
      scores[at] = t < 0 || t >= m ? kNone16 : static_cast<std::int16_t>(score(code, target_[t]));
    }
  }

  // Rows with a spare vector of no score behind them, for the loads one lane on.
  const std::size_t row = static_cast<std::size_t>(stride + kLanes);
  rows_.assign(6 * row, kNone16);
  std::int16_t* hprevious = rows_.data();
  std::int16_t* hcurrent = hprevious + row;
  std::int16_t* fprevious = hcurrent + row;
  std::int16_t* fcurrent = fprevious + row;
  std::int16_t* diagonals = fcurrent + row;
  std::int16_t* fextends = diagonals + row;

  for (std::int64_t lane = 0; lane < stride; ++lane) {
    std::int64_t j = lowest + lane;
    std::uint8_t direction = kFromDiagonal;
    if (j == 0) {
      hprevious[lane] = 0;
    } else if (j >= 1 && j <= m) {
      hprevious[lane] = saturated(-kTerminalOpen - static_cast<std::int32_t>(j - 1) * kTerminalExtend);
      direction = kFromE | (j > 1 ? kEExtends : 0);
    }
    directions_[lane] = direction;
  }

  const __m128i interioropen = _mm_set1_epi16(kInteriorOpen);
  const __m128i interiorextend = _mm_set1_epi16(kInteriorExtend);
  const __m128i fromf = _mm_set1_epi16(kFromF);
  const __m128i frome = _mm_set1_epi16(kFromE);
  const __m128i eextendsbit = _mm_set1_epi16(kEExtends);
  const __m128i fextendsbit = _mm_set1_epi16(kFExtends);
  const __m128i none1 = _mm_srli_si128(_mm_set1_epi16(kNone16), 14);
  const __m128i none2 = _mm_srli_si128(_mm_set1_epi16(kNone16), 12);
  const __m128i none4 = _mm_srli_si128(_mm_set1_epi16(kNone16), 8);
  for (std::int64_t i = 1; i <= n; ++i) {
    // Only the vectors that hold cells of the matrix (0 <= j <= m). Both ends
    // move left row by row, so the vectors to the left were never filled (no
    // score) and those to the right only reach cells beyond the matrix.
    const std::int64_t begin = std::max<std::int64_t>(0, -i - lowest) / kLanes * kLanes;
    const std::int64_t end = std::min(stride, m - i - lowest + 1);
    const std::int16_t* scores = profile(query_[i - 1]) + (i - 1);
    for (std::int64_t at = begin; at < end; at += kLanes) {
      __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hprevious + at + 1));
      __m128i fabove = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fprevious + at + 1));
      __m128i fopen = _mm_subs_epi16(above, interioropen);
      __m128i fextend = _mm_subs_epi16(fabove, interiorextend);
      __m128i score = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scores + at));
      __m128i diagonal = _mm_adds_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(hprevious + at)), score);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(fcurrent + at), _mm_max_epi16(fopen, fextend));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(fextends + at), _mm_cmpgt_epi16(fextend, fopen));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(diagonals + at), diagonal);
    }
    // Vertical gaps in the first and the last column are terminal.
    for (std::int64_t lane : {-i - lowest, m - i - lowest}) {
      if (lane < 0 || lane >= stride) continue;
      std::int32_t fopen = hprevious[lane + 1] - kTerminalOpen;
      std::int32_t fextend = fprevious[lane + 1] - kTerminalExtend;
      fcurrent[lane] = saturated(std::max(fopen, fextend));
      fextends[lane] = fextend > fopen ? -1 : 0;
    }

    const std::int16_t open = static_cast<std::int16_t>(i == n ? kTerminalOpen : kInteriorOpen);
    const std::int16_t extend = static_cast<std::int16_t>(i == n ? kTerminalExtend : kInteriorExtend);
    const __m128i opens = _mm_set1_epi16(open);
    const __m128i extend1 = _mm_set1_epi16(extend);
    const __m128i extend2 = _mm_set1_epi16(static_cast<std::int16_t>(2 * extend));
    const __m128i extend4 = _mm_set1_epi16(static_cast<std::int16_t>(4 * extend));
    std::int16_t hcarry = kNone16, ecarry = kNone16;  // lane -1 of the vector
    std::uint8_t* directions = directions_.data() + i * stride;
    for (std::int64_t at = begin; at < end; at += kLanes) {
      __m128i diagonal = _mm_loadu_si128(reinterpret_cast<const __m128i*>(diagonals + at));
      __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fcurrent + at));
      __m128i hwithout = _mm_max_epi16(diagonal, f);
      // e(k) = max(h(k - 1) - open, e(k - 1) - extend), the carry folded in at lane 0.
      __m128i e = _mm_subs_epi16(shiftin(hwithout, hcarry), opens);
      e = _mm_max_epi16(e, _mm_insert_epi16(_mm_set1_epi16(kNone16), saturated(ecarry - extend), 0));
      e = _mm_max_epi16(e, _mm_subs_epi16(shiftup<1>(e, none1), extend1));
      e = _mm_max_epi16(e, _mm_subs_epi16(shiftup<2>(e, none2), extend2));
      e = _mm_max_epi16(e, _mm_subs_epi16(shiftup<4>(e, none4), extend4));
      __m128i h = _mm_max_epi16(hwithout, e);

      // Sources in order of preference: diagonal, vertical, horizontal.
      __m128i isdiagonal = _mm_cmpeq_epi16(h, diagonal);
      __m128i isf = _mm_andnot_si128(isdiagonal, _mm_cmpeq_epi16(h, f));
      __m128i ise = _mm_andnot_si128(_mm_or_si128(isdiagonal, isf), _mm_set1_epi16(-1));
      __m128i direction = _mm_or_si128(_mm_and_si128(isf, fromf), _mm_and_si128(ise, frome));
      __m128i eextends = _mm_cmpgt_epi16(_mm_subs_epi16(shiftin(e, ecarry), extend1),
                                         _mm_subs_epi16(shiftin(h, hcarry), opens));
      direction = _mm_or_si128(direction, _mm_and_si128(eextends, eextendsbit));
      __m128i fext = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fextends + at));
      direction = _mm_or_si128(direction, _mm_and_si128(fext, fextendsbit));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(directions + at), _mm_packus_epi16(direction, direction));
      _mm_store_si128(reinterpret_cast<__m128i*>(hcurrent + at), h);
      hcarry = static_cast<std::int16_t>(_mm_extract_epi16(h, 7));
      ecarry = static_cast<std::int16_t>(_mm_extract_epi16(e, 7));
    }
    std::swap(hprevious, hcurrent);
    std::swap(fprevious, fcurrent);
  }
  return hprevious[m - n - lowest];
}

#else

std::int32_t Aligner::fillvector(std::int64_t lowest, std::int64_t highest) { return fillscalar(lowest, highest); }

#endif

void Aligner::traceback() {
  std::int64_t i = n_, j = m_;
  enum { kH, kE, kF } state = kH;
  std::uint32_t matches = 0, columns = 0;
  operations_.clear();
  while (i > 0 || j > 0) {
    std::uint8_t direction = directions_[static_cast<std::size_t>(i * stride_ + j - i - lowest_)];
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

const Alignment& Aligner::align(const std::uint8_t* query, std::size_t n, const std::uint8_t* target, std::size_t m) {
  query_ = query;
  target_ = target;
  n_ = static_cast<std::int64_t>(n);
  m_ = static_cast<std::int64_t>(m);
  const std::int64_t difference = m_ - n_;
  std::int64_t width = kFirstBand;
  for (;;) {
    std::int64_t lowest = std::max(-n_, std::min<std::int64_t>(0, difference) - width);
    std::int64_t highest = std::min(m_, std::max<std::int64_t>(0, difference) + width);
    bool vector = kernel_ == Kernel::automatic && std::max(n, m) <= kVectorLength;
    result_.score = vector ? fillvector(lowest, highest) : fillscalar(lowest, highest);
    if (lowest == -n_ && highest == m_) break;  // the whole matrix
    std::int64_t needed = widthbeating(n_, m_, result_.score);
    if (needed <= width) break;
    width = needed;
  }
  traceback();
  return result_;
}

}  // namespace circlepack::cluster
