#include "viewlabels.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "circlepack/base/error.h"
#include "circlepack/base/numbers.h"
#include "circlepack/formats/labelsfile.h"
#include "circlepack/formats/lineage.h"
#include "circlepack/formats/sampletable.h"

namespace circlepack::view {

namespace {

using nlohmann::json;

constexpr std::string_view kDocumentEnd = ".json";

// The circle number that a circle's name gives, if it is one.
std::optional<std::int64_t> circlenumber(std::string_view name) {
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

// What the labels file's error says after its name (and line).
std::string mismatch(const std::string& documentpath, const std::string& problem) {
  return "does not match the document " + documentpath + ": " + problem;
}

// Checks the abundance of the labels file's row for member AT of CIRCLE (the
// row READER has just read) against the member's size in DOCUMENT.
void checkabundance(const LabelsReader& reader, std::int64_t abundance, const ViewDocument& document,
                    std::size_t circle, std::size_t at, const std::string& documentpath) {
  const json& size = document.members[document.firstmember[circle] + at].size;
  if (sameamount(size, abundance)) return;
  throw lineerror(reader.path(), reader.linenumber(),
                  mismatch(documentpath, "member " + std::to_string(at + 1) + " of circle " +
                                             quotedinput(document.circles[circle]) + " has abundance " +
                                             std::to_string(abundance) + " here and size " + size.dump() +
                                             " in the document"));
}

// A member's entry of the samples field: NAME=COUNT, the count after the last "=".
struct SampleEntry {
  std::string_view name;
  std::int64_t count;
};

std::string samplesum(const std::string& sum, std::int64_t abundance) {
  return "the counts of the samples add up to " + sum + " the abundance " + std::to_string(abundance);
}

// The entries of the samples field of the row READER has just read, checked
// against the row's ABUNDANCE.
std::vector<SampleEntry> sampleentries(const LabelsReader& reader, std::string_view field, std::int64_t abundance) {
  std::vector<SampleEntry> entries;
  auto fail = [&](const std::string& problem) { throw lineerror(reader.path(), reader.linenumber(), problem); };
  std::int64_t total = 0;
  // Each piece between ";" is an entry, the last one after the last ";" too.
  for (std::size_t start = 0; !field.empty() && start <= field.size();) {
    std::size_t end = std::min(field.find(';', start), field.size());
    std::string_view entry = field.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) fail("an empty entry in the samples " + quotedinput(field));
    std::size_t equals = entry.rfind('=');
    if (equals == std::string_view::npos) fail("sample entry " + quotedinput(entry) + " is not NAME=COUNT");
    std::string_view name = entry.substr(0, equals);
    std::string_view counttext = entry.substr(equals + 1);
    if (name.empty()) fail("sample entry " + quotedinput(entry) + " has no sample name");
    if (std::string_view fault = samplenamefault(name); !fault.empty()) {
      fail("sample name " + quotedinput(name) + " " + std::string(fault));
    }
    std::size_t used = 0;
    std::optional<std::int64_t> count = leadingnumber<std::int64_t>(counttext, used);
    if (!count || used != counttext.size() || *count < 1) {
      fail("the count of sample " + quotedinput(name) + ", " + quotedinput(counttext) +
           ", is not a whole number above 0");
    }
    if (!entries.empty() && !(entries.back().name < name)) {
      fail(entries.back().name == name ? "sample " + quotedinput(name) + " is listed twice"
                                       : "sample " + quotedinput(name) + " after " + quotedinput(entries.back().name) +
                                             " (a row lists its samples in byte order of their names)");
    }
    // Checked before adding, so that no sum can overflow.
    if (*count > abundance - total) fail(samplesum("more than", abundance));
    total += *count;
    entries.push_back({name, *count});
  }
  if (total != abundance) fail(samplesum(std::to_string(total) + ", not", abundance));
  return entries;
}

// The samples of the members, in the order they were first met, while the rows are read.
class SampleNames {
 public:
  std::uint32_t index(std::string_view name) {
    auto found = indices_.find(name);
    if (found != indices_.end()) return found->second;
    const auto index = static_cast<std::uint32_t>(names_.size());
    names_.emplace_back(name);
    indices_.emplace(names_.back(), index);
    return index;
  }
  // Puts LABELS' samples and the members' counts in byte order of the names.
  void sort(DocumentLabels& labels) {
    std::vector<std::uint32_t> order(names_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return names_[a] < names_[b]; });
    std::vector<std::uint32_t> place(names_.size());
    for (std::uint32_t at = 0; at < order.size(); ++at) {
      place[order[at]] = at;
      labels.samples.push_back(names_[order[at]]);
    }
    for (std::vector<SampleCount>& counts : labels.samplecounts) {
      for (SampleCount& count : counts) count.sample = place[count.sample];
    }
  }

 private:
  std::map<std::string, std::uint32_t, std::less<>> indices_;  // studies have few samples
  std::vector<std::string> names_;
};

// The distinct lineages of the rows, while they are read.
class Lineages {
 public:
  explicit Lineages(DocumentLabels& labels) : labels_(labels) {}
  // The place of lineage TEXT (a field of the row READER has just read, named
  // FIELD) among the distinct ones.
  std::uint32_t index(const LabelsReader& reader, std::string_view text, const char* field) {
    auto found = indices_.find(text);
    if (found != indices_.end()) return found->second;
    Lineage lineage = checked(reader, text, field);
    const auto index = static_cast<std::uint32_t>(labels_.lineages.size());
    labels_.lineages.push_back(std::move(lineage));
    indices_.emplace(text, index);
    return index;
  }
  // Checks lineage TEXT of a row that is not kept.
  void check(const LabelsReader& reader, std::string_view text, const char* field) {
    if (indices_.find(text) == indices_.end()) checked(reader, text, field);
  }

 private:
  static Lineage checked(const LabelsReader& reader, std::string_view text, const char* field) {
    ReadAssigned read = assignedlineage(text);
    if (!read.problem.empty()) {
      throw lineerror(reader.path(), reader.linenumber(),
                      std::string(field) + " " + quotedinput(text) + ": " + read.problem);
    }
    Lineage lineage;
    for (std::size_t at = 0; at < read.lineage.taxa.size(); ++at) {
      const std::string& confidence = read.lineage.confidences[at];
      std::optional<double> value;
      if (!confidence.empty()) value = std::strtod(confidence.c_str(), nullptr);
      lineage.push_back({read.lineage.taxa[at].rank, read.lineage.taxa[at].name, value});
    }
    return lineage;
  }

  DocumentLabels& labels_;
  std::map<std::string, std::uint32_t, std::less<>> indices_;
};

}  // namespace

std::optional<std::string> besidelabels(const std::string& documentpath) {
  if (!documentpath.ends_with(kDocumentEnd)) return std::nullopt;
  return labelspath(documentpath.substr(0, documentpath.size() - kDocumentEnd.size()));
}

DocumentLabels readlabels(const std::string& path, const ViewDocument& document, const std::string& documentpath) {
  const std::vector<std::string_view>& circles = document.circles;
  DocumentLabels labels;
  labels.centroids.resize(circles.size());
  std::vector<std::size_t> first(circles.size());  // where each circle's members begin
  std::vector<std::size_t> counts(circles.size());
  absl::flat_hash_map<std::int64_t, std::size_t> bynumber;
  std::size_t members = 0;
  for (std::size_t circle = 0; circle < circles.size(); ++circle) {
    first[circle] = members;
    counts[circle] = document.membercount(circle);
    members += counts[circle];
    if (auto number = circlenumber(circles[circle])) {
      bynumber.try_emplace(*number, circle);
    }
  }
  labels.members.resize(members);
  SampleNames samplenames;

  // Each circle's rows, counted on beyond its members to tell how many there are.
  std::vector<std::size_t> rows(circles.size());
  LabelsReader reader(path);
  if (reader.hassamples()) labels.samplecounts.resize(members);
  Lineages lineages(labels);
  if (reader.haslineages()) {
    labels.circlelineages.resize(circles.size());
    labels.memberlineages.resize(members);
  }
  for (LabelsRow row; reader.next(row);) {
    std::vector<SampleEntry> entries;
    if (reader.hassamples()) entries = sampleentries(reader, row.samples, row.abundance);
    auto found = bynumber.find(row.circle);
    // The lineages of a row that the document leaves out are read all the same.
    if (reader.haslineages() && (found == bynumber.end() || rows[found->second] >= counts[found->second])) {
      lineages.check(reader, row.centroidlineage, "centroidlineage");
      lineages.check(reader, row.lineage, "lineage");
    }
    if (found == bynumber.end()) continue;
    const std::size_t circle = found->second;
    const std::size_t at = rows[circle]++;
    if (at == 0) labels.centroids[circle] = row.centroid;
    if (at >= counts[circle]) continue;
    checkabundance(reader, row.abundance, document, circle, at, documentpath);
    labels.members[first[circle] + at] = row.label;
    if (reader.haslineages()) {
      const std::uint32_t own = lineages.index(reader, row.centroidlineage, "centroidlineage");
      if (at == 0) labels.circlelineages[circle] = own;
      if (own != labels.circlelineages[circle]) {
        throw lineerror(reader.path(), reader.linenumber(),
                        "centroidlineage " + quotedinput(row.centroidlineage) + " is not the one of circle " +
                            std::to_string(row.circle) + "'s first row");
      }
      labels.memberlineages[first[circle] + at] = lineages.index(reader, row.lineage, "lineage");
    }
    for (const SampleEntry& entry : entries) {
      labels.samplecounts[first[circle] + at].push_back({samplenames.index(entry.name), entry.count});
    }
  }
  samplenames.sort(labels);
  for (std::size_t circle = 0; circle < circles.size(); ++circle) {
    if (rows[circle] == counts[circle]) continue;
    const std::string name = quotedinput(circles[circle]);
    std::string problem = rows[circle] == 0
                              ? "it has no rows for circle " + name
                              : "circle " + name + " has " + std::to_string(rows[circle]) + " rows here and " +
                                    std::to_string(counts[circle]) + " members in the document";
    throw fileerror(path, mismatch(documentpath, problem));
  }
  return labels;
}

}  // namespace circlepack::view
