// The conversion of a clustered file into its JSON document, and the line
// that reports the circles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace circlepack {

// Converts the clustered file at PATH into the JSON document at PATH + ".json":
// every circle with at least IGNORELIMIT members, each member with its abundance.
// Prints the circle count line (N counts every circle) before the document
// replaces an earlier one. An Error when the clustered file cannot be read or is
// malformed, or when the document cannot be written; the earlier document then
// stays as it was.
void jsonconvert(const std::string& path, std::int32_t ignorelimit);

// Prints "no. of circles = CIRCLES" on standard output.
void printcirclecount(std::size_t circles);

}  // namespace circlepack
