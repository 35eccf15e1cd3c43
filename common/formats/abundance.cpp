#include "circlepack/formats/abundance.h"

#include <string>

#include "circlepack/base/error.h"
#include "circlepack/base/numbers.h"
#include "circlepack/base/textscan.h"

namespace circlepack {

namespace {

// TEXT read as atoi reads it; empty when its number lies outside the range of abundances.
std::optional<std::int32_t> atoivalue(std::string_view text) {
  std::size_t used = 0;
  if (auto number = leadingnumber<std::int64_t>(text, used)) {
    if (*number < kLeastAbundance || *number > kMostAbundance) return std::nullopt;
    return static_cast<std::int32_t>(*number);
  }
  if (startswithnumber(text)) return std::nullopt;
  return 0;
}

// The digits N of the first ";size=N" annotation of HEADER, N ending the
// token or followed by ";"; empty when it has none.
std::optional<std::string_view> sizeannotation(std::string_view header) {
  constexpr std::string_view kSize = ";size=";
  for (std::size_t at = header.find(kSize); at != std::string_view::npos; at = header.find(kSize, at + 1)) {
    std::string_view rest = header.substr(at + kSize.size());
    std::size_t digits = 0;
    while (digits < rest.size() && isdigitchar(rest[digits])) ++digits;
    if (digits > 0 && (digits == rest.size() || rest[digits] == ';')) return rest.substr(0, digits);
  }
  return std::nullopt;
}

// The text after the first underscore of HEADER; empty when it has none.
std::optional<std::string_view> afterunderscore(std::string_view header) {
  std::size_t underscore = header.find('_');
  if (underscore == std::string_view::npos) return std::nullopt;
  return header.substr(underscore + 1);
}

}  // namespace

std::optional<std::int32_t> headerabundance(std::string_view header) {
  if (std::optional<std::string_view> size = sizeannotation(header)) return atoivalue(*size);
  if (std::optional<std::string_view> text = afterunderscore(header)) return atoivalue(*text);
  return 0;
}

bool carriesabundance(std::string_view header) {
  if (sizeannotation(header)) return true;
  std::optional<std::string_view> text = afterunderscore(header);
  return text && startswithnumber(*text);
}

std::int32_t entryabundance(std::string_view header, std::string_view path, std::size_t line) {
  std::optional<std::int32_t> abundance = headerabundance(header);
  if (!abundance) {
    throw lineerror(path, line,
                    "the abundance of " + quotedinput(header) + " is outside the range " +
                        std::to_string(kLeastAbundance) + " to " + std::to_string(kMostAbundance));
  }
  return *abundance;
}

}  // namespace circlepack
