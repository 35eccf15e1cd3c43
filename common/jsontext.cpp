#include "circlepack/jsontext.h"

#include <cstdint>

#include "circlepack/textscan.h"

namespace circlepack {

namespace {

// Length of the well-formed UTF-8 sequence at the start of TEXT, or 0.
std::size_t utf8length(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  unsigned char lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return 0;
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
    if (lead == 0xED && byte(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;   // overlong
    if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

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
      ++at;
    }
  }
  return scratch;
}

}  // namespace circlepack
