// circlepack-cluster: greedy centroid clustering of a FASTA file into a UC table,
// on the command line of the usual clusterers:
//   circlepack-cluster -cluster_fast FASTA -uc UC [-id F] [-threads N]
#include <optional>
#include <string>

#include "circlepack/cluster.h"
#include "circlepack/clustering.h"
#include "circlepack/options.h"
#include "circlepack/program.h"

namespace {

std::optional<circlepack::cluster::Parameters> parsearguments(int argc, char** argv) {
  circlepack::cluster::Parameters parameters;
  circlepack::ClusteringChoice clustering;
  const circlepack::CommandLine line{
      .program = "circlepack-cluster",
      .operands = "",
      .about =
          "Clusters the sequences of FASTA (- for standard input) by greedy centroid\n"
          "clustering, longest first, and writes the UC table to UC, as usearch-compatible\n"
          "clusterers do.",
      .options = {{"cluster_fast", "FASTA", "the FASTA file to cluster",
                   [&](std::string_view value) { parameters.fastapath = value; }, true},
                  {"uc", "UC", "where the UC table goes", [&](std::string_view value) { parameters.ucpath = value; },
                   true},
                  circlepack::identityoption(clustering),
                  circlepack::threadsoption(clustering)},
      .place = circlepack::OptionPlace::kAnywhere,
      .dashes = "-"};
  if (argc == 1) line.usageerror("");
  if (!line.parse(argc, argv)) return std::nullopt;
  parameters.identity = clustering.identity;
  parameters.threads = clustering.threads;
  return parameters;
}

}  // namespace

int main(int argc, char** argv) {
  return circlepack::runprogram("circlepack-cluster", [&] {
    if (std::optional<circlepack::cluster::Parameters> parameters = parsearguments(argc, argv)) {
      circlepack::cluster::clusterfasta(*parameters);
    }
  });
}
