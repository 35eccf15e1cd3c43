// This file alone is compiled for AVX2; the packing calls it only on
// processors that have it.
#include "packedbasesavx2.h"

#include <immintrin.h>

#include <cstring>

#include "packedcodes.h"

namespace circlepack {

namespace {

// The code of each of the 32 bytes of TEXT: its bits 1 and 2, its packedcode.
__m256i codesof(__m256i text) { return _mm256_and_si256(_mm256_srli_epi16(text, 1), _mm256_set1_epi8(3)); }

// Whether the 32 bytes of TEXT, of CODES, are all bases: each is, in upper
// case, the letter of its code (or U, of the code of T).
bool arebases(__m256i text, __m256i codes, bool uracil) {
  constexpr char a = kPackedLetters[0], b = kPackedLetters[1], c = kPackedLetters[2], d = kPackedLetters[3];
  const __m256i letters = _mm256_setr_epi8(a, b, c, d, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                           a, b, c, d, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  __m256i upper = _mm256_and_si256(text, _mm256_set1_epi8(static_cast<char>(0xDF)));
  __m256i bases = _mm256_cmpeq_epi8(upper, _mm256_shuffle_epi8(letters, codes));
  if (uracil) bases = _mm256_or_si256(bases, _mm256_cmpeq_epi8(upper, _mm256_set1_epi8('U')));
  return _mm256_movemask_epi8(bases) == -1;
}

// The 32 CODES as 8 bytes: two multiply-adds weigh four neighbouring codes
// by 1, 4, 16 and 64, which puts them in the low byte of each 32-bit lane; a
// shuffle and a permutation bring those together.
__m128i packed(__m256i codes) {
  __m256i pairs = _mm256_maddubs_epi16(codes, _mm256_set1_epi16(0x0401));
  __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00100001));
  const __m256i gather = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                          0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  __m256i bytes = _mm256_shuffle_epi8(fours, gather);
  return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1)));
}

}  // namespace

std::size_t packbasesavx2(const char* text, std::size_t size, unsigned char* out, bool check, bool uracil) {
  std::size_t at = 0;
  for (; at + 32 <= size; at += 32, out += 8) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at));
    __m256i codes = codesof(bytes);
    if (check && !arebases(bytes, codes, uracil)) return at;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed(codes));
  }
  if (at == size) return at;
  // The last bases, in a step of their own behind the letters of code 0.
  alignas(32) char last[32];
  std::memset(last, kPackedLetters[0], sizeof last);
  std::memcpy(last, text + at, size - at);
  __m256i bytes = _mm256_load_si256(reinterpret_cast<const __m256i*>(last));
  __m256i codes = codesof(bytes);
  if (check && !arebases(bytes, codes, uracil)) return at;
  alignas(16) unsigned char packedlast[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(packedlast), packed(codes));
  std::memcpy(out, packedlast, (size - at + 3) / 4);
  return size;
}

}  // namespace circlepack
