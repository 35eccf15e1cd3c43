// Bases at two bits a base: packing and unpacking, the check that only bases
// are packed, and the reverse complement, at every length around the sizes
// that the vector loops take at once.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "circlepack/base/packedbases.h"

namespace circlepack {
namespace {

std::string randombases(std::mt19937& random, std::size_t length, const char* alphabet = "ACGT") {
  std::string bases;
  for (std::size_t at = 0; at < length; ++at) bases += alphabet[random() % 4];
  return bases;
}

std::string unpacked(const std::vector<unsigned char>& packed, std::size_t length) {
  std::string text(4 * packed.size(), '?');
  unpackbases(packed.data(), packed.size(), text.data());
  return text.substr(0, length);
}

std::string reversecomplement(const std::string& bases) {
  std::string reversed(bases.rbegin(), bases.rend());
  for (char& base : reversed) base = base == 'A' ? 'T' : base == 'C' ? 'G' : base == 'G' ? 'C' : 'A';
  return reversed;
}

TEST(PackedBasesTest, PackedBasesUnpackAsTheyWereInUpperCase) {
  std::mt19937 random(1);
  for (std::size_t length = 0; length <= 100; ++length) {
    SCOPED_TRACE(length);
    std::string bases = randombases(random, length, "AcgT");
    std::string upper = bases;
    for (char& base : upper) base = static_cast<char>(base & 0xDF);
    // Bits beyond the last base are 0 whatever the bytes held before.
    std::vector<unsigned char> packed(packedsize(length), 0xFF);
    packbases(bases, packed.data(), 0);
    EXPECT_EQ(unpacked(packed, length), upper);
    if (length % 4 != 0) {
      EXPECT_EQ(packed.back() >> (2 * (length % 4)), 0);
    }
    std::vector<unsigned char> checked(packedsize(length), 0xFF);
    ASSERT_TRUE(packifbases(bases, false, checked.data(), 0));
    EXPECT_EQ(checked, packed);
  }
}

// A sequence packed in pieces (the lines of a wrapped entry) packs as the whole.
TEST(PackedBasesTest, PiecesPackAsTheWhole) {
  std::mt19937 random(2);
  std::string bases = randombases(random, 150);
  std::vector<unsigned char> whole(packedsize(bases.size()));
  packbases(bases, whole.data(), 0);
  for (std::size_t cut : {1, 3, 4, 5, 31, 32, 33, 77}) {
    SCOPED_TRACE(cut);
    std::vector<unsigned char> pieces(packedsize(bases.size()), 0xFF);
    std::size_t at = 0;
    for (; at < bases.size(); at += cut) {
      ASSERT_TRUE(packifbases(std::string_view(bases).substr(at, cut), false, pieces.data(), at));
    }
    EXPECT_EQ(pieces, whole);
  }
}

// U is packed as T only when asked; any other byte, wherever it stands, is no base.
TEST(PackedBasesTest, OnlyBasesArePacked) {
  std::mt19937 random(3);
  for (std::size_t length : {1, 7, 8, 16, 31, 32, 33, 64, 65, 100}) {
    std::string bases = randombases(random, length);
    for (std::size_t at = 0; at < length; ++at) {
      SCOPED_TRACE(std::to_string(length) + " bases, at " + std::to_string(at));
      std::vector<unsigned char> packed(packedsize(length));
      for (char other : {'N', 'n', '-', ' ', '\0', '\xC1'}) {
        std::string text = bases;
        text[at] = other;
        EXPECT_FALSE(isbases(text, true));
        EXPECT_FALSE(packifbases(text, true, packed.data(), 0));
      }
      std::string rna = bases;
      rna[at] = at % 2 == 0 ? 'U' : 'u';
      EXPECT_FALSE(isbases(rna, false));
      EXPECT_FALSE(packifbases(rna, false, packed.data(), 0));
      ASSERT_TRUE(isbases(rna, true));
      ASSERT_TRUE(packifbases(rna, true, packed.data(), 0));
      std::string dna = rna;
      dna[at] = 'T';
      EXPECT_EQ(unpacked(packed, length), dna);
    }
  }
}

TEST(PackedBasesTest, ReverseComplementAtEveryLength) {
  std::mt19937 random(4);
  for (std::size_t length = 1; length <= 70; ++length) {
    SCOPED_TRACE(length);
    std::string bases = randombases(random, length);
    std::vector<unsigned char> packed(packedsize(length));
    packbases(bases, packed.data(), 0);
    std::vector<unsigned char> reversed(packedsize(length), 0xFF);
    reversecomplementbases(packed.data(), length, reversed.data());
    EXPECT_EQ(unpacked(reversed, length), reversecomplement(bases));
    // Packed afresh, the reverse complement has the same bytes, padding and all.
    std::vector<unsigned char> fresh(packedsize(length));
    packbases(reversecomplement(bases), fresh.data(), 0);
    EXPECT_EQ(reversed, fresh);
  }
}

}  // namespace
}  // namespace circlepack
