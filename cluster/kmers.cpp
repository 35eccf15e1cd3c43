#include "circlepack/cluster/kmers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "circlepack/base/nucleotides.h"
#include "circlepack/cluster/dust.h"
#include "circlepack/cluster/sequences.h"
#include "countkernel.h"

namespace circlepack::cluster {

namespace {

// Sorts WORDS by a counting sort on each of their two bytes, the low one first
// (a comparison sort takes several times as long on a sequence's words).
void sortwords(std::vector<Word>& words) {
  std::array<std::uint32_t, 256> low{}, high{};
  for (Word word : words) {
    ++low[word & 0xff];
    ++high[word >> 8];
  }
  std::uint32_t lowstart = 0, highstart = 0;
  for (std::size_t byte = 0; byte < 256; ++byte) {
    lowstart += std::exchange(low[byte], lowstart);
    highstart += std::exchange(high[byte], highstart);
  }
  std::vector<Word> bylow(words.size());
  for (Word word : words) bylow[low[word & 0xff]++] = word;
  for (Word word : bylow) words[high[word >> 8]++] = word;
}

}  // namespace

void distinctwords(const std::uint8_t* codes, std::size_t length, std::vector<Word>& words, Masking masking) {
  words.clear();
  std::vector<std::uint8_t> masked;
  if (masking == Masking::kDust) {
    dustmask(codes, length, masked);
  } else {
    masked.assign(length, 0);
  }
  constexpr std::uint32_t mask = kWordCount - 1;
  std::uint32_t word = 0;
  unsigned valid = 0;  // bases of ACGT at the end of the current window
  for (std::size_t at = 0; at < length; ++at) {
    std::uint8_t code = codes[at];
    if (!isnucleotide(code) || masked[at] != 0) {
      valid = 0;
      continue;
    }
    word = ((word << 2) | twobitcode(code)) & mask;
    if (++valid >= kWordLength) words.push_back(static_cast<Word>(word));
  }
  sortwords(words);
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

// The room of a list or a block that is full at SIZE: an eighth more, so that
// little room is left unused (doubling left a third of the index's room
// empty on average), for about eight copies of each entry in all.
std::size_t roomtogrow(std::size_t size) { return size + size / 8 + 4; }

// Calls VISIT with each centroid of a list's STEPS, in order.
template <typename Visit>
void forcentroids(const std::vector<std::uint16_t>& steps, Visit visit) {
  std::uint32_t next = 0;
  for (std::size_t at = 0; at < steps.size(); ++at) {
    std::uint32_t centroid = next + steps[at] - 1;
    if (steps[at] == 0) {
      centroid = static_cast<std::uint32_t>(steps[at + 1]) << 16 | steps[at + 2];
      at += 2;
    }
    visit(centroid);
    next = centroid + 1;
  }
}

void setbit(std::uint64_t* row, std::uint32_t centroid) {
  std::uint32_t bit = centroid % kBlockCentroids;
  row[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

}  // namespace

WordIndex::WordIndex(Kernel kernel) : kernel_(kernel), postings_(kWordCount), rowof_(kWordCount, 0), holders_(1, 0) {
  static_assert(sizeof(Row) == kBlockWords * sizeof(std::uint64_t));
}

void WordIndex::add(std::uint32_t centroid, const std::vector<Word>& words, std::uint32_t length) {
  makeroom(centroid, length);
  std::vector<Word> dense;
  addpart(centroid, words, 0, 1, dense);
  makedense(dense);
}

void WordIndex::makeroom(std::uint32_t centroid, std::uint32_t length) {
  lengths_.push_back(length);
  if (centroid % kBlockCentroids == 0) {
    blocks_.emplace_back(rows_);
    blockstarts_.push_back(blocks_.back().front().bits);
  }
}

// Of one part, the words write only their own list or their own row of the
// centroid's block, and read rows_ and the lengths, which change only in the
// other steps: the parts do not touch each other's.
void WordIndex::addpart(std::uint32_t centroid, const std::vector<Word>& words, std::size_t part, std::size_t parts,
                        std::vector<Word>& dense) {
  std::vector<Row>& block = blocks_[centroid / kBlockCentroids];
  for (Word word : words) {
    if (word % parts != part) continue;
    if (rowof_[word] != 0) {
      setbit(block[rowof_[word]].bits, centroid);
      ++holders_[rowof_[word]];
      continue;
    }
    List& postings = postings_[word];
    append(postings, centroid);
    if (postings.size >= kDenseLength && postings.size * kDenseShare >= lengths_.size() && rows_ < kMaximumRows) {
      dense.push_back(word);
    }
  }
}

void WordIndex::makedense(const std::vector<Word>& dense) {
  for (Word word : dense) {
    if (rowof_[word] == 0 && rows_ < kMaximumRows) tobitmap(word);
  }
}

void WordIndex::append(List& list, std::uint32_t centroid) {
  std::vector<std::uint16_t>& steps = list.steps;
  if (steps.size() + 3 > steps.capacity()) steps.reserve(roomtogrow(steps.size() + 3));
  const std::uint32_t step = centroid + 1 - list.next;
  if (step <= 0xffff) {
    steps.push_back(static_cast<std::uint16_t>(step));
  } else {
    steps.insert(steps.end(), {0, static_cast<std::uint16_t>(centroid >> 16), static_cast<std::uint16_t>(centroid)});
  }
  list.next = centroid + 1;
  ++list.size;
}

// A row more in BLOCK.
void WordIndex::growblock(std::vector<Row>& block) const {
  if (block.size() == block.capacity()) block.reserve(roomtogrow(block.size()));
  block.emplace_back();
}

void WordIndex::tobitmap(Word word) {
  const auto row = static_cast<std::uint16_t>(rows_++);
  for (std::size_t at = 0; at < blocks_.size(); ++at) {
    growblock(blocks_[at]);
    blockstarts_[at] = blocks_[at].front().bits;
  }
  forcentroids(postings_[word].steps,
               [&](std::uint32_t centroid) { setbit(blocks_[centroid / kBlockCentroids][row].bits, centroid); });
  rowof_[word] = row;
  holders_.push_back(postings_[word].size);
  postings_[word] = List();
}

namespace {

// Keeps the best LIMIT of CANDIDATES, in candidate order.
void keepbest(std::vector<Candidate>& candidates, std::size_t limit) {
  if (candidates.size() > limit) {
    std::nth_element(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(limit), candidates.end(),
                     ranksbefore);
    candidates.resize(limit);
  }
  std::sort(candidates.begin(), candidates.end(), ranksbefore);
}

// The LIMIT-th highest of the counts found so far, or the minimum shared if
// higher or while fewer are found: no centroid under it can be among the best.
class LeastCount {
 public:
  LeastCount(std::size_t words, std::size_t limit)
      : found_(words + 1, 0), limit_(limit), least_(minimumshared(words)) {}
  std::uint32_t least() const { return least_; }
  // A count found, at least least().
  void add(std::uint32_t shared) {
    ++found_[shared];
    ++atleast_;
    while (atleast_ - found_[least_] >= limit_) atleast_ -= found_[least_++];
  }

 private:
  std::vector<std::uint32_t> found_;  // of each count
  std::size_t limit_;
  std::size_t atleast_ = 0;  // counts found of at least LEAST
  std::uint32_t least_;
};

// The centroids of BLOCK whose counts, as COUNT left them, are at least the
// least count, as candidates; LENGTHS are every centroid's.
void collect(const WordCount& count, std::size_t block, std::size_t passwords,
             const std::vector<std::uint32_t>& lengths, LeastCount& least, std::vector<Candidate>& candidates) {
  const auto centroids = static_cast<std::uint32_t>(lengths.size());
  std::uint64_t planes[kMaximumPlanes];
  for (std::size_t chunk = 0; chunk < kBlockWords; ++chunk) {
    const auto first = static_cast<std::uint32_t>(block * kBlockCentroids + chunk * 64);
    for (unsigned plane = 0; plane < count.planes; ++plane)
      planes[plane] = planeword(count.counts, passwords, plane, chunk);
    for (std::uint64_t bits = atleast(planes, count.planes, least.least()); bits != 0; bits &= bits - 1) {
      const auto bit = static_cast<unsigned>(std::countr_zero(bits));
      const std::uint32_t centroid = first + bit;
      if (centroid >= centroids) break;
      std::uint32_t shared = 0;
      for (unsigned plane = 0; plane < count.planes; ++plane) {
        shared |= static_cast<std::uint32_t>((planes[plane] >> bit) & 1) << plane;
      }
      if (shared < least.least()) continue;
      candidates.push_back({centroid, shared, lengths[centroid]});
      least.add(shared);
    }
  }
}

// Sorts ROWS by the number of centroids that hold their words, fewer first.
void rarestfirst(std::vector<std::uint16_t>::iterator rows, std::vector<std::uint16_t>::iterator end,
                 const std::vector<std::uint32_t>& holders) {
  std::vector<std::uint64_t> keyed;
  for (auto row = rows; row != end; ++row) keyed.push_back(std::uint64_t{holders[*row]} << 16 | *row);
  std::sort(keyed.begin(), keyed.end());
  for (std::uint64_t key : keyed) *rows++ = static_cast<std::uint16_t>(key);
}

// The blocks of PADDED counts, from the one whose best count is highest down
// (of two as high the first), each with that count.
std::vector<std::pair<std::uint16_t, std::uint32_t>> blockorder(const std::vector<std::uint16_t>& counts,
                                                                std::size_t padded) {
  std::vector<std::pair<std::uint16_t, std::uint32_t>> order(padded / kBlockCentroids);
  for (std::size_t block = 0; block < order.size(); ++block) {
    const auto first = counts.begin() + static_cast<std::ptrdiff_t>(block * kBlockCentroids);
    std::uint16_t best = 0;
    for (auto at = first; at != first + kBlockCentroids; ++at) best = std::max(best, *at);
    order[block] = {best, static_cast<std::uint32_t>(block)};
  }
  std::sort(order.begin(), order.end(), [](const auto& left, const auto& right) {
    return left.first > right.first || (left.first == right.first && left.second < right.second);
  });
  return order;
}

}  // namespace

// The words kept as lists are counted for every centroid first. Then the
// blocks are counted from the one whose best count so far is highest down, the
// rows of the rarest words first, while the LIMIT-th highest count found (or
// the minimum shared) rises: a block, or a pass of one, none of whose centroids
// could reach it if they held every word not counted yet is left out, as none
// of them could be among the best.
void WordIndex::rank(const std::vector<Word>& words, std::size_t limit, std::vector<std::uint16_t>& counts,
                     std::vector<Candidate>& candidates) const {
  candidates.clear();
  if (lengths_.empty() || limit == 0) return;
  // The counts of the words kept as lists, for every centroid of the blocks,
  // where the planes of all counts come; then the rows of the other words,
  // with empty rows to a whole group.
  const std::size_t padded = blocks_.size() * kBlockCentroids;
  counts.assign(padded, 0);
  constexpr std::size_t kAhead = 16;
  for (std::size_t at = 0; at < words.size() && at < kAhead; ++at) {
    __builtin_prefetch(&postings_[words[at]]);
    __builtin_prefetch(&rowof_[words[at]]);
  }
  for (std::size_t at = 0; at < words.size(); ++at) {
    if (at + kAhead < words.size()) {
      __builtin_prefetch(&postings_[words[at + kAhead]]);
      __builtin_prefetch(&rowof_[words[at + kAhead]]);
    }
    if (at + kAhead / 2 < words.size()) __builtin_prefetch(postings_[words[at + kAhead / 2]].steps.data());
    Word word = words[at];
    if (rowof_[word] != 0) {
      counts.push_back(rowof_[word]);
    } else {
      forcentroids(postings_[word].steps, [&](std::uint32_t centroid) { ++counts[centroid]; });
    }
  }
  const auto rows = counts.begin() + static_cast<std::ptrdiff_t>(padded);
  const auto rowcount = static_cast<std::uint32_t>(counts.end() - rows);  // but the empty rows
  rarestfirst(rows, counts.end(), holders_);
  while ((counts.size() - padded) % kRowGroup != 0) counts.push_back(0);
  static const bool avx2 = __builtin_cpu_supports("avx2");
  const bool wide = avx2 && kernel_ == Kernel::kAutomatic;
  const std::size_t passwords = wide ? 4 : 2;
  LeastCount least(words.size(), limit);
  for (const auto& [best, block] : blockorder(counts, padded)) {
    if (best + rowcount < least.least()) break;
    const WordCount count{blockstarts_[block],
                          counts.data() + padded,
                          rowcount,
                          counts.data() + std::size_t{block} * kBlockCentroids,
                          std::max(4u, static_cast<unsigned>(std::bit_width(words.size()))),
                          least.least()};
    wide ? countavx2(count) : countsse2(count);
    collect(count, block, passwords, lengths_, least, candidates);
  }
  keepbest(candidates, limit);
}

}  // namespace circlepack::cluster
