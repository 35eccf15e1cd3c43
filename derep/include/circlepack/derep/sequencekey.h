// A read's sequence as the key that identical reads share: its bases, case
// aside and U as T. A sequence of A, C, G and T (or U) alone is held at two
// bits a base; another (with N or another ambiguity code) as its text in upper
// case. When both strands count, a read and its reverse complement share the
// key of whichever of the two comes first in the order of keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "circlepack/io/textsink.h"

namespace circlepack::derep {

struct SequenceKey {
  std::string_view bytes;    // the packed bases, or the text
  std::uint64_t length = 0;  // in bases
  bool packed = false;
  bool reversed = false;  // the key is the read's reverse complement
};

class KeyMaker {
 public:
  explicit KeyMaker(bool bothstrands) : bothstrands_(bothstrands) {}
  // The key of SEQUENCE into KEY, which holds it until the next call; SPACED
  // when white space lies within SEQUENCE, to be passed over. False when a
  // byte of SEQUENCE is no base: NOBASE then tells where it stands.
  bool make(std::string_view sequence, bool spaced, SequenceKey& key, std::size_t& nobase);

 private:
  bool maketext(std::string_view sequence, bool spaced, std::size_t& nobase);

  bool bothstrands_;
  std::string forward_;
  std::string reverse_;
};

// Writes the LENGTH bases that BYTES holds (packed or as text) to OUT, in
// upper case; their reverse complement when REVERSED. SCRATCH is the
// caller's, to use again.
void writebases(TextSink& out, std::string_view bytes, std::uint64_t length, bool packed, bool reversed,
                std::string& scratch);

}  // namespace circlepack::derep
