/*
 * Streams a JSON tree into a text sink: a root, its circles, their members, and under each member
 * one leaf repeating its name and size. The constructor writes the opening, circle() comes before
 * the member() calls that belong to it, and finish() ends the document. A circle's closing
 * brackets wait for the next circle or the end, so flags carry what is open.
 */
#include "circlepack/jsondocument.h"

#include <algorithm>
#include <charconv>

#include "circlepack/jsontext.h"
#include "circlepack/numbers.h"

namespace circlepack {

namespace {

// The document's fixed pieces, byte for byte.
constexpr std::string_view kOpening = "{\n \"name\": \"k-mer\",\n\"children\": [ ";
constexpr std::string_view kCircleClose = "\n]\n}";
constexpr std::string_view kFirstCircle = "{\n";
constexpr std::string_view kNextCircle = ",\n{\n";
constexpr std::string_view kCircleName = "\"name\": \"";
// A circle's size is a quoted string, a member's a bare number.
constexpr std::string_view kCircleSize = "\",\"size\": \"";
constexpr std::string_view kCircleChildren = "\",\n\"children\": [\n";
constexpr std::string_view kFirstMember = "{\"name\": \"";
constexpr std::string_view kNextMember = ",\n{\"name\": \"";
constexpr std::string_view kMemberSize = "\", \"size\": ";
constexpr std::string_view kMemberChildren = ",\n\"children\": [\n ";
constexpr std::string_view kLeafEnd = "}\n]\n}";
constexpr std::string_view kClosing = "\n ]\n}]}";
// Closes the root's list when no circle was written, so the document stays well-formed.
constexpr std::string_view kEmptyClosing = "\n]}";

}  // namespace

JsonDocument::JsonDocument(TextSink& out) : out_(out) { out_.write(kOpening); }

void JsonDocument::circle(std::int64_t number, std::int64_t total) {
  if (circleopen_) out_.write(kCircleClose);
  out_.write(circleopen_ ? kNextCircle : kFirstCircle);
  out_.write(kCircleName);
  out_.writenumber(number);
  out_.write(kCircleSize);
  out_.writenumber(total);
  out_.write(kCircleChildren);
  circleopen_ = true;
  firstmember_ = true;
}

void JsonDocument::member(std::string_view sequence, std::int64_t abundance) {
  std::string_view name = jsonstringbody(sequence, scratch_);
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars cannot run
  // out of space.
  char digits[24];
  std::string_view size(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, abundance).ptr - digits));
  std::string_view opening = firstmember_ ? kFirstMember : kNextMember;
  // The member and its leaf in one go: this runs once for every member.
  std::size_t length = opening.size() + kMemberSize.size() + kMemberChildren.size() + kFirstMember.size() +
                       kMemberSize.size() + kLeafEnd.size() + 2 * (name.size() + size.size());
  // The copies below check no bounds: a piece added to the list must be added to length and
  // memberbytes() too.
  char* start = out_.room(length);
  char* at = start;
  for (std::string_view piece :
       {opening, name, kMemberSize, size, kMemberChildren, kFirstMember, name, kMemberSize, size, kLeafEnd}) {
    at = std::copy(piece.begin(), piece.end(), at);
  }
  out_.advance(static_cast<std::size_t>(at - start));
  firstmember_ = false;
}

// kClosing also ends the last circle, which no later circle() call closes.
void JsonDocument::finish() { out_.write(circleopen_ ? kClosing : kEmptyClosing); }

std::size_t JsonDocument::framebytes() { return kOpening.size() + std::max(kClosing.size(), kEmptyClosing.size()); }

// Exact for every circle but the first, which closes none before it and needs no comma: 2 bytes
// there, where 4 + 4 are counted.
std::size_t JsonDocument::circlebytes(std::int64_t number, std::int64_t total) {
  return kCircleClose.size() + std::max(kFirstCircle.size(), kNextCircle.size()) + kCircleName.size() +
         decimalsize(number) + kCircleSize.size() + decimalsize(total) + kCircleChildren.size();
}

// An upper bound, 2 bytes over for a circle's first member; namebytes is the name's length as
// jsonstringbody() gives it.
std::size_t JsonDocument::memberbytes(std::size_t namebytes, std::size_t abundancebytes) {
  return std::max(kFirstMember.size(), kNextMember.size()) + kMemberSize.size() + kMemberChildren.size() +
         kFirstMember.size() + kMemberSize.size() + kLeafEnd.size() + 2 * (namebytes + abundancebytes);
}

}  // namespace circlepack
