// The band fill of the vector kernel, written once for any vector width: every
// instruction set's source file instantiates it with its own operations. Only
// plain pointers cross this boundary, so that no library code is compiled for
// an instruction set the processor may lack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace circlepack::cluster {

struct BandFill {
  const std::uint8_t* query;
  std::int64_t n, m;
  std::int64_t lowest;  // first diagonal j - i of the band
  std::int64_t stride;  // lanes per row, a multiple of the vector's
  // Score of each query code against target base j - 1 = i - 1 + lowest + lane,
  // at index i - 1 + lane; the lowest value outside the target.
  const std::int16_t* const* profiles;  // by query code
  std::int16_t* rows;                   // 5 rows of kRowLength(stride), of the lowest value but row 0
  std::uint8_t* directions;             // row i at i * stride; row 0 filled by the caller
};

enum : std::uint8_t {
  kFromDiagonal = 0,
  kFromE = 1,  // horizontal: target base against a gap
  kFromF = 2,  // vertical: query base against a gap
  kSourceMask = 3,
  kEExtends = 4,
  kFExtends = 8,
};

inline constexpr std::int32_t kMatch = 2;
inline constexpr std::int32_t kMismatch = -4;
inline constexpr std::int32_t kInteriorOpen = 20;   // the gap's first column
inline constexpr std::int32_t kInteriorExtend = 2;  // each further column
inline constexpr std::int32_t kTerminalOpen = 2;
inline constexpr std::int32_t kTerminalExtend = 1;
inline constexpr std::int16_t kNone16 = -32768;
// Rows hold their lanes from kRowMargin on, with room for loads one vector on.
inline constexpr std::int64_t kRowMargin = 32;
inline constexpr std::int64_t kRowLength(std::int64_t stride) { return stride + 2 * kRowMargin; }

std::int32_t fillsse2(const BandFill& band);
std::int32_t fillavx2(const BandFill& band);
std::int32_t fillavx512(const BandFill& band);
// Two bands of one vector of AVX-512 (32 lanes) for the same query: their scores into SCORES.
void fillavx512pair(const BandFill& first, const BandFill& second, std::int32_t* scores);

namespace {

inline std::int16_t saturated(std::int32_t value) {
  return static_cast<std::int16_t>(value < kNone16 ? kNone16 : value);
}

// The band row by row, a vector of diagonals at a time, in saturating 16-bit
// lanes (cells outside the matrix stay at the lowest value). Vertical gaps and
// the diagonal come from the row above at once; horizontal gaps are a running
// maximum along the row, taken in doubling steps inside each vector, carried
// from vector to vector. The row before the first row is in ROWS on entry.
// With ONEVECTOR (a row of one vector), the row above is kept in registers:
// loaded back from where it was just stored, it would wait for the store.
template <class Ops, bool onevector>
class RowFill {
 public:
  using V = typename Ops::Vector;
  static constexpr std::int64_t lanes = Ops::kLanes;

  explicit RowFill(const BandFill& band)
      : band_(band),
        hprevious_(band.rows + kRowMargin),
        hcurrent_(hprevious_ + kRowLength(band.stride)),
        fprevious_(hcurrent_ + kRowLength(band.stride)),
        fcurrent_(fprevious_ + kRowLength(band.stride)),
        fextendrow_(fcurrent_ + kRowLength(band.stride)),
        hkept_(Ops::load(hprevious_)),
        fkept_(Ops::load(fprevious_)) {}

  // Row I from the row before it.
  [[gnu::always_inline]] void fill(std::int64_t i) {
    const std::int64_t n = band_.n, m = band_.m, lowest = band_.lowest, stride = band_.stride;
    const V interioropen = Ops::set1(kInteriorOpen);
    const V interiorextend = Ops::set1(kInteriorExtend);
    const V fromf = Ops::set1(kFromF);
    const V frome = Ops::set1(kFromE);
    const V eextendsbit = Ops::set1(kEExtends);
    const V fextendsbit = Ops::set1(kFExtends);
    const V all = Ops::set1(-1);
    const V none = Ops::set1(kNone16);
    const BandFill& band = band_;
    // Only the vectors that hold cells of the matrix (0 <= j <= m). Both ends
    // move left row by row, so the vectors to the left were never filled (no
    // score) and those to the right only reach cells beyond the matrix.
    const std::int64_t left = -i - lowest;     // lane of column 0
    const std::int64_t last = m - i - lowest;  // lane of column m
    const std::int64_t begin = left <= 0 ? 0 : left / lanes * lanes;
    const std::int64_t end = last + 1 < stride ? last + 1 : stride;
    const std::int16_t* scores = band.profiles[band.query[i - 1]] + (i - 1);
    const std::int16_t open = static_cast<std::int16_t>(i == n ? kTerminalOpen : kInteriorOpen);
    const std::int16_t extend = static_cast<std::int16_t>(i == n ? kTerminalExtend : kInteriorExtend);
    const V opens = Ops::set1(open);
    const V ramp = Ops::ramp(extend);
    const V extends = Ops::set1(extend);
    const V drop = Ops::set1(static_cast<std::int32_t>(lanes) * extend);
    // In every lane, e of the lane before the vector; and the vector before's
    // h, horizontal gaps aside, whose last lane is that lane's. Both stay in
    // vectors: a lane taken out to a scalar and spread back would lengthen
    // the chain from vector to vector.
    V elast = none;
    V withoutbefore = none;
    std::uint8_t* directions = band.directions + i * stride;
    for (std::int64_t at = begin; at < end; at += lanes) {
      // Vertical gaps and the diagonal, from the row above.
      // The row above one lane on, from whole vectors as they were stored: a
      // load across two stores would wait for both to be written out.
      const V habove = onevector ? hkept_ : Ops::load(hprevious_ + at);
      const V fabove = onevector ? fkept_ : Ops::load(fprevious_ + at);
      // With onevector, the lanes beyond the row were never written.
      const V hbeyond = onevector ? none : Ops::load(hprevious_ + at + lanes);
      const V fbeyond = onevector ? none : Ops::load(fprevious_ + at + lanes);
      V fopen = Ops::subs(Ops::next(habove, hbeyond), interioropen);
      V fextend = Ops::subs(Ops::next(fabove, fbeyond), interiorextend);
      V f = Ops::max(fopen, fextend);
      V fextends = Ops::cmpgt(fextend, fopen);
      if ((left >= at && left < at + lanes) || (last >= at && last < at + lanes)) {
        // Vertical gaps in the first and the last column are terminal.
        Ops::store(fcurrent_ + at, f);
        Ops::store(fextendrow_ + at, fextends);
        for (std::int64_t lane : {left, last}) {
          if (lane < at || lane >= at + lanes) continue;
          std::int32_t terminalopen = hprevious_[lane + 1] - kTerminalOpen;
          std::int32_t terminalextend = fprevious_[lane + 1] - kTerminalExtend;
          fcurrent_[lane] = saturated(terminalextend > terminalopen ? terminalextend : terminalopen);
          fextendrow_[lane] = terminalextend > terminalopen ? -1 : 0;
        }
        f = Ops::load(fcurrent_ + at);
        fextends = Ops::load(fextendrow_ + at);
      }
      V diagonal = Ops::adds(habove, Ops::loadu(scores + at));
      V without = Ops::max(diagonal, f);

      // Horizontal gaps, e(k) = max(h(k - 1) - open, e(k - 1) - extend): the
      // vector's own running maximum (h(k - 1) may stand for the best without
      // a horizontal gap, a gap after a gap being no better), then the gap
      // that runs on from the vector before, one extension less per lane.
      // Only that lane passes from vector to vector, so vectors overlap.
      // own(k), the most of opened(k') - (k - k') extend over k' <= k, is the
      // running maximum of opened(k') + k' extend, less k extend: one
      // operation fewer in each of the scan's steps, which follow one another.
      V opened = Ops::subs(Ops::shiftin(without, withoutbefore), opens);
      V own = Ops::subs(Ops::prefixmax(Ops::adds(opened, ramp)), ramp);
      V e = Ops::max(own, Ops::subs(Ops::subs(elast, extends), ramp));
      V h = Ops::max(without, e);

      // Sources in order of preference: diagonal, vertical, horizontal. A
      // horizontal gap extends when it beats opening from the cell before.
      V isdiagonal = Ops::cmpeq(h, diagonal);
      V isf = Ops::andnot(isdiagonal, Ops::cmpeq(h, f));
      V ise = Ops::andnot(Ops::or_(isdiagonal, isf), all);
      V direction = Ops::or_(Ops::and_(isf, fromf), Ops::and_(ise, frome));
      direction = Ops::or_(direction, Ops::and_(Ops::cmpgt(e, opened), eextendsbit));
      direction = Ops::or_(direction, Ops::and_(fextends, fextendsbit));
      Ops::storebytes(directions + at, direction);
      Ops::store(hcurrent_ + at, h);
      Ops::store(fcurrent_ + at, f);
      hkept_ = h;
      fkept_ = f;

      elast = Ops::max(Ops::spreadlast(own), Ops::subs(elast, drop));
      withoutbefore = without;
    }
    std::int16_t* swap = hprevious_;
    hprevious_ = hcurrent_;
    hcurrent_ = swap;
    swap = fprevious_;
    fprevious_ = fcurrent_;
    fcurrent_ = swap;
  }

  // The score of the last cell, once every row is filled.
  std::int32_t score() const { return hprevious_[band_.m - band_.n - band_.lowest]; }

 private:
  const BandFill band_;  // a copy: the stores of the directions could alias it
  std::int16_t* hprevious_;
  std::int16_t* hcurrent_;
  std::int16_t* fprevious_;
  std::int16_t* fcurrent_;
  std::int16_t* fextendrow_;  // where a terminal column is patched
  V hkept_;                   // with onevector: the row above
  V fkept_;
};

template <class Ops, bool onevector>
std::int32_t fillrows(const BandFill& band) {
  RowFill<Ops, onevector> rows(band);
  for (std::int64_t i = 1; i <= band.n; ++i) rows.fill(i);
  return rows.score();
}

template <class Ops>
std::int32_t fillband(const BandFill& band) {
  return band.stride == Ops::kLanes ? fillrows<Ops, true>(band) : fillrows<Ops, false>(band);
}

// Two bands of one vector each for the same query, row by row in turn: each
// row's chain of instructions waits on the row before, and the other band's
// row fills the wait.
template <class Ops>
void fillpair(const BandFill& first, const BandFill& second, std::int32_t* scores) {
  RowFill<Ops, true> one(first), other(second);
  for (std::int64_t i = 1; i <= first.n; ++i) {
    one.fill(i);
    other.fill(i);
  }
  scores[0] = one.score();
  scores[1] = other.score();
}

}  // namespace

}  // namespace circlepack::cluster
