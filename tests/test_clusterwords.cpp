// The clusterer's words of 8 bases and the ranking of candidate centroids.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "circlepack/cluster/dust.h"
#include "circlepack/cluster/kmers.h"
#include "circlepack/cluster/sequences.h"

namespace {

using namespace circlepack::cluster;

std::vector<Word> wordsof(const std::string& bases) {
  std::vector<std::uint8_t> codes;
  for (char base : bases) codes.push_back(basecode(base));
  std::vector<Word> words;
  distinctwords(codes.data(), codes.size(), words);
  return words;
}

std::string randombases(std::mt19937& random, std::size_t length) {
  std::string bases;
  for (std::size_t at = 0; at < length; ++at) bases += "ACGT"[random() % 4];
  return bases;
}

TEST(ClusterWords, DistinctSortedAndEncoded) {
  EXPECT_EQ(wordsof("AAAAAAAC"), std::vector<Word>{1});
  EXPECT_EQ(wordsof("ACGTACGT"), std::vector<Word>{0x1b1b});
  EXPECT_EQ(wordsof("TTTTTTTG"), std::vector<Word>{65534});
  EXPECT_EQ(wordsof("uuuuuuug"), std::vector<Word>{65534});  // U is T, case aside
  std::vector<Word> words = wordsof("ACGTACGTACGTACGT");     // nine windows, four words
  EXPECT_EQ(words, (std::vector<Word>{0x1b1b, 0x6c6c, 0xb1b1, 0xc6c6}));
  EXPECT_TRUE(wordsof("ACGTACG").empty());
}

TEST(ClusterWords, AmbiguityCodesEndWords) {
  EXPECT_TRUE(wordsof("GATTNACAG").empty());
  // GATTACAG before the R and after it, then ATTACAGC
  EXPECT_EQ(wordsof("GATTACAGRGATTACAGC"), (std::vector<Word>{0x3c49, 0x8f12}));
}

// The sequence with the bases that dustmask masks in lower case.
std::string masked(const std::string& bases) {
  std::vector<std::uint8_t> codes;
  for (char base : bases) codes.push_back(basecode(base));
  std::vector<std::uint8_t> mask;
  dustmask(codes.data(), codes.size(), mask);
  std::string result = bases;
  for (std::size_t at = 0; at < result.size(); ++at) {
    if (mask[at] != 0) result[at] = static_cast<char>(result[at] - 'A' + 'a');
  }
  return result;
}

// Each as the reference clusterer masks it (checked against its own output).
TEST(ClusterWords, LowComplexityStretchesAreMasked) {
  const std::vector<std::string> cases = {
      // eight bases of one kind are masked, seven are not
      "CTGTCTCAGTACATAGTAGACATCGTCATCACATCGCTGTGaaaaaaaaCTGTGACTATACGACGCACACTGCACTCAGTCATAGAGATC",
      "CTAGCTAGCTACGCGTGCGCATCAGCTGTCATACATCAGCGAAAAAAACGTCTCATATCGACTCGTAGCAGCGAGTATATACATACGTC",
      // The run of C ends early in the first window, so the next window starts
      // at base 46 (64 - 18), past the start of the run of A: that run is
      // masked by no window.
      std::string(
          "TccccccccccccccccccACGGGGGGGAGCCCACAGAAAAAAAAAAAGGCAGGCGCGGATACGGATACGGATACGGATACGGATACGGATACGGATA") +
          "tttttttttttttttttttttttttttttttttttt",
      // ambiguity codes count as A
      "CGTTATACCAGTTCATGAGCaaaaanaaaaaCGGTGACTTGG",
      "",
      "AC",
      "ACG",
  };
  for (const std::string& expected : cases) {
    std::string bases = expected;
    for (char& base : bases) base = static_cast<char>(std::toupper(static_cast<unsigned char>(base)));
    EXPECT_EQ(masked(bases), expected);
  }
}

TEST(ClusterWords, MaskedStretchesHoldNoWords) {
  std::mt19937 random(4);
  std::string left = randombases(random, 60), right = randombases(random, 60);
  std::vector<Word> words = wordsof(left + std::string(30, 'A') + right);
  EXPECT_FALSE(std::binary_search(words.begin(), words.end(), Word{0}));
  std::vector<Word> apart = wordsof(left);
  std::vector<Word> rightwords = wordsof(right);
  apart.insert(apart.end(), rightwords.begin(), rightwords.end());
  std::sort(apart.begin(), apart.end());
  apart.erase(std::unique(apart.begin(), apart.end()), apart.end());
  EXPECT_EQ(words, apart);
}

TEST(ClusterWords, SharedCountsDistinctWords) {
  std::mt19937 random(5);
  std::string sequence = randombases(random, 300);
  std::vector<Word> words = wordsof(sequence);
  EXPECT_EQ(sharedwords(words, words), words.size());
  // A substitution in the middle removes at most the 8 words over it.
  std::string changed = sequence;
  changed[150] = changed[150] == 'A' ? 'C' : 'A';
  std::uint32_t shared = sharedwords(words, wordsof(changed));
  EXPECT_GE(shared, words.size() - 8);
  EXPECT_LT(shared, words.size());
  EXPECT_EQ(sharedwords(words, {}), 0u);
}

// Centroid 0 shares everything, 1 shares one word fewer than 2, 3 and 5
// (which share as many, 3 and 5 being shorter than 2, 5 as long as 3), 4
// shares under the minimum of 12.
class Ranking : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 random(9);
    query_ = wordsof(randombases(random, 200));
    std::vector<Word> fewer(query_.begin(), query_.begin() + 38);
    std::vector<Word> more(query_.begin(), query_.begin() + 39);
    std::vector<Word> under(query_.begin(), query_.begin() + 11);
    index_.add(0, query_, 200);
    index_.add(1, fewer, 200);
    index_.add(2, more, 200);
    index_.add(3, more, 190);
    index_.add(4, under, 180);
    index_.add(5, more, 190);
  }
  std::vector<Candidate> rank(const std::vector<Word>& words, std::size_t limit) {
    std::vector<std::uint16_t> counts;
    std::vector<Candidate> candidates;
    index_.rank(words, limit, counts, candidates);
    return candidates;
  }
  std::vector<Word> query_;
  WordIndex index_;
};

std::vector<std::uint32_t> centroidsof(const std::vector<Candidate>& candidates) {
  std::vector<std::uint32_t> centroids;
  for (const Candidate& candidate : candidates) centroids.push_back(candidate.centroid);
  return centroids;
}

TEST_F(Ranking, MoreSharedFirstThenShorterThenOlder) {
  std::vector<Candidate> candidates = rank(query_, 9);
  EXPECT_EQ(centroidsof(candidates), (std::vector<std::uint32_t>{0, 3, 5, 2, 1}));
  EXPECT_EQ(candidates[0].shared, query_.size());
  EXPECT_EQ(candidates[1].shared, 39u);
  EXPECT_EQ(candidates[1].length, 190u);
  EXPECT_EQ(candidates[4].shared, 38u);
}

TEST_F(Ranking, KeepsTheBestWithinTheLimit) {
  EXPECT_EQ(centroidsof(rank(query_, 2)), (std::vector<std::uint32_t>{0, 3}));
  EXPECT_EQ(centroidsof(rank(query_, 3)), (std::vector<std::uint32_t>{0, 3, 5}));
}

TEST_F(Ranking, QueryWithFewWordsNeedsThemAll) {
  // 11 words, all in centroids 0 to 5: every centroid qualifies.
  std::vector<Word> few(query_.begin(), query_.begin() + 11);
  EXPECT_EQ(centroidsof(rank(few, 9)), (std::vector<std::uint32_t>{4, 3, 5, 0, 1, 2}));
  // One of its words is in no centroid: none has all of them.
  Word missing = 0;
  while (std::binary_search(query_.begin(), query_.end(), missing)) ++missing;
  few.back() = missing;
  std::sort(few.begin(), few.end());
  EXPECT_TRUE(rank(few, 9).empty());
}

}  // namespace
