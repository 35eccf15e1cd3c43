// Text as the inside of a JSON string: '"', '\' and control characters escaped,
// bytes that are not valid UTF-8 replaced by U+FFFD. Plain text passes unchanged.
#pragma once

#include <string_view>

#include "circlepack/outputfile.h"

namespace circlepack {

void writejsonstringbody(OutputFile& out, std::string_view text);

}  // namespace circlepack
