// The JSON document that circlepack-view draws: a root whose "children" are
// circles; each circle has a "name" and "children", its members; each member
// has a "name", a "size" number and "children", its leaves; each leaf has a
// "name" and a "size" number. Other keys (the circles' "size" texts among
// them) are not needed for the picture and are passed over.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace circlepack::view {

// Reads and checks the document at PATH; an Error naming PATH when it cannot
// be read, is not JSON (naming the document to give when it is a clustered
// file), or is not of that shape.
nlohmann::json readdocument(const std::string& path);

}  // namespace circlepack::view
