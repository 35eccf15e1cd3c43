// Reading decimal numbers out of text, and the size of one written.
#pragma once

#include <cstdint>
#include <optional>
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

// How many characters VALUE takes written in decimal, its sign included.
std::size_t decimalsize(std::int64_t value);

extern template std::optional<std::int32_t> leadingnumber(std::string_view, std::size_t&);
extern template std::optional<std::int64_t> leadingnumber(std::string_view, std::size_t&);

}  // namespace circlepack
