// Writer of the JSON document, piece by piece and byte for byte: the root
// "k-mer", then each circle written with its number and total, each followed
// by its members (each member with one leaf that repeats it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "circlepack/io/textsink.h"

namespace circlepack {

class JsonDocument {
 public:
  // Writes the opening piece.
  explicit JsonDocument(TextSink& out);
  // A part of a document made in parts, each by a writer of its own, joined
  // in order: the opening piece is another part's. CIRCLESBEFORE: earlier parts
  // have written a circle; MEMBERSBEFORE: this part goes on with the member
  // list of the last of them.
  JsonDocument(TextSink& out, bool circlesbefore, bool membersbefore)
      : out_(out), circleopen_(circlesbefore), firstmember_(!membersbefore) {}
  void circle(std::int64_t number, std::int64_t total);
  void member(std::string_view sequence, std::int64_t abundance);
  // Writes the closing piece.
  void finish();

  // The most bytes the pieces take: the opening and the closing piece
  // together; a circle's record; a member's record, its name taking NAMEBYTES
  // as a JSON string body and its abundance ABUNDANCEBYTES.
  static std::size_t framelength();
  static std::size_t circlelength(std::int64_t number, std::int64_t total);
  static std::size_t memberlength(std::size_t namebytes, std::size_t abundancebytes);

 private:
  TextSink& out_;
  bool circleopen_ = false;
  bool firstmember_ = true;
  std::string scratch_;
};

// A circle is written when its member count reaches the ignore limit (every
// circle, for a limit of 0 or less).
inline bool circlequalifies(std::int64_t members, std::int32_t ignorelimit) { return members >= ignorelimit; }

}  // namespace circlepack
