// The labels file beside a clustered file: the labels that the user's own
// files give each member and each circle's centroid, so that a picture can
// name them. A header line, then one row per member in the clustered file's
// order, four tab-separated fields:
//
//   circle	centroid	label	abundance
//   1	seq1_57	seq1_57	57
//   1	seq1_57	seq9_3	3
//
// the circle number, the label of its cluster's centroid (as the UC table's C
// record names it; empty for a cluster without one), the member's label (its
// FASTA header's first word without ">") and its abundance. Tab, line feed and
// backslash in a label are written as \t, \n and \\. When samples are known
// the header ends in a fifth field, "samples", and each row in the member's
// reads in each sample that has some, NAME=COUNT joined by ";" in byte order
// of the names (the count after the last "="), escaped as the labels are.
// When taxonomy is known two fields follow, "centroidlineage" (the lineage of
// the circle's centroid, the same on every row of the circle) and "lineage"
// (the member's own), each the ranks assigned top down as
// RANK:NAME(CONFIDENCE) joined by "," (see assignedlineage), escaped as the
// labels are; empty where nothing is assigned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "circlepack/io/linereader.h"
#include "circlepack/io/textsink.h"

namespace circlepack {

// Where the labels file of the clustered file at CLUSTEREDPATH goes.
std::string labelspath(const std::string& clusteredpath);

// The header, with the samples field when WITHSAMPLES, the lineages' when
// WITHLINEAGES.
void writelabelsheader(TextSink& out, bool withsamples = false, bool withlineages = false);
std::size_t labelsheaderlength(bool withsamples = false, bool withlineages = false);

// A circle's part of each of its rows ("CIRCLE\tCENTROID\t"), made once for
// all of them.
class LabelsCircle {
 public:
  LabelsCircle(std::int64_t number, std::string_view centroid);
  std::string_view text() const { return text_; }

 private:
  std::string text_;
};

// The fields of a row after the abundance, when the file has them.
struct LabelsExtras {
  std::string_view samples{};  // as written (see appendsamplecount); empty: no samples field
  bool withlineages = false;
  std::string_view centroidlineage{};  // both before escaping
  std::string_view lineage{};
};

// Writes the row of a member of CIRCLE, with the fields of EXTRAS that the
// file has.
void writelabelrow(TextSink& out, const LabelsCircle& circle, std::string_view label, std::int64_t abundance,
                   std::string& scratch, const LabelsExtras& extras = {});
// Appends SAMPLE's COUNT to the samples field COLUMN, as written.
void appendsamplecount(std::string& column, std::string_view sample, std::int64_t count);
// The bytes of a row: the circle's part, and the member's (its label taking
// LABELBYTES as written, its abundance ABUNDANCEBYTES).
std::size_t labelscirclelength(std::int64_t number, std::string_view centroid);
std::size_t labelsmemberlength(std::size_t labelbytes, std::size_t abundancebytes);
// The bytes LABEL takes as written.
std::size_t labellength(std::string_view label);

struct LabelsRow {
  std::int64_t circle = 0;
  std::string_view centroid;  // both labels as they were before escaping,
  std::string_view label;     // valid until the next call of next()
  std::int64_t abundance = 0;
  std::string_view samples;          // as it was before escaping; empty without the column
  std::string_view centroidlineage;  // both as they were before escaping;
  std::string_view lineage;          // empty without the columns
};

// Reads a labels file row by row, with or without the samples field and the
// lineage fields, as its header says. An Error naming the line for a first line that is not the
// header, a row of another number of fields, a circle number
// that is not a whole number above 0 or lower than the row's before, an
// abundance that is no whole number, or a backslash before another character.
class LabelsReader {
 public:
  explicit LabelsReader(std::string filepath);
  bool next(LabelsRow& row);
  // Whether the header has the samples column.
  bool hassamples() const { return samplesfield_ != 0; }
  // Whether the header has the centroidlineage and lineage columns.
  bool haslineages() const { return lineagefield_ != 0; }
  const std::string& path() const { return input_.path(); }
  std::size_t linenumber() const { return input_.linenumber(); }

 private:
  static constexpr std::size_t kFourFields = 4;
  std::string_view unescape(std::string_view text, const char* what, std::string& scratch) const;
  std::int64_t number(std::string_view text, const char* what) const;

  LineReader input_;
  std::size_t fields_ = kFourFields;
  std::size_t samplesfield_ = 0;  // where the samples field is, 0 for none
  std::size_t lineagefield_ = 0;  // where the centroidlineage field is, 0 for none
  std::string centroid_;
  std::string label_;
  std::string samples_;
  std::string centroidlineage_;
  std::string lineage_;
};

}  // namespace circlepack
