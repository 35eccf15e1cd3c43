// Text as the inside of a JSON string: '"', '\' and control characters escaped,
// bytes that are not valid UTF-8 replaced by U+FFFD. Plain text passes unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "circlepack/io/textsink.h"

namespace circlepack {

// TEXT itself when it needs no change (the common case), else its escaped
// form, built in SCRATCH.
std::string_view jsonstringbody(std::string_view text, std::string& scratch);
// The length of jsonstringbody(TEXT), without building it.
std::size_t jsonbodylength(std::string_view text);
// Writes jsonstringbody(TEXT) to OUT a block at a time (SCRATCH for each
// block): for text too long to be escaped whole in memory.
void writejsonstringbody(TextSink& out, std::string_view text, std::string& scratch);

}  // namespace circlepack
