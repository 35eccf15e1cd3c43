#include "circlepack/base/packedbases.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "packedcodes.h"

#ifdef __SSE2__
#include <emmintrin.h>

#include "packedbasesavx2.h"
#endif

namespace circlepack {

namespace {

template <bool Uracil>
bool isbase(char byte) {
  constexpr char a = kCodeLetters[kA], c = kCodeLetters[kC], g = kCodeLetters[kG], t = kCodeLetters[kT];
  unsigned char upper = static_cast<unsigned char>(byte) & 0xDF;
  return upper == a || upper == c || upper == g || upper == t || (Uracil && upper == 'U');
}

#ifdef __SSE2__
// Whether the sixteen bytes of TEXT are all bases.
template <bool Uracil>
bool arebases(__m128i text) {
  __m128i upper = _mm_and_si128(text, _mm_set1_epi8(static_cast<char>(0xDF)));
  __m128i bases = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(upper, _mm_set1_epi8(kCodeLetters[kA])),
                                            _mm_cmpeq_epi8(upper, _mm_set1_epi8(kCodeLetters[kC]))),
                               _mm_or_si128(_mm_cmpeq_epi8(upper, _mm_set1_epi8(kCodeLetters[kG])),
                                            _mm_cmpeq_epi8(upper, _mm_set1_epi8(kCodeLetters[kT]))));
  if (Uracil) bases = _mm_or_si128(bases, _mm_cmpeq_epi8(upper, _mm_set1_epi8('U')));
  return _mm_movemask_epi8(bases) == 0xFFFF;
}
#endif

// Sixteen bytes at a time: this runs over every base of every sequence read.
template <bool Uracil>
bool isbasestext(std::string_view sequence) {
  std::size_t at = 0;
#ifdef __SSE2__
  for (; at + 16 <= sequence.size(); at += 16) {
    if (!arebases<Uracil>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sequence.data() + at)))) return false;
  }
#endif
  for (; at < sequence.size(); ++at) {
    if (!isbase<Uracil>(sequence[at])) return false;
  }
  return true;
}

// Puts the code of BASE at INDEX of the packed sequence DATA, four a byte.
void packone(unsigned char* data, std::size_t index, char base) {
  if (index % 4 == 0) data[index / 4] = 0;
  data[index / 4] = static_cast<unsigned char>(data[index / 4] | packedcode(base) << (2 * (index % 4)));
}

// Packs SEQUENCE into DATA as its bases FIRST, FIRST + 1, ... (see
// packbases); with CHECK, only as long as its bytes are bases (else false).
// Thirty-two bases at a time with AVX2, where the processor has it, then
// eight at a time into two bytes: the codes sit in bits 1 and 2 of each byte
// (see packedcodes.h), and shifts gather those of four neighbouring bytes into one.
template <bool Check, bool Uracil>
bool packtext(std::string_view sequence, unsigned char* data, std::size_t first) {
  std::size_t at = 0;
  for (; at < sequence.size() && (first + at) % 4 != 0; ++at) {
    if (Check && !isbase<Uracil>(sequence[at])) return false;
    packone(data, first + at, sequence[at]);
  }
  unsigned char* out = data + (first + at) / 4;
#ifdef __SSE2__
  // Every read but its first bases (when it goes on a part of a byte): a step
  // of AVX2 packs 32 bases in about the instructions the loop below takes for eight.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    std::size_t done = packbasesavx2(sequence.data() + at, sequence.size() - at, out, Check, Uracil);
    at += done;
    out += done / 4;
  }
#endif
  for (; std::endian::native == std::endian::little && at + 8 <= sequence.size(); at += 8, out += 2) {
    std::uint64_t codes;
    std::memcpy(&codes, sequence.data() + at, sizeof codes);
    if (Check && !isbasestext<Uracil>(sequence.substr(at, 8))) return false;
    codes = (codes >> 1) & 0x0303030303030303ULL;
    codes |= codes >> 6;
    codes |= codes >> 12;
    out[0] = static_cast<unsigned char>(codes);
    out[1] = static_cast<unsigned char>(codes >> 32);
  }
  for (; at < sequence.size(); ++at) {
    if (Check && !isbase<Uracil>(sequence[at])) return false;
    packone(data, first + at, sequence[at]);
  }
  return true;
}

// The four bases of each packed byte.
constexpr std::array<std::array<char, 4>, 256> kUnpacked = [] {
  std::array<std::array<char, 4>, 256> table{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    for (std::size_t base = 0; base < 4; ++base) table[byte][base] = kPackedLetters[(byte >> (2 * base)) & 3];
  }
  return table;
}();

// The reverse complement of each packed byte: its four codes in the other
// order, each its complement.
constexpr std::array<unsigned char, 256> kReversedComplements = [] {
  std::array<unsigned char, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned reversed = 0;
    for (unsigned base = 0; base < 4; ++base)
      reversed |= kPackedComplements[(byte >> (2 * base)) & 3] << (2 * (3 - base));
    table[byte] = static_cast<unsigned char>(reversed);
  }
  return table;
}();

}  // namespace

bool isbases(std::string_view sequence, bool uracil) {
  return uracil ? isbasestext<true>(sequence) : isbasestext<false>(sequence);
}

bool packifbases(std::string_view sequence, bool uracil, unsigned char* data, std::size_t first) {
  return uracil ? packtext<true, true>(sequence, data, first) : packtext<true, false>(sequence, data, first);
}

void packbases(std::string_view sequence, unsigned char* data, std::size_t first) {
  packtext<false, false>(sequence, data, first);
}

// This runs for every sequence written: sixteen packed bytes at a time.
void unpackbases(const unsigned char* packed, std::size_t bytes, char* out) {
  std::size_t at = 0;
#ifdef __SSE2__
  // Each packed byte is spread over four lanes; lane k keeps bits 2k and
  // 2k+1, and a comparison per code turns them into the letter.
  const __m128i lanebits = _mm_set1_epi32(static_cast<int>(0xC0300C03));
  const __m128i code1 = _mm_set1_epi32(0x40100401);
  const __m128i code2 = _mm_set1_epi32(static_cast<int>(0x80200802));
  const __m128i letter0 = _mm_set1_epi8(kPackedLetters[0]);
  const __m128i plus1 = _mm_set1_epi8(kPackedLetters[1] - kPackedLetters[0]);
  const __m128i plus2 = _mm_set1_epi8(kPackedLetters[2] - kPackedLetters[0]);
  const __m128i plus3 = _mm_set1_epi8(kPackedLetters[3] - kPackedLetters[0]);
  auto letters = [&](__m128i spread) {
    __m128i codes = _mm_and_si128(spread, lanebits);
    __m128i sum = _mm_add_epi8(letter0, _mm_and_si128(_mm_cmpeq_epi8(codes, code1), plus1));
    sum = _mm_add_epi8(sum, _mm_and_si128(_mm_cmpeq_epi8(codes, code2), plus2));
    return _mm_add_epi8(sum, _mm_and_si128(_mm_cmpeq_epi8(codes, lanebits), plus3));
  };
  for (; at + 16 <= bytes; at += 16) {
    __m128i data = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + at));
    __m128i low = _mm_unpacklo_epi8(data, data);
    __m128i high = _mm_unpackhi_epi8(data, data);
    char* to = out + 4 * at;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), letters(_mm_unpacklo_epi16(low, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), letters(_mm_unpackhi_epi16(low, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 32), letters(_mm_unpacklo_epi16(high, high)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 48), letters(_mm_unpackhi_epi16(high, high)));
  }
#endif
  for (; at < bytes; ++at) std::memcpy(out + 4 * at, kUnpacked[packed[at]].data(), 4);
}

// Byte by byte from the end: each byte's reverse complement holds the bases of
// the right four places, but for the bases beyond the last one (the padding),
// which lead: so the whole is shifted down by as many bases.
void reversecomplementbases(const unsigned char* data, std::size_t length, unsigned char* out) {
  const std::size_t bytes = packedsize(length);
  if (bytes == 0) return;
  const unsigned shift = static_cast<unsigned>(2 * (4 * bytes - length));
  for (std::size_t at = 0; at < bytes; ++at) {
    unsigned current = kReversedComplements[data[bytes - 1 - at]];
    unsigned next = at + 1 < bytes ? kReversedComplements[data[bytes - 2 - at]] : 0;
    out[at] = static_cast<unsigned char>((current >> shift) | (next << (8 - shift)));
  }
}

}  // namespace circlepack
