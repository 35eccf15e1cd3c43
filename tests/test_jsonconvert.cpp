#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "circlepack/base/error.h"
#include "circlepack/jsonconvert.h"
#include "support.h"

namespace circlepack {
namespace {

using testing::expecteddocument;
using testing::expectvalidjson;
using testing::readfile;
using testing::ScratchTest;
using testing::writefile;

class JsonConvertTest : public ScratchTest {
 protected:
  // Converts TEXT with the ignore limit and returns the document; the
  // standard-output line goes to `printed`.
  std::string convert(const std::string& text, std::int32_t ignorelimit) {
    writefile(path("c.txt"), text);
    ::testing::internal::CaptureStdout();
    jsonconvert(path("c.txt").string(), ignorelimit);
    std::fflush(stdout);
    printed = ::testing::internal::GetCapturedStdout();
    std::string document = readfile(path("c.txt.json"));
    expectvalidjson(document);
    return document;
  }
  std::string printed;
};

TEST_F(JsonConvertTest, FirstWorkedExampleLeavesTheSmallCircleOut) {
  std::string document = convert("circle 1\nGATTACA 4\ncircle 2\nACGT 5\nACGA 3\n", 2);
  EXPECT_EQ(printed, "no. of circles = 2\n");
  EXPECT_EQ(document, expecteddocument({{2, 8, {{"ACGT", 5}, {"ACGA", 3}}}}));
}

TEST_F(JsonConvertTest, SecondWorkedExampleWritesBothCircles) {
  std::string document = convert("circle 1\nAC 3\ncircle 2\nGG 1\n", 1);
  EXPECT_EQ(document, expecteddocument({{1, 3, {{"AC", 3}}}, {2, 1, {{"GG", 1}}}}));
}

TEST_F(JsonConvertTest, NoCircleWrittenGivesAWellFormedEmptyDocument) {
  const char* inputs[] = {"", "  \n", "circle 1\nA 1\ncircle 2\n"};
  for (const char* input : inputs) EXPECT_EQ(convert(input, 2), expecteddocument({})) << input;
}

TEST_F(JsonConvertTest, CircleFiguresFollowTheIgnoreLimit) {
  using nlohmann::json;
  const std::string file = "circle 1\nA 5\nC 3\nG 4\ncircle 2\ncircle 3\nT -7\n";
  struct Case {
    std::int32_t limit;
    json circles;  // [name, size, member count] of each circle written
  };
  const Case cases[] = {
      {2, json::array({json::array({"1", "12", 3})})},
      {3, json::array({json::array({"1", "12", 3})})},
      {4, json::array()},
      {1, json::array({json::array({"1", "12", 3}), json::array({"3", "-7", 1})})},
      {0, json::array({json::array({"1", "12", 3}), json::array({"2", "0", 0}), json::array({"3", "-7", 1})})},
      {-3, json::array({json::array({"1", "12", 3}), json::array({"2", "0", 0}), json::array({"3", "-7", 1})})},
  };
  for (const Case& c : cases) {
    json document = json::parse(convert(file, c.limit));
    EXPECT_EQ(printed, "no. of circles = 3\n");
    json circles = json::array();
    for (const json& circle : document["children"]) {
      circles.push_back(json::array({circle["name"], circle["size"], circle["children"].size()}));
    }
    EXPECT_EQ(circles, c.circles) << "limit " << c.limit;
  }
}

TEST_F(JsonConvertTest, EmptyCircleAndNegativeAbundanceAsWritten) {
  EXPECT_EQ(convert("circle 1\ncircle 2\nAC -3\n", 0), expecteddocument({{1, 0, {}}, {2, -3, {{"AC", -3}}}}));
  EXPECT_EQ(convert("circle 1\n", 0), expecteddocument({{1, 0, {}}}));
}

TEST_F(JsonConvertTest, TokensAreEscapedAsJsonStrings) {
  struct Case {
    std::string token;
    std::string name;  // the name as the parsed document holds it
  };
  const Case cases[] = {
      {"ACGT", "ACGT"},
      {"a\"b", "a\"b"},
      {"a\\b", "a\\b"},
      {"a\x01\x1f\x7f", "a\x01\x1f\x7f"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},                // valid UTF-8 passes
      {"\xF0\x9F\xA7\xAC", "\xF0\x9F\xA7\xAC"},                  // four-byte sequence
      {"a\377b", "a\357\277\275b"},                              // stray byte (octal: a hex escape would take the b)
      {"\xC3", "\xEF\xBF\xBD"},                                  // cut sequence
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
  };
  for (const Case& c : cases) {
    nlohmann::json document = nlohmann::json::parse(convert("circle 1\n" + c.token + " 2\n", 1));
    const nlohmann::json& member = document["children"][0]["children"][0];
    EXPECT_EQ(member["name"], c.name) << c.token;
    EXPECT_EQ(member["children"][0]["name"], c.name) << c.token;
  }
  EXPECT_NE(convert("circle 1\nq\"uote 2\n", 1).find("{\"name\": \"q\\\"uote\", \"size\": 2,"), std::string::npos);
}

TEST_F(JsonConvertTest, NumbersOnLaterLinesAcrossTheReadersBuffer) {
  // Megabytes of members whose number stands lines below their token, which
  // blanks, a tab or "\r" end: wherever the input buffer is refilled, the
  // token read before must come out whole.
  const char* trailers[] = {" ", "\t", "\r", " \t\r"};
  std::string text;
  std::vector<testing::ExpectedCircle> circles;
  for (int member = 0; member < 30000; ++member) {
    if (member % 1000 == 0) {
      text += "circle " + std::to_string(member / 1000 + 1) + "\n";
      circles.push_back({member / 1000 + 1, 0, {}});
    }
    std::string token(static_cast<std::size_t>(4 + member % 29), "ACGT"[member % 4]);
    token += std::to_string(member);
    text += token + trailers[member % 4] + "\n" + std::string(static_cast<std::size_t>(40 + member % 60), ' ') +
            "\n\n\t" + std::to_string(member + 1) + "\n";
    circles.back().total += member + 1;
    circles.back().members.push_back({token, member + 1});
  }
  ASSERT_GT(text.size(), std::size_t{2} << 20);
  EXPECT_EQ(convert(text, 0), expecteddocument(circles));
}

TEST_F(JsonConvertTest, LongTokensAreEscapedAsShortOnes) {
  // A token of megabytes is escaped a block at a time as it is written: the
  // blocks are cut between letters, so that the document is the same as if it
  // were escaped whole, however the letters fall on the cuts.
  struct Case {
    std::string piece;    // of the token, again and again
    std::string escaped;  // of the name, again and again
  };
  const Case cases[] = {
      {"\xE2\x82\xAC\"\x01", "\xE2\x82\xAC\\\"\\u0001"},  // a three-byte letter, a quote, a control byte
      {"\xE2\x82"
       "a",
       "\xEF\xBF\xBD\xEF\xBF\xBD"
       "a"},                                           // a letter cut short
      {"\xF0\x9F\xA7\xAC\\", "\xF0\x9F\xA7\xAC\\\\"},  // a four-byte letter, a backslash
  };
  for (const Case& c : cases) {
    std::string token, name;
    while (token.size() <= (std::size_t{3} << 20)) {
      token += c.piece;
      name += c.escaped;
    }
    EXPECT_EQ(convert("circle 1\n" + token + " 2\n", 0), expecteddocument({{1, 2, {{name, 2}}}})) << c.escaped;
  }
}

TEST_F(JsonConvertTest, ReplacesALongerDocumentWhole) {
  writefile(path("c.txt.json"), std::string(100000, 'x'));
  EXPECT_EQ(convert("", 1), expecteddocument({}));
}

TEST_F(JsonConvertTest, FailuresLeaveTheEarlierDocument) {
  const char* malformed[] = {"circle 1\nACGT\n", "ACGT 1\n", "circle 2\n", "circle 1\nA 99999999999\n"};
  for (const char* text : malformed) {
    writefile(path("c.txt"), text);
    writefile(path("c.txt.json"), "earlier");
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(jsonconvert(path("c.txt").string(), 1), Error) << text;
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << text;
    EXPECT_EQ(readfile(path("c.txt.json")), "earlier") << text;
    EXPECT_EQ(files(), (std::vector<std::string>{"c.txt", "c.txt.json"})) << text;
  }
  EXPECT_THROW(jsonconvert(path("absent.txt").string(), 1), Error);
  EXPECT_FALSE(std::filesystem::exists(path("absent.txt.json")));
}

}  // namespace
}  // namespace circlepack
