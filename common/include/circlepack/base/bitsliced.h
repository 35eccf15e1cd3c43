// Counts kept bit-sliced: plane d holds bit d of the counts of many lanes at
// once, a bit a lane, in any type with the bitwise operators (a 64-bit word
// or a vector register), so that one instruction adds to every lane's count.
#pragma once

#include <cstddef>
#include <cstdint>

namespace circlepack {

// One full adder in each lane: A + B + C = 2 HIGH + LOW.
template <class V>
inline void addbits(V& high, V& low, V a, V b, V c) {
  V partial = a ^ b;
  high = (a & b) | (partial & c);
  low = partial ^ c;
}

// Adds the bits of the sixteen rows ROW(0) to ROW(15) to the counts
// ONES + 2 TWOS + 4 FOURS + 8 EIGHTS by a carry-save adder tree, and returns
// what carries over to the sixteens.
template <class V, class Row>
inline V addsixteen(Row row, V& ones, V& twos, V& fours, V& eights) {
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
  return sixteens;
}

// The lanes whose count, of PLANECOUNT planes at PLANES[d * STRIDE] (lowest
// first), is at least THRESHOLD: compared plane by plane from the top down.
template <class V>
V atleast(const V* planes, unsigned planecount, std::uint32_t threshold, std::size_t stride = 1) {
  V greater = V{}, equal = ~V{};
  for (unsigned plane = planecount; plane-- > 0;) {
    const V bits = planes[plane * stride];
    if (((threshold >> plane) & 1) != 0) {
      equal = equal & bits;
    } else {
      greater = greater | (equal & bits);
      equal = equal & ~bits;
    }
  }
  return greater | equal;
}

}  // namespace circlepack
