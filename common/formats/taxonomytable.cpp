#include "circlepack/formats/taxonomytable.h"

#include <algorithm>

#include "circlepack/base/error.h"
#include "circlepack/base/numbers.h"
#include "circlepack/base/textscan.h"
#include "circlepack/io/linereader.h"

namespace circlepack {

namespace {

// The most fields a row of either layout is read with; more are counted.
constexpr std::size_t kMostFields = 16;

std::string lowered(std::string_view text) {
  std::string low(text);
  std::transform(low.begin(), low.end(), low.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
  return low;
}

// Whether FIELDS are the header of QIIME 2's taxonomy.tsv.
bool isqiimeheader(const std::string_view* fields, std::size_t count) {
  if (count < 2) return false;
  std::string id = lowered(fields[0]);
  return (id == "feature id" || id == "featureid" || id == "feature-id" || id == "feature_id") &&
         lowered(fields[1]) == "taxon";
}

// Whether FIELDS are a row of the SINTAX layout: three or four fields, the
// third the strand, or all but the label empty.
bool issintaxrow(const std::string_view* fields, std::size_t count) {
  if (count != 3 && count != 4) return false;
  bool empty = std::all_of(fields + 1, fields + count, [](std::string_view field) { return field.empty(); });
  return fields[2] == "+" || fields[2] == "-" || empty;
}

// Whether ABOVE, the ranks of a lineage above the cutoff ("d:Bacteria,p:Firmicutes"),
// are ranks of TAXA, in order; then TOP tells how many of the top ranks of
// TAXA it holds, down to the first it leaves out, and GAP whether it leaves
// one out above one it holds. (A classifier may find a rank below the
// cutoff and one under it above: a genus named alike in several families.)
bool abovecutoff(std::string_view above, const Lineage& taxa, std::size_t& top, bool& gap) {
  top = 0;
  gap = false;
  if (above.empty()) return true;
  std::size_t at = 0;
  for (std::string_view piece : split(above, ',')) {
    auto same = [&](const Taxon& taxon) {
      return piece.size() >= 2 && piece[0] == taxon.rank && piece[1] == ':' && piece.substr(2) == taxon.name;
    };
    std::size_t found = at;
    while (found < taxa.size() && !same(taxa[found])) ++found;
    if (found == taxa.size()) return false;
    gap = gap || found != at;
    if (!gap) ++top;
    at = found + 1;
  }
  return true;
}

// TAXA and their CONFIDENCES down to the first COUNT.
AssignedLineage top(AssignedLineage lineage, std::size_t count) {
  lineage.taxa.resize(count);
  lineage.confidences.resize(count);
  return lineage;
}

}  // namespace

std::string_view taxonomykey(std::string_view label) {
  std::string_view word = label.substr(0, firstspace(label));
  return word.substr(0, word.find(';'));
}

namespace {

enum class Layout { kUnknown, kSintax, kQiime };

// The lineage that a row assigns, as the labels file writes it, and whether
// its ranks above the cutoff leave one out (see abovecutoff).
struct Assigned {
  std::string text;
  bool gap = false;
};

// The lineage that the row FIELD (of FIELDS fields, in LAYOUT, QIIME 2's
// confidence in field CONFIDENCE) assigns: an Error of FAULT when its
// lineages are not well formed. (The strand is checked apart.)
template <typename Fault>
Assigned assigned(Layout layout, const std::string_view* field, std::size_t fields, std::size_t confidence,
                  Fault fault) {
  Assigned made;
  AssignedLineage lineage;
  if (layout == Layout::kSintax) {
    ReadAssigned read = assignedlineage(field[1]);
    if (!read.problem.empty()) throw fault("the lineage of " + quotedinput(field[0]) + ": " + read.problem);
    lineage = std::move(read.lineage);
    if (fields == 4) {
      std::size_t assignedtop = 0;
      if (!abovecutoff(field[3], lineage.taxa, assignedtop, made.gap)) {
        throw fault("the lineage above the cutoff of " + quotedinput(field[0]) + ", " + quotedinput(field[3]) +
                    ", is not made of the ranks of its lineage " + quotedinput(field[1]));
      }
      lineage = top(std::move(lineage), assignedtop);
    }
  } else if (!field[1].empty() && lowered(field[1]) != "unassigned") {
    ReadLineage read = namedlineage(field[1]);
    if (!read.problem.empty()) throw fault("the lineage of " + quotedinput(field[0]) + ": " + read.problem);
    lineage.taxa = std::move(read.lineage);
    lineage.confidences.resize(lineage.taxa.size());
    if (confidence > 0 && isconfidence(field[confidence])) lineage.confidences.back() = field[confidence];
  }
  made.text = assignedtext(lineage);
  return made;
}

}  // namespace

TaxonomyTable::TaxonomyTable(std::string path) : path_(std::move(path)) {
  LineReader input(path_);
  Layout layout = Layout::kUnknown;
  std::size_t fields = 0;       // of every row
  std::size_t confidence = 0;   // QIIME 2: the Confidence column (0: none)
  std::size_t gapped = 0;       // rows whose lineage above the cutoff leaves out a rank
  std::size_t firstgapped = 0;  // the line of the first
  // Rows share few lineages: each is read once, by the text of its fields.
  absl::flat_hash_map<std::string, std::pair<std::string_view, bool>> parsed;  // the lineage and its gap
  std::string fieldstext;
  auto fault = [&](const std::string& message) { return lineerror(path_, input.linenumber(), message); };
  std::string_view line;
  while (input.readline(line)) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string_view field[kMostFields];
    std::size_t count = splitfields(line, '\t', field, kMostFields);
    if (layout == Layout::kUnknown) {
      if (isqiimeheader(field, count)) {
        layout = Layout::kQiime;
        fields = count;
        for (std::size_t at = 2; at < count; ++at) {
          if (lowered(field[at]) == "confidence") confidence = at;
        }
        continue;
      }
      if (!issintaxrow(field, count)) {
        throw fault(
            "no known layout of a taxonomy table: its first line is neither QIIME 2's header (\"Feature "
            "ID\\tTaxon...\") nor a row of the SINTAX layout (label, lineage with confidences, strand, and the "
            "lineage above the cutoff)");
      }
      layout = Layout::kSintax;
      fields = count;
    }
    if (layout == Layout::kQiime && line.starts_with('#')) continue;  // QIIME 2's comments and "#q2:types"
    if (count != fields) {
      throw fault("a row needs " + std::to_string(fields) + " tab-separated fields, as the " +
                  (layout == Layout::kQiime ? "header has" : "first row has") + ", this one has " +
                  std::to_string(count));
    }
    if (field[0].empty()) throw fault("the label is empty");
    if (layout == Layout::kSintax) {
      bool classified = !field[1].empty();
      if (classified ? field[2] != "+" && field[2] != "-" : !field[2].empty()) {
        throw fault("the strand " + quotedinput(field[2]) + " of " + quotedinput(field[0]) +
                    (classified ? " is not + or -" : " belongs to no lineage"));
      }
    }
    std::string_view other = layout == Layout::kSintax ? (fields == 4 ? field[3] : "")
                                                       : (confidence > 0 ? field[confidence] : "");
    fieldstext.assign(field[1]).append("\t").append(other);
    auto [place, added] = parsed.try_emplace(fieldstext);
    if (added) {
      Assigned made = assigned(layout, field, fields, confidence, fault);
      place->second = {lineages_.emplace_back(std::move(made.text)), made.gap};
    }
    if (place->second.second && gapped++ == 0) firstgapped = input.linenumber();
    addrow(field[0], {place->second.first, input.linenumber()});
  }
  if (rows_.empty()) throw fileerror(path_, "the taxonomy table has no rows");
  if (gapped > 0) {
    warn(lineerror(path_, firstgapped,
                   counted(gapped, "row") +
                       " with a rank above the cutoff below one that is not: their lineages taken down to the "
                       "first rank below the cutoff (the first at this line)")
             .what());
  }
}

void TaxonomyTable::addrow(std::string_view label, Row row) {
  auto [place, added] = bykey_.try_emplace(std::string(taxonomykey(label)), rows_.size());
  if (!added) {
    throw lineerror(path_, row.line,
                    "label " + quotedinput(label) + " names the same sequences as the row at line " +
                        std::to_string(rows_[place->second].line) + " (labels are matched up to their first \";\")");
  }
  rows_.push_back(row);
}

const TaxonomyTable::Row* TaxonomyTable::find(std::string_view label) const {
  std::string_view key = taxonomykey(label);
  auto found = bykey_.find(absl::string_view(key.data(), key.size()));
  return found == bykey_.end() ? nullptr : &rows_[found->second];
}

std::optional<std::string_view> LineageSource::of(std::string_view label) const {
  if (table_ == nullptr) return taxannotation(label);
  const TaxonomyTable::Row* row = table_->find(label);
  if (row == nullptr) return std::nullopt;
  return row->lineage;
}

}  // namespace circlepack
