// Lineages: the taxa of a sequence, from the top rank down, each named with
// its rank. Read from the layouts in which references come:
//   - "tax=d:Bacteria,p:Firmicutes,...,g:Lactobacillus;" in the header, each
//     name after its rank's letter;
//   - names alone, separated by ";", their ranks told by their places
//     (domain, phylum, class, order, family, genus, species): after the
//     header token ("ID Root;Bacteria;Firmicutes;...", a leading "Root" left
//     out; of a description of fields separated by tabs, the last), or as
//     the header token itself ("Bacteria;Firmicutes;...;");
//   - names that carry their rank's letter ("d__Bacteria; p__Firmicutes;
//     ...; g__; s__"), as a taxonomy table holds them; empty names at the
//     end (a rank left unnamed) end the lineage.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace circlepack {

// The letters of the ranks, top down: domain and kingdom (either may stand
// first, and either may be missing), phylum, class, order, family, genus,
// species, strain.
inline constexpr std::string_view kRankLetters = "dkpcofgst";
// The ranks of names told by their places.
inline constexpr std::string_view kPlacedRanks = "dpcofgs";

struct Taxon {
  char rank = 0;  // one of kRankLetters
  std::string name;
  bool operator==(const Taxon&) const = default;
};
using Lineage = std::vector<Taxon>;

// A lineage read, or what is wrong with its text (the lineage then empty).
struct ReadLineage {
  Lineage lineage;
  std::string problem;
};

// The lineage of a FASTA header line (the ">" included), in any of the
// layouts above; nothing when the header carries none.
std::optional<ReadLineage> headerlineage(std::string_view headerline);
// A lineage of names separated by ";", placed or carrying their ranks (the
// text of a taxonomy table's column).
ReadLineage namedlineage(std::string_view text);
// The lineage of a "tax=" field's value, "d:Bacteria,p:Firmicutes".
ReadLineage taxlineage(std::string_view text);

// "d:Bacteria,p:Firmicutes": how a lineage is written out.
std::string taxtext(const Lineage& lineage);

// The value of the "tax=" annotation in TEXT (a header line, or its first
// word): from a "tax=" at TEXT's start or after a ";" or white space up to
// the next ";"; nothing when TEXT has none.
std::optional<std::string_view> taxannotation(std::string_view text);

// A lineage as a sequence was assigned it, each taxon with the confidence
// that its source gives it ("" when it gives none: else the number as the
// source writes it, "0.98"). Written "d:Bacteria(1.00),p:Firmicutes(0.98)",
// as a classifier's table has it: a "(...)" at the end of an entry that holds
// a number from 0 to 1 is its confidence, anything else part of the name.
struct AssignedLineage {
  Lineage taxa;
  std::vector<std::string> confidences;  // one a taxon
};

struct ReadAssigned {
  AssignedLineage lineage;
  std::string problem;  // what is wrong with the text (the lineage then empty)
};

// The lineage of TEXT written as above (or "": none assigned), checked as
// taxlineage checks a "tax=" value.
ReadAssigned assignedlineage(std::string_view text);
std::string assignedtext(const AssignedLineage& lineage);
// Whether TEXT is a confidence: a number from 0 to 1 in decimal digits.
bool isconfidence(std::string_view text);

}  // namespace circlepack
