#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "circlepack/circlepack.h"
#include "circlepack/clusteredfile.h"
#include "circlepack/error.h"
#include "circlepack/jsontext.h"
#include "circlepack/outputfile.h"
#include "circlepack/program.h"

namespace circlepack {

namespace {

// The document's fixed pieces, byte for byte.
constexpr std::string_view kOpening = "{\n \"name\": \"k-mer\",\n\"children\": [ ";
constexpr std::string_view kCircleClose = "\n]\n}";
constexpr std::string_view kFirstCircle = "{\n";
constexpr std::string_view kNextCircle = ",\n{\n";
constexpr std::string_view kCircleName = "\"name\": \"";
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

struct CircleFigures {
  std::int64_t total = 0;    // sum of all member abundances
  std::int32_t members = 0;  // member count, capped at the ignore limit
};

std::vector<CircleFigures> countcircles(ClusteredReader& reader, std::int32_t ignorelimit) {
  std::vector<CircleFigures> circles;
  ClusteredRecord record;
  while (reader.next(record)) {
    if (record.circle) {
      circles.emplace_back();
      continue;
    }
    CircleFigures& circle = circles.back();
    if (circle.members < ignorelimit) ++circle.members;
    circle.total += record.number;
  }
  return circles;
}

class DocumentWriter {
 public:
  explicit DocumentWriter(OutputFile& out) : out_(out) { out_.write(kOpening); }

  void circle(std::int32_t number, std::int64_t total) {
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

  void member(std::string_view sequence, std::int32_t abundance) {
    std::string_view name = jsonstringbody(sequence, scratch_);
    char digits[12];
    std::string_view size(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, abundance).ptr - digits));
    std::string_view opening = firstmember_ ? kFirstMember : kNextMember;
    // The member and its leaf in one go: this runs once per line of the input.
    std::size_t length = opening.size() + kMemberSize.size() + kMemberChildren.size() + kFirstMember.size() +
                         kMemberSize.size() + kLeafEnd.size() + 2 * (name.size() + size.size());
    char* start = out_.room(length);
    char* at = start;
    for (std::string_view piece : {opening, name, kMemberSize, size, kMemberChildren, kFirstMember, name, kMemberSize,
                                   size, kLeafEnd}) {
      at = std::copy(piece.begin(), piece.end(), at);
    }
    out_.advance(static_cast<std::size_t>(at - start));
    firstmember_ = false;
  }

  void finish() { out_.write(circleopen_ ? kClosing : kEmptyClosing); }

 private:
  OutputFile& out_;
  bool circleopen_ = false;
  bool firstmember_ = true;
  std::string scratch_;
};

void writedocument(ClusteredReader& reader, const std::vector<CircleFigures>& circles, std::int32_t ignorelimit,
                   OutputFile& out) {
  DocumentWriter document(out);
  bool qualifies = false;
  ClusteredRecord record;
  while (reader.next(record)) {
    if (record.circle) {
      if (static_cast<std::size_t>(record.number) > circles.size()) {
        throw lineerror(reader.path(), reader.linenumber(), "file changed while it was being converted");
      }
      const CircleFigures& circle = circles[static_cast<std::size_t>(record.number) - 1];
      qualifies = circle.members >= ignorelimit;
      if (qualifies) document.circle(record.number, circle.total);
    } else if (qualifies) {
      document.member(record.token, record.number);
    }
  }
  document.finish();
}

// Counts the circles, prints their number, then writes the document into the
// file that OPENDOCUMENT gives, which is asked for only after the count is out.
template <typename OpenDocument>
void convert(const std::string& path, std::int32_t ignorelimit, OpenDocument opendocument) {
  ClusteredReader reader(path);
  std::vector<CircleFigures> circles = countcircles(reader, ignorelimit);
  print("no. of circles = " + std::to_string(circles.size()) + "\n");
  OutputFile& out = opendocument();
  reader.rewind();
  writedocument(reader, circles, ignorelimit, out);
}

}  // namespace

void jsonconvert(const std::string& path, std::int32_t ignorelimit) {
  std::optional<OutputFile> document;
  convert(path, ignorelimit, [&]() -> OutputFile& { return document.emplace(path + ".json"); });
  document->commit();
}

void jsonconvert(const std::string& path, std::int32_t ignorelimit, OutputFile& document) {
  convert(path, ignorelimit, [&]() -> OutputFile& { return document; });
}

}  // namespace circlepack
