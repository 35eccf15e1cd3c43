// Words of 8 bases, the clusterer's measure of likeness between a sequence and
// the centroids: candidates are ranked by how many distinct words they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "circlepack/clustering.h"

namespace circlepack::cluster {

inline constexpr unsigned kWordLength = 8;
inline constexpr std::size_t kWordCount = std::size_t{1} << (2 * kWordLength);
// A candidate shares at least this many distinct words with the query, or all
// of them when the query has fewer.
inline constexpr std::uint32_t kMinimumSharedWords = 12;

using Word = std::uint16_t;

// The distinct words of a sequence of base codes, in increasing order. Words
// that hold an ambiguity code, or (masking with dust) a base of a
// low-complexity stretch (see dust.h), are not words.
void distinctwords(const std::uint8_t* codes, std::size_t length, std::vector<Word>& words,
                   Masking masking = Masking::kDust);

// Number of words that two increasing word lists share.
std::uint32_t sharedwords(const std::vector<Word>& left, const std::vector<Word>& right);

struct Candidate {
  std::uint32_t centroid = 0;  // centroid number, in order of creation
  std::uint32_t shared = 0;    // distinct words shared with the query
  std::uint32_t length = 0;    // the centroid's
};

// Candidate order: more shared words first, then the shorter centroid, then
// the older one.
inline bool ranksbefore(const Candidate& left, const Candidate& right) {
  if (left.shared != right.shared) return left.shared > right.shared;
  if (left.length != right.length) return left.length < right.length;
  return left.centroid < right.centroid;
}

inline std::uint32_t minimumshared(std::size_t querywords) {
  return querywords < kMinimumSharedWords ? static_cast<std::uint32_t>(querywords) : kMinimumSharedWords;
}

// The centroids of each word, to count shared words for many centroids at once.
// A word that many centroids hold is kept as bitmap rows over blocks of
// centroids, which the count adds bit-sliced, a vector of centroids at a time;
// the others as lists of centroids. A ranking counts the rows for the blocks
// that may hold one of the best centroids alone.
class WordIndex {
 public:
  // automatic: the widest count the processor has; sse2: the narrower one.
  enum class Kernel { kAutomatic, kSse2 };

  explicit WordIndex(Kernel kernel = Kernel::kAutomatic);
  // Centroid numbers must be added in increasing order, from 0 on.
  void add(std::uint32_t centroid, const std::vector<Word>& words, std::uint32_t length);
  // The same in three steps, for several threads to share the longest, the
  // second: room for each new centroid in turn (one thread); then the words
  // of the new centroids in PARTS parts, each word falling in one part, each
  // part once, the parts at once on threads of their own, each leaving in
  // DENSE the words whose lists it found worth a bitmap; then those words
  // (one thread, once the parts are done). No rank may run meanwhile.
  void makeroom(std::uint32_t centroid, std::uint32_t length);
  void addpart(std::uint32_t centroid, const std::vector<Word>& words, std::size_t part, std::size_t parts,
               std::vector<Word>& dense);
  void makedense(const std::vector<Word>& dense);

  // The best LIMIT centroids for the query's words (at least the minimum shared),
  // in candidate order. COUNTS is scratch space of the caller.
  void rank(const std::vector<Word>& words, std::size_t limit, std::vector<std::uint16_t>& counts,
            std::vector<Candidate>& candidates) const;

 private:
  // One word's bitmap over a block of centroids, a cache line.
  struct alignas(64) Row {
    std::uint64_t bits[8];
  };
  // One word's centroids, each as its step from the one before (the first
  // from -1) in 16 bits; a step beyond is a 0 and the centroid in two halves,
  // the high one first. Half the room of 32-bit numbers: the lists are most
  // of the memory of a clustering of many centroids.
  struct List {
    std::vector<std::uint16_t> steps;
    std::uint32_t next = 0;  // the last centroid plus one
    std::uint32_t size = 0;  // centroids
  };
  void append(List& list, std::uint32_t centroid);
  void tobitmap(Word word);
  void growblock(std::vector<Row>& block) const;

  Kernel kernel_;
  std::vector<List> postings_;
  std::vector<std::uint16_t> rowof_;               // each word's row in the blocks, or 0 (an empty row)
  std::vector<std::uint32_t> holders_;             // of each row: the centroids that hold its word
  std::size_t rows_ = 1;                           // in each block
  std::vector<std::vector<Row>> blocks_;           // the rows of each block of centroids
  std::vector<const std::uint64_t*> blockstarts_;  // where each block's rows start
  std::vector<std::uint32_t> lengths_;             // of each centroid
};

}  // namespace circlepack::cluster
