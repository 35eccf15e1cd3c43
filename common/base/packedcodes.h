// The codes of packed bases (see packedbases.h): a base's code is bits 1 and
// 2 of its letter, in either case (A 0, C 1, T 2, G 3), so that a shift and a
// mask take the codes of many bytes of text at once; and the complement of a
// code is the code with its high bit flipped. What the codes stand for comes
// from the nucleotide alphabet, and is checked against it when compiled.
// Constants alone: the AVX2 loop takes them too (see packedbasesavx2.h).
#pragma once

#include <array>

#include "circlepack/base/nucleotides.h"

namespace circlepack {

constexpr unsigned packedcode(char letter) { return (static_cast<unsigned char>(letter) >> 1) & 3; }

// The letter of each packed code, in upper case.
inline constexpr std::array<char, 4> kPackedLetters = [] {
  std::array<char, 4> letters{};
  for (auto [letter, code] : kNucleotideLetters) {
    if (isnucleotide(code)) letters[packedcode(letter)] = kCodeLetters[code];
  }
  return letters;
}();

// The packed code of the complement of each packed code.
inline constexpr std::array<unsigned, 4> kPackedComplements = [] {
  std::array<unsigned, 4> complements{};
  for (unsigned code = 0; code < 4; ++code) complements[code] = packedcode(kComplementLetters[kPackedLetters[code]]);
  return complements;
}();

// Whether each letter of one base, in either case, has the packed code of its
// base, and the four bases have four codes.
consteval bool packedcodesfitthealphabet() {
  for (auto [letter, code] : kNucleotideLetters) {
    if (!isnucleotide(code)) continue;
    for (char byte : {letter, lowercase(letter)}) {
      if (kPackedLetters[packedcode(byte)] != kCodeLetters[code]) return false;
    }
  }
  return true;
}
static_assert(packedcodesfitthealphabet(), "a base's packed code is bits 1 and 2 of its letter");

consteval bool complementsflipthehighbit() {
  for (unsigned code = 0; code < 4; ++code) {
    if (kPackedComplements[code] != (code ^ 2)) return false;
  }
  return true;
}
static_assert(complementsflipthehighbit(), "the complement of a packed code is the code with its high bit flipped");

}  // namespace circlepack
