#include "circlepack/formats/jsontext.h"

#include <cstdint>

#include "circlepack/base/textscan.h"

namespace circlepack {

namespace {

// The escape of control byte C.
void emitcontrol(unsigned char c, auto emit) {
  switch (c) {
    case '\b': emit("\\b"); return;
    case '\f': emit("\\f"); return;
    case '\n': emit("\\n"); return;
    case '\r': emit("\\r"); return;
    case '\t': emit("\\t"); return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      emit(std::string_view(escape, sizeof escape));
    }
  }
}

// Calls EMIT(piece) for the pieces of TEXT's JSON string body, in order: runs
// that stand as they are and escapes. Both the body and its length come from here.
void emitbody(std::string_view text, auto emit) {
  for (std::size_t at = 0; at < text.size();) {
    auto c = static_cast<unsigned char>(text[at]);
    if (std::size_t run = jsonplainprefix(text.substr(at)); run > 0) {
      emit(text.substr(at, run));
      at += run;
    } else if (c == '"' || c == '\\') {
      emit(c == '"' ? std::string_view("\\\"") : std::string_view("\\\\"));
      ++at;
    } else if (c < 0x20) {
      emitcontrol(c, emit);
      ++at;
    } else if (std::size_t length = utf8length(text.substr(at)); length > 0) {
      emit(text.substr(at, length));
      at += length;
    } else {
      emit("\xEF\xBF\xBD");  // U+FFFD for a byte that starts no valid sequence
      ++at;
    }
  }
}

// Where to cut TEXT near CUT so that no UTF-8 sequence is cut in two: before
// the lead byte of the sequence that byte CUT belongs to. (Four continuation
// bytes in a row belong to no sequence, and may be cut anywhere.)
std::size_t letterboundary(std::string_view text, std::size_t cut) {
  for (std::size_t back = 0; back < 4 && back < cut; ++back) {
    if ((static_cast<unsigned char>(text[cut - back]) & 0xC0) != 0x80) return cut - back;
  }
  return cut;
}

}  // namespace

std::string_view jsonstringbody(std::string_view text, std::string& scratch) {
  if (jsonplainprefix(text) == text.size()) return text;
  scratch.clear();
  emitbody(text, [&](std::string_view piece) { scratch.append(piece); });
  return scratch;
}

std::size_t jsonbodylength(std::string_view text) {
  if (jsonplainprefix(text) == text.size()) return text.size();
  std::size_t length = 0;
  emitbody(text, [&](std::string_view piece) { length += piece.size(); });
  return length;
}

void writejsonstringbody(TextSink& out, std::string_view text, std::string& scratch) {
  constexpr std::size_t kBlock = std::size_t{64} << 10;
  while (!text.empty()) {
    std::size_t cut = text.size() <= kBlock ? text.size() : letterboundary(text, kBlock);
    out.write(jsonstringbody(text.substr(0, cut), scratch));
    text.remove_prefix(cut);
  }
}

}  // namespace circlepack
