// Reading decimal numbers out of text, and writing them.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace circlepack {

// A limit from the command line: leading white space, an optional sign, then
// the decimal digits up to the first other character; 0 without digits. A value
// beyond the signed 32-bit range gives the nearest end of that range.
std::int32_t parselimit(std::string_view text);

// An optional sign and decimal digits at the start of TEXT, in the type's range.
// On success, USED tells how many characters the number took.
template <typename Integer>
std::optional<Integer> leadingnumber(std::string_view text, std::size_t& used);

// Whether TEXT begins with an optional sign and a digit: a number, though
// perhaps one outside the range that leadingnumber takes.
bool startswithnumber(std::string_view text);

// VALUE in decimal, held in place, and its length (for a piece of a record: see records.h).
class Decimal {
 public:
  explicit Decimal(std::int64_t value)
      : size_(static_cast<std::size_t>(std::to_chars(digits_, digits_ + sizeof digits_, value).ptr - digits_)) {}
  std::string_view text() const { return {digits_, size_}; }
  std::size_t size() const { return size_; }

 private:
  char digits_[20];  // "-9223372036854775808"
  std::size_t size_;
};

// "1 read", "2 reads": COUNT and then ONE, or for any other count MANY (by
// default ONE with an "s").
std::string counted(std::uint64_t count, std::string_view one, std::string_view many = {});

extern template std::optional<std::int32_t> leadingnumber(std::string_view, std::size_t&);
extern template std::optional<std::int64_t> leadingnumber(std::string_view, std::size_t&);

}  // namespace circlepack
