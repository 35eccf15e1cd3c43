// circlepack: from abundance-annotated sequences and their clustering to the
// clustered file and the JSON document that circle-packing views draw.
#pragma once

#include <cstdint>
#include <string>

namespace circlepack {

// Converts the clustered file at PATH into the JSON document at PATH + ".json":
// every circle with at least IGNORELIMIT members, each member with its abundance.
// Prints "no. of circles = N" (N counts every circle) before writing the document.
// An Error when the clustered file cannot be read or is malformed, or when the
// document cannot be written; the earlier document then stays as it was.
void jsonconvert(const std::string& path, std::int32_t ignorelimit);

}  // namespace circlepack
