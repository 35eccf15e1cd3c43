// How messages show the input they quote: whatever its bytes, one short line
// that a terminal prints as it stands.
#include <gtest/gtest.h>

#include <string>

#include "circlepack/base/error.h"

namespace circlepack {
namespace {

TEST(QuotedInput, EscapesWhatATerminalWouldActOnAndCutsLongText) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"ACGT", "\"ACGT\""},
      {"", "\"\""},
      {"tab\there\r\n", "\"tab\\there\\r\\n\""},
      {"\x1b[31mred", "\"\\x1b[31mred\""},             // an escape sequence
      {std::string("a\0b", 3), "\"a\\x00b\""},         // a NUL does not end the message
      {"q\"uote\\", "\"q\\\"uote\\\\\""},              // quotes and backslashes stay readable
      {"\x7f\xff", "\"\\x7f\\xff\""},                  // DEL, a byte that is no UTF-8
      {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},  // valid UTF-8 stands as it is
      {"\xC2\x9b"
       "31m",
       "\"\\xc2\\x9b31m\""},  // a C1 control (CSI)
      {std::string(40, 'A'), "\"" + std::string(40, 'A') + "\""},
      {std::string(41, 'A'), "\"" + std::string(40, 'A') + "...\""},
      {std::string(std::size_t{100} << 20, 'G'), "\"" + std::string(40, 'G') + "...\""},  // a field of 100 MB
      {std::string(39, 'A') + "\xC3\xA9", "\"" + std::string(39, 'A') + "...\""},         // never half a letter
  };
  for (const Case& c : cases) EXPECT_EQ(quotedinput(c.text), c.shown) << c.shown;
}

TEST(Printable, CutsAfterTheBytesAsked) {
  EXPECT_EQ(printable("last read: '\x01'", 200), "last read: '\\x01'");
  EXPECT_EQ(printable("abcdef", 3), "abc...");
  EXPECT_EQ(printable("ab\tcd", 3), "ab\\t...");
  EXPECT_EQ(printable("must be escaped to \\u001B; last read: '\"a'", 200),
            "must be escaped to \\u001B; last read: '\"a'");  // the parser's own quotes and escapes
}

}  // namespace
}  // namespace circlepack
