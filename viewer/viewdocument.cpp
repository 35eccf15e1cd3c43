#include "viewdocument.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "circlepack/base/error.h"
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

}  // namespace

json readdocument(const std::string& path) {
  json document;
  std::string text = readtext(path);
  const std::string name = inputname(path);  // in messages
  try {
    document = json::parse(text);
  } catch (const json::parse_error& error) {
    if (startsclustered(text)) throw clusteredfile(path);
    throw notjson(name, error);
  } catch (const json::exception& error) {  // a number beyond what a double holds (no size is infinite)
    throw fileerror(name, parsermessage(error) + " at " + printable(failingplace(text), 200));
  }
  ShapeCheck(name).node(document, kRoot, "");
  return document;
}

}  // namespace circlepack::view
