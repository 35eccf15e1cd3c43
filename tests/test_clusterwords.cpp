// The clusterer's words of 8 bases and the ranking of candidate centroids.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "circlepack/cluster/dust.h"
#include "circlepack/cluster/kmers.h"
#include "circlepack/cluster/sequences.h"
#include "circlepack/io/bytesource.h"
#include "support.h"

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

class ClusterSequences : public circlepack::testing::ScratchTest {};

// The bases come back as the codes of their letters whatever their packing:
// two bits a base for A, C, G and T alone (in either case, U as T), four for
// any other, at every length around the bytes' bounds.
TEST_F(ClusterSequences, PackedBasesComeBackAsTheirCodes) {
  const std::vector<std::string> cases = {"A",       "ACG",      "ACGT",        "ACGTA",      "acgtTGCAu",
                                          "N",       "ACGTN",    "RYSWKMBDHVN", "acgtnACGTx", "TTTTTTTTTTTTTTTTG",
                                          "GATTACA", "GATTACAR", "-A.C"};
  std::string fasta;
  for (std::size_t at = 0; at < cases.size(); ++at) fasta += ">s" + std::to_string(at) + "\n" + cases[at] + "\n";
  circlepack::testing::writefile(path("in.fa"), fasta);
  const SequenceSet sequences = SequenceSet::load(std::make_unique<circlepack::FileSource>(path("in.fa").string()),
                                                  {.minimumlength = 1, .keepletters = true});
  ASSERT_EQ(sequences.size(), cases.size());
  std::vector<std::uint8_t> codes;
  for (std::size_t at = 0; at < cases.size(); ++at) {
    std::vector<std::uint8_t> expected;
    for (char base : cases[at]) expected.push_back(basecode(base));
    sequences.codes(at, codes);
    EXPECT_EQ(codes, expected) << cases[at];
    EXPECT_EQ(sequences.letters(at), cases[at]);
    EXPECT_EQ(sequences.length(at), cases[at].size());
  }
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

// Thousands of words, so that their sort has words of every first and last byte.
TEST(ClusterWords, EveryWindowOnceInOrder) {
  std::mt19937 random(3);
  const std::string bases = randombases(random, 6000);
  std::vector<std::uint8_t> codes, mask;
  for (char base : bases) codes.push_back(basecode(base));
  dustmask(codes.data(), codes.size(), mask);
  std::set<Word> windows;
  for (std::size_t at = 0; at + kWordLength <= bases.size(); ++at) {
    if (std::any_of(mask.begin() + static_cast<std::ptrdiff_t>(at),
                    mask.begin() + static_cast<std::ptrdiff_t>(at + kWordLength),
                    [](std::uint8_t m) { return m != 0; })) {
      continue;
    }
    Word word = 0;
    for (std::size_t base = at; base < at + kWordLength; ++base) {
      word = static_cast<Word>((word << 2) | std::string("ACGT").find(bases[base]));
    }
    windows.insert(word);
  }
  EXPECT_EQ(wordsof(bases), std::vector<Word>(windows.begin(), windows.end()));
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

// The measure as dust.h states it, every stretch of every window scored.
std::vector<std::uint8_t> plainmask(const std::string& bases) {
  std::vector<std::uint8_t> mask(bases.size(), 0);
  auto code = [&](std::size_t at) {
    std::size_t found = std::string("ACGT").find(bases[at]);
    return found == std::string::npos ? 0u : static_cast<unsigned>(found);
  };
  for (std::size_t start = 0; start + 3 <= bases.size(); start += 32) {
    const std::size_t triplets = std::min<std::size_t>(64, bases.size() - start) - 2;
    std::uint32_t best = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t from = 0; from < triplets; ++from) {
      std::array<std::uint32_t, 64> counts{};
      std::uint32_t sum = 0;  // the pairs of equal triplets from FROM to TO
      for (std::size_t to = from; to < triplets; ++to) {
        sum += counts[code(start + to) * 16 + code(start + to + 1) * 4 + code(start + to + 2)]++;
        if (to == from) continue;
        std::uint32_t score = 10 * sum / static_cast<std::uint32_t>(to - from + 2);
        if (score > best) std::tie(best, first, last) = std::tuple(score, from, to + 2);
      }
    }
    if (best <= 20) continue;
    std::fill(mask.begin() + static_cast<std::ptrdiff_t>(start + first),
              mask.begin() + static_cast<std::ptrdiff_t>(start + last + 1), 1);
    if (last < 32) start += 32 - last;
  }
  return mask;
}

// Random sequences with stretches of repeats of one to four bases, some of
// them with substitutions, and ambiguity codes.
TEST(ClusterWords, MaskAgreesWithThePlainMeasure) {
  std::mt19937 random(12);
  for (int sequence = 0; sequence < 300; ++sequence) {
    std::string bases;
    const std::size_t length = random() % 260;
    while (bases.size() < length) {
      if (random() % 3 != 0) {
        bases += randombases(random, 1 + random() % 40);
        continue;
      }
      std::string unit = randombases(random, 1 + random() % 4);
      std::string repeat;
      for (std::size_t copies = 2 + random() % 20; copies > 0; --copies) repeat += unit;
      for (std::size_t at = 0; at < repeat.size(); ++at) {
        if (random() % 10 == 0) repeat[at] = "ACGTN"[random() % 5];
      }
      bases += repeat;
    }
    bases.resize(length);
    std::vector<std::uint8_t> codes, mask;
    for (char base : bases) codes.push_back(basecode(base));
    dustmask(codes.data(), codes.size(), mask);
    EXPECT_EQ(mask, plainmask(bases)) << bases;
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

// A word's list holds each centroid as its step from the one before, in 16
// bits, and a longer step in full: the steps around that bound, the first
// centroid, and a list that many others outgrow into bitmaps.
TEST(ClusterIndex, ListsKeepEveryStep) {
  const std::vector<std::uint32_t> holders = {0, 5, 65540, 131076, 131077, 262200};
  WordIndex index;
  for (std::uint32_t centroid = 0; centroid <= holders.back(); ++centroid) {
    std::vector<Word> words = {1};  // every centroid's: a bitmap soon
    if (std::binary_search(holders.begin(), holders.end(), centroid)) words.push_back(2);
    index.add(centroid, words, 100);
  }
  std::vector<std::uint16_t> counts;
  std::vector<Candidate> candidates;
  index.rank({2}, 10, counts, candidates);
  EXPECT_EQ(centroidsof(candidates), holders);
  for (const Candidate& candidate : candidates) EXPECT_EQ(candidate.shared, 1u);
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

// The ranking as written down: each centroid's shared words by merging the
// two word lists, every centroid of at least the minimum, in candidate order.
std::vector<Candidate> plainranking(const std::vector<std::vector<Word>>& centroids,
                                    const std::vector<std::uint32_t>& lengths, const std::vector<Word>& query,
                                    std::size_t limit) {
  std::vector<Candidate> candidates;
  for (std::uint32_t centroid = 0; centroid < centroids.size(); ++centroid) {
    std::uint32_t shared = sharedwords(query, centroids[centroid]);
    if (shared >= minimumshared(query.size())) candidates.push_back({centroid, shared, lengths[centroid]});
  }
  std::sort(candidates.begin(), candidates.end(), ranksbefore);
  if (candidates.size() > limit) candidates.resize(limit);
  return candidates;
}

bool samecandidates(const std::vector<Candidate>& left, const std::vector<Candidate>& right) {
  return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](const Candidate& l, const Candidate& r) {
    return l.centroid == r.centroid && l.shared == r.shared && l.length == r.length;
  });
}

// Centroids made from a few parents with a few substitutions each, so that
// many share most words (kept as bitmaps) and fewer the others (kept as
// lists), with many ties of shared words and of length; copies of one parent
// tie on everything but their age. Every eighth is a long random sequence,
// sharing its many words with no other.
class WordCount : public ::testing::TestWithParam<const char*> {
 protected:
  WordCount() : random_(std::string_view(GetParam()).size()) {
    for (int parent = 0; parent < 6; ++parent) parents_.push_back(randombases(random_, 150 + 40 * parent));
  }
  std::string mutated(const std::string& parent, int substitutions) {
    std::string bases = parent;
    for (int at = 0; at < substitutions; ++at) bases[random_() % bases.size()] = "ACGT"[random_() % 4];
    return bases;
  }
  std::string centroid(std::size_t number) {
    if (std::string_view(GetParam()) == "copies") return parents_[0];
    if (number % 8 == 7) return randombases(random_, 2000 + random_() % 3000);
    return mutated(parents_[random_() % parents_.size()], static_cast<int>(random_() % 6));
  }
  std::mt19937 random_;
  std::vector<std::string> parents_;
};

// Adds the centroids [FROM, TO) to INDEX in one pass of three parts, the last
// part first, as threads that take them in any order may.
void addinparts(WordIndex& index, const std::vector<std::vector<Word>>& words,
                const std::vector<std::uint32_t>& lengths, std::uint32_t from, std::uint32_t to) {
  constexpr std::size_t kParts = 3;
  for (std::uint32_t centroid = from; centroid < to; ++centroid) index.makeroom(centroid, lengths[centroid]);
  std::vector<Word> dense;
  for (std::size_t part = kParts; part-- > 0;) {
    for (std::uint32_t centroid = from; centroid < to; ++centroid) {
      index.addpart(centroid, words[centroid], part, kParts, dense);
    }
  }
  index.makedense(dense);
}

TEST_P(WordCount, AgreesWithThePlainCount) {
  WordIndex widest, sse2(WordIndex::Kernel::kSse2), inparts;
  std::vector<std::vector<Word>> words;
  std::vector<std::uint32_t> lengths;
  std::vector<std::string> sequences;
  std::vector<std::uint16_t> counts;
  std::vector<Candidate> candidates;
  // Around the ends of the passes (128 and 256 centroids) and blocks (512).
  for (std::size_t size : {0, 1, 127, 128, 255, 256, 257, 511, 512, 513, 1100}) {
    const auto before = static_cast<std::uint32_t>(words.size());
    while (words.size() < size) {
      sequences.push_back(centroid(words.size()));
      words.push_back(wordsof(sequences.back()));
      lengths.push_back(static_cast<std::uint32_t>(sequences.back().size()));
      for (WordIndex* index : {&widest, &sse2})
        index->add(static_cast<std::uint32_t>(words.size() - 1), words.back(), lengths.back());
    }
    addinparts(inparts, words, lengths, before, static_cast<std::uint32_t>(words.size()));
    std::vector<std::string> queries = {mutated(parents_[0], 0),   mutated(parents_[1], 3),   mutated(parents_[5], 10),
                                        randombases(random_, 300), parents_[2].substr(0, 18), ""};
    // A long centroid itself: thousands of words, nearly all held by it alone.
    for (std::size_t number = 7; number < sequences.size() && queries.size() < 8; number += 300) {
      queries.push_back(sequences[number]);
    }
    for (const std::string& query : queries) {
      std::vector<Word> querywords = wordsof(query);
      for (std::size_t limit : {1, 9, 33, 2000}) {
        std::vector<Candidate> expected = plainranking(words, lengths, querywords, limit);
        for (WordIndex* index : {&widest, &sse2, &inparts}) {
          index->rank(querywords, limit, counts, candidates);
          EXPECT_TRUE(samecandidates(candidates, expected))
              << size << " centroids, a query of " << querywords.size() << " words, limit " << limit
              << (index == &sse2      ? ", SSE2"
                  : index == &inparts ? ", added in parts"
                                      : "");
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, WordCount, ::testing::Values("random", "copies"));

// The count leaves out blocks and passes of centroids that cannot reach the
// best counts found, so it is put where that could go wrong: over many
// blocks, most centroids hold only words of the query kept as bitmaps (some of
// them, at random), a few hold words kept as lists too, and their counts
// crowd around the best ones, with many ties of count and of length at the
// count that decides, in every block. The first and the last centroid share
// the most words, the last being shorter: it reaches that count only by
// holding every word kept as a bitmap, a whole number of groups of them, so
// that nothing but its count is left to tell it must be kept.
TEST(WordCountPruning, AgreesWithThePlainCount) {
  std::mt19937 random(11);
  std::vector<Word> query;
  for (Word word = 0; query.size() < 300; word = static_cast<Word>(word + 1 + random() % 200)) query.push_back(word);
  const std::vector<Word> dense(query.begin(), query.begin() + 96), rare(query.begin() + 96, query.end());
  auto pick = [&](const std::vector<Word>& from, std::size_t count, std::vector<Word>& into) {
    std::vector<Word> shuffled = from;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    into.insert(into.end(), shuffled.begin(), shuffled.begin() + static_cast<std::ptrdiff_t>(count));
  };
  WordIndex widest, sse2(WordIndex::Kernel::kSse2);
  std::vector<std::vector<Word>> words;
  std::vector<std::uint32_t> lengths;
  constexpr std::uint32_t kCentroids = 4500;
  for (std::uint32_t centroid = 0; centroid < kCentroids; ++centroid) {
    std::vector<Word> held;
    std::uint32_t length = 200 + static_cast<std::uint32_t>(random() % 3);
    if (centroid == 0 || centroid == kCentroids - 1) {
      held = dense;
      const auto half = rare.begin() + (centroid == 0 ? 0 : 50);
      held.insert(held.end(), half, half + 50);
      length = centroid == 0 ? 202 : 199;
    } else {
      const bool contender = random() % 12 == 0;
      pick(dense, contender ? 60 + random() % 37 : 40 + random() % 57, held);
      if (contender) pick(rare, random() % 46, held);
    }
    held.push_back(static_cast<Word>(0xf000 + random() % 0x1000));  // a word of its own
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    words.push_back(held);
    lengths.push_back(length);
    for (WordIndex* index : {&widest, &sse2}) index->add(centroid, words.back(), lengths.back());
  }
  std::vector<std::vector<Word>> queries = {query, dense, rare};
  for (std::size_t dropped : {10, 60, 150}) {
    std::vector<Word> fewer = query;
    std::shuffle(fewer.begin(), fewer.end(), random);
    fewer.resize(fewer.size() - dropped);
    std::sort(fewer.begin(), fewer.end());
    queries.push_back(fewer);
  }
  std::vector<std::uint16_t> counts;
  std::vector<Candidate> candidates;
  for (const std::vector<Word>& querywords : queries) {
    for (std::size_t limit : {1, 5, 33, 100, 1000}) {
      std::vector<Candidate> expected = plainranking(words, lengths, querywords, limit);
      for (WordIndex* index : {&widest, &sse2}) {
        index->rank(querywords, limit, counts, candidates);
        EXPECT_TRUE(samecandidates(candidates, expected))
            << "a query of " << querywords.size() << " words, limit " << limit << (index == &sse2 ? ", SSE2" : "");
      }
    }
  }
}

}  // namespace
