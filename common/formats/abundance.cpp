#include "circlepack/formats/abundance.h"

#include "circlepack/base/error.h"
#include "circlepack/base/numbers.h"
#include "circlepack/base/textscan.h"

namespace circlepack {

namespace {

constexpr std::string_view kSize = ";size=";

// TEXT read as atoi reads it; empty when its number lies outside the signed 32-bit range.
std::optional<std::int32_t> atoivalue(std::string_view text) {
  std::size_t used = 0;
  if (auto number = leadingnumber<std::int32_t>(text, used)) return number;
  if (startswithnumber(text)) return std::nullopt;
  return 0;
}

// The digits N of the first ";size=N" annotation of HEADER, N ending the
// token or followed by ";"; empty when it has none.
std::optional<std::string_view> sizeannotation(std::string_view header) {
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

std::string withoutsizeannotation(std::string_view token) {
  std::optional<std::string_view> size = sizeannotation(token);
  if (!size) return std::string(token);
  const auto start = static_cast<std::size_t>(size->data() - token.data());
  std::string_view rest = token.substr(start + size->size());
  if (!rest.empty() && rest.front() == ';') rest.remove_prefix(1);
  std::string stripped(token.substr(0, start - kSize.size()));
  if (!rest.empty()) stripped.append(";").append(rest);
  return stripped;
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
                    "the abundance of " + quotedinput(header) + " is outside the range -2147483648 to 2147483647");
  }
  return *abundance;
}

}  // namespace circlepack
