// The count of shared words, written once for any vector width: every
// instruction set's source file instantiates it with its own operations. Only
// plain pointers cross this boundary, so that no library code is compiled for
// an instruction set the processor may lack.
//
// The counts are bit-sliced: plane p of a pass holds bit p of the count of each
// of the pass's centroids, a bit per centroid. A carry-save adder tree adds the
// bitmap rows of sixteen words at a time into the planes, which stay in
// registers for the whole pass, so a pass reads each of the query's rows once
// and writes no count. A pass stops early once none of its centroids can reach
// the count asked for, even if it held every word still to add.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "circlepack/base/bitsliced.h"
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

// The count of one block of centroids.
struct WordCount {
  const std::uint64_t* block;  // the block's rows, kBlockWords 64-bit words each; row 0 is empty
  // The rows of the query's words kept as bitmaps, ROWCOUNT of them, then
  // empty rows to a multiple of kRowGroup.
  const std::uint16_t* rows;
  std::size_t rowcount;
  // On entry each centroid's count of the query's other words; on return the
  // planes of the whole counts, pass by pass (see planeword), or planes of 0
  // for a pass none of whose centroids reaches LEAST.
  std::uint16_t* counts;
  unsigned planes;  // bits of the largest count, at least 4
  std::uint32_t least;
};

// Both count the shared words of a block. 64-bit words per pass: sse2 2, avx2 4.
void countsse2(const WordCount& count);
void countavx2(const WordCount& count);

namespace {

// Adds the rows of the words in ROWS (kRowGroup at a time, ROWCOUNT and the
// empty ones after them) to the planes; ROWS are numbers of rows, each
// kBlockWords 64-bit words from BLOCK. False, with
// the planes left part-way, as soon as no centroid can reach LEAST with the
// rows still to add.
template <class Ops>
bool addrows(const std::uint64_t* block, const std::uint16_t* rows, std::size_t rowcount, unsigned planecount,
             std::uint32_t least, typename Ops::Vector* planes) {
  using V = typename Ops::Vector;
  V ones = planes[0], twos = planes[1], fours = planes[2], eights = planes[3];
  for (std::size_t group = 0; group < rowcount; group += kRowGroup) {
    if (least > rowcount - group) {
      planes[0] = ones;
      planes[1] = twos;
      planes[2] = fours;
      planes[3] = eights;
      if (!Ops::any(atleast(planes, planecount, least - static_cast<std::uint32_t>(rowcount - group)))) return false;
    }
    const std::uint16_t* at = rows + group;
    auto row = [&](std::size_t k) { return Ops::load(block + std::size_t{at[k]} * kBlockWords); };
    // The counts fit the planes, so the last carry is always 0.
    V carry = addsixteen<V>(row, ones, twos, fours, eights);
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
  return true;
}

// Bits CHUNK * 64 to CHUNK * 64 + 63 of plane PLANE of the planes that passes
// of PASSWORDS 64-bit words left in COUNTS: each pass's centroids' 16-bit
// counts make room for sixteen planes.
inline std::uint64_t planeword(const std::uint16_t* counts, std::size_t passwords, unsigned plane, std::size_t chunk) {
  std::uint64_t word;
  std::memcpy(&word, counts + 64 * (chunk - chunk % passwords) + 4 * (plane * passwords + chunk % passwords),
              sizeof word);
  return word;
}

// Each pass counts Ops::kCentroids centroids of the block: the other words'
// counts as the planes' start, then the rows; its planes replace its counts.
template <class Ops>
void countwords(const WordCount& count) {
  using V = typename Ops::Vector;
  constexpr std::size_t words = Ops::kCentroids / 64;
  for (std::size_t pass = 0; pass < kBlockWords / words; ++pass) {
    std::uint16_t* counts = count.counts + pass * Ops::kCentroids;
    V planes[kMaximumPlanes];
    Ops::slice(counts, count.planes, planes);
    if (!addrows<Ops>(count.block + pass * words, count.rows, count.rowcount, count.planes, count.least, planes)) {
      for (unsigned plane = 0; plane < count.planes; ++plane) planes[plane] = Ops::zero();
    }
    for (unsigned plane = 0; plane < count.planes; ++plane) Ops::store(counts + 4 * words * plane, planes[plane]);
  }
}

}  // namespace

}  // namespace circlepack::cluster
