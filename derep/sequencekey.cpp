#include "circlepack/derep/sequencekey.h"

#include <algorithm>
#include <cstring>

#include "circlepack/base/nucleotides.h"
#include "circlepack/base/packedbases.h"
#include "circlepack/base/textscan.h"

namespace circlepack::derep {

namespace {

// Calls VISIT(part) for the runs of SEQUENCE between its white space (one
// run, the whole, when it holds none).
template <typename Visit>
void forparts(std::string_view sequence, bool spaced, Visit visit) {
  if (spaced) {
    forwords(sequence, visit);
  } else {
    visit(sequence);
  }
}

void reversetext(std::string_view text, std::string& out) {
  out.resize(text.size());
  std::transform(text.rbegin(), text.rend(), out.begin(),
                 [](char code) { return kComplementLetters[static_cast<unsigned char>(code)]; });
}

}  // namespace

bool KeyMaker::maketext(std::string_view sequence, bool spaced, std::size_t& nobase) {
  forward_.clear();
  bool bases = true;
  forparts(sequence, spaced, [&](std::string_view part) {
    if (!bases) return;
    for (std::size_t at = 0; at < part.size(); ++at) {
      char text = kCanonicalLetters[static_cast<unsigned char>(part[at])];
      if (text == 0) {
        nobase = static_cast<std::size_t>(part.data() - sequence.data()) + at;
        bases = false;
        return;
      }
      forward_.push_back(text);
    }
  });
  return bases;
}

bool KeyMaker::make(std::string_view sequence, bool spaced, SequenceKey& key, std::size_t& nobase) {
  std::uint64_t length = 0;
  forparts(sequence, spaced, [&](std::string_view part) { length += part.size(); });
  // Nearly every read is bases alone: packed at once, and made again as text
  // when a byte is no base.
  const std::size_t bytes = packedsize(length);
  forward_.resize(bytes);
  auto* data = reinterpret_cast<unsigned char*>(forward_.data());
  bool packed = true;
  std::size_t at = 0;
  forparts(sequence, spaced, [&](std::string_view part) {
    packed = packed && packifbases(part, true, data, at);
    at += part.size();
  });
  if (packed) {
    if (bothstrands_) {
      reverse_.resize(bytes);
      reversecomplementbases(data, length, reinterpret_cast<unsigned char*>(reverse_.data()));
    }
  } else {
    if (!maketext(sequence, spaced, nobase)) return false;
    if (bothstrands_) reversetext(forward_, reverse_);
  }
  key.length = length;
  key.packed = packed;
  key.reversed = bothstrands_ && reverse_ < forward_;
  key.bytes = key.reversed ? reverse_ : forward_;
  return true;
}

void writebases(TextSink& out, std::string_view bytes, std::uint64_t length, bool packed, bool reversed,
                std::string& scratch) {
  if (!packed) {
    if (!reversed) {
      out.write(bytes);
      return;
    }
    reversetext(bytes, scratch);
    out.write(scratch);
    return;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (reversed) {
    scratch.resize(bytes.size());
    reversecomplementbases(data, length, reinterpret_cast<unsigned char*>(scratch.data()));
    data = reinterpret_cast<const unsigned char*>(scratch.data());
  }
  // Unpacking writes whole bytes, four bases each: the room takes the bases
  // beyond the last one too, which the next text then covers.
  const std::size_t size = static_cast<std::size_t>(length);
  char* room = out.room(4 * bytes.size());
  unpackbases(data, bytes.size(), room);
  out.advance(size);
}

}  // namespace circlepack::derep
