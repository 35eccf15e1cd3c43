// The nucleotide alphabet, defined once for every part of circlepack that
// reads bases. Its letters are the IUPAC codes, read in either case: A, C, G
// and T (U as T), and the ambiguity codes, each standing for a set of those
// bases. A letter's 4-bit code holds that set, a bit a base: A 1, C 2, G 4,
// T 8, so R (A or G) is 5 and N is 15. The complement of a set is the set of
// its bases' complements (A and T, C and G), which is its four bits in the
// other order. A code of one base alone also has a 2-bit code, the place of
// its bit (A 0, C 1, G 2, T 3), whose complement is 3 minus it. The tables
// are built from kNucleotideLetters when compiled: modules that hold bases
// in another way derive theirs from these.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace circlepack {

inline constexpr std::uint8_t kA = 1, kC = 2, kG = 4, kT = 8, kAny = kA | kC | kG | kT;

struct NucleotideLetter {
  char letter;        // in upper case; its lower case is the same letter
  std::uint8_t code;  // the bases it stands for
};

// Every nucleotide letter. Of two letters of the same code (T and U), the
// first is the one that stands for it.
inline constexpr NucleotideLetter kNucleotideLetters[] = {
    {'A', kA},           {'C', kC},           {'G', kG},           {'T', kT},      {'U', kT},      {'R', kA | kG},
    {'Y', kC | kT},      {'S', kC | kG},      {'W', kA | kT},      {'K', kG | kT}, {'M', kA | kC}, {'B', kC | kG | kT},
    {'D', kA | kG | kT}, {'H', kA | kC | kT}, {'V', kA | kC | kG}, {'N', kAny}};

constexpr char lowercase(char letter) { return static_cast<char>(letter - 'A' + 'a'); }

// The code of each byte: 0 for a byte that is no nucleotide letter.
inline constexpr std::array<std::uint8_t, 256> kNucleotideCodes = [] {
  std::array<std::uint8_t, 256> codes{};
  for (auto [letter, code] : kNucleotideLetters) {
    codes[static_cast<unsigned char>(letter)] = code;
    codes[static_cast<unsigned char>(lowercase(letter))] = code;
  }
  return codes;
}();

constexpr std::uint8_t nucleotidecode(char byte) { return kNucleotideCodes[static_cast<unsigned char>(byte)]; }

// The canonical letter of each code, the one that stands for it: in upper
// case, T for T; 0 for 0.
inline constexpr std::array<char, 16> kCodeLetters = [] {
  std::array<char, 16> letters{};
  for (auto [letter, code] : kNucleotideLetters) {
    if (letters[code] == 0) letters[code] = letter;
  }
  return letters;
}();

constexpr std::uint8_t complementcode(std::uint8_t code) {
  return static_cast<std::uint8_t>(((code & kA) << 3) | ((code & kC) << 1) | ((code & kG) >> 1) | ((code & kT) >> 3));
}

// Each byte as the canonical letter of its code, the one that stands for it:
// upper case, U as T; 0 for a byte that is no nucleotide letter.
inline constexpr std::array<char, 256> kCanonicalLetters = [] {
  std::array<char, 256> letters{};
  for (unsigned byte = 0; byte < 256; ++byte) letters[byte] = kCodeLetters[kNucleotideCodes[byte]];
  return letters;
}();

// The complement of each byte, as its canonical letter; 0 for a byte that is
// no nucleotide letter.
inline constexpr std::array<char, 256> kComplementLetters = [] {
  std::array<char, 256> letters{};
  for (unsigned byte = 0; byte < 256; ++byte) letters[byte] = kCodeLetters[complementcode(kNucleotideCodes[byte])];
  return letters;
}();

// A code of one base alone, not of an ambiguity.
constexpr bool isnucleotide(std::uint8_t code) { return code == kA || code == kC || code == kG || code == kT; }

// The 2-bit code of a code of one base alone.
constexpr unsigned twobitcode(std::uint8_t code) { return static_cast<unsigned>(std::countr_zero(code)); }

}  // namespace circlepack
