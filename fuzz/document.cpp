// circlepack-view's reader of the JSON document (readdocument). A document
// that is JSON and of the shape circlepack-formats(5) gives (a root whose "children" are
// circles; a circle with a "name" text and "children", its members; a member
// with a "name" text, a "size" number and "children", its leaves; a leaf with
// a "name" text and a "size" number, and no children) must be read as
// nlohmann-json parses it (what the picture needs of it: its names, sizes
// and children); any other input must be an Error naming the file.
// (A negative size may be refused too.)
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "models.h"
#include "support.h"
#include "viewdocument.h"

namespace {

using nlohmann::json;

enum class Shape { kDocument, kNotDocument, kEither };

enum Level { kRoot, kCircle, kMember, kLeaf };

// The shape of VALUE as a node of LEVEL.
Shape shape(const json& value, Level level) {
  if (!value.is_object()) return Shape::kNotDocument;
  if (level != kRoot && !(value.contains("name") && value["name"].is_string())) return Shape::kNotDocument;
  Shape found = Shape::kDocument;
  if (level >= kMember) {
    if (!(value.contains("size") && value["size"].is_number())) return Shape::kNotDocument;
    if (value["size"] < 0) found = Shape::kEither;
  }
  auto children = value.find("children");
  if (level == kLeaf) {
    if (children == value.end() || (children->is_array() && children->empty())) return found;
    // null, {}: no children, though not a list of none
    return children->empty() ? Shape::kEither : Shape::kNotDocument;
  }
  if (children == value.end() || !children->is_array()) return Shape::kNotDocument;
  for (const json& child : *children) {
    Shape inner = shape(child, static_cast<Level>(level + 1));
    if (inner == Shape::kNotDocument) return inner;
    if (inner == Shape::kEither) found = inner;
  }
  return found;
}

// What the picture needs of the document as read, as documentpicture gives it.
json viewpicture(const circlepack::view::ViewDocument& document) {
  json circles = json::array();
  for (std::size_t c = 0; c < document.circles.size(); ++c) {
    json members = json::array();
    for (std::size_t m = document.firstmember[c]; m < document.firstmember[c + 1]; ++m) {
      const circlepack::view::DocumentMember& member = document.members[m];
      json leaves = json::array();
      if (member.repeated) leaves.push_back({{"name", member.name}, {"size", member.size}});
      for (std::size_t l = member.firstleaf; l < member.firstleaf + member.leafcount; ++l) {
        leaves.push_back({{"name", document.leaves[l].name}, {"size", document.leaves[l].size}});
      }
      members.push_back({{"name", member.name}, {"size", member.size}, {"children", leaves}});
    }
    circles.push_back({{"name", document.circles[c]}, {"children", members}});
  }
  return {{"children", circles}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const circlepack::fuzz::Scratch scratch;
  scratch.clear();
  std::string_view text = circlepack::fuzz::inputtext(data, size);
  if (circlepack::fuzz::compressedlike(text)) return 0;  // read decompressed: the harness compressed's
  const std::string path = scratch.write("clusters.txt.json", text);

  circlepack::fuzz::Reading read = circlepack::fuzz::attempt(
      [&] { return viewpicture(circlepack::view::readdocument(path)).dump(); });
  Shape expected = json::accept(text) ? shape(json::parse(text), kRoot) : Shape::kNotDocument;
  if (read.ok) {
    circlepack::fuzz::expect(expected != Shape::kNotDocument, "only a document of the document's shape is read");
    circlepack::fuzz::expectsame(circlepack::fuzz::documentpicture(json::parse(text)).dump(), read.text,
                                 "the document is read as it is");
  } else {
    circlepack::fuzz::expect(expected != Shape::kDocument, "a document of the document's shape is read: " + read.text);
    circlepack::fuzz::expect(read.text.starts_with(path + ":"), "the error names the file: " + read.text);
  }
  return 0;
}
