// circlepack-fasta: clusters a FASTA file with a usearch-compatible clusterer
// (the one named by CIRCLEPACK_USEARCH, else ./usearch, else the built-in one),
// then makes the clustered file and its JSON document from its UC table.
#include <cstdio>
#include <string>

#include "circlepack/builder.h"
#include "circlepack/bytesource.h"
#include "circlepack/cluster.h"
#include "circlepack/numbers.h"
#include "circlepack/outputpaths.h"
#include "circlepack/outsideclusterer.h"
#include "circlepack/program.h"

namespace {

// The UC table goes beside the FASTA file, at its path with ".uc" appended.
circlepack::BuildRequest parsearguments(int argc, char** argv) {
  if (argc < 5) {
    throw circlepack::UsageError("usage: circlepack-fasta FASTA-FILE CLUSTERED-FILE IGNORE-LIMIT COUNT-LIMIT");
  }
  std::string fastapath = argv[1];
  return {.fastapath = fastapath,
          .ucpath = fastapath + ".uc",
          .clusteredpath = argv[2],
          .ignorelimit = circlepack::parselimit(argv[3]),
          .countlimit = circlepack::parselimit(argv[4])};
}

// An Error when the file at PATH cannot be opened for reading.
void checkreadable(const std::string& path) { circlepack::FileSource opened(path); }

}  // namespace

int main(int argc, char** argv) {
  return circlepack::runwithmanual("circlepack-fasta", argc, [&] {
    circlepack::BuildRequest request = parsearguments(argc, argv);
    // Everything that can be checked is checked before the clusterer runs:
    // the FASTA file can be read, and no output lands on an input.
    checkreadable(request.fastapath);
    circlepack::checkoutputtarget(request.ucpath, {request.fastapath});
    circlepack::checkoutputpaths(request.clusteredpath, {request.fastapath, request.ucpath});
    std::string outside = circlepack::outsideclusterer();
    if (outside.empty()) {
      std::fprintf(stderr,
                   "circlepack-fasta: no CIRCLEPACK_USEARCH and no ./usearch: clustering with the built-in "
                   "clusterer (as circlepack-cluster does)\n");
      circlepack::cluster::clusterfasta(
          {.fastapath = request.fastapath, .ucpath = request.ucpath, .program = "circlepack-fasta"});
    } else {
      circlepack::runoutsideclusterer(outside, request.fastapath, request.ucpath);
    }
    circlepack::print("usearch done\n");
    std::fflush(stdout);
    circlepack::print(request.ucpath + " " + request.fastapath + " " + request.clusteredpath + "\n");
    circlepack::buildandconvert(request);
  });
}
