// The abundance that a FASTA header token (">label") carries, and which
// entries the count limit keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace circlepack {

// The abundances that a header token can carry, in either form, as every
// circlepack program reads them (into 32 bits, as atoi would): the
// dereplication writes none beyond the most, which its own readers would refuse.
inline constexpr std::int32_t kLeastAbundance = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t kMostAbundance = std::numeric_limits<std::int32_t>::max();

// The N of a ";size=N" annotation wherever it stands in the token (N ending
// the token or followed by ";"): ">ASV_1;size=413" is 413. Without one, the
// text after the token's first underscore read as atoi reads it (an optional
// sign and the digits up to the first other character, 0 without digits);
// without either, 0. Empty when the number lies outside kLeastAbundance to
// kMostAbundance.
std::optional<std::int32_t> headerabundance(std::string_view header);

// headerabundance of the HEADER of an entry at LINE of the FASTA file at PATH;
// an Error naming them when its number lies outside kLeastAbundance to kMostAbundance.
std::int32_t entryabundance(std::string_view header, std::string_view path, std::size_t line);

// Whether the token carries an abundance at all: a ";size=N" annotation, or a
// number (perhaps out of range) right after its first underscore. One that
// carries none has abundance 0: ">seq57", ">x_", ">a_b_57".
bool carriesabundance(std::string_view header);

// An entry of ABUNDANCE is kept (may become a member) when it is above
// COUNTLIMIT and above 0.
inline bool kept(std::int32_t abundance, std::int32_t countlimit) { return abundance > countlimit && abundance > 0; }

}  // namespace circlepack
