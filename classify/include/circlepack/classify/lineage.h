// Lineages: the taxa of a reference sequence, from the top rank down, each
// named with its rank. Read from the layouts in which references come:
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

namespace circlepack::classify {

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

}  // namespace circlepack::classify
