// The count of shared words, written once for any vector width: every
// instruction set's source file instantiates it with its own operations. Only
// plain pointers cross this boundary, so that no library code is compiled for
// an instruction set the processor may lack.
//
// The counts are bit-sliced: plane p of a pass holds bit p of the count of each
// of the pass's centroids, a bit per centroid. A carry-save adder tree adds the
// bitmap rows of sixteen words at a time into the planes, which stay in
// registers for the whole pass, so a pass reads each of the query's rows once
// and writes no count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "circlepack/cluster/kmers.h"

namespace circlepack::cluster {

// Centroids per block of the word index, whose bitmap rows of one word are each
// a cache line.
inline constexpr std::size_t kBlockCentroids = 512;
inline constexpr std::size_t kBlockWords = kBlockCentroids / 64;
// The count adds the rows of this many words at a time.
inline constexpr std::size_t kRowGroup = 16;
// A count needs at most this many bits: a sequence has fewer than 2^16 words.
inline constexpr unsigned kMaximumPlanes = 16;

// The best candidates of a count so far, which the count offers the centroids
// of each pass to that may rank among them.
class Selection {
 public:
  Selection(const std::uint32_t* lengths, std::uint32_t centroids, std::uint32_t minimum, std::size_t limit,
            Candidate* best);
  // The least count a centroid needs to rank among the best.
  std::uint32_t threshold;
  // Offers the centroids FIRST + b of the bits b set in ABOVE (WORDS 64-bit
  // words), whose counts are in PLANES (plane p at words p * WORDS).
  void take(const std::uint64_t* planes, unsigned planecount, const std::uint64_t* above, std::size_t words,
            std::uint32_t first);
  std::size_t size() const { return size_; }

 private:
  void offer(std::uint32_t centroid, std::uint32_t shared);

  const std::uint32_t* lengths_;
  std::uint32_t centroids_;
  std::size_t limit_;
  Candidate* best_;  // in candidate order
  std::size_t size_ = 0;
};

struct WordCount {
  const std::uint64_t* const* blocks;  // each block's rows, kBlockWords 64-bit words each; row 0 is empty
  std::size_t blockcount;
  const std::uint16_t* rows;  // the rows of the query's words kept as bitmaps, a multiple of kRowGroup
  std::size_t rowcount;
  const std::uint16_t* counts;  // each centroid's words shared among the others, for every block
  unsigned planes;              // bits of the largest count, at least 4
  Selection* selection;
};

void countsse2(const WordCount& count);
void countavx2(const WordCount& count);

namespace {

// One full adder for each bit: the sum of A, B and C as the bits HIGH and LOW.
template <class V>
inline void addbits(V& high, V& low, V a, V b, V c) {
  V partial = a ^ b;
  high = (a & b) | (partial & c);
  low = partial ^ c;
}

// Adds the rows of the words in ROWS (kRowGroup at a time) to the planes; ROWS
// are numbers of rows, each kBlockWords 64-bit words from BLOCK.
template <class Ops>
void addrows(const std::uint64_t* block, const std::uint16_t* rows, std::size_t rowcount, unsigned planecount,
             typename Ops::Vector* planes) {
  using V = typename Ops::Vector;
  V ones = planes[0], twos = planes[1], fours = planes[2], eights = planes[3];
  for (std::size_t group = 0; group < rowcount; group += kRowGroup) {
    const std::uint16_t* at = rows + group;
    auto row = [&](std::size_t k) { return Ops::load(block + std::size_t{at[k]} * kBlockWords); };
    V twosa, twosb, foursa, foursb, eightsa, eightsb, sixteens;
    addbits(twosa, ones, ones, row(0), row(1));
    addbits(twosb, ones, ones, row(2), row(3));
    addbits(foursa, twos, twos, twosa, twosb);
    addbits(twosa, ones, ones, row(4), row(5));
    addbits(twosb, ones, ones, row(6), row(7));
    addbits(foursb, twos, twos, twosa, twosb);
    addbits(eightsa, fours, fours, foursa, foursb);
    addbits(twosa, ones, ones, row(8), row(9));
    addbits(twosb, ones, ones, row(10), row(11));
    addbits(foursa, twos, twos, twosa, twosb);
    addbits(twosa, ones, ones, row(12), row(13));
    addbits(twosb, ones, ones, row(14), row(15));
    addbits(foursb, twos, twos, twosa, twosb);
    addbits(eightsb, fours, fours, foursa, foursb);
    addbits(sixteens, eights, eights, eightsa, eightsb);
    // The counts fit the planes, so the last carry is always 0.
    V carry = sixteens;
    for (unsigned plane = 4; plane < planecount; ++plane) {
      V next = planes[plane] & carry;
      planes[plane] = planes[plane] ^ carry;
      carry = next;
    }
  }
  planes[0] = ones;
  planes[1] = twos;
  planes[2] = fours;
  planes[3] = eights;
}

// The centroids whose counts are at least THRESHOLD, compared from the top bit down.
template <class Ops>
typename Ops::Vector atleast(const typename Ops::Vector* planes, unsigned planecount, std::uint32_t threshold) {
  using V = typename Ops::Vector;
  V greater = Ops::zero(), equal = ~Ops::zero();
  for (unsigned plane = planecount; plane-- > 0;) {
    if (((threshold >> plane) & 1) != 0) {
      equal = equal & planes[plane];
    } else {
      greater = greater | (equal & planes[plane]);
      equal = equal & ~planes[plane];
    }
  }
  return greater | equal;
}

// Each pass counts Ops::kCentroids centroids of a block: the other words'
// counts as the planes' start, then the rows, and offers the centroids that
// may rank among the best.
template <class Ops>
void countwords(const WordCount& count) {
  using V = typename Ops::Vector;
  constexpr std::size_t words = Ops::kCentroids / 64;
  alignas(sizeof(V)) std::uint64_t planewords[kMaximumPlanes * words];
  alignas(sizeof(V)) std::uint64_t abovewords[words];
  for (std::size_t block = 0; block < count.blockcount; ++block) {
    for (std::size_t pass = 0; pass < kBlockWords / words; ++pass) {
      const std::size_t first = block * kBlockCentroids + pass * Ops::kCentroids;
      V planes[kMaximumPlanes];
      Ops::slice(count.counts + first, count.planes, planes);
      addrows<Ops>(count.blocks[block] + pass * words, count.rows, count.rowcount, count.planes, planes);
      V above = atleast<Ops>(planes, count.planes, count.selection->threshold);
      if (!Ops::any(above)) continue;
      for (unsigned plane = 0; plane < count.planes; ++plane) Ops::store(planewords + plane * words, planes[plane]);
      Ops::store(abovewords, above);
      count.selection->take(planewords, count.planes, abovewords, words, static_cast<std::uint32_t>(first));
    }
  }
}

}  // namespace

}  // namespace circlepack::cluster
