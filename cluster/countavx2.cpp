// The count in AVX2: 256 centroids a pass. This file alone is compiled for
// AVX2; the word index calls it only on processors that have it.
#include <immintrin.h>

#include "countkernel.h"

namespace circlepack::cluster {

namespace {

struct Avx2 {
  using Vector = __m256i;
  static constexpr std::size_t kCentroids = 256;
  static Vector zero() { return _mm256_setzero_si256(); }
  static Vector load(const std::uint64_t* at) { return _mm256_loadu_si256(reinterpret_cast<const Vector*>(at)); }
  static void store(std::uint16_t* at, Vector v) { _mm256_storeu_si256(reinterpret_cast<Vector*>(at), v); }
  static bool any(Vector v) { return _mm256_testz_si256(v, v) == 0; }
  // The planes of the 16-bit COUNTS of a pass.
  static void slice(const std::uint16_t* counts, unsigned planecount, Vector* planes) {
    Vector lanes[16];
    Vector present = zero();
    for (std::size_t at = 0; at < 16; ++at) {
      lanes[at] = _mm256_loadu_si256(reinterpret_cast<const Vector*>(counts + 16 * at));
      present = present | lanes[at];
    }
    __m128i half = _mm256_castsi256_si128(present) | _mm256_extracti128_si256(present, 1);
    half = half | _mm_srli_si128(half, 8);
    half = half | _mm_srli_si128(half, 4);
    half = half | _mm_srli_si128(half, 2);
    const auto bits = static_cast<unsigned>(_mm_cvtsi128_si32(half));
    for (unsigned plane = 0; plane < planecount; ++plane) {
      if (((bits >> plane) & 1) == 0) {
        planes[plane] = zero();
        continue;
      }
      // Bit PLANE to the sign, which the packing to bytes keeps; the packing
      // interleaves the halves of its two inputs, which the permutation undoes.
      const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(15 - plane));
      int masks[8];
      for (std::size_t pair = 0; pair < 8; ++pair) {
        Vector bytes = _mm256_packs_epi16(_mm256_sll_epi16(lanes[2 * pair], shift),
                                          _mm256_sll_epi16(lanes[2 * pair + 1], shift));
        masks[pair] = _mm256_movemask_epi8(_mm256_permute4x64_epi64(bytes, 0xd8));
      }
      planes[plane] = _mm256_setr_epi32(masks[0], masks[1], masks[2], masks[3], masks[4], masks[5], masks[6], masks[7]);
    }
  }
};

}  // namespace

void countavx2(const WordCount& count) { countwords<Avx2>(count); }

}  // namespace circlepack::cluster
