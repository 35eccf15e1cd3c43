// The built-in greedy centroid clusterer: the sequences of a FASTA (or FASTQ)
// file, longest (or most abundant) first, each joining the first centroid that it matches at the
// identity threshold or becoming a centroid itself; the result is written as a
// UC table, and the centroids as a FASTA file when asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "circlepack/clustering.h"
#include "circlepack/formats/abundance.h"
#include "circlepack/io/keptinput.h"
#include "circlepack/io/outputfile.h"

namespace circlepack::cluster {

struct Parameters {
  std::string fastapath;  // "-": standard input
  std::string ucpath;
  ClusteringChoice clustering;   // how to cluster (the identity above 0, at most 1)
  AbundanceChoice abundance{};   // where the names carry the abundances that order ties (or all)
  bool tellsidentifiers = true;  // warns of abundances that look like identifiers
  // A cluster's size (its C record's, and its centroid's ";size=N") is the sum
  // of its sequences' abundances, not their number.
  bool sizein = false;
  bool sizeout = false;                        // each centroid's header carries its cluster's size as ";size=N"
  std::optional<std::string> relabel = {};     // the centroids' labels: PREFIX1, PREFIX2, ... in cluster order
  bool progress = true;                        // shown on standard error when it is a terminal
  std::string program = "circlepack-cluster";  // names the warnings and progress on standard error
  const KeptInput* fasta = nullptr;            // when set: the FASTA file, already open, to read instead
  // When set: where the table goes instead of ucpath, written out (closed) but
  // not put in place, for the caller to commit with the other outputs of its run.
  OutputFile* table = nullptr;
  // When set: where the centroids go, in cluster order, as FASTA (lines of 80
  // bases), written out (closed) but not put in place, for the caller to
  // commit with the table.
  OutputFile* centroids = nullptr;
};

// Clusters the FASTA file and writes the UC table as an atomic output file
// (or to parameters.table), and the centroids to parameters.centroids when it
// is set; returns the size of each cluster, in cluster order. Throws
// circlepack::Error on unreadable or malformed input or an unwritable table
// (no table is left then), and on an identity outside (0, 1]. That the
// outputs land neither on the FASTA file nor on each other is checked by the
// caller, with the other outputs of its run (checkoutputisnoinput).
std::vector<std::uint64_t> clusterfasta(const Parameters& parameters);

}  // namespace circlepack::cluster
