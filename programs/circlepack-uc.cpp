// circlepack-uc: the clustered file and its JSON document from a FASTA file
// and the UC table of its clustering.
#include <string>

#include "circlepack/builder.h"
#include "circlepack/numbers.h"
#include "circlepack/program.h"

namespace {

circlepack::BuildRequest parsearguments(int argc, char** argv) {
  if (argc < 6) {
    throw circlepack::UsageError("usage: circlepack-uc FASTA-FILE UC-FILE CLUSTERED-FILE IGNORE-LIMIT COUNT-LIMIT");
  }
  return {.fastapath = argv[1],
          .ucpath = argv[2],
          .clusteredpath = argv[3],
          .ignorelimit = circlepack::parselimit(argv[4]),
          .countlimit = circlepack::parselimit(argv[5])};
}

}  // namespace

int main(int argc, char** argv) {
  return circlepack::runwithmanual("circlepack-uc", argc,
                                   [&] { circlepack::buildandconvert(parsearguments(argc, argv)); });
}
