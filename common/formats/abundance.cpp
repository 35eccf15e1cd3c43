/*
 * Reads a header's abundance from its ";size=N" annotation or, if the rule allows, from the number
 * after its first "_". readabundance makes the HeaderAbundance the other functions work from:
 * entryabundance turns an empty value into an error, and UnderscoreNumbers gathers the "_" numbers
 * to judge whether they look like identifiers. An empty value means a number out of range, while 0
 * that is not carried means none was found.
 */
#include "circlepack/formats/abundance.h"

#include <string>

#include "circlepack/base/error.h"
#include "circlepack/base/numbers.h"
#include "circlepack/base/textscan.h"

namespace circlepack {

namespace {

constexpr std::string_view kSize = ";size=";

// TEXT read as atoi reads it, and how many of its characters the number
// takes; empty when its number lies outside the range of abundances.
std::optional<std::int32_t> atoivalue(std::string_view text, std::size_t& used) {
  used = 0;
  if (auto number = leadingnumber<std::int64_t>(text, used)) {
    if (*number < kLeastAbundance || *number > kMostAbundance) return std::nullopt;
    return static_cast<std::int32_t>(*number);
  }
  // Digits that leadingnumber could not turn into 64 bits are out of range too, and must not pass
  // for the 0 of a text without a number.
  if (startswithnumber(text)) return std::nullopt;
  return 0;
}

// The digits N of the first ";size=N" annotation of HEADER, N ending the
// token or followed by ";"; empty when it has none.
std::optional<std::string_view> sizeannotation(std::string_view header) {
  // A malformed annotation does not end the search: "a;size=x;size=5" fails at the first place and
  // gives "5" at the second.
  for (std::size_t at = header.find(kSize); at != std::string_view::npos; at = header.find(kSize, at + 1)) {
    std::string_view rest = header.substr(at + kSize.size());
    std::size_t digits = 0;
    while (digits < rest.size() && isdigitchar(rest[digits])) ++digits;
    if (digits > 0 && (digits == rest.size() || rest[digits] == ';')) return rest.substr(0, digits);
  }
  return std::nullopt;
}

// A number that shows it was given for something else than a count: 6 digits
// or more.
constexpr std::size_t kLongNumber = 6;

// A leading sign is not counted: "-12345" has 5 digits.
std::size_t digitsof(std::string_view number) {
  return number.size() - (number.empty() || isdigitchar(number[0]) ? 0 : 1);
}

}  // namespace

HeaderAbundance readabundance(std::string_view header, AbundanceRule rule) {
  HeaderAbundance read;
  if (rule == AbundanceRule::kNone) {
    read.value = 1;
    read.carried = true;
    return read;
  }
  std::size_t used = 0;
  // The annotation goes before a "_" number: "s_12;size=5" gives 5.
  if (std::optional<std::string_view> size = sizeannotation(header)) {
    read.value = atoivalue(*size, used);
    read.carried = true;
    return read;
  }
  read.value = 0;
  std::size_t underscore = header.find('_');
  if (rule == AbundanceRule::kSize || underscore == std::string_view::npos) return read;
  // Only the first "_" is tried: "s_12_x" gives 12, followed by more text, but "s_x_12" gives 0.
  std::string_view text = header.substr(underscore + 1);
  read.value = atoivalue(text, used);
  read.carried = startswithnumber(text);
  if (read.carried && read.value) {
    read.underscorenumber = text.substr(0, used);
    read.followed = used < text.size();
  }
  return read;
}

std::optional<std::int32_t> headerabundance(std::string_view header, AbundanceRule rule) {
  return readabundance(header, rule).value;
}

std::string withoutsizeannotation(std::string_view token) {
  std::optional<std::string_view> size = sizeannotation(token);
  if (!size) return std::string(token);
  // The annotation's digits are a view into token, so the pointers' difference is their place. For
  // "a;size=5;b=1" it is 7: "a" stands before the 6 bytes of kSize, and "b=1" is joined on again
  // as "a;b=1".
  const auto start = static_cast<std::size_t>(size->data() - token.data());
  std::string_view rest = token.substr(start + size->size());
  if (!rest.empty() && rest.front() == ';') rest.remove_prefix(1);
  std::string stripped(token.substr(0, start - kSize.size()));
  if (!rest.empty()) stripped.append(";").append(rest);
  return stripped;
}

std::int32_t entryabundance(const HeaderAbundance& read, std::string_view header, std::string_view path,
                            std::size_t line) {
  if (!read.value) {
    throw lineerror(path, line,
                    "the abundance of " + quotedinput(header) + " is outside the range " +
                        std::to_string(kLeastAbundance) + " to " + std::to_string(kMostAbundance));
  }
  return *read.value;
}

void UnderscoreNumbers::add(std::string_view header, const HeaderAbundance& read) {
  if (read.underscorenumber.empty()) return;
  // readabundance sets underscorenumber only when there is a value, so this is never empty here.
  const std::int64_t number = *read.value;
  if (count_ == 0) {
    first_ = number;
    example_ = header;
  } else if (number > last_) {
    // Equal neighbours are no rise: 3, 5, 5, 9 counts two.
    ++rises_;
  }
  last_ = number;
  ++count_;
  if (read.followed) ++followed_;
  if (digitsof(read.underscorenumber) >= kLongNumber) ++long_;
}

void UnderscoreNumbers::append(const UnderscoreNumbers& later) {
  if (later.count_ == 0) return;
  if (count_ == 0) {
    *this = later;
    return;
  }
  // The numbers of later must come right after this object's own, as the step between the two is
  // tested like any other: 1, 2 joined with 3, 4 gives 1 + 1 + 1 = 3 rises, the same as adding all
  // four in turn.
  rises_ += later.rises_ + (later.first_ > last_ ? 1 : 0);
  last_ = later.last_;
  count_ += later.count_;
  followed_ += later.followed_;
  long_ += later.long_;
}

bool UnderscoreNumbers::lookslikeidentifiers() const {
  // Both shares must be more than half: of 4 numbers, 2 are too few and 3 enough. Long numbers
  // also need a rise, so a list sorted from largest to smallest is not suspected for its digits
  // alone. With no numbers the answer is false.
  return 2 * followed_ > count_ || (2 * long_ > count_ && rises_ > 0);
}

std::string identifierwarning(std::string_view path, const UnderscoreNumbers& numbers, std::string_view option) {
  return std::string(path) + ": its names' numbers after \"_\" look like identifiers, not abundances (" +
         quotedinput(numbers.example()) + " is taken as " + std::to_string(numbers.examplenumber()) +
         " reads); choose " + std::string(option) +
         " size (\";size=N\" alone), none (1 each) or underscore (keep them)";
}

}  // namespace circlepack
