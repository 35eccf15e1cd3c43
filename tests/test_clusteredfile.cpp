/*
 * Checks how ClusteredReader splits a text file into token and number records, and how it reports
 * input it can't read. Most tests hand text to a fixture helper, which writes it to a scratch
 * file, reads it to the end or the first error, and returns both outcomes as plain strings to
 * compare with a table. The tests for a very long token and for an absent file drive the reader
 * directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "circlepack/base/error.h"
#include "circlepack/formats/clusteredfile.h"
#include "support.h"

namespace circlepack {
namespace {

using testing::ScratchTest;
using testing::writefile;

// Both fields can be filled at once: records read before an error stay beside its message.
struct Read {
  std::vector<std::string> records;  // "TOKEN NUMBER", circles included
  std::string error;                 // the Error's message, when reading failed
};

class ClusteredReaderTest : public ScratchTest {
 protected:
  // Construction and reading share one try block, so an Error from either ends up in the result
  // instead of ending the test.
  Read readall(const std::string& text) {
    writefile(path("c.txt"), text);
    Read read;
    try {
      ClusteredReader reader(path("c.txt").string());
      ClusteredRecord record;
      while (reader.next(record))
        read.records.push_back(std::string(record.token) + " " + std::to_string(record.number));
    } catch (const Error& error) {
      read.error = error.what();
      // The scratch directory is cut from the front of the message, so that tables can hold fixed
      // text: "<scratch>/c.txt:2: ..." becomes "c.txt:2: ...". A message that doesn't start with
      // the path is kept whole.
      std::string prefix = path("c.txt").string();
      if (read.error.rfind(prefix, 0) == 0) read.error = "c.txt" + read.error.substr(prefix.size());
    }
    return read;
  }
};

TEST_F(ClusteredReaderTest, ReadsWellFormedFilesLeniently) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> records;
  };
  // Expected from each of the first four cases, which differ only in white space.
  const std::vector<std::string> twocircles = {"circle 1", "ACGT 57", "ACGA 3", "circle 2", "TTGA 12"};
  // A number ends at its first non-digit, so "12ACGA 5" gives 12 and then the token ACGA. Only
  // lower-case "circle" starts a circle; "Circle 4" needn't follow the numbering.
  const Case cases[] = {
      {"as written", "circle 1\nACGT 57\nACGA 3\ncircle 2\nTTGA 12\n", twocircles},
      {"one line", "circle 1 ACGT 57 ACGA 3 circle 2 TTGA 12", twocircles},
      {"tabs and runs of blanks", "circle\t1\nACGT  \t 57\n\n\nACGA\t3\r\ncircle 2\fTTGA\v12", twocircles},
      {"fields on separate lines", "circle\n1\nACGT\n57\nACGA\n3\ncircle\n2\nTTGA\n12\n", twocircles},
      {"Circle is a member", "circle 1\nCircle 4\n", {"circle 1", "Circle 4"}},
      {"number runs into the next token", "circle 1 ACGT 12ACGA 5", {"circle 1", "ACGT 12", "ACGA 5"}},
      {"32-bit ends",
       "circle 1\nA 2147483647\nC -2147483648\nG +7\n",
       {"circle 1", "A 2147483647", "C -2147483648", "G 7"}},
      {"empty", "", {}},
      {"white space only", " \n\t\r\n  \n", {}},
      {"last line without line feed", "circle 1\nACGT 5", {"circle 1", "ACGT 5"}},
      // A token with blanks after it at its line's end, its number on a later
      // line: the last line, read without a line feed, takes the buffer's room.
      {"blank after a token, number below",
       "circle 1\nACGTACGT \n5 TTTTTTTTTTTTTTTTTT 6",
       {"circle 1", "ACGTACGT 5", "TTTTTTTTTTTTTTTTTT 6"}},
      {"tab after a token, number below", "circle 1\nACGT\t\n\n 5 TT 6", {"circle 1", "ACGT 5", "TT 6"}},
      {"carriage return after a token", "circle\r\n1\r\nACGT\r\n5\r\nTT 6", {"circle 1", "ACGT 5", "TT 6"}},
  };
  for (const Case& c : cases) {
    Read read = readall(c.text);
    // Checked as well as the records, since a read that fails after the last expected record would
    // leave the same list.
    EXPECT_EQ(read.error, "") << c.name;
    EXPECT_EQ(read.records, c.records) << c.name;
  }
}

TEST_F(ClusteredReaderTest, MalformedFilesAreErrorsNamingTheLine) {
  struct Case {
    std::string text;
    std::string error;
  };
  // A token without a number is reported at its own line, even when blank lines follow it. Tokens
  // of 60 bytes are quoted as 40 and "...". The NUL case gives its length, 16 (9 for the first
  // line, 6 for "ACGT 5", 1 for the NUL), because a plain literal would end at the NUL.
  const Case cases[] = {
      {"circle 1\nACGT 2147483648\n", "c.txt:2: number \"2147483648\" is outside the range -2147483648 to 2147483647"},
      {"circle 1\nACGT -2147483649\n",
       "c.txt:2: number \"-2147483649\" is outside the range -2147483648 to 2147483647"},
      {"circle 1\nACGT x5\n", "c.txt:2: expected a number, found \"x5\""},
      {"circle 1\nACGT -\n", "c.txt:2: expected a number, found \"-\""},
      {"circle 1\nACGT 5\nGGCC\n", "c.txt:3: \"GGCC\" has no number after it"},
      {"circle 1\nACGT 5\nGGCC\n\n  \n", "c.txt:3: \"GGCC\" has no number after it"},
      {"ACGT 5\ncircle 1\n", "c.txt:1: member \"ACGT\" comes before the first circle record"},
      {"circle 2\nACGT 5\n",
       "c.txt:1: circle 2 where circle 1 was expected (circles are numbered 1, 2, 3, ... in order)"},
      {"circle 1\ncircle 1\n",
       "c.txt:2: circle 1 where circle 2 was expected (circles are numbered 1, 2, 3, ... in order)"},
      {"circle 1\ncircle 3\n",
       "c.txt:2: circle 3 where circle 2 was expected (circles are numbered 1, 2, 3, ... in order)"},
      {"circle 0\n", "c.txt:1: circle 0 where circle 1 was expected (circles are numbered 1, 2, 3, ... in order)"},
      {"circle 1\n" + std::string(60, 'A') + " z\n", "c.txt:2: expected a number, found \"z\""},
      {"circle 1\n" + std::string(60, 'A') + "\n",
       "c.txt:2: \"" + std::string(40, 'A') + "...\" has no number after it"},
      // Input in messages is shown escaped: no byte of it acts on the terminal or ends the message.
      {"circle 1\nAC\x1b[2J\n", "c.txt:2: \"AC\\x1b[2J\" has no number after it"},
      {std::string("circle 1\nACGT 5\0\n", 16), "c.txt:2: \"\\x00\" has no number after it"},
  };
  // Only the message is compared; records read before the error are ignored.
  for (const Case& c : cases) EXPECT_EQ(readall(c.text).error, c.error) << c.text;
}

TEST_F(ClusteredReaderTest, TokenOnALineOfItsOwn) {
  // 3 << 20 is 3,145,728 bases, all in one token whose number stands on the next line.
  std::string longtoken(3 << 20, 'G');
  writefile(path("c.txt"), "circle 1\n" + longtoken + "\n5\ncircle 2\n");
  ClusteredReader reader(path("c.txt").string());
  ClusteredRecord record;
  // ASSERT stops the test here if no record comes, as the checks below read what this call filled
  // in.
  ASSERT_TRUE(reader.next(record));
  ASSERT_TRUE(reader.next(record));
  EXPECT_EQ(record.token, longtoken);
  EXPECT_EQ(record.number, 5);
  ASSERT_TRUE(reader.next(record));
  EXPECT_TRUE(record.circle);
  EXPECT_FALSE(reader.next(record));
}

TEST_F(ClusteredReaderTest, MissingFileIsAnError) {
  try {
    ClusteredReader reader(path("absent.txt").string());
    // Reached only if the constructor doesn't throw; opening must fail there, before any call of
    // next.
    FAIL() << "no error";
  } catch (const Error& error) {
    // The path is compared in full, as this message doesn't pass through readall.
    EXPECT_EQ(std::string(error.what()), path("absent.txt").string() + ": cannot open: No such file or directory");
  }
}

}  // namespace
}  // namespace circlepack
