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

#include "circlepack/io/textsink.h"

namespace circlepack {

// A piece known only by its length.
struct Width {
  std::size_t bytes;
};

inline std::size_t piecelength(std::string_view text) { return text.size(); }
inline std::size_t piecelength(Width width) { return width.bytes; }

// A record longer than this is written piece by piece, each piece through the
// sink's buffer: so that no buffer grows to hold a record whole (one of a
// sequence of a gigabyte, say).
inline constexpr std::size_t kLargestRecordAtOnce = std::size_t{1} << 20;

// The bytes of the record that DESCRIBE describes.
template <typename Describe>
std::size_t recordlength(Describe describe) {
  std::size_t length = 0;
  describe([&](auto piece) { length += piecelength(piece); });
  return length;
}

inline void writepiece(TextSink& out, std::string_view piece) { out.write(piece); }

// Writes the record that DESCRIBE describes to OUT piece by piece, each with
// writepiece(out, piece): for a piece that is not a text as it stands, an
// overload of writepiece beside the piece's type writes it.
template <typename Describe>
void writepieces(TextSink& out, Describe describe) {
  describe([&](const auto& piece) { writepiece(out, piece); });
}

// Writes the record that DESCRIBE describes (with texts for every piece) to
// OUT in one go: its room is taken once, and the pieces copied into it. A
// record longer than kLargestRecordAtOnce is written piece by piece.
template <typename Describe>
void writerecord(TextSink& out, Describe describe) {
  const std::size_t length = recordlength(describe);
  if (length > kLargestRecordAtOnce) {
    writepieces(out, describe);
    return;
  }
  char* start = out.room(length);
  char* at = start;
  describe([&](std::string_view piece) { at = std::copy(piece.begin(), piece.end(), at); });
  out.advance(static_cast<std::size_t>(at - start));
}

}  // namespace circlepack
