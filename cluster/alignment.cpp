#include "circlepack/cluster/alignment.h"

#include <algorithm>
#include <limits>

#include "circlepack/error.h"

namespace circlepack::cluster {

namespace {

constexpr std::int32_t kMatch = 2;
constexpr std::int32_t kMismatch = -4;
constexpr std::int32_t kInteriorOpen = 20;  // the gap's first column
constexpr std::int32_t kInteriorExtend = 2;  // each further column
constexpr std::int32_t kTerminalOpen = 2;
constexpr std::int32_t kTerminalExtend = 1;
constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::min() / 4;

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

std::int32_t Aligner::fill(std::int64_t lowest, std::int64_t highest) {
  const std::int64_t n = n_, m = m_;
  lowest_ = lowest;
  rowstarts_.resize(static_cast<std::size_t>(n) + 2);
  std::size_t cells = 0;
  for (std::int64_t i = 0; i <= n; ++i) {
    rowstarts_[i] = cells;
    cells += static_cast<std::size_t>(std::min(m, i + highest) - std::max<std::int64_t>(0, i + lowest) + 1);
  }
  rowstarts_[n + 1] = cells;
  if (cells > kMaximumCells) throw Error("sequences too long to align");
  directions_.resize(cells);
  h_.assign(static_cast<std::size_t>(m) + 1, kNone);
  f_.assign(static_cast<std::size_t>(m) + 1, kNone);

  // Row 0: only leading gaps in the query.
  std::int64_t last = std::min(m, highest);
  h_[0] = 0;
  directions_[0] = kFromDiagonal;
  for (std::int64_t j = 1; j <= last; ++j) {
    h_[j] = j == 1 ? -kTerminalOpen : h_[j - 1] - kTerminalExtend;
    directions_[j] = kFromE | (j > 1 ? kEExtends : 0);
  }

  for (std::int64_t i = 1; i <= n; ++i) {
    const std::int64_t first = std::max<std::int64_t>(0, i + lowest);
    last = std::min(m, i + highest);
    const std::int32_t rowopen = i == n ? kTerminalOpen : kInteriorOpen;
    const std::int32_t rowextend = i == n ? kTerminalExtend : kInteriorExtend;
    const std::uint8_t base = query_[i - 1];
    std::uint8_t* directions = directions_.data() + rowstarts_[i] - first;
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
      std::int32_t h = j >= 1 ? diagonal + (base == target_[j - 1] ? kMatch : kMismatch) : kNone;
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

void Aligner::traceback() {
  std::int64_t i = n_, j = m_;
  enum { kH, kE, kF } state = kH;
  std::uint32_t matches = 0, columns = 0;
  operations_.clear();
  while (i > 0 || j > 0) {
    std::uint8_t direction = directions_[rowstarts_[i] + static_cast<std::size_t>(j - std::max<std::int64_t>(0, i + lowest_))];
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
        if (query_[i] == target_[j]) ++matches;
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
    result_.score = fill(lowest, highest);
    if (lowest == -n_ && highest == m_) break;  // the whole matrix
    std::int64_t needed = widthbeating(n_, m_, result_.score);
    if (needed <= width) break;
    width = needed;
  }
  traceback();
  return result_;
}

}  // namespace circlepack::cluster
