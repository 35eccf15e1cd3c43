// circlepack-cluster: greedy centroid clustering of a FASTA file into a UC table,
// on the command line of the usual clusterers:
//   circlepack-cluster (-cluster_fast | -cluster_size) FASTA -uc UC [-id F] [-threads N] [-strand plus|both]
#include <optional>
#include <string>

#include "circlepack/abundanceoption.h"
#include "circlepack/cluster/clusterfasta.h"
#include "circlepack/clustering.h"
#include "circlepack/io/outputpaths.h"
#include "circlepack/program/options.h"
#include "circlepack/program/program.h"

namespace {

constexpr const char* kProgram = "circlepack-cluster";

std::optional<circlepack::cluster::Parameters> parsearguments(int argc, char** argv) {
  circlepack::cluster::Parameters parameters;
  std::size_t inputs = 0;  // -cluster_fast and -cluster_size given
  auto input = [&](circlepack::ClusteringOrder order) {
    return [&, order](std::string_view value) {
      parameters.fastapath = value;
      parameters.clustering.order = order;
      ++inputs;
    };
  };
  const circlepack::CommandLine line{
      .program = kProgram,
      .operands = "",
      .about =
          "Clusters the sequences of FASTA (- for standard input) by greedy centroid\n"
          "clustering, longest first (-cluster_fast) or most abundant first\n"
          "(-cluster_size), and writes the UC table to UC, as usearch-compatible\n"
          "clusterers do.",
      .options = {{"cluster_fast", "FASTA", "the FASTA file to cluster, longest first",
                   input(circlepack::ClusteringOrder::kLength)},
                  {"cluster_size", "FASTA", "the FASTA file to cluster, most abundant first",
                   input(circlepack::ClusteringOrder::kAbundance)},
                  {"uc", "UC", "where the UC table goes", [&](std::string_view value) { parameters.ucpath = value; },
                   true},
                  circlepack::identityoption(parameters.clustering),
                  circlepack::threadsoption(parameters.clustering),
                  circlepack::strandoption(parameters.clustering),
                  circlepack::abundanceoption(parameters.abundance)},
      .place = circlepack::OptionPlace::kAnywhere,
      .dashes = "-",
      .withoutarguments = circlepack::WithoutArguments::kUsage};
  if (!line.parse(argc, argv)) return std::nullopt;
  if (inputs != 1)
    line.usageerror(inputs == 0 ? "-cluster_fast FASTA or -cluster_size FASTA is missing"
                                : "give one of -cluster_fast and -cluster_size, once");
  return parameters;
}

void run(const circlepack::cluster::Parameters& parameters) {
  circlepack::checkoutputisnoinput(parameters.ucpath, {parameters.fastapath});
  circlepack::cluster::clusterfasta(parameters);
}

}  // namespace

int main(int argc, char** argv) {
  return circlepack::runprogram(kProgram, [&] {
    if (std::optional<circlepack::cluster::Parameters> parameters = parsearguments(argc, argv)) run(*parameters);
  });
}
