// circlepack: from abundance-annotated sequences and their clustering to the
// clustered file and the JSON document that circle-packing views draw.
#pragma once

#include <cstdint>
#include <string>

#include "circlepack/builder.h"
#include "circlepack/outputfile.h"

namespace circlepack {

// Converts the clustered file at PATH into the JSON document at PATH + ".json":
// every circle with at least IGNORELIMIT members, each member with its abundance.
// Prints "no. of circles = N" (N counts every circle) before writing the document.
// An Error when the clustered file cannot be read or is malformed, or when the
// document cannot be written; the earlier document then stays as it was.
void jsonconvert(const std::string& path, std::int32_t ignorelimit);

// The same conversion into DOCUMENT, which the caller commits: so that a
// clustered file that is not yet in place can be converted before either file
// replaces an earlier one.
void jsonconvert(const std::string& path, std::int32_t ignorelimit, OutputFile& document);

}  // namespace circlepack
