// The abundance that a FASTA header token (">label") carries, under the rule
// that says where it stands; which entries the count limit keeps; and whether
// the numbers that a file's names carry after their underscore look like
// identifiers rather than abundances.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace circlepack {

// The abundances that a header token can carry, in either form, as every
// circlepack program reads them (into 32 bits, as atoi would): the
// dereplication writes none beyond the most, which its own readers would refuse.
inline constexpr std::int32_t kLeastAbundance = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t kMostAbundance = std::numeric_limits<std::int32_t>::max();

// Where a header's abundance stands.
enum class AbundanceRule {
  kUnderscore,  // a ";size=N" annotation, else the number after the first underscore
  kSize,        // a ";size=N" annotation alone
  kNone,        // nowhere: every entry counts 1
};

// The rule as a command line chose it: CHOSEN when it was given, so that
// the numbers it reads are taken as they are, without a doubt told.
struct AbundanceChoice {
  AbundanceRule rule = AbundanceRule::kUnderscore;
  bool chosen = false;
  // Whether the numbers after the names' underscores are to be looked at (see
  // UnderscoreNumbers): under the rule taken by default.
  bool doubtsunderscores() const { return rule == AbundanceRule::kUnderscore && !chosen; }
};

// The abundance of HEADER under RULE, and where it came from.
struct HeaderAbundance {
  std::optional<std::int32_t> value;  // empty when its number lies outside kLeastAbundance to kMostAbundance
  bool carried = false;               // HEADER carries one; without, VALUE is 0
  // The number after the underscore that gave it (sign and digits), and
  // whether more of the token follows it; empty when it came from elsewhere.
  std::string_view underscorenumber;
  bool followed = false;
};

// Under kUnderscore: the N of a ";size=N" annotation wherever it stands in
// the token (N ending the token or followed by ";"): ">ASV_1;size=413" is 413.
// Without one, the text after the token's first underscore read as atoi reads
// it (an optional sign and the digits up to the first other character, 0
// without digits), carried when a number stands there; without either, 0,
// not carried. Under kSize the annotation alone, else 0, not carried. Under
// kNone always 1.
HeaderAbundance readabundance(std::string_view header, AbundanceRule rule);

// The value of readabundance.
std::optional<std::int32_t> headerabundance(std::string_view header, AbundanceRule rule);

// TOKEN without the ";size=N" annotation that readabundance reads, and
// without the ";" that followed it, if any, as vsearch takes it off before it
// writes another: "a;size=5;b=1" is "a;b=1", "a;size=5;" is "a".
std::string withoutsizeannotation(std::string_view token);

// The value of READ, the abundance of the HEADER of an entry at LINE of the
// FASTA file at PATH; an Error naming them when its number lies outside
// kLeastAbundance to kMostAbundance.
std::int32_t entryabundance(const HeaderAbundance& read, std::string_view header, std::string_view path,
                            std::size_t line);

// An entry of ABUNDANCE is kept (may become a member) when it is above
// COUNTLIMIT and above 0.
inline bool kept(std::int32_t abundance, std::int32_t countlimit) { return abundance > countlimit && abundance > 0; }

// The numbers that a file's abundances came from after an underscore, tallied
// entry by entry in file order (a part of the file at a time, the parts then
// joined in order), to tell whether they look like identifiers (accession
// numbers, database keys) rather than counts of reads. They do when
//   - more than half of them are followed by more of the name
//     (">NR_118997.1", ">gi_961555154;tax=d:Bacteria"): an abundance ends
//     the name that carries it; or
//   - more than half of them have 6 digits or more (100000 and up), and one
//     at least is larger than the one before it: a dereplicated file lists its
//     sequences most abundant first, most of them seen a few times.
// Names whose abundance is a ";size=N" annotation take no part.
class UnderscoreNumbers {
 public:
  // Tallies the abundance READ of HEADER.
  void add(std::string_view header, const HeaderAbundance& read);
  // Joins LATER, the tally of the part of the file right after this one's.
  void append(const UnderscoreNumbers& later);
  bool lookslikeidentifiers() const;
  // The first header tallied, and its number.
  const std::string& example() const { return example_; }
  std::int64_t examplenumber() const { return first_; }

 private:
  std::size_t count_ = 0;
  std::size_t followed_ = 0;  // followed by more of the name
  std::size_t long_ = 0;      // of 6 digits or more
  std::size_t rises_ = 0;     // larger than the one before
  std::int64_t first_ = 0;
  std::int64_t last_ = 0;
  std::string example_;
};

// The warning for the FASTA file at PATH whose NUMBERS look like identifiers,
// which tells how OPTION ("--abundance") chooses another rule.
std::string identifierwarning(std::string_view path, const UnderscoreNumbers& numbers, std::string_view option);

}  // namespace circlepack
