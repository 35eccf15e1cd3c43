#include "viewdocument.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "circlepack/base/error.h"
#include "circlepack/base/textscan.h"
#include "circlepack/formats/clusteredfile.h"
#include "circlepack/formats/jsontext.h"
#include "circlepack/io/inputfile.h"

namespace circlepack::view {

namespace {

using nlohmann::json;

// The levels of the document, from the top.
enum Level { kRoot, kCircle, kMember, kLeaf };
constexpr const char* kLevelNames[] = {"the top level", "the circle", "the member", "the leaf"};

std::string readtext(const std::string& path) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::unique_ptr<ByteSource> input = openinput(path);
  std::string text;
  text.reserve(input->size() + kBlock);  // a file's size is known: room for it at once
  for (std::size_t got = kBlock; got > 0;) {
    std::size_t at = text.size();
    text.resize(at + kBlock);
    got = input->read(text.data() + at, kBlock);
    text.resize(at + got);
  }
  return text;
}

// A JSON pointer ("/children/2/size") to the value that the parser stops at
// in TEXT: TEXT parsed again, following where each value stands.
std::string failingplace(const std::string& text) {
  struct Level {
    bool array;
    std::size_t done = 0;  // an array's values read
    std::string key;       // an object's key last read
  };
  std::vector<Level> levels;
  auto follow = [&](int, json::parse_event_t event, json& parsed) {
    using Event = json::parse_event_t;
    if (event == Event::key) levels.back().key = parsed.get<std::string>();
    if (event == Event::object_start || event == Event::array_start)
      levels.push_back({event == Event::array_start, 0, {}});
    if (event == Event::object_end || event == Event::array_end) levels.pop_back();
    bool valuedone = event == Event::value || event == Event::object_end || event == Event::array_end;
    if (valuedone && !levels.empty() && levels.back().array) ++levels.back().done;
    return true;
  };
  try {
    json parsed = json::parse(text, follow);  // it fails, where it failed before
  } catch (const json::exception&) {
  }
  std::string pointer;
  for (const Level& level : levels) {
    pointer += '/';
    if (level.array) {
      pointer += std::to_string(level.done);
      continue;
    }
    for (char c : level.key) pointer += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
  }
  return pointer;
}

// The parser's message without its "[json.exception.NAME.NUMBER] " tag, as a
// message may show it: the parser quotes the input it stopped at, which may
// hold any bytes, and a token that runs to the end of a large file whole.
std::string parsermessage(const nlohmann::json::exception& error) {
  constexpr std::size_t kLongest = 200;
  std::string_view message = error.what();
  if (message.starts_with('[')) message.remove_prefix(std::min(message.size(), message.find("] ") + 2));
  return printable(message, kLongest);
}

// "PATH:LINE: not JSON: WHAT (column N)" from a message that reads
// "parse error at line L, column N: WHAT".
Error notjson(const std::string& path, const json::parse_error& error) {
  std::string message = parsermessage(error);
  constexpr std::string_view kAt = "parse error at line ";
  std::size_t at = message.find(kAt);
  std::size_t colon = at == std::string::npos ? at : message.find(": ", at);
  if (colon == std::string::npos) return fileerror(path, "not JSON: " + message);
  std::string where = message.substr(at + kAt.size(), colon - at - kAt.size());  // "L, column N"
  std::size_t line = std::strtoul(where.c_str(), nullptr, 10);
  std::size_t comma = where.find(", ");
  std::string detail = message.substr(colon + 2);
  if (comma != std::string::npos) detail += " (" + where.substr(comma + 2) + ")";
  return lineerror(path, line, "not JSON: " + detail);
}

// The clustered file at PATH given where its document belongs: the document
// that circlepack-list writes of it is PATH.json.
Error clusteredfile(const std::string& path) {
  std::string message = "is a clustered file, not its document: give ";
  message += path == "-" ? "its document" : path + ".json";
  return fileerror(inputname(path), message);
}

// Checks the document's shape, naming a node by its JSON pointer
// ("/children/2/children/0") when it is not what its level needs.
class ShapeCheck {
 public:
  explicit ShapeCheck(const std::string& path) : path_(path) {}

  void node(const json& value, Level level, const std::string& where) {
    if (!value.is_object()) throw wrong(level, where, "is not an object");
    if (level != kRoot) text(value, level, where, "name");
    if (level >= kMember) number(value, level, where, "size");
    auto children = value.find("children");
    if (level == kLeaf) {
      if (children != value.end() && !children->empty()) {
        throw wrong(level, where, "has \"children\": a document holds circles, members and leaves only");
      }
      return;
    }
    if (children == value.end() || !children->is_array()) throw wrong(level, where, "has no \"children\" list");
    for (std::size_t i = 0; i < children->size(); ++i) {
      node((*children)[i], static_cast<Level>(level + 1), where + "/children/" + std::to_string(i));
    }
  }

 private:
  Error wrong(Level level, const std::string& where, std::string_view what) const {
    std::string message = "not a circlepack JSON document: ";
    message += kLevelNames[level];
    if (!where.empty()) message += " at " + where;
    message += ' ';
    message += what;
    return fileerror(path_, message);
  }

  void text(const json& value, Level level, const std::string& where, const char* key) const {
    auto field = value.find(key);
    if (field == value.end() || !field->is_string())
      throw wrong(level, where, "has no \"" + std::string(key) + "\" text");
  }

  // A size is drawn as an area: it must not be below 0.
  void number(const json& value, Level level, const std::string& where, const char* key) const {
    auto field = value.find(key);
    if (field == value.end() || !field->is_number())
      throw wrong(level, where, "has no \"" + std::string(key) + "\" number");
    if (field->get<double>() < 0)
      throw wrong(level, where, "has a negative \"" + std::string(key) + "\": " + field->dump());
  }

  const std::string& path_;
};

// Where MEMBER's leaves stand: DOCUMENT's leaves from FIRST on, or none
// kept when they are the one leaf that repeats it.
void placeleaves(ViewDocument& document, DocumentMember& member, std::size_t first) {
  std::vector<DocumentNode>& leaves = document.leaves;
  if (leaves.size() - first == 1 && leaves[first].name == member.name && leaves[first].size == member.size) {
    member.repeated = true;
    leaves.pop_back();
    return;
  }
  member.firstleaf = static_cast<std::uint32_t>(first);
  member.leafcount = static_cast<std::uint32_t>(leaves.size() - first);
}

// The document's tree of JSON values (checked by ShapeCheck) in flat lists,
// its names copied.
void flatten(const json& root, ViewDocument& document) {
  auto keep = [&](const json& node) -> DocumentNode {
    return {document.decoded.emplace_back(node.at("name").get_ref<const std::string&>()), node.at("size")};
  };
  document.firstmember.push_back(0);
  for (const json& circle : root.at("children")) {
    document.circles.push_back(document.decoded.emplace_back(circle.at("name").get_ref<const std::string&>()));
    for (const json& member : circle.at("children")) {
      DocumentMember kept{keep(member)};
      const std::size_t first = document.leaves.size();
      for (const json& leaf : member.at("children")) document.leaves.push_back(keep(leaf));
      placeleaves(document, kept, first);
      document.members.push_back(std::move(kept));
    }
    document.firstmember.push_back(document.members.size());
  }
}

// What the fast reader leaves to the JSON library: anything but a well-formed
// document of the expected shape, whose names and sizes it reads plainly.
struct Unusual {};

// Reads a document's text straight into flat lists, in one pass. It takes
// the common forms only (keys once each, leaves without children or with an
// empty list, numbers that are plain whole numbers or that the JSON library
// reads alike, strings with escapes decoded by that library too); on anything
// else it throws Unusual, and the text is read again as a tree, which also
// says what is wrong with it.
class FastReader {
 public:
  FastReader(std::string_view text, ViewDocument& document) : text_(text), document_(document) {}

  void read() {
    space();
    if (peek() != '{') throw Unusual{};
    bool children = false;
    object([&](std::string_view key) {
      if (key != "children") return false;
      once(children);
      document_.firstmember.push_back(0);
      array([&] { circle(); });
      return true;
    });
    space();
    if (!children || at_ != text_.size()) throw Unusual{};
  }

 private:
  static constexpr int kDeepest = 512;  // nesting in the keys passed over

  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  void space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
      ++at_;
  }
  void expect(char c) {
    space();
    if (peek() != c) throw Unusual{};
    ++at_;
  }
  static void once(bool& seen) {
    if (seen) throw Unusual{};
    seen = true;
  }

  // An object's keys in turn: ONKEY(key) reads the value of a key it takes
  // (and says so), the others are passed over.
  template <typename OnKey>
  void object(OnKey onkey) {
    expect('{');
    space();
    if (peek() == '}') {
      ++at_;
      return;
    }
    for (;;) {
      space();
      std::string_view key = string();
      expect(':');
      space();
      if (!onkey(key)) skip(0);
      space();
      if (peek() == '}') break;
      expect(',');
    }
    ++at_;
  }

  template <typename OnValue>
  void array(OnValue onvalue) {
    expect('[');
    space();
    if (peek() == ']') {
      ++at_;
      return;
    }
    for (;;) {
      space();
      onvalue();
      space();
      if (peek() == ']') break;
      expect(',');
    }
    ++at_;
  }

  std::string_view string() {
    if (peek() != '"') throw Unusual{};
    const std::size_t begin = at_ + 1;
    at_ = begin + jsonplainprefix(text_.substr(begin));
    if (peek() == '"') return text_.substr(begin, at_++ - begin);
    while (at_ < text_.size() && text_[at_] != '"') at_ += text_[at_] == '\\' ? 2 : 1;
    if (at_ >= text_.size()) throw Unusual{};
    ++at_;
    try {  // escapes and UTF-8, as the JSON library decodes and checks them
      return document_.decoded.emplace_back(json::parse(text_.substr(begin - 1, at_ - begin + 1)).get<std::string>());
    } catch (const json::exception&) {
      throw Unusual{};
    }
  }

  // A number's text, up to the first byte that no number holds.
  std::string_view numbertext() {
    const std::size_t begin = at_;
    auto innumber = [](char c) { return isdigitchar(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; };
    while (at_ < text_.size() && innumber(text_[at_])) ++at_;
    return text_.substr(begin, at_ - begin);
  }

  // A number as the JSON library reads it.
  static json number(std::string_view token) {
    try {
      return json::parse(token);
    } catch (const json::exception&) {
      throw Unusual{};
    }
  }

  // A number not below 0, as the JSON library would read it: a plain whole
  // number read here, as that library reads it (unsigned), anything else by it.
  json size() {
    std::string_view token = numbertext();
    constexpr std::string_view kLargest = "18446744073709551615";
    const bool plain = !token.empty() && std::all_of(token.begin(), token.end(), isdigitchar) &&
                       (token.size() == 1 || token[0] != '0') &&
                       (token.size() < kLargest.size() || (token.size() == kLargest.size() && token <= kLargest));
    if (plain) {
      std::uint64_t value = 0;
      for (char digit : token) value = value * 10 + static_cast<std::uint64_t>(digit - '0');
      return value;
    }
    json value = number(token);
    if (!value.is_number() || value.get<double>() < 0) throw Unusual{};
    return value;
  }

  // Any value, passed over.
  void skip(int depth) {
    if (depth > kDeepest) throw Unusual{};
    const char c = peek();
    if (c == '"') {
      string();
    } else if (c == '{') {
      object([&](std::string_view) {
        skip(depth + 1);
        return true;
      });
    } else if (c == '[') {
      array([&] { skip(depth + 1); });
    } else if (c == '-' || isdigitchar(c)) {
      number(numbertext());
    } else {
      literal();
    }
  }
  void literal() {
    for (std::string_view word : {"true", "false", "null"}) {
      if (text_.substr(at_, word.size()) == word) {
        at_ += word.size();
        return;
      }
    }
    throw Unusual{};
  }

  void circle() {
    bool named = false;
    bool children = false;
    const std::size_t index = document_.circles.size();
    document_.circles.emplace_back();
    object([&](std::string_view key) {
      if (key == "name") {
        once(named);
        document_.circles[index] = string();
      } else if (key == "children") {
        once(children);
        array([&] { member(); });
      } else {
        return false;
      }
      return true;
    });
    if (!named || !children) throw Unusual{};
    document_.firstmember.push_back(document_.members.size());
  }

  // A leaf or a member's name and size; ONCHILDREN reads its "children".
  template <typename OnChildren>
  DocumentNode node(OnChildren onchildren) {
    DocumentNode found;
    bool named = false;
    bool sized = false;
    bool children = false;
    object([&](std::string_view key) {
      if (key == "name") {
        once(named);
        found.name = string();
      } else if (key == "size") {
        once(sized);
        found.size = size();
      } else if (key == "children") {
        once(children);
        onchildren();
      } else {
        return false;
      }
      return true;
    });
    if (!named || !sized || !onchildren.done(children)) throw Unusual{};
    return found;
  }

  void member() {
    const std::size_t first = document_.leaves.size();
    struct Leaves {
      FastReader& reader;
      void operator()() const {
        reader.array([&] { reader.leaf(); });
      }
      static bool done(bool seen) { return seen; }
    };
    DocumentMember kept{node(Leaves{*this})};
    placeleaves(document_, kept, first);
    document_.members.push_back(std::move(kept));
  }

  void leaf() {
    struct NoChildren {
      FastReader& reader;
      void operator()() const {
        reader.expect('[');
        reader.expect(']');
      }
      static bool done(bool) { return true; }
    };
    document_.leaves.push_back(node(NoChildren{*this}));
  }

  std::string_view text_;
  ViewDocument& document_;
  std::size_t at_ = 0;
};

}  // namespace

ViewDocument readdocument(const std::string& path) {
  auto text = std::make_unique<const std::string>(readtext(path));
  try {
    ViewDocument document;
    FastReader(*text, document).read();
    document.text = std::move(text);
    return document;
  } catch (const Unusual&) {
  }
  json tree;
  const std::string name = inputname(path);  // in messages
  try {
    tree = json::parse(*text);
  } catch (const json::parse_error& error) {
    if (startsclustered(*text)) throw clusteredfile(path);
    throw notjson(name, error);
  } catch (const json::exception& error) {  // a number beyond what a double holds (no size is infinite)
    throw fileerror(name, parsermessage(error) + " at " + printable(failingplace(*text), 200));
  }
  ShapeCheck(name).node(tree, kRoot, "");
  ViewDocument document;
  flatten(tree, document);
  return document;
}

}  // namespace circlepack::view
