// The clustered file: records of a token and a number, "circle N" for each
// circle, then "SEQUENCE ABUNDANCE" for each of its members.
//
// Its reader takes any run of white space as a separator. It checks what the
// converter relies on and throws an Error naming the line: every record has a
// number in the signed 32-bit range, members follow a circle record, and
// circle numbers run 1, 2, 3, ... in file order. A first token other than
// "circle" fails as soon as its first bytes are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "circlepack/io/linereader.h"
#include "circlepack/io/textsink.h"

namespace circlepack {

struct ClusteredRecord {
  bool circle = false;     // a "circle" record; otherwise a member record
  std::string_view token;  // valid until the next call of next()
  std::int32_t number = 0;
};

class ClusteredReader {
 public:
  explicit ClusteredReader(std::string path);
  explicit ClusteredReader(std::unique_ptr<ByteSource> source);
  // The next record, or false after the last one.
  bool next(ClusteredRecord& record);
  const std::string& path() const { return input_.path(); }
  std::size_t linenumber() const { return input_.linenumber(); }

 private:
  bool nextfield();
  std::int32_t readnumber();
  void checkfirsttoken();
  void check(const ClusteredRecord& record);

  LineReader input_;
  std::string_view rest_;  // unread part of the current line
  std::size_t tokenline_ = 0;
  std::int32_t circles_ = 0;
};

// Whether TEXT begins as a clustered file does: with a circle record, the
// word "circle" and a number.
bool startsclustered(std::string_view text);

// The records as circlepack writes them, one a line, and the bytes they take
// (a member's sequence taking SEQUENCEBYTES and its abundance ABUNDANCEBYTES).
void writecirclerecord(TextSink& out, std::int64_t number);
void writememberrecord(TextSink& out, std::string_view sequence, std::int64_t abundance);
std::size_t circlerecordlength(std::int64_t number);
std::size_t memberrecordlength(std::size_t sequencebytes, std::size_t abundancebytes);

}  // namespace circlepack
