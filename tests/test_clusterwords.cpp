// The clusterer's words of 8 bases and the ranking of candidate centroids.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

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
  EXPECT_EQ(wordsof("AAAAAAAA"), std::vector<Word>{0});
  EXPECT_EQ(wordsof("AAAAAAAAAAAA"), std::vector<Word>{0});  // five windows, one word
  EXPECT_EQ(wordsof("AAAAAAAC"), std::vector<Word>{1});
  EXPECT_EQ(wordsof("TTTTTTTT"), std::vector<Word>{65535});
  EXPECT_EQ(wordsof("uuuuuuuu"), std::vector<Word>{65535});  // U is T, case aside
  std::vector<Word> words = wordsof("ACGTACGTACGTACGT");
  EXPECT_EQ(words.size(), 4u);
  EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
  EXPECT_TRUE(wordsof("AAAAAAA").empty());
}

TEST(ClusterWords, AmbiguityCodesEndWords) {
  EXPECT_TRUE(wordsof("AAAANAAAA").empty());
  EXPECT_EQ(wordsof("AAAARAAAAAAAAC"), (std::vector<Word>{0, 1}));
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

// Centroid 0 shares everything, 1 shares one word fewer than 2 (which shares
// as many as 3), 4 shares under the minimum of 12.
class Ranking : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 random(9);
    query_ = wordsof(randombases(random, 200));
    std::vector<Word> fewer(query_.begin(), query_.begin() + 38);
    std::vector<Word> more(query_.begin(), query_.begin() + 39);
    std::vector<Word> under(query_.begin(), query_.begin() + 11);
    index_.add(0, query_);
    index_.add(1, fewer);
    index_.add(2, more);
    index_.add(3, more);
    index_.add(4, under);
  }
  std::vector<Candidate> rank(const std::vector<Word>& words, std::size_t limit) {
    std::vector<std::uint32_t> counts;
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

TEST_F(Ranking, MoreSharedFirstThenOlder) {
  std::vector<Candidate> candidates = rank(query_, 33);
  EXPECT_EQ(centroidsof(candidates), (std::vector<std::uint32_t>{0, 2, 3, 1}));
  EXPECT_EQ(candidates[0].shared, query_.size());
  EXPECT_EQ(candidates[1].shared, 39u);
  EXPECT_EQ(candidates[3].shared, 38u);
}

TEST_F(Ranking, KeepsTheBestWithinTheLimit) {
  EXPECT_EQ(centroidsof(rank(query_, 2)), (std::vector<std::uint32_t>{0, 2}));
}

TEST_F(Ranking, QueryWithFewWordsNeedsThemAll) {
  // 11 words, all in centroids 0 to 4: every centroid qualifies.
  std::vector<Word> few(query_.begin(), query_.begin() + 11);
  EXPECT_EQ(centroidsof(rank(few, 33)), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
  // One of its words is in no centroid: none has all of them.
  Word missing = 0;
  while (std::binary_search(query_.begin(), query_.end(), missing)) ++missing;
  few.back() = missing;
  std::sort(few.begin(), few.end());
  EXPECT_TRUE(rank(few, 33).empty());
}

}  // namespace
