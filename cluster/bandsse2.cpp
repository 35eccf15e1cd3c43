// The vector kernel in SSE2, which every x86-64 processor has: 8 lanes.
#include <emmintrin.h>

#include "bandkernel.h"

namespace circlepack::cluster {

namespace {

struct Sse2 {
  using Vector = __m128i;
  static constexpr std::int64_t kLanes = 8;
  static Vector load(const std::int16_t* at) { return _mm_load_si128(reinterpret_cast<const Vector*>(at)); }
  static Vector loadu(const std::int16_t* at) { return _mm_loadu_si128(reinterpret_cast<const Vector*>(at)); }
  static void store(std::int16_t* at, Vector v) { _mm_store_si128(reinterpret_cast<Vector*>(at), v); }
  static void storebytes(std::uint8_t* at, Vector v) {
    _mm_storel_epi64(reinterpret_cast<Vector*>(at), _mm_packus_epi16(v, v));
  }
  static Vector set1(std::int32_t value) { return _mm_set1_epi16(static_cast<std::int16_t>(value)); }
  static Vector adds(Vector a, Vector b) { return _mm_adds_epi16(a, b); }
  static Vector subs(Vector a, Vector b) { return _mm_subs_epi16(a, b); }
  static Vector max(Vector a, Vector b) { return _mm_max_epi16(a, b); }
  static Vector cmpgt(Vector a, Vector b) { return _mm_cmpgt_epi16(a, b); }
  static Vector cmpeq(Vector a, Vector b) { return _mm_cmpeq_epi16(a, b); }
  static Vector and_(Vector a, Vector b) { return _mm_and_si128(a, b); }
  static Vector or_(Vector a, Vector b) { return _mm_or_si128(a, b); }
  static Vector andnot(Vector a, Vector b) { return _mm_andnot_si128(a, b); }
  // Lane k holds k EXTEND.
  static Vector ramp(std::int16_t extend) {
    return _mm_mullo_epi16(_mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0), set1(extend));
  }
  // Lanes 1 to 7 of LOW, then lane 0 of HIGH.
  static Vector next(Vector low, Vector high) { return _mm_or_si128(_mm_srli_si128(low, 2), _mm_slli_si128(high, 14)); }
  // Lane k takes lane k - 1, lane 0 the last lane of BEFORE.
  static Vector shiftin(Vector v, Vector before) {
    return _mm_or_si128(_mm_slli_si128(v, 2), _mm_srli_si128(before, 14));
  }
  // Every lane takes the last lane.
  static Vector spreadlast(Vector v) {
    const Vector high = _mm_shufflehi_epi16(v, 0xFF);
    return _mm_unpackhi_epi64(high, high);
  }
  // Lane k takes the most of lanes 0 to k, in three doubling steps; the lanes
  // shifted in hold no score.
  static Vector prefixmax(Vector v) {
    const Vector none = _mm_set1_epi16(kNone16);
    v = max(v, or_(_mm_slli_si128(v, 2), _mm_srli_si128(none, 14)));
    v = max(v, or_(_mm_slli_si128(v, 4), _mm_srli_si128(none, 12)));
    return max(v, or_(_mm_slli_si128(v, 8), _mm_srli_si128(none, 8)));
  }
};

}  // namespace

std::int32_t fillsse2(const BandFill& band) { return fillband<Sse2>(band); }

}  // namespace circlepack::cluster
