// The page's data read back (see viewer/pagedata.h), for the tests and the
// page's fuzzing harness: base64, then the compressed bytes, then the packed
// lists, as the document's tree that the picture draws.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace circlepack::testing {

// Exempt from bugprone-exception-escape: nlohmann::json's noexcept default
// constructor holds a throw that only types never given here can reach.
struct DecodedPage {  // NOLINT(bugprone-exception-escape)
  // {"children": circles}; a circle {"name", "children": members}; a member
  // {"name", "size", "children": leaves}; a leaf {"name", "size"}.
  nlohmann::json picture;
  bool labelled = false;
  std::vector<std::string> centroids;
  std::vector<std::string> labels;
  std::vector<std::string> samples;  // empty without samples
  // Each member's "NAME=COUNT" entries, as the labels file lists them.
  std::vector<std::vector<std::string>> samplecounts;
  // With lineages: each circle's centroid's and each member's, written as
  // RANK:NAME(CONFIDENCE) entries joined by "," (the confidence as the page
  // holds it), and how many distinct lineages the page holds.
  std::vector<std::string> circlelineages;
  std::vector<std::string> memberlineages;
  std::size_t distinctlineages = 0;
};

// Throws std::runtime_error when DATA is not such data.
DecodedPage decodepagedata(std::string_view data);

}  // namespace circlepack::testing
