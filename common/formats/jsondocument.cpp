#include "circlepack/formats/jsondocument.h"

#include <algorithm>

#include "circlepack/base/numbers.h"
#include "circlepack/formats/jsontext.h"
#include "circlepack/io/records.h"

namespace circlepack {

namespace {

// The document's fixed pieces, byte for byte.
constexpr std::string_view kOpening = "{\n \"name\": \"k-mer\",\n\"children\": [ ";
constexpr std::string_view kClosing = "\n ]\n}]}";
// Closes the root's list when no circle was written, so the document stays well-formed.
constexpr std::string_view kEmptyClosing = "\n]}";
constexpr std::string_view kSeparator = ",\n";  // between two circles, and between two members
constexpr std::string_view kCircleClose = "\n]\n}";
constexpr std::string_view kCircleName = "{\n\"name\": \"";
constexpr std::string_view kCircleSize = "\",\"size\": \"";
constexpr std::string_view kCircleChildren = "\",\n\"children\": [\n";
constexpr std::string_view kMemberName = "{\"name\": \"";
constexpr std::string_view kMemberSize = "\", \"size\": ";
constexpr std::string_view kMemberChildren = ",\n\"children\": [\n ";
constexpr std::string_view kLeafEnd = "}\n]\n}";

// A circle's record: after an earlier circle (AFTERCIRCLE), that circle's
// close first.
template <typename Text, typename Piece>
void circlerecord(bool aftercircle, Text number, Text total, Piece piece) {
  if (aftercircle) {
    piece(kCircleClose);
    piece(kSeparator);
  }
  piece(kCircleName);
  piece(number);
  piece(kCircleSize);
  piece(total);
  piece(kCircleChildren);
}

// A member's record, with the leaf that repeats it.
template <typename Name, typename Text, typename Piece>
void memberrecord(bool aftermember, const Name& name, Text size, Piece piece) {
  if (aftermember) piece(kSeparator);
  piece(kMemberName);
  piece(name);
  piece(kMemberSize);
  piece(size);
  piece(kMemberChildren);
  piece(kMemberName);
  piece(name);
  piece(kMemberSize);
  piece(size);
  piece(kLeafEnd);
}

// A member's name too long to be escaped whole in memory: the sequence, escaped
// as it is written (see writepieces).
struct LongName {
  std::string_view sequence;
  std::string& scratch;
};

void writepiece(TextSink& out, const LongName& name) { writejsonstringbody(out, name.sequence, name.scratch); }

}  // namespace

JsonDocument::JsonDocument(TextSink& out) : out_(out) { out_.write(kOpening); }

void JsonDocument::circle(std::int64_t number, std::int64_t total) {
  Decimal name(number), size(total);
  writerecord(out_, [&](auto piece) { circlerecord(circleopen_, name.text(), size.text(), piece); });
  circleopen_ = true;
  firstmember_ = true;
}

void JsonDocument::member(std::string_view sequence, std::int64_t abundance) {
  Decimal size(abundance);
  if (sequence.size() > kLargestRecordAtOnce) {
    LongName name{sequence, scratch_};
    writepieces(out_, [&](auto piece) { memberrecord(!firstmember_, name, size.text(), piece); });
  } else {
    std::string_view name = jsonstringbody(sequence, scratch_);
    writerecord(out_, [&](auto piece) { memberrecord(!firstmember_, name, size.text(), piece); });
  }
  firstmember_ = false;
}

void JsonDocument::finish() { out_.write(circleopen_ ? kClosing : kEmptyClosing); }

std::size_t JsonDocument::framelength() { return kOpening.size() + std::max(kClosing.size(), kEmptyClosing.size()); }

std::size_t JsonDocument::circlelength(std::int64_t number, std::int64_t total) {
  Width name{Decimal(number).size()}, size{Decimal(total).size()};
  return recordlength([&](auto piece) { circlerecord(true, name, size, piece); });
}

std::size_t JsonDocument::memberlength(std::size_t namebytes, std::size_t abundancebytes) {
  return recordlength([&](auto piece) { memberrecord(true, Width{namebytes}, Width{abundancebytes}, piece); });
}

}  // namespace circlepack
