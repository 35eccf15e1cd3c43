#include "circlepack/base/error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "circlepack/base/textscan.h"

namespace circlepack {

namespace {

// How BYTE is shown when it is no text of its own: "\t" and the like, else "\xNN".
void appendescape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\\': out += "\\\\"; return;
    case '"': out += "\\\""; return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escape[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
      out.append(escape, sizeof escape);
    }
  }
}

// Length of the character at the start of TEXT that a message shows as it
// stands, or 0 when its first byte is shown escaped. The C1 controls (U+0080 to
// U+009F) steer terminals too. In QUOTED text '\\' and '"' are escaped as well,
// so that the quotes and the escapes cannot be taken for the text's own.
std::size_t plainlength(std::string_view text, bool quoted) {
  auto byte = static_cast<unsigned char>(text[0]);
  if (byte < 0x80) return byte >= 0x20 && byte < 0x7f && !(quoted && (byte == '\\' || byte == '"')) ? 1 : 0;
  bool c1control = byte == 0xC2 && text.size() > 1 && static_cast<unsigned char>(text[1]) < 0xA0;
  return c1control ? 0 : utf8length(text);
}

// TEXT as printable() and quotedinput() show it.
std::string shown(std::string_view text, std::size_t longest, bool quoted) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = plainlength(text.substr(at), quoted);
    if (at + std::max<std::size_t>(length, 1) > longest) break;
    if (length == 0) {
      appendescape(out, static_cast<unsigned char>(text[at]));
      ++at;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  if (at < text.size()) out += "...";
  return out;
}

}  // namespace

Error fileerror(std::string_view path, std::string_view message) {
  std::string text(path);
  text += ": ";
  text += message;
  return Error(text);
}

Error lineerror(std::string_view path, std::size_t line, std::string_view message) {
  std::string text(path);
  text += ':';
  text += std::to_string(line);
  text += ": ";
  text += message;
  return Error(text);
}

Error systemerror(std::string_view path, std::string_view what) {
  char buffer[256];
  const char* reason = ::strerror_r(errno, buffer, sizeof buffer);  // readers call this on many threads
  std::string text(what);
  text += ": ";
  text += reason;
  return fileerror(path, text);
}

std::string printable(std::string_view text, std::size_t longest) { return shown(text, longest, false); }

std::string quotedinput(std::string_view text) {
  constexpr std::size_t kQuotedBytes = 40;
  return '"' + shown(text, kQuotedBytes, true) + '"';
}

namespace {
const char* warningprogram = "circlepack";
}  // namespace

void setwarningprogram(const char* program) { warningprogram = program; }

void warn(const std::string& message) { std::fprintf(stderr, "%s: %s\n", warningprogram, message.c_str()); }

}  // namespace circlepack
