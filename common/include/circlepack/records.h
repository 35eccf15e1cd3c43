// A record of an output, described once as the pieces it is made of, in
// order: the writing of a record and the count of its bytes (to size an output
// before it is written) both come from that one description, so they agree.
//
// A description is a callable DESCRIBE(piece) that calls piece(...) for each
// piece in order. A piece is a text, or, to count a record whose text is not
// at hand, a Width that gives only its length.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "circlepack/textsink.h"

namespace circlepack {

// A piece known only by its length.
struct Width {
  std::size_t bytes;
};

inline std::size_t piecelength(std::string_view text) { return text.size(); }
inline std::size_t piecelength(Width width) { return width.bytes; }

// The bytes of the record that DESCRIBE describes.
template <typename Describe>
std::size_t recordlength(Describe describe) {
  std::size_t length = 0;
  describe([&](auto piece) { length += piecelength(piece); });
  return length;
}

// Writes the record that DESCRIBE describes (with texts for every piece) to
// OUT in one go: its room is taken once, and the pieces copied into it.
template <typename Describe>
void writerecord(TextSink& out, Describe describe) {
  char* start = out.room(recordlength(describe));
  char* at = start;
  describe([&](std::string_view piece) { at = std::copy(piece.begin(), piece.end(), at); });
  out.advance(static_cast<std::size_t>(at - start));
}

}  // namespace circlepack
