// The abundance that a FASTA header token (">label") carries, and which
// entries the count limit keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace circlepack {

// The N of a ";size=N" annotation wherever it stands in the token (N ending
// the token or followed by ";"): ">ASV_1;size=413" is 413. Without one, the
// text after the token's first underscore read as atoi reads it (an optional
// sign and the digits up to the first other character, 0 without digits);
// without either, 0. Empty when the number lies outside the signed 32-bit range.
std::optional<std::int32_t> headerabundance(std::string_view header);

// headerabundance of the HEADER of an entry at LINE of the FASTA file at PATH;
// an Error naming them when its number lies outside the signed 32-bit range.
std::int32_t entryabundance(std::string_view header, std::string_view path, std::size_t line);

// TOKEN without the ";size=N" annotation that headerabundance reads, and
// without the ";" that followed it, if any, as vsearch takes it off before it
// writes another: "a;size=5;b=1" is "a;b=1", "a;size=5;" is "a".
std::string withoutsizeannotation(std::string_view token);

// Whether the token carries an abundance at all: a ";size=N" annotation, or a
// number (perhaps out of range) right after its first underscore. One that
// carries none has abundance 0: ">seq57", ">x_", ">a_b_57".
bool carriesabundance(std::string_view header);

// An entry of ABUNDANCE is kept (may become a member) when it is above
// COUNTLIMIT and above 0.
inline bool kept(std::int32_t abundance, std::int32_t countlimit) { return abundance > countlimit && abundance > 0; }

}  // namespace circlepack
