// circlepack-fasta: clusters a FASTA file with a usearch-compatible clusterer
// (the one named by CIRCLEPACK_USEARCH, else ./usearch, else the built-in one),
// then makes the clustered file and its JSON document from its UC table.
#include <optional>
#include <string>
#include <vector>

#include "circlepack/abundanceoption.h"
#include "circlepack/builder.h"
#include "circlepack/cluster/clusterfasta.h"
#include "circlepack/clustering.h"
#include "circlepack/formats/ucwriter.h"
#include "circlepack/io/keptinput.h"
#include "circlepack/io/outputfile.h"
#include "circlepack/io/outputpaths.h"
#include "circlepack/outsideclusterer.h"
#include "circlepack/program/options.h"
#include "circlepack/program/program.h"

namespace {

constexpr const char* kProgram = "circlepack-fasta";

struct FastaParameters {
  circlepack::BuildRequest request;
  circlepack::ClusteringChoice clustering;
};

// The UC table goes beside the FASTA file, at its path with ".uc" appended,
// unless --uc names another place.
std::optional<FastaParameters> parsearguments(int argc, char** argv) {
  FastaParameters parameters;
  std::optional<std::string> ucpath;
  const circlepack::CommandLine line{
      .program = kProgram,
      .operands = "FASTA-FILE CLUSTERED-FILE IGNORE-LIMIT COUNT-LIMIT",
      .about =
          "Clusters FASTA-FILE with a usearch-compatible clusterer (the one that\n"
          "CIRCLEPACK_USEARCH names, else ./usearch, else the built-in one), then writes\n"
          "the clustered file CLUSTERED-FILE and its JSON document CLUSTERED-FILE.json\n"
          "from its UC table, as circlepack-uc does (with the sample table of\n"
          "FASTA-FILE's sequences, the OTU table and the BIOM table too; with their\n"
          "lineages, these in the labels file and the BIOM table). FASTA-FILE may be -\n"
          "for standard input (with --uc). Started without arguments, prints the\n"
          "manual.\n"
          "\n" +
          circlepack::limitshelp("circlepack-fasta reads.fa clusters.txt 2 1"),
      .options = {circlepack::identityoption(parameters.clustering),
                  circlepack::threadsoption(parameters.clustering),
                  {"uc", "PATH", "where the UC table goes (default FASTA-FILE.uc;\nneeded when FASTA-FILE is -)",
                   [&](std::string_view value) { ucpath = value; }},
                  circlepack::sizeorderoption(parameters.clustering),
                  circlepack::strandoption(parameters.clustering),
                  circlepack::abundanceoption(parameters.request.abundance),
                  circlepack::samplesoption(parameters.request.samplesoption),
                  circlepack::taxonomyoption(parameters.request.taxonomypath)},
      .withoutarguments = circlepack::WithoutArguments::kManual};
  std::optional<std::vector<std::string>> operands = line.parse(argc, argv);
  if (!operands) return std::nullopt;
  const std::vector<std::string>& given = *operands;
  if (given[0] == "-" && !ucpath) line.usageerror("FASTA-FILE - (standard input) needs --uc PATH for the UC table");
  parameters.request.fastapath = given[0];
  parameters.request.ucpath = ucpath.value_or(given[0] + ".uc");
  parameters.request.clusteredpath = given[1];
  parameters.request.ignorelimit = line.limit("IGNORE-LIMIT", given[2]);
  parameters.request.countlimit = line.limit("COUNT-LIMIT", given[3]);
  return parameters;
}

// Writes the UC table of the FASTA file to TABLE, not yet in place, with the
// outside clusterer when there is one, else with the built-in one in-process.
void cluster(const FastaParameters& parameters, circlepack::KeptInput& fasta, circlepack::OutputFile& table) {
  const circlepack::BuildRequest& request = parameters.request;
  circlepack::OutsideClusterer outside = circlepack::outsideclusterer();
  if (outside.program.empty()) {
    circlepack::warn(
        "no CIRCLEPACK_USEARCH and no ./usearch: clustering with the built-in clusterer (as circlepack-cluster "
        "does)");
    circlepack::cluster::clusterfasta({.fastapath = request.fastapath,
                                       .ucpath = request.ucpath,
                                       .clustering = parameters.clustering,
                                       .abundance = request.abundance,
                                       .tellsidentifiers = false,  // the builder tells it, reading the same file
                                       .program = kProgram,
                                       .fasta = &fasta,
                                       .table = &table});
  } else {
    circlepack::warn("clustering with " + outside.program + " (" + outside.foundby + ")");
    circlepack::runoutsideclusterer(outside.program, fasta.pathforprograms(), table, parameters.clustering);
  }
}

void run(const FastaParameters& parameters) {
  const circlepack::BuildRequest& request = parameters.request;
  // Everything that can be checked is checked before the clusterer runs: no
  // output lands on an input, and the FASTA file can be read (a pipe is
  // read here, once, for both the clusterer and the builder).
  std::string samplespath = circlepack::sampletabletoread(request.fastapath, request.samplesoption);
  std::vector<std::string> inputs = {request.fastapath};
  if (!samplespath.empty()) inputs.push_back(samplespath);
  if (!request.taxonomypath.empty()) inputs.push_back(request.taxonomypath);
  circlepack::checkoutputisnoinput(request.ucpath, inputs);
  inputs.push_back(request.ucpath);
  circlepack::checkbuilderoutputs(request.clusteredpath, inputs, !samplespath.empty());
  std::optional<circlepack::SampleTable> samples;
  if (!samplespath.empty()) samples.emplace(samplespath);
  std::optional<circlepack::TaxonomyTable> taxonomy;
  if (!request.taxonomypath.empty()) taxonomy.emplace(request.taxonomypath);
  circlepack::KeptInput fasta(request.fastapath);
  // The new table is put in place with the other outputs, at the end: a run
  // that fails leaves the earlier table, as it leaves the earlier outputs.
  circlepack::OutputFile table(request.ucpath, circlepack::kUcBufferSize);
  cluster(parameters, fasta, table);
  circlepack::print("usearch done\n");
  circlepack::flushprinted();
  circlepack::print(request.ucpath + " " + request.fastapath + " " + request.clusteredpath + "\n");
  circlepack::buildandconvert(request, fasta, table, samples ? &*samples : nullptr, taxonomy ? &*taxonomy : nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  return circlepack::runprogram(kProgram, [&] {
    if (std::optional<FastaParameters> parameters = parsearguments(argc, argv)) run(*parameters);
  });
}
