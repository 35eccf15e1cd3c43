// Starting the outside clusterer that writes the UC table of a FASTA file.
#pragma once

#include <string>

#include "circlepack/clustering.h"
#include "circlepack/io/outputfile.h"

namespace circlepack {

// The outside usearch-compatible clusterer to run: the program that the
// environment variable CIRCLEPACK_USEARCH names, else "./usearch" when that
// file exists; PROGRAM empty when there is neither.
struct OutsideClusterer {
  std::string program;
  std::string foundby;  // how it was found, as the run tells it: "named by CIRCLEPACK_USEARCH"
};
OutsideClusterer outsideclusterer();

// Runs the clusterer PROGRAM on the FASTA file at FASTAPATH with the command
// line of outsideclusterercommand (clustering.h) for CHOICE, started directly,
// no shell in between, and waits for it. It writes the UC table at a name
// beside TABLE's target that TABLE leaves to it (OutputFile::leavetoprogram),
// so that the table of an earlier run stays until TABLE is committed, and is
// never taken for this run's. An Error when the clusterer cannot be started,
// ends by a signal or with a status other than 0, or leaves no UC file.
void runoutsideclusterer(const std::string& program, const std::string& fastapath, OutputFile& table,
                         const ClusteringChoice& choice);

}  // namespace circlepack
