// The vector kernel in AVX-512 (its byte and word instructions): 32 lanes.
// This file alone is compiled for AVX-512; the aligner calls it only on
// processors that have it.
#include <immintrin.h>

#include <array>

#include "bandkernel.h"

namespace circlepack::cluster {

namespace {

// Lane indexes, for the permutations that move lanes.
constexpr std::array<std::int16_t, 32> kLaneNumbers = [] {
  std::array<std::int16_t, 32> numbers{};
  for (std::size_t lane = 0; lane < numbers.size(); ++lane) numbers[lane] = static_cast<std::int16_t>(lane);
  return numbers;
}();

struct Avx512 {
  using Vector = __m512i;
  static constexpr std::int64_t kLanes = 32;
  static Vector load(const std::int16_t* at) { return _mm512_loadu_si512(at); }
  static Vector loadu(const std::int16_t* at) { return _mm512_loadu_si512(at); }
  static void store(std::int16_t* at, Vector v) { _mm512_storeu_si512(at, v); }
  // The directions are 0 to 15: the low byte of each lane.
  static void storebytes(std::uint8_t* at, Vector v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm512_cvtepi16_epi8(v));
  }
  static Vector set1(std::int32_t value) { return _mm512_set1_epi16(static_cast<std::int16_t>(value)); }
  static Vector adds(Vector a, Vector b) { return _mm512_adds_epi16(a, b); }
  static Vector subs(Vector a, Vector b) { return _mm512_subs_epi16(a, b); }
  static Vector max(Vector a, Vector b) { return _mm512_max_epi16(a, b); }
  static Vector cmpgt(Vector a, Vector b) { return _mm512_movm_epi16(_mm512_cmpgt_epi16_mask(a, b)); }
  static Vector cmpeq(Vector a, Vector b) { return _mm512_movm_epi16(_mm512_cmpeq_epi16_mask(a, b)); }
  static Vector and_(Vector a, Vector b) { return _mm512_and_si512(a, b); }
  static Vector or_(Vector a, Vector b) { return _mm512_or_si512(a, b); }
  static Vector andnot(Vector a, Vector b) { return _mm512_andnot_si512(a, b); }
  static Vector lanes() { return _mm512_loadu_si512(kLaneNumbers.data()); }
  static Vector ramp(std::int16_t extend) { return _mm512_mullo_epi16(lanes(), set1(extend)); }
  // Lane k takes lane k - SHIFT, FILL shifted in.
  template <int shift>
  static Vector up(Vector v, Vector fill) {
    constexpr __mmask32 moved = ~__mmask32{0} << shift;
    return _mm512_mask_permutexvar_epi16(fill, moved, _mm512_sub_epi16(lanes(), set1(shift)), v);
  }
  // Lanes 1 to 31 of LOW, then lane 0 of HIGH.
  static Vector next(Vector low, Vector high) {
    return _mm512_permutex2var_epi16(low, _mm512_add_epi16(lanes(), set1(1)), high);
  }
  // Lane k takes lane k - 1, lane 0 the last lane of BEFORE.
  static Vector shiftin(Vector v, Vector before) {
    return _mm512_permutex2var_epi16(before, _mm512_add_epi16(lanes(), set1(31)), v);
  }
  // Every lane takes the last lane.
  static Vector spreadlast(Vector v) { return _mm512_permutexvar_epi16(set1(31), v); }
  // Lane k takes the most of lanes 0 to k, in doubling steps.
  static Vector prefixmax(Vector v) {
    const Vector none = set1(kNone16);
    v = max(v, up<1>(v, none));
    v = max(v, up<2>(v, none));
    v = max(v, up<4>(v, none));
    v = max(v, up<8>(v, none));
    return max(v, up<16>(v, none));
  }
};

}  // namespace

std::int32_t fillavx512(const BandFill& band) { return fillband<Avx512>(band); }

void fillavx512pair(const BandFill& first, const BandFill& second, std::int32_t* scores) {
  fillpair<Avx512>(first, second, scores);
}

}  // namespace circlepack::cluster
