// The nucleotide alphabet against the IUPAC codes, written out here on their
// own: each letter's bases and complement, in either case; no other byte a
// letter; complements that undo themselves; the 2-bit codes of single bases.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "circlepack/base/nucleotides.h"

namespace circlepack {
namespace {

struct IupacCode {
  char letter;
  std::string_view bases;
  char complement;
};

constexpr IupacCode kIupac[] = {
    {'A', "A", 'T'},   {'C', "C", 'G'},   {'G', "G", 'C'},   {'T', "T", 'A'},    {'U', "T", 'A'},  {'R', "AG", 'Y'},
    {'Y', "CT", 'R'},  {'S', "CG", 'S'},  {'W', "AT", 'W'},  {'K', "GT", 'M'},   {'M', "AC", 'K'}, {'B', "CGT", 'V'},
    {'D', "AGT", 'H'}, {'H', "ACT", 'D'}, {'V', "ACG", 'B'}, {'N', "ACGT", 'N'},
};

std::uint8_t bits(std::string_view bases) {
  std::uint8_t code = 0;
  for (char base : bases) code |= base == 'A' ? kA : base == 'C' ? kC : base == 'G' ? kG : kT;
  return code;
}

std::string complements(std::string_view bases) {
  std::string complemented;
  for (char base : bases) complemented += base == 'A' ? 'T' : base == 'C' ? 'G' : base == 'G' ? 'C' : 'A';
  return complemented;
}

const IupacCode* iupac(unsigned byte) {
  for (const IupacCode& code : kIupac) {
    if (byte == static_cast<unsigned char>(code.letter) || byte == static_cast<unsigned char>(code.letter + 32)) {
      return &code;
    }
  }
  return nullptr;
}

TEST(NucleotidesTest, EveryByteIsItsIupacCodeOrNone) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const char letter = static_cast<char>(byte);
    const IupacCode* code = iupac(byte);
    if (code == nullptr) {
      EXPECT_EQ(nucleotidecode(letter), 0);
      EXPECT_EQ(kCanonicalLetters[byte], 0);
      EXPECT_EQ(kComplementLetters[byte], 0);
      continue;
    }
    EXPECT_EQ(nucleotidecode(letter), bits(code->bases));
    EXPECT_EQ(kCanonicalLetters[byte], code->letter == 'U' ? 'T' : code->letter);
    EXPECT_EQ(kComplementLetters[byte], code->complement);
    // The complement stands for the complements of the letter's bases.
    EXPECT_EQ(complementcode(nucleotidecode(letter)), bits(complements(code->bases)));
  }
}

TEST(NucleotidesTest, ComplementsUndoThemselves) {
  for (std::uint8_t code = 0; code < 16; ++code) {
    SCOPED_TRACE(static_cast<int>(code));
    EXPECT_EQ(complementcode(complementcode(code)), code);
    EXPECT_EQ(nucleotidecode(kCodeLetters[code]), code);
  }
  for (const IupacCode& code : kIupac) {
    SCOPED_TRACE(code.letter);
    EXPECT_EQ(
        kComplementLetters[static_cast<unsigned char>(kComplementLetters[static_cast<unsigned char>(code.letter)])],
        kCanonicalLetters[static_cast<unsigned char>(code.letter)]);
  }
}

// A, C, G and T (and U, as T) alone are single bases, of 2-bit codes 0 to 3,
// whose complements are 3 minus them.
TEST(NucleotidesTest, SingleBasesHaveTwoBitCodes) {
  struct Case {
    char letter;
    bool single;
    unsigned twobit;
  };
  constexpr Case kCases[] = {{'A', true, 0}, {'c', true, 1},  {'G', true, 2},  {'t', true, 3}, {'U', true, 3},
                             {'u', true, 3}, {'R', false, 0}, {'n', false, 0}, {'B', false, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.letter);
    const std::uint8_t code = nucleotidecode(c.letter);
    EXPECT_EQ(isnucleotide(code), c.single);
    if (!c.single) continue;
    EXPECT_EQ(twobitcode(code), c.twobit);
    EXPECT_EQ(twobitcode(complementcode(code)), 3 - c.twobit);
  }
  std::size_t singles = 0;
  for (std::uint8_t code = 0; code < 16; ++code) singles += isnucleotide(code) ? 1 : 0;
  EXPECT_EQ(singles, 4u);
}

}  // namespace
}  // namespace circlepack
