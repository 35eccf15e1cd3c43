#include "circlepack/cluster/kmers.h"

#include <algorithm>
#include <bit>

#include "circlepack/cluster/dust.h"
#include "circlepack/cluster/sequences.h"
#include "countkernel.h"

namespace circlepack::cluster {

void distinctwords(const std::uint8_t* codes, std::size_t length, std::vector<Word>& words) {
  words.clear();
  std::vector<std::uint8_t> masked;
  dustmask(codes, length, masked);
  constexpr std::uint32_t mask = kWordCount - 1;
  std::uint32_t word = 0;
  unsigned valid = 0;  // bases of ACGT at the end of the current window
  for (std::size_t at = 0; at < length; ++at) {
    std::uint8_t code = codes[at];
    if (!isnucleotide(code) || masked[at] != 0) {
      valid = 0;
      continue;
    }
    // A, C, G, T (1, 2, 4, 8) as 0 to 3.
    std::uint32_t bits = static_cast<std::uint32_t>(std::countr_zero(code));
    word = ((word << 2) | bits) & mask;
    if (++valid >= kWordLength) words.push_back(static_cast<Word>(word));
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
}

std::uint32_t sharedwords(const std::vector<Word>& left, const std::vector<Word>& right) {
  std::uint32_t shared = 0;
  auto l = left.begin();
  auto r = right.begin();
  while (l != left.end() && r != right.end()) {
    if (*l < *r) {
      ++l;
    } else if (*r < *l) {
      ++r;
    } else {
      ++shared;
      ++l;
      ++r;
    }
  }
  return shared;
}

namespace {

// A list of at least this many centroids that holds a word for at least one
// centroid in kDenseShare becomes a bitmap, which then takes less memory.
constexpr std::size_t kDenseLength = 64;
constexpr std::size_t kDenseShare = 32;
// Rows are numbered in 16 bits, row 0 being the empty one.
constexpr std::size_t kMaximumRows = std::size_t{1} << 16;

void setbit(std::uint64_t* row, std::uint32_t centroid) {
  std::uint32_t bit = centroid % kBlockCentroids;
  row[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

}  // namespace

WordIndex::WordIndex(Kernel kernel) : kernel_(kernel), postings_(kWordCount), rowof_(kWordCount, 0) {
  static_assert(sizeof(Row) == kBlockWords * sizeof(std::uint64_t));
}

void WordIndex::add(std::uint32_t centroid, const std::vector<Word>& words, std::uint32_t length) {
  lengths_.push_back(length);
  if (centroid % kBlockCentroids == 0) {
    blocks_.emplace_back(rows_);
    blockstarts_.push_back(blocks_.back().front().bits);
  }
  std::vector<Row>& block = blocks_.back();
  for (Word word : words) {
    if (rowof_[word] != 0) {
      setbit(block[rowof_[word]].bits, centroid);
      continue;
    }
    postings_[word].push_back(centroid);
    if (postings_[word].size() >= kDenseLength && postings_[word].size() * kDenseShare >= lengths_.size() &&
        rows_ < kMaximumRows) {
      tobitmap(word);
    }
  }
}

// A row more in BLOCK, which grows by an eighth at a time to keep little room unused.
void WordIndex::growblock(std::vector<Row>& block) const {
  if (block.size() == block.capacity()) block.reserve(block.size() + block.size() / 8 + 1);
  block.emplace_back();
}

void WordIndex::tobitmap(Word word) {
  const auto row = static_cast<std::uint16_t>(rows_++);
  for (std::size_t at = 0; at < blocks_.size(); ++at) {
    growblock(blocks_[at]);
    blockstarts_[at] = blocks_[at].front().bits;
  }
  for (std::uint32_t centroid : postings_[word]) setbit(blocks_[centroid / kBlockCentroids][row].bits, centroid);
  rowof_[word] = row;
  std::vector<std::uint32_t>().swap(postings_[word]);
}

Selection::Selection(const std::uint32_t* lengths, std::uint32_t centroids, std::uint32_t minimum, std::size_t limit,
                     Candidate* best)
    : threshold(minimum), lengths_(lengths), centroids_(centroids), limit_(limit), best_(best) {}

void Selection::take(const std::uint64_t* planes, unsigned planecount, const std::uint64_t* above, std::size_t words,
                     std::uint32_t first) {
  for (std::size_t word = 0; word < words; ++word) {
    for (std::uint64_t bits = above[word]; bits != 0; bits &= bits - 1) {
      const auto bit = static_cast<unsigned>(std::countr_zero(bits));
      const auto centroid = static_cast<std::uint32_t>(first + 64 * word + bit);
      if (centroid >= centroids_) return;  // past the last centroid of the last block
      std::uint32_t shared = 0;
      for (unsigned plane = 0; plane < planecount; ++plane) {
        shared |= static_cast<std::uint32_t>((planes[plane * words + word] >> bit) & 1) << plane;
      }
      offer(centroid, shared);
    }
  }
}

// Inserts the centroid in its place among the best, when it ranks among them.
void Selection::offer(std::uint32_t centroid, std::uint32_t shared) {
  const Candidate candidate{centroid, shared, lengths_[centroid]};
  if (size_ == limit_) {
    if (!ranksbefore(candidate, best_[size_ - 1])) return;
    --size_;
  }
  std::size_t at = size_++;
  for (; at > 0 && ranksbefore(candidate, best_[at - 1]); --at) best_[at] = best_[at - 1];
  best_[at] = candidate;
  if (size_ == limit_) threshold = best_[size_ - 1].shared;
}

void WordIndex::rank(const std::vector<Word>& words, std::size_t limit, std::vector<std::uint16_t>& counts,
                     std::vector<Candidate>& candidates) const {
  const auto centroids = static_cast<std::uint32_t>(lengths_.size());
  candidates.resize(std::min<std::size_t>(limit, centroids));
  if (candidates.empty()) return;
  // The counts of the words kept as lists, for every centroid of the blocks;
  // then the rows of the others, with empty rows to a whole group.
  const std::size_t padded = blocks_.size() * kBlockCentroids;
  counts.assign(padded, 0);
  for (Word word : words) {
    if (rowof_[word] != 0) {
      counts.push_back(rowof_[word]);
    } else {
      for (std::uint32_t centroid : postings_[word]) ++counts[centroid];
    }
  }
  while ((counts.size() - padded) % kRowGroup != 0) counts.push_back(0);
  Selection selection(lengths_.data(), centroids, minimumshared(words.size()), candidates.size(), candidates.data());
  const WordCount count{blockstarts_.data(),
                        blockstarts_.size(),
                        counts.data() + padded,
                        counts.size() - padded,
                        counts.data(),
                        std::max(4u, static_cast<unsigned>(std::bit_width(words.size()))),
                        &selection};
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && kernel_ == Kernel::automatic) {
    countavx2(count);
  } else {
    countsse2(count);
  }
  candidates.resize(selection.size());
}

}  // namespace circlepack::cluster
