// The JSON document that circlepack-view draws: a root whose "children" are
// circles; each circle has a "name" and "children", its members; each member
// has a "name", a "size" number and "children", its leaves; each leaf has a
// "name" and a "size" number. Other keys (the circles' "size" texts among
// them) are not needed for the picture and are passed over.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "circlepack/outputfile.h"

namespace circlepack::view {

// Reads and checks the document at PATH; an Error naming PATH when it cannot
// be read, is not JSON, or is not of that shape.
nlohmann::json readdocument(const std::string& path);

// Writes the checked DOCUMENT as compact JSON that can stand inside an inline
// script: every "<" is written as \u003c, so no text in it can end the script.
void writescriptdata(OutputFile& out, const nlohmann::json& document);

}  // namespace circlepack::view
