/*
 * Reads integers from text in two ways and compares each with a table of cases: parselimit gives a
 * number for every row, clamped to the int32_t range, while leadingnumber gives no value where the
 * text does not begin with a number that fits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "circlepack/base/numbers.h"

namespace circlepack {
namespace {

TEST(ParseLimit, ConvertsAsAtoiAndSaturates) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  // The least value is spelt -2147483647 - 1, since 2147483648 does not fit an int and so is no
  // int literal.
  const Case cases[] = {
      {"2", 2},
      {"  \t7", 7},
      {"+5", 5},
      {"-3", -3},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"+-4", 0},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"99999999999999999999999", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", -2147483647 - 1},
      {"-99999999999999999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(parselimit(c.text), c.value) << '"' << c.text << '"';
}

TEST(LeadingNumber, ReadsSignAndDigitsWithinTheRange) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
    std::size_t used;
  };
  const Case cases[] = {
      {"57", 57, 2},
      {"+57", 57, 3},
      {"-57 x", -57, 3},
      {"12ACGA", 12, 2},
      {"2147483647", 2147483647, 10},
      {"-2147483648", -2147483647 - 1, 11},
      {"2147483648", std::nullopt, 0},
      {"-2147483649", std::nullopt, 0},
      {"", std::nullopt, 0},
      {"+", std::nullopt, 0},
      {"-", std::nullopt, 0},
      {"+-1", std::nullopt, 0},
      {"x1", std::nullopt, 0},
      {" 1", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    std::size_t used = 0;
    std::optional<std::int32_t> value = leadingnumber<std::int32_t>(c.text, used);
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    // Rows without a value hold 0 as a filler: what used holds after a failure is not checked.
    if (value) {
      EXPECT_EQ(used, c.used) << c.text;
    }
  }
  // The range is that of the type asked for: one past INT64_MAX gives no value.
  std::size_t used = 0;
  EXPECT_EQ(leadingnumber<std::int64_t>("9223372036854775807", used), INT64_MAX);
  EXPECT_EQ(leadingnumber<std::int64_t>("9223372036854775808", used), std::nullopt);
}

}  // namespace
}  // namespace circlepack
