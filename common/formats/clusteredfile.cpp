#include "circlepack/formats/clusteredfile.h"

#include "circlepack/base/error.h"
#include "circlepack/base/numbers.h"
#include "circlepack/base/textscan.h"
#include "circlepack/io/records.h"

namespace circlepack {

namespace {

std::string_view skipspace(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && isspacechar(text[at])) ++at;
  return text.substr(at);
}

template <typename Text, typename Piece>
void circlerecord(Text number, Piece piece) {
  piece(std::string_view("circle "));
  piece(number);
  piece(std::string_view("\n"));
}

template <typename Text, typename Piece>
void memberrecord(Text sequence, Text abundance, Piece piece) {
  piece(sequence);
  piece(std::string_view(" "));
  piece(abundance);
  piece(std::string_view("\n"));
}

}  // namespace

bool startsclustered(std::string_view text) {
  text = skipspace(text);
  constexpr std::string_view kCircle = "circle";
  if (!text.starts_with(kCircle)) return false;
  text.remove_prefix(kCircle.size());
  std::string_view rest = skipspace(text);
  return rest.size() < text.size() && startswithnumber(rest);
}

ClusteredReader::ClusteredReader(std::string path) : input_(std::move(path)) {}

ClusteredReader::ClusteredReader(std::unique_ptr<ByteSource> source) : input_(std::move(source)) {}

// Moves to the next field, reading lines as needed; false at the end of the file.
bool ClusteredReader::nextfield() {
  for (;;) {
    rest_ = skipspace(rest_);
    if (!rest_.empty()) return true;
    if (!input_.readline(rest_)) return false;
  }
}

std::int32_t ClusteredReader::readnumber() {
  std::size_t used = 0;
  if (auto number = leadingnumber<std::int32_t>(rest_, used)) {
    rest_.remove_prefix(used);
    return *number;
  }
  std::string_view text = rest_.substr(0, firstspace(rest_));
  if (startswithnumber(text)) {
    throw lineerror(path(), linenumber(),
                    "number " + quotedinput(text) + " is outside the range -2147483648 to 2147483647");
  }
  throw lineerror(path(), linenumber(), "expected a number, found " + quotedinput(text));
}

void ClusteredReader::check(const ClusteredRecord& record) {
  if (record.circle) {
    if (record.number != circles_ + 1) {
      throw lineerror(path(), linenumber(),
                      "circle " + std::to_string(record.number) + " where circle " + std::to_string(circles_ + 1) +
                          " was expected (circles are numbered 1, 2, 3, ... in order)");
    }
    ++circles_;
  }
}

// The first record must be a circle's: its token's first bytes tell, before
// its line is read whole (which may be of any length).
void ClusteredReader::checkfirsttoken() {
  bool startsline = true;
  if (!input_.skipspace(startsline)) return;
  constexpr std::size_t kQuoted = 64;  // enough for the message, which quotes 40 bytes
  std::string_view first = input_.peekbytes(kQuoted);
  std::string_view token = first.substr(0, firstspace(first));
  if (token != "circle") {
    throw lineerror(path(), linenumber() + 1, "member " + quotedinput(token) + " comes before the first circle record");
  }
}

bool ClusteredReader::next(ClusteredRecord& record) {
  input_.release();  // the previous record's token
  if (circles_ == 0) checkfirsttoken();
  if (!nextfield()) return false;
  std::size_t length = firstspace(rest_);
  // Its number may stand on a later line, for which the line reader may move
  // its bytes or reuse their room: it keeps the token where it can tell.
  input_.hold(rest_.substr(0, length));
  rest_.remove_prefix(length);
  tokenline_ = linenumber();
  if (!nextfield()) throw lineerror(path(), tokenline_, quotedinput(input_.held()) + " has no number after it");
  record.number = readnumber();
  record.token = input_.held();
  record.circle = record.token == "circle";
  check(record);
  return true;
}

void writecirclerecord(TextSink& out, std::int64_t number) {
  Decimal text(number);
  writerecord(out, [&](auto piece) { circlerecord(text.text(), piece); });
}

void writememberrecord(TextSink& out, std::string_view sequence, std::int64_t abundance) {
  Decimal text(abundance);
  writerecord(out, [&](auto piece) { memberrecord(sequence, text.text(), piece); });
}

std::size_t circlerecordlength(std::int64_t number) {
  return recordlength([&](auto piece) { circlerecord(Width{Decimal(number).size()}, piece); });
}

std::size_t memberrecordlength(std::size_t sequencebytes, std::size_t abundancebytes) {
  return recordlength([&](auto piece) { memberrecord(Width{sequencebytes}, Width{abundancebytes}, piece); });
}

}  // namespace circlepack
