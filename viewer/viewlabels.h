// The labels that circlepack-view shows beside a document's circles and
// members: from the labels file that circlepack-uc and circlepack-fasta write
// beside the clustered file the document was made of.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "viewdocument.h"

namespace circlepack::view {

// A member's reads in one sample.
struct SampleCount {
  std::uint32_t sample;  // its place in DocumentLabels::samples
  std::int64_t count;
};

// One rank of a lineage: its letter (see kRankLetters), its name and its
// confidence when known.
struct Taxon {
  char rank = 0;
  std::string name;
  std::optional<double> confidence;
};
using Lineage = std::vector<Taxon>;

struct DocumentLabels {
  std::vector<std::string> centroids;  // one a circle of the document, in its order
  std::vector<std::string> members;    // one a member of the document, circle after circle
  // With the labels file's samples column: the samples that the document's
  // members have reads in, in byte order of their names, and each member's
  // reads in them (the samples it has reads in, in that order), member by
  // member as members. Both empty without the column.
  std::vector<std::string> samples;
  std::vector<std::vector<SampleCount>> samplecounts;
  // With the labels file's lineage columns: the distinct lineages of the
  // document's circles' centroids and members, in the order first met, and
  // each circle's centroid's and each member's by its place among them (an
  // empty lineage is one of them). All empty without the columns.
  std::vector<Lineage> lineages;
  std::vector<std::uint32_t> circlelineages;
  std::vector<std::uint32_t> memberlineages;
};

// Where the labels file stands beside the clustered file of the document at
// DOCUMENTPATH ("X.json" gives "X.labels.tsv"), whether it is there or not;
// none for a document of another name.
std::optional<std::string> besidelabels(const std::string& documentpath);

// The labels of DOCUMENT (read from DOCUMENTPATH) in the labels file at PATH.
// Only the rows of the document's circles are kept: the file also holds the
// circles that the ignore limit left out of it. An Error naming both files
// when a circle of the document has no rows in the file or another number of
// them than it has members, or (naming the row's line too) when a member's
// abundance in its row is not its size in the document: they belong to other
// runs. An Error naming the file and line for a samples field that is not
// NAME=COUNT entries joined by ";" (a name not empty, without a tab or a line
// end; a count a whole number above 0; the names in byte order, each once),
// or whose counts do not add up to the row's abundance; for a lineage that
// readlineage does not take, or a centroidlineage that is not the one of
// the circle's first row.
DocumentLabels readlabels(const std::string& path, const ViewDocument& document, const std::string& documentpath);

}  // namespace circlepack::view
