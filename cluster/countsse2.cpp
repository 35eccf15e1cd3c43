// The count in SSE2, which every x86-64 processor has: 128 centroids a pass.
#include <emmintrin.h>

#include "countkernel.h"

namespace circlepack::cluster {

namespace {

// The vector operations that countwords is instantiated with; a Vector holds one bit for each of
// kCentroids centroids.
struct Sse2 {
  using Vector = __m128i;
  static constexpr std::size_t kCentroids = 128;
  static Vector zero() { return _mm_setzero_si128(); }
  static Vector load(const std::uint64_t* at) { return _mm_loadu_si128(reinterpret_cast<const Vector*>(at)); }
  static void store(std::uint16_t* at, Vector v) { _mm_storeu_si128(reinterpret_cast<Vector*>(at), v); }
  // A zero byte compares equal and sets its mask bit, so the mask is 0xffff only when all 16 bytes
  // are zero.
  static bool any(Vector v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero())) != 0xffff; }
  // The planes of the 16-bit COUNTS of a pass.
  static void slice(const std::uint16_t* counts, unsigned planecount, Vector* planes) {
    Vector lanes[16];
    Vector present = zero();
    for (std::size_t at = 0; at < 16; ++at) {
      lanes[at] = _mm_loadu_si128(reinterpret_cast<const Vector*>(counts + 8 * at));
      present = present | lanes[at];
    }
    // Folds the eight lanes into the lowest one. The upper half of bits then holds leftovers of
    // another lane, so planecount must not exceed 16.
    present = present | _mm_srli_si128(present, 8);
    present = present | _mm_srli_si128(present, 4);
    present = present | _mm_srli_si128(present, 2);
    const auto bits = static_cast<unsigned>(_mm_cvtsi128_si32(present));
    for (unsigned plane = 0; plane < planecount; ++plane) {
      // A bit that no count has set gives an empty plane without any packing.
      if (((bits >> plane) & 1) == 0) {
        planes[plane] = zero();
        continue;
      }
      // Bit PLANE to the sign, which the packing to bytes keeps.
      const Vector shift = _mm_cvtsi32_si128(static_cast<int>(15 - plane));
      std::uint16_t masks[8];
      for (std::size_t pair = 0; pair < 8; ++pair) {
        // For plane 2, a count of 5 shifted left by 13 is 0xa000, negative, and saturates to 0x80,
        // whose top bit movemask collects.
        Vector bytes = _mm_packs_epi16(_mm_sll_epi16(lanes[2 * pair], shift),
                                       _mm_sll_epi16(lanes[2 * pair + 1], shift));
        masks[pair] = static_cast<std::uint16_t>(_mm_movemask_epi8(bytes));
      }
      // The first mask goes lowest, so bit c belongs to counts[c]: count 37 is bit 5 of masks[2].
      planes[plane] = _mm_setr_epi16(static_cast<short>(masks[0]), static_cast<short>(masks[1]),
                                     static_cast<short>(masks[2]), static_cast<short>(masks[3]),
                                     static_cast<short>(masks[4]), static_cast<short>(masks[5]),
                                     static_cast<short>(masks[6]), static_cast<short>(masks[7]));
    }
  }
};

}  // namespace

void countsse2(const WordCount& count) { countwords<Sse2>(count); }

}  // namespace circlepack::cluster
