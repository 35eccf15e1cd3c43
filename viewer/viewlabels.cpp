#include "viewlabels.h"

#include <absl/container/flat_hash_map.h>

#include <cstdint>

#include "circlepack/base/error.h"
#include "circlepack/base/numbers.h"
#include "circlepack/formats/labelsfile.h"

namespace circlepack::view {

namespace {

using nlohmann::json;

constexpr std::string_view kDocumentEnd = ".json";

// The circle number that a circle's name gives, if it is one.
std::optional<std::int64_t> circlenumber(const std::string& name) {
  std::size_t used = 0;
  std::optional<std::int64_t> number = leadingnumber<std::int64_t>(name, used);
  if (!number || used != name.size()) return std::nullopt;
  return number;
}

// Whether a member's SIZE in the document is ABUNDANCE. (json's own == would
// take the size 18446744073709551615 for the abundance -1.)
bool sameamount(const json& size, std::int64_t abundance) {
  if (abundance < 0) return false;  // the document has no size below 0
  if (size.is_number_float()) return size.get<double>() == static_cast<double>(abundance);
  return size.get<std::uint64_t>() == static_cast<std::uint64_t>(abundance);
}

const std::string& circlename(const json& circle) { return circle.at("name").get_ref<const std::string&>(); }

// What the labels file's error says after its name (and line).
std::string mismatch(const std::string& documentpath, const std::string& problem) {
  return "does not match the document " + documentpath + ": " + problem;
}

// Checks the abundance of the labels file's row for member AT of CIRCLE (the
// row READER has just read) against the member's size in the document.
void checkabundance(const LabelsReader& reader, std::int64_t abundance, const json& circle, std::size_t at,
                    const std::string& documentpath) {
  const json& size = circle.at("children")[at].at("size");
  if (sameamount(size, abundance)) return;
  throw lineerror(reader.path(), reader.linenumber(),
                  mismatch(documentpath, "member " + std::to_string(at + 1) + " of circle " +
                                             quotedinput(circlename(circle)) + " has abundance " +
                                             std::to_string(abundance) + " here and size " + size.dump() +
                                             " in the document"));
}

}  // namespace

std::optional<std::string> besidelabels(const std::string& documentpath) {
  if (!documentpath.ends_with(kDocumentEnd)) return std::nullopt;
  return labelspath(documentpath.substr(0, documentpath.size() - kDocumentEnd.size()));
}

DocumentLabels readlabels(const std::string& path, const json& document, const std::string& documentpath) {
  const json& circles = document.at("children");
  DocumentLabels labels;
  labels.centroids.resize(circles.size());
  std::vector<std::size_t> first(circles.size());  // where each circle's members begin
  std::vector<std::size_t> counts(circles.size());
  absl::flat_hash_map<std::int64_t, std::size_t> bynumber;
  std::size_t members = 0;
  for (std::size_t circle = 0; circle < circles.size(); ++circle) {
    first[circle] = members;
    counts[circle] = circles[circle].at("children").size();
    members += counts[circle];
    if (auto number = circlenumber(circlename(circles[circle]))) {
      bynumber.try_emplace(*number, circle);
    }
  }
  labels.members.resize(members);

  // Each circle's rows, counted on beyond its members to tell how many there are.
  std::vector<std::size_t> rows(circles.size());
  LabelsReader reader(path);
  for (LabelsRow row; reader.next(row);) {
    auto found = bynumber.find(row.circle);
    if (found == bynumber.end()) continue;
    const std::size_t circle = found->second;
    const std::size_t at = rows[circle]++;
    if (at == 0) labels.centroids[circle] = row.centroid;
    if (at >= counts[circle]) continue;
    checkabundance(reader, row.abundance, circles[circle], at, documentpath);
    labels.members[first[circle] + at] = row.label;
  }
  for (std::size_t circle = 0; circle < circles.size(); ++circle) {
    if (rows[circle] == counts[circle]) continue;
    const std::string name = quotedinput(circlename(circles[circle]));
    std::string problem = rows[circle] == 0
                              ? "it has no rows for circle " + name
                              : "circle " + name + " has " + std::to_string(rows[circle]) + " rows here and " +
                                    std::to_string(counts[circle]) + " members in the document";
    throw fileerror(path, mismatch(documentpath, problem));
  }
  return labels;
}

}  // namespace circlepack::view
