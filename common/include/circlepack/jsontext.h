// Text as the inside of a JSON string: '"', '\' and control characters escaped,
// bytes that are not valid UTF-8 replaced by U+FFFD. Plain text passes unchanged.
#pragma once

#include <string>
#include <string_view>

namespace circlepack {

// TEXT itself when it needs no change (the common case), else its escaped
// form, built in SCRATCH.
std::string_view jsonstringbody(std::string_view text, std::string& scratch);

}  // namespace circlepack
