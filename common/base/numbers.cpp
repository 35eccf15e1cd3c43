/*
 * Reads integers from the start of a text and words counts for messages. On a number out of range
 * leadingnumber gives no value, while parselimit clamps to 32 bits and takes a text without digits
 * as 0. Both ignore what follows the number.
 */
#include "circlepack/base/numbers.h"

#include <charconv>
#include <limits>

#include "circlepack/base/textscan.h"

namespace circlepack {

template <typename Integer>
std::optional<Integer> leadingnumber(std::string_view text, std::size_t& used) {
  std::size_t start = 0;
  if (!text.empty() && text[0] == '+') start = 1;  // from_chars takes "-" but not "+"
  // Without this check "+-5" would be read as -5.
  if (start == 1 && (text.size() < 2 || !isdigitchar(text[1]))) return std::nullopt;
  Integer value{};
  auto result = std::from_chars(text.data() + start, text.data() + text.size(), value);
  if (result.ec != std::errc{}) return std::nullopt;
  // Counted from the start of the text, plus sign included: "+12;" gives 3. On failure it is left
  // as it was.
  used = static_cast<std::size_t>(result.ptr - text.data());
  return value;
}

template std::optional<std::int32_t> leadingnumber(std::string_view, std::size_t&);
template std::optional<std::int64_t> leadingnumber(std::string_view, std::size_t&);

bool startswithnumber(std::string_view text) {
  std::size_t sign = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  return text.size() > sign && isdigitchar(text[sign]);
}

std::int32_t parselimit(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && isspacechar(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  constexpr std::int64_t low = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t high = std::numeric_limits<std::int32_t>::max();
  std::int64_t magnitude = 0;
  for (; at < text.size() && isdigitchar(text[at]); ++at) {
    magnitude = magnitude * 10 + (text[at] - '0');
    // One above the maximum, so that a negative value can still reach the minimum: "-9999999999"
    // stops at 2147483648 and gives -2147483648. The next multiplication by 10 fits in 64 bits.
    if (magnitude > high + 1) magnitude = high + 1;  // saturated; more digits change nothing
  }
  std::int64_t value = negative ? -magnitude : magnitude;
  if (value < low) return static_cast<std::int32_t>(low);
  if (value > high) return static_cast<std::int32_t>(high);
  return static_cast<std::int32_t>(value);
}

std::string counted(std::uint64_t count, std::string_view one, std::string_view many) {
  std::string text = std::to_string(count) + " ";
  if (count == 1) return text.append(one);
  if (many.empty()) return text.append(one).append("s");
  return text.append(many);
}

}  // namespace circlepack
