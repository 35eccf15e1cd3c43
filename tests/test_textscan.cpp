// The vector scans against what a byte-by-byte reading gives, on texts long
// enough that separators fall on either side of each 16-byte block.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "circlepack/base/textscan.h"

namespace circlepack {
namespace {

// The reference reading: once `most` fields exist, the next separator ends it and the rest of the
// text is dropped, so "H\t0\t250" with most 2 gives "H" and "0". Empty text still gives one empty
// field.
std::vector<std::string> bybyte(const std::string& text, char separator, std::size_t most) {
  std::vector<std::string> fields(1);
  for (char c : text) {
    if (c == separator && fields.size() < most) {
      fields.emplace_back();
    } else if (c == separator) {
      break;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

TEST(SplitFields, CutsAtEachSeparatorUpToTheLastFieldWanted) {
  // In the last text the separators sit at offsets 15, 32, 64 and 65: the final byte of one
  // 16-byte block, then the first bytes of later ones.
  const std::string texts[] = {"",
                               "\t",
                               "H",
                               "H\t0\t250\t99.0\t+\t0\t0\t250M\tlabel_12 description\t*",
                               "H\t0\t250\t99.0\t+\t0\t0\t250M\tlabel_12",
                               "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t",
                               std::string(15, 'a') + "\t" + std::string(16, 'b') + "\t" + std::string(31, 'c') +
                                   "\t\t" + std::string(40, 'd')};
  for (const std::string& text : texts) {
    for (std::size_t most : {1, 2, 3, 9, 30}) {
      // Room for the largest `most` below.
      std::string_view fields[30];
      std::size_t count = splitfields(text, '\t', fields, most);
      std::vector<std::string> expected = bybyte(text, '\t', most);
      // Stops here on a mismatch, since the loop below indexes `expected` up to `count`.
      ASSERT_EQ(count, expected.size()) << text << " most " << most;
      for (std::size_t field = 0; field < count; ++field) EXPECT_EQ(fields[field], expected[field]) << text;
    }
  }
}

TEST(CountLines, CountsEveryLineFeed) {
  std::string text;
  // Lengths cycle from 0 to 36, shifting the line feeds against the blocks.
  for (int line = 0; line < 1000; ++line) text += std::string(static_cast<std::size_t>(line % 37), 'x') + "\n";
  // 4080 is 255 whole blocks; 20000 exceeds the text's 18982 bytes, so all of it is counted.
  for (std::size_t size : {0, 1, 15, 16, 17, 4079, 4080, 4081, 20000}) {
    std::string_view part = std::string_view(text).substr(0, std::min(size, text.size()));
    EXPECT_EQ(countlines(part), static_cast<std::size_t>(std::count(part.begin(), part.end(), '\n'))) << size;
  }
}

}  // namespace
}  // namespace circlepack
