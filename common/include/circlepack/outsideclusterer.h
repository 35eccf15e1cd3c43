// Starting the outside clusterer that writes the UC table of a FASTA file.
#pragma once

#include <string>

#include "circlepack/clustering.h"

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
// no shell in between, and waits for it. A file that an earlier run left at
// UCPATH is removed first, so it is never taken for this run's table. An
// Error when the clusterer cannot be started, ends by a signal or with a
// status other than 0, or leaves no UC file.
void runoutsideclusterer(const std::string& program, const std::string& fastapath, const std::string& ucpath,
                         const ClusteringChoice& choice);

}  // namespace circlepack
