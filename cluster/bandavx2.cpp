// The vector kernel in AVX2: 16 lanes. This file alone is compiled for AVX2;
// the aligner calls it only on processors that have it.
#include <immintrin.h>

#include "bandkernel.h"

namespace circlepack::cluster {

namespace {

struct Avx2 {
  using Vector = __m256i;
  static constexpr std::int64_t kLanes = 16;
  static Vector load(const std::int16_t* at) { return _mm256_loadu_si256(reinterpret_cast<const Vector*>(at)); }
  static Vector loadu(const std::int16_t* at) { return _mm256_loadu_si256(reinterpret_cast<const Vector*>(at)); }
  static void store(std::int16_t* at, Vector v) { _mm256_storeu_si256(reinterpret_cast<Vector*>(at), v); }
  static void storebytes(std::uint8_t* at, Vector v) {
    __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes);
  }
  static Vector set1(std::int32_t value) { return _mm256_set1_epi16(static_cast<std::int16_t>(value)); }
  static Vector adds(Vector a, Vector b) { return _mm256_adds_epi16(a, b); }
  static Vector subs(Vector a, Vector b) { return _mm256_subs_epi16(a, b); }
  static Vector max(Vector a, Vector b) { return _mm256_max_epi16(a, b); }
  static Vector cmpgt(Vector a, Vector b) { return _mm256_cmpgt_epi16(a, b); }
  static Vector cmpeq(Vector a, Vector b) { return _mm256_cmpeq_epi16(a, b); }
  static Vector and_(Vector a, Vector b) { return _mm256_and_si256(a, b); }
  static Vector or_(Vector a, Vector b) { return _mm256_or_si256(a, b); }
  static Vector andnot(Vector a, Vector b) { return _mm256_andnot_si256(a, b); }
  static Vector ramp(std::int16_t extend) {
    return _mm256_mullo_epi16(_mm256_set_epi16(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0), set1(extend));
  }
  // Lane k takes lane k - SHIFT (1 to 8), zeros shifted in.
  template <int shift>
  static Vector up(Vector v) {
    Vector low = _mm256_permute2x128_si256(v, v, 0x08);  // (0, low half of v)
    if constexpr (shift == 8) {
      return low;
    } else {
      return _mm256_alignr_epi8(v, low, 16 - 2 * shift);
    }
  }
  // Lanes 1 to 15 of LOW, then lane 0 of HIGH.
  static Vector next(Vector low, Vector high) {
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(low, high, 0x21), low, 2);
  }
  // Lane k takes lane k - 1, lane 0 the last lane of BEFORE.
  static Vector shiftin(Vector v, Vector before) {
    return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(before, v, 0x21), 14);
  }
  // Every lane takes the last lane.
  static Vector spreadlast(Vector v) {
    return _mm256_broadcastw_epi16(_mm_srli_si128(_mm256_extracti128_si256(v, 1), 14));
  }
  // Lane k takes the most of lanes 0 to k, in doubling steps.
  static Vector prefixmax(Vector v) {
    const Vector none = _mm256_set1_epi16(kNone16);
    const Vector ones = _mm256_set1_epi16(-1);
    // up<k>(ones) has the lanes from k on set: its complement marks the lanes shifted in.
    v = max(v, or_(up<1>(v), _mm256_andnot_si256(up<1>(ones), none)));
    v = max(v, or_(up<2>(v), _mm256_andnot_si256(up<2>(ones), none)));
    v = max(v, or_(up<4>(v), _mm256_andnot_si256(up<4>(ones), none)));
    return max(v, or_(up<8>(v), _mm256_andnot_si256(up<8>(ones), none)));
  }
};

}  // namespace

std::int32_t fillavx2(const BandFill& band) { return fillband<Avx2>(band); }

}  // namespace circlepack::cluster
