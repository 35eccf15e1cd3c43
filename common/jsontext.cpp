/*
 * Escapes text for the inside of a JSON string, without the surrounding quotes. Text that is plain
 * throughout comes back as a view of itself; otherwise the escaped form is built in scratch and
 * the result points there, so it lasts only while that buffer is unchanged.
 */
#include "circlepack/jsontext.h"

#include <cstdint>

#include "circlepack/textscan.h"

namespace circlepack {

namespace {

void appendcontrol(std::string& out, unsigned char c) {
  switch (c) {
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(escape, sizeof escape);
    }
  }
}

}  // namespace

std::string_view jsonstringbody(std::string_view text, std::string& scratch) {
  std::size_t plain = jsonplainprefix(text);
  if (plain == text.size()) return text;
  scratch.assign(text.substr(0, plain));
  for (std::size_t at = plain; at < text.size();) {
    auto c = static_cast<unsigned char>(text[at]);
    if (std::size_t run = jsonplainprefix(text.substr(at)); run > 0) {
      scratch.append(text.substr(at, run));
      at += run;
    } else if (c == '"' || c == '\\') {
      scratch += '\\';
      scratch += static_cast<char>(c);
      ++at;
    } else if (c < 0x20) {
      appendcontrol(scratch, c);
      ++at;
    } else if (std::size_t length = utf8length(text.substr(at)); length > 0) {
      scratch.append(text.substr(at, length));
      at += length;
    } else {
      scratch += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no valid sequence
      // Skips one byte only, so the next one is tried afresh.
      ++at;
    }
  }
  return scratch;
}

}  // namespace circlepack
