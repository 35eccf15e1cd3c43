// circlepack-uc: the clustered file and its JSON document from a FASTA file
// and the UC table of its clustering.
#include <string>
#include <vector>

#include "circlepack/abundanceoption.h"
#include "circlepack/builder.h"
#include "circlepack/program/options.h"
#include "circlepack/program/program.h"

namespace {

// Gathers five operands and three options into one BuildRequest and passes it to buildandconvert.
// The options are parsed into local variables first and copied into the request only after the
// operands have been checked. When parsing yields no operands there is no request, and nothing is
// built.
constexpr const char* kProgram = "circlepack-uc";

std::optional<circlepack::BuildRequest> parsearguments(int argc, char** argv) {
  circlepack::AbundanceChoice abundance;
  std::string samples;
  std::string taxonomy;
  const circlepack::CommandLine line{
      .program = kProgram,
      .operands = "FASTA-FILE UC-FILE CLUSTERED-FILE IGNORE-LIMIT COUNT-LIMIT",
      .about = std::string("Writes the clustered file CLUSTERED-FILE and its JSON document\n"
                           "CLUSTERED-FILE.json from an abundance FASTA file and the UC table of its\n"
                           "clustering. FASTA-FILE or UC-FILE (not both) may be - for standard input.\n"
                           "With the sample table of FASTA-FILE's sequences, also writes the OTU\n"
                           "table CLUSTERED-FILE.otutab.tsv and the BIOM table CLUSTERED-FILE.biom.\n"
                           "With the lineages of the sequences (--taxonomy, or \"tax=\" annotations in\n"
                           "FASTA-FILE's headers), the labels file and the BIOM table carry them.\n"
                           "Started without arguments, prints the manual.\n"
                           "\n") +
               circlepack::limitshelp("circlepack-uc reads.fa reads.uc clusters.txt 2 1"),
      .options = {circlepack::abundanceoption(abundance), circlepack::samplesoption(samples),
                  circlepack::taxonomyoption(taxonomy)},
      .withoutarguments = circlepack::WithoutArguments::kManual,
  };
  // ABUNDANCE, SAMPLES and TAXONOMY are handed to the options above and are read only after this
  // call, when the request is filled.
  std::optional<std::vector<std::string>> operands = line.parse(argc, argv);
  if (!operands) return std::nullopt;
  // The indexes 0 to 4 used below rely on parse giving one entry for each name in .operands, in
  // that order; a change there has to be matched here.
  const std::vector<std::string>& given = *operands;
  // Standard input can be read through only once, so it cannot supply both files.
  if (given[0] == "-" && given[1] == "-") {
    line.usageerror("FASTA-FILE and UC-FILE are both - (standard input): only one of them can be");
  }
  // With the operands "reads.fa reads.uc clusters.txt 2 1" the ignore limit is 2 and the count
  // limit 1. Initializers in braces are evaluated in order, so when both limits are bad,
  // IGNORE-LIMIT is met first.
  return circlepack::BuildRequest{.fastapath = given[0],
                                  .ucpath = given[1],
                                  .clusteredpath = given[2],
                                  .ignorelimit = line.limit("IGNORE-LIMIT", given[3]),
                                  .countlimit = line.limit("COUNT-LIMIT", given[4]),
                                  .abundance = abundance,
                                  .samplesoption = samples,
                                  .taxonomypath = taxonomy};
}

}  // namespace

int main(int argc, char** argv) {
  // Capturing by reference is enough for argc and argv, as both outlive the call.
  return circlepack::runprogram(kProgram, [&] {
    if (std::optional<circlepack::BuildRequest> request = parsearguments(argc, argv)) {
      circlepack::buildandconvert(*request);
    }
  });
}
