// The JSON document that circlepack-view draws: a root whose "children" are
// circles; each circle has a "name" and "children", its members; each member
// has a "name", a "size" number and "children", its leaves; each leaf has a
// "name" and a "size" number. Other keys (the circles' "size" texts among
// them) are not needed for the picture and are passed over.
//
// What the picture needs of it is kept in flat lists rather than as a tree of
// JSON values: a document of a million members takes hundreds of megabytes
// of text, and a tree of it several times as much.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace circlepack::view {

// A leaf, or a member: its name and its size (a number, as the document has
// it: the page writes it as it was read, and compares it as JSON does).
// Exempt from bugprone-exception-escape, as the structs below: nlohmann::json's
// noexcept default constructor holds a throw that only types never given here
// can reach.
struct DocumentNode {  // NOLINT(bugprone-exception-escape)
  std::string_view name;
  nlohmann::json size;
};

struct DocumentMember : DocumentNode {  // NOLINT(bugprone-exception-escape)
  // Its leaves, at ViewDocument::leaves[firstleaf ..], unless it has the one
  // leaf that repeats it (its name and size), as most members do: then none.
  std::uint32_t firstleaf = 0;
  std::uint32_t leafcount = 0;
  bool repeated = false;
};

// Exempt from bugprone-exception-escape: nlohmann::json's noexcept default
// constructor holds a throw that only types never given here can reach.
struct ViewDocument {                     // NOLINT(bugprone-exception-escape)
  std::vector<std::string_view> circles;  // each circle's name, in the document's order
  std::vector<std::size_t> firstmember;   // where each circle's members begin, and one past the last
  std::vector<DocumentMember> members;    // circle after circle
  std::vector<DocumentNode> leaves;
  // Where the names stand: the document's text, and the names that had to be
  // decoded (escapes) apart.
  std::unique_ptr<const std::string> text;
  std::deque<std::string> decoded;

  std::size_t membercount(std::size_t circle) const { return firstmember[circle + 1] - firstmember[circle]; }
};

// Reads and checks the document at PATH; an Error naming PATH when it cannot
// be read, is not JSON (naming the document to give when it is a clustered
// file), or is not of that shape.
ViewDocument readdocument(const std::string& path);

}  // namespace circlepack::view
