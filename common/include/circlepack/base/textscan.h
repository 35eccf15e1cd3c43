// Fast scans over text: the hot loops of the readers and of the JSON writer
// spend their time here.
#pragma once

#include <string_view>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace circlepack {

// White space as the classic locale has it: blank, \t, \n, \v, \f, \r.
inline bool isspacechar(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isdigitchar(char c) { return c >= '0' && c <= '9'; }

// Both scans look at sixteen bytes at a time for the first byte that may end
// the run, then settle it one byte at a time.

// Index of the first white-space character of TEXT, or its size.
inline std::size_t firstspace(std::string_view text) {
  std::size_t at = 0;
#ifdef __SSE2__
  // Every white-space byte is below 0x21 (as is, in signed terms, every byte above 0x7f).
  const __m128i limit = _mm_set1_epi8(0x21);
  while (at + 16 <= text.size()) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    if (_mm_movemask_epi8(_mm_cmplt_epi8(bytes, limit)) != 0) break;
    at += 16;
  }
#endif
  while (at < text.size() && !isspacechar(text[at])) ++at;
  return at;
}

// Calls VISIT(word) for each run of TEXT between white space, in order.
template <typename Visit>
void forwords(std::string_view text, Visit visit) {
  while (!text.empty()) {
    std::size_t word = firstspace(text);
    if (word > 0) visit(text.substr(0, word));
    while (word < text.size() && isspacechar(text[word])) ++word;
    text.remove_prefix(word);
  }
}

// The number of line feeds in TEXT, sixteen bytes at a time.
inline std::size_t countlines(std::string_view text) {
  std::size_t count = 0;
  std::size_t at = 0;
#ifdef __SSE2__
  const __m128i newline = _mm_set1_epi8('\n');
  while (at + 16 <= text.size()) {
    // Each byte of TALLY counts the line feeds in its lane, for up to 255 rounds.
    __m128i tally = _mm_setzero_si128();
    for (int round = 0; round < 255 && at + 16 <= text.size(); ++round, at += 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
      tally = _mm_sub_epi8(tally, _mm_cmpeq_epi8(bytes, newline));
    }
    __m128i sums = _mm_sad_epu8(tally, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
  }
#endif
  for (; at < text.size(); ++at) count += text[at] == '\n';
  return count;
}

// Splits TEXT at each SEPARATOR into FIELDS, up to MOST of them (the last one
// then runs to the next separator or the end); returns how many it made.
inline std::size_t splitfields(std::string_view text, char separator, std::string_view* fields, std::size_t most) {
  std::size_t count = 0;
  std::size_t start = 0;
  std::size_t at = 0;
  auto cut = [&](std::size_t stop) {
    fields[count++] = text.substr(start, stop - start);
    start = stop + 1;
  };
#ifdef __SSE2__
  const __m128i wanted = _mm_set1_epi8(separator);
  for (; count < most && at + 16 <= text.size(); at += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
         mask != 0 && count < most; mask &= mask - 1) {
      cut(at + static_cast<std::size_t>(__builtin_ctz(mask)));
    }
  }
#endif
  for (; count < most && at < text.size(); ++at) {
    if (text[at] == separator) cut(at);
  }
  if (count < most) cut(text.size());
  return count;
}

// Length of the well-formed UTF-8 sequence at the start of TEXT, or 0.
inline std::size_t utf8length(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  unsigned char lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
    if (lead == 0xED && byte(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;   // overlong
    if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

// Length of the leading run of TEXT that a JSON string takes unchanged:
// printable ASCII other than '"' and '\'.
inline std::size_t jsonplainprefix(std::string_view text) {
  auto plain = [](unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; };
  std::size_t at = 0;
#ifdef __SSE2__
  const __m128i limit = _mm_set1_epi8(0x20);  // control bytes, and in signed terms bytes above 0x7f
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (at + 16 <= text.size()) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    __m128i special = _mm_or_si128(_mm_cmplt_epi8(bytes, limit),
                                   _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    if (_mm_movemask_epi8(special) != 0) break;
    at += 16;
  }
#endif
  while (at < text.size() && plain(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

// The parts of TEXT between SEPARATORs (its words at ' ', its lines at '\n'),
// as many as there are separators and one more.
inline std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t end; (end = text.find(separator)) != std::string_view::npos; text.remove_prefix(end + 1)) {
    parts.push_back(text.substr(0, end));
  }
  parts.push_back(text);
  return parts;
}

}  // namespace circlepack
