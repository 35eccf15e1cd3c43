// The taxonomy table of a FASTA file's sequences (--taxonomy): the lineage a
// classifier assigned each, in one of the layouts that classifiers write,
// told apart by the file's first line:
//
//   - the SINTAX layout (circlepack-classify, vsearch --sintax --tabbedout),
//     tab-separated and without a header: the label, the lineage with the
//     confidence of each rank, the strand and, when the classifier had a
//     cutoff, the lineage above it; an unclassified sequence's row holds its
//     label alone:
//       Uniq1;size=57	d:Bacteria(1.00),p:Firmicutes(0.98),g:Lacto(0.61)	+	d:Bacteria,p:Firmicutes
//       Uniq3;size=5
//     The lineage assigned is the one above the cutoff, each rank with the
//     confidence the second field gives it, down to the first rank below
//     the cutoff (a rank under it may be above: a genus named alike in
//     several families); without the fourth field (no cutoff), the whole
//     second field.
//   - QIIME 2's taxonomy.tsv: the header "Feature ID\tTaxon" (and further
//     columns: the one named "Confidence" is the assignment's confidence),
//     then the label, the names carrying their ranks' letters
//     ("d__Bacteria; p__Firmicutes; g__", "k__..."; the ranks left unnamed at
//     the end are unassigned; "Unassigned": none) and the confidence, which
//     the lineage gives its lowest rank.
//
// A row names the sequences whose labels have its label's key (see
// taxonomykey): "Uniq1;size=57 some text" names "Uniq1;size=57" and "Uniq1".
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "circlepack/formats/lineage.h"

namespace circlepack {

// The key by which a label is matched with a taxonomy table's rows: its first
// word up to its first ";" (its annotations, such as ";size=57", left out).
std::string_view taxonomykey(std::string_view label);

class TaxonomyTable {
 public:
  struct Row {
    std::string_view lineage;  // as the labels file writes it (see assignedtext); "": none assigned
    std::size_t line;
  };

  // Reads the table at PATH. An Error naming the file and line for a file of
  // no known layout (or without rows), a row of another number of fields
  // than the layout's, an empty label, a label whose key an earlier row has,
  // a lineage that is not well formed (a rank skipped, repeated or out of
  // order, an empty name), a strand that is not "+" or "-", and a lineage
  // above the cutoff that is not made of the lineage's ranks. A counted
  // warning of the rows whose lineage above the cutoff leaves out a rank.
  explicit TaxonomyTable(std::string path);

  const std::string& path() const { return path_; }
  const std::vector<Row>& rows() const { return rows_; }
  // The row that names the sequence labelled LABEL, or none.
  const Row* find(std::string_view label) const;
  std::size_t index(const Row& row) const { return static_cast<std::size_t>(&row - rows_.data()); }

 private:
  void addrow(std::string_view label, Row row);

  std::string path_;
  std::deque<std::string> lineages_;  // each once; where the rows' lie (a deque never moves them)
  std::vector<Row> rows_;
  absl::flat_hash_map<std::string, std::size_t> bykey_;
};

// Where the lineages of a run's sequences come from: a taxonomy table, or
// (without one) the "tax=" annotations of the sequences' labels.
class LineageSource {
 public:
  explicit LineageSource(const TaxonomyTable* table) : table_(table) {}
  // The lineage of the sequence labelled LABEL as the labels file writes it,
  // or none: no row names it, or it has no "tax=" annotation.
  std::optional<std::string_view> of(std::string_view label) const;
  const TaxonomyTable* table() const { return table_; }

 private:
  const TaxonomyTable* table_;
};

}  // namespace circlepack
