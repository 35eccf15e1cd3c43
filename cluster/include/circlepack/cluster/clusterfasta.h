// The built-in greedy centroid clusterer: the sequences of a FASTA (or FASTQ)
// file, longest (or most abundant) first, each joining the first centroid that it matches at the
// identity threshold or becoming a centroid itself; the result is written as a
// UC table.
#pragma once

#include <string>

#include "circlepack/clustering.h"
#include "circlepack/formats/abundance.h"
#include "circlepack/io/keptinput.h"
#include "circlepack/io/outputfile.h"

namespace circlepack::cluster {

struct Parameters {
  std::string fastapath;  // "-": standard input
  std::string ucpath;
  ClusteringChoice clustering;                 // how to cluster (the identity above 0, at most 1)
  AbundanceChoice abundance{};                 // where the names carry the abundances that order ties (or all)
  bool tellsidentifiers = true;                // warns of abundances that look like identifiers
  std::string program = "circlepack-cluster";  // names the warnings and progress on standard error
  const KeptInput* fasta = nullptr;            // when set: the FASTA file, already open, to read instead
  // When set: where the table goes instead of ucpath, written out (closed) but
  // not put in place, for the caller to commit with the other outputs of its run.
  OutputFile* table = nullptr;
};

// Clusters the FASTA file and writes the UC table as an atomic output file
// (or to parameters.table). Throws circlepack::Error on unreadable or
// malformed input or an unwritable table (no table is left then), and on an
// identity outside (0, 1]. That the table does not land on the FASTA file is
// checked by the caller, with the other outputs of its run (checkoutputisnoinput).
void clusterfasta(const Parameters& parameters);

}  // namespace circlepack::cluster
