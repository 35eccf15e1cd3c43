#include "circlepack/cluster/kmers.h"

#include <algorithm>
#include <bit>

#include "circlepack/cluster/dust.h"
#include "circlepack/cluster/sequences.h"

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

void WordIndex::add(std::uint32_t centroid, const std::vector<Word>& words, std::uint32_t length) {
  for (Word word : words) postings_[word].push_back(centroid);
  lengths_.push_back(length);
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

}  // namespace

void WordIndex::rank(const std::vector<Word>& words, std::size_t limit, std::vector<std::uint32_t>& counts,
                     std::vector<Candidate>& candidates) const {
  candidates.clear();
  const auto centroids = static_cast<std::uint32_t>(lengths_.size());
  counts.assign(centroids, 0);
  for (Word word : words) {
    for (std::uint32_t centroid : postings_[word]) ++counts[centroid];
  }
  std::uint32_t minimum = minimumshared(words.size());
  for (std::uint32_t centroid = 0; centroid < centroids; ++centroid) {
    if (counts[centroid] >= minimum) candidates.push_back({centroid, counts[centroid], lengths_[centroid]});
  }
  keepbest(candidates, limit);
}

}  // namespace circlepack::cluster
