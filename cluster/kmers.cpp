#include "circlepack/cluster/kmers.h"

#include <algorithm>
#include <array>
#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

namespace {

// A list of at least this many centroids that holds a word for at least one
// centroid in kDenseShare becomes a bitmap (measured on real amplicons: 8 beat
// 2, 4 and 16), which also takes less memory from one in 32 on.
constexpr std::size_t kDenseLength = 64;
constexpr std::size_t kDenseShare = 8;

}  // namespace

void WordIndex::add(std::uint32_t centroid, const std::vector<Word>& words, std::uint32_t length) {
  lengths_.push_back(length);
  for (Word word : words) {
    if (bitmapof_[word] >= 0) {
      std::vector<std::uint8_t>& bitmap = bitmaps_[static_cast<std::size_t>(bitmapof_[word])];
      bitmap.resize(centroid / 8 + 1, 0);
      bitmap[centroid / 8] = static_cast<std::uint8_t>(bitmap[centroid / 8] | (1u << (centroid % 8)));
      continue;
    }
    postings_[word].push_back(centroid);
    if (postings_[word].size() >= kDenseLength && postings_[word].size() * kDenseShare >= lengths_.size()) {
      tobitmap(word);
    }
  }
}

void WordIndex::tobitmap(Word word) {
  std::vector<std::uint8_t> bitmap(lengths_.size() / 8 + 1, 0);
  for (std::uint32_t centroid : postings_[word]) {
    bitmap[centroid / 8] = static_cast<std::uint8_t>(bitmap[centroid / 8] | (1u << (centroid % 8)));
  }
  bitmapof_[word] = static_cast<std::int32_t>(bitmaps_.size());
  bitmaps_.push_back(std::move(bitmap));
  std::vector<std::uint32_t>().swap(postings_[word]);
}

namespace {

// Adds 1 to COUNTS[c] for each centroid c of BITMAP. Counts stay below 2^16:
// a sequence of at most 50,000 bases has fewer distinct words.
void addbitmap(const std::vector<std::uint8_t>& bitmap, std::uint16_t* counts) {
#ifdef __SSE2__
  // The eight 16-bit lanes of 0 and 1 that each byte spreads to.
  static const std::array<std::array<std::uint16_t, 8>, 256> spread = [] {
    std::array<std::array<std::uint16_t, 8>, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
      for (unsigned bit = 0; bit < 8; ++bit) table[byte][bit] = static_cast<std::uint16_t>((byte >> bit) & 1);
    }
    return table;
  }();
  for (std::size_t at = 0; at < bitmap.size(); ++at) {
    if (bitmap[at] == 0) continue;
    auto* lanes = reinterpret_cast<__m128i*>(counts + 8 * at);
    __m128i ones = _mm_loadu_si128(reinterpret_cast<const __m128i*>(spread[bitmap[at]].data()));
    _mm_storeu_si128(lanes, _mm_add_epi16(_mm_loadu_si128(lanes), ones));
  }
#else
  for (std::size_t at = 0; at < bitmap.size(); ++at) {
    for (unsigned bit = 0; bit < 8; ++bit)
      counts[8 * at + bit] = static_cast<std::uint16_t>(counts[8 * at + bit] + ((bitmap[at] >> bit) & 1));
  }
#endif
}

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

void WordIndex::rank(const std::vector<Word>& words, std::size_t limit, std::vector<std::uint16_t>& counts,
                     std::vector<Candidate>& candidates) const {
  candidates.clear();
  const auto centroids = static_cast<std::uint32_t>(lengths_.size());
  // Eight counts for each byte of a bitmap, the last one's included.
  counts.assign((std::size_t{centroids} / 8 + 1) * 8, 0);
  for (Word word : words) {
    if (bitmapof_[word] >= 0) {
      addbitmap(bitmaps_[static_cast<std::size_t>(bitmapof_[word])], counts.data());
    } else {
      for (std::uint32_t centroid : postings_[word]) ++counts[centroid];
    }
  }
  std::uint32_t minimum = minimumshared(words.size());
  for (std::uint32_t centroid = 0; centroid < centroids; ++centroid) {
    if (counts[centroid] >= minimum) candidates.push_back({centroid, counts[centroid], lengths_[centroid]});
  }
  keepbest(candidates, limit);
}

}  // namespace circlepack::cluster
