// circlepack-cluster: greedy centroid clustering of a FASTA file into a UC table,
// on the command line of the usual clusterers:
//   circlepack-cluster (-cluster_fast | -cluster_size) FASTA -uc UC [-centroids FASTA] [-id F] [-threads N] ...
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "circlepack/abundanceoption.h"
#include "circlepack/base/error.h"
#include "circlepack/base/numbers.h"
#include "circlepack/base/textscan.h"
#include "circlepack/cluster/clusterfasta.h"
#include "circlepack/clustering.h"
#include "circlepack/clustersamples.h"
#include "circlepack/formats/otutable.h"
#include "circlepack/formats/sampletable.h"
#include "circlepack/formats/ucwriter.h"
#include "circlepack/io/outputfile.h"
#include "circlepack/io/outputpaths.h"
#include "circlepack/program/options.h"
#include "circlepack/program/program.h"

namespace {

// Clusters one FASTA file into a UC table and, where asked, writes the centroids, an OTU table and
// a BIOM table of the same clustering. parsearguments fills a Command through callbacks and then
// checks what no single option can tell; run checks the paths, opens the outputs, clusters and
// puts the results in place. The order in run matters: the sample counts are read back from the UC
// table, so they come after the clustering, and the commits follow all writing, so that an earlier
// exception leaves with no output put in place.
constexpr const char* kProgram = "circlepack-cluster";

// The options of vsearch's clustering commands that circlepack-cluster does
// not have, refused as such: vsearch's users may well type them.
constexpr std::string_view kVsearchOptions =
    "alnout band blast6out bzip2_decompress cluster_smallmem cluster_unoise clusterout_id "
    "clusterout_sort clusters cons_truncate consout fasta_width fastapairs fulldp gapext gapopen "
    "gzip_decompress hardmask hspw iddef idprefix idsuffix label_suffix leftjust log match matched "
    "maxdiffs maxgaps maxhits maxid maxqsize maxqt maxsizeratio maxsl maxsubs mid mincols minhsp minqt "
    "minsize minsizeratio minsl mintsize minwordmatches mismatch mothur_shared_out msaout no_progress "
    "notmatched notrunclabels output_no_hits pattern profile qsegout query_cov relabel_keep "
    "relabel_md5 relabel_self relabel_sha1 rightjust rowlen samheader samout sample self selfid "
    "sizeorder slots target_cov top_hits_only tsegout uc_allhits unoise_alpha userfields userout "
    "usersort weak_id wordlength xdrop_nw xee xsize";

// VALUE, the value of the option NAME, as a whole number from MINIMUM to
// MAXIMUM; else the UsageError "NAME must be a whole number RANGE: VALUE".
std::uint64_t wholenumber(std::string_view value, std::string_view name, std::uint64_t minimum, std::uint64_t maximum,
                          std::string_view range) {
  std::string text(value);
  char* end = nullptr;
  errno = 0;
  unsigned long long number = std::strtoull(text.c_str(), &end, 10);
  // The digit test keeps out signs and leading blanks, which strtoull would accept: "-1" would
  // become 18446744073709551615 and pass as a -maxaccepts, whose maximum is just that. An empty
  // text is tested first, before text[0] is looked at. Overflow shows in errno alone there, since
  // strtoull then returns the largest value, again within that maximum.
  if (text.empty() || !circlepack::isdigitchar(text[0]) || *end != '\0' || errno != 0 || number < minimum ||
      number > maximum) {
    throw circlepack::UsageError(std::string(name) + " must be a whole number " + std::string(range) + ": " +
                                 circlepack::quotedinput(text));
  }
  return number;
}

// -maxaccepts N and -maxrejects N: 0 for no limit.
std::size_t searchlimit(std::string_view value, std::string_view name) {
  return wholenumber(value, name, 0, std::numeric_limits<std::uint64_t>::max(), "from 0 (no limit) on");
}

// -minseqlength N and -maxseqlength N: a length the sequences' 32 bits hold.
std::size_t sequencelength(std::string_view value, std::string_view name) {
  // 0 is refused as well as 4294967296, one past the 32-bit maximum; the two limits are compared
  // with each other only after the parse, in parsearguments.
  return wholenumber(value, name, 1, std::numeric_limits<std::uint32_t>::max(), "from 1 to 4294967295");
}

circlepack::Masking masking(std::string_view value) {
  // Tested ahead of the general check, which would refuse soft too, but with a message that does
  // not tell a vsearch user that the choice is known and absent here.
  if (value == "soft") throw circlepack::UsageError("qmask soft is a vsearch choice circlepack-cluster does not have");
  if (value != "none" && value != "dust") {
    throw circlepack::UsageError("qmask must be none or dust: " + circlepack::quotedinput(value));
  }
  return value == "dust" ? circlepack::Masking::kDust : circlepack::Masking::kNone;
}

// What the command line asks for: the clustering, and whether to say nothing
// of it on standard error but warnings and errors.
struct Command {
  circlepack::cluster::Parameters parameters;
  std::string centroidspath;  // empty: no centroids
  std::string otutablepath;   // empty: no OTU table
  std::string biompath;       // empty: no BIOM table
  bool quiet = false;
};

std::optional<Command> parsearguments(int argc, char** argv) {
  Command command;
  circlepack::cluster::Parameters& parameters = command.parameters;
  circlepack::ClusteringChoice& choice = parameters.clustering;
  // Each use of an input option adds one, so that neither, both and a repeat can be told from
  // exactly one after the parse; fastapath alone would show just the last one given.
  std::size_t inputs = 0;  // -cluster_fast and -cluster_size given
  // Makes the callback of one input option. The order is captured by value, since this call's
  // parameter is gone when the callback runs; the rest is captured by reference and belongs to
  // parsearguments, which is still running during the parse.
  auto input = [&](circlepack::ClusteringOrder order) {
    return [&, order](std::string_view value) {
      parameters.fastapath = value;
      choice.order = order;
      ++inputs;
    };
  };
  // The callback ignores its value, as these options take none, and sets the bool it was made for.
  // It keeps a reference, so the bool has to outlive the parse; those passed below are members of
  // command.
  auto flag = [](bool& set) { return [&set](std::string_view) { set = true; }; };
  const circlepack::CommandLine line{
      .program = kProgram,
      .operands = "",
      .about =
          "Clusters the sequences of FASTA (- for standard input) by greedy centroid\n"
          "clustering, longest first (-cluster_fast) or most abundant first\n"
          "(-cluster_size), and writes the UC table to UC, as usearch-compatible\n"
          "clusterers do; at the end, says how many clusters of which sizes.",
      .options = {{"cluster_fast", "FASTA", "the FASTA file to cluster, longest first",
                   input(circlepack::ClusteringOrder::kLength)},
                  {"cluster_size", "FASTA", "the FASTA file to cluster, most abundant first",
                   input(circlepack::ClusteringOrder::kAbundance)},
                  {"uc", "UC", "where the UC table goes", [&](std::string_view value) { parameters.ucpath = value; },
                   true},
                  {"centroids", "FASTA", "also write the centroids, in cluster order, to FASTA",
                   [&](std::string_view value) { command.centroidspath = value; }},
                  {"otutabout", "FILE",
                   "also write the OTU table (clusters x samples) to FILE;\n"
                   "samples from FASTA.samples.tsv, else from the headers",
                   [&](std::string_view value) { command.otutablepath = value; }},
                  {"biomout", "FILE", "also write the same counts as a BIOM 1.0 table to FILE",
                   [&](std::string_view value) { command.biompath = value; }},
                  circlepack::identityoption(choice),
                  circlepack::threadsoption(choice),
                  circlepack::strandoption(choice),
                  {"maxaccepts", "N",
                   "stop a sequence's search after N accepted candidates\n"
                   "and join the most alike (default 1; 0: no limit)",
                   [&](std::string_view value) { choice.maxaccepts = searchlimit(value, "maxaccepts"); }},
                  {"maxrejects", "N",
                   "stop it after N rejected candidates (default 8,\n"
                   "by -cluster_size 32; 0: no limit)",
                   [&](std::string_view value) { choice.maxrejects = searchlimit(value, "maxrejects"); }},
                  {"qmask", "none|dust",
                   "dust (default): words leave out low-complexity stretches;\n"
                   "none: every stretch counts",
                   [&](std::string_view value) { choice.masking = masking(value); }},
                  {"minseqlength", "N", "leave out sequences shorter than N bases (default 32)",
                   [&](std::string_view value) { choice.minimumlength = sequencelength(value, "minseqlength"); }},
                  {"maxseqlength", "N", "leave out sequences longer than N bases (default 50000)",
                   [&](std::string_view value) { choice.maximumlength = sequencelength(value, "maxseqlength"); }},
                  {"sizein", "",
                   "a cluster's size is the sum of its sequences' abundances,\n"
                   "not their number",
                   flag(parameters.sizein)},
                  {"sizeout", "", "end each centroid's header in \";size=\" and the size\nof its cluster",
                   flag(parameters.sizeout)},
                  {"relabel", "PREFIX", "the centroids' labels: PREFIX1, PREFIX2, ...",
                   [&](std::string_view value) {
                     // firstspace gives the size of the text when it finds no white space, so any
                     // other position is a hit: "my otu" has 6 characters and gives 2.
                     if (circlepack::firstspace(value) != value.size()) {
                       throw circlepack::UsageError("the label prefix " + circlepack::quotedinput(value) +
                                                    " holds white space, which would end the label");
                     }
                     parameters.relabel = value;
                   }},
                  circlepack::abundanceoption(parameters.abundance),
                  {"quiet", "", "show neither the progress nor the clusters found", flag(command.quiet)}},
      .place = circlepack::OptionPlace::kAnywhere,
      .dashes = "-",
      .withoutarguments = circlepack::WithoutArguments::kUsage,
      .foreign = {.program = "vsearch", .names = kVsearchOptions}};
  if (!line.parse(argc, argv)) return std::nullopt;
  // Neither option can be marked as required by itself, as uc is, because either one will do, so
  // the count is checked here.
  if (inputs != 1)
    line.usageerror(inputs == 0 ? "-cluster_fast FASTA or -cluster_size FASTA is missing"
                                : "give one of -cluster_fast and -cluster_size, once");
  // Compared after the parse because the options may come in either order and one may be left at
  // its default: -minseqlength 60000 alone is above the default maximum of 50000. Equal limits
  // pass and keep sequences of just that length.
  if (choice.minimumlength > choice.maximumlength) {
    line.usageerror("-minseqlength " + std::to_string(choice.minimumlength) + " is above -maxseqlength " +
                    std::to_string(choice.maximumlength));
  }
  parameters.progress = !command.quiet;
  return command;
}

// "8858 clusters, sizes 1 to 341, mean 5.6, 4120 singletons": what vsearch
// says of the clusters at the end of a clustering.
std::string summary(const std::vector<std::uint64_t>& sizes) {
  std::string text = circlepack::counted(sizes.size(), "cluster");
  // Without clusters there is no smallest or largest to dereference and the mean would divide by
  // zero, so the count stands alone.
  if (sizes.empty()) return text;
  auto [smallest, largest] = std::minmax_element(sizes.begin(), sizes.end());
  const double total = std::accumulate(sizes.begin(), sizes.end(), 0.0);
  char mean[32];
  // Sizes 1, 1 and 4 add up to 6 and give "mean 2.0" with 2 singletons. The mean of 64-bit sizes
  // has at most 20 digits before the point, so 32 characters hold it.
  std::snprintf(mean, sizeof mean, "%.1f", total / static_cast<double>(sizes.size()));
  const auto singletons = static_cast<std::size_t>(std::count(sizes.begin(), sizes.end(), 1));
  return text + ", sizes " + std::to_string(*smallest) + " to " + std::to_string(*largest) + ", mean " + mean + ", " +
         circlepack::counted(singletons, "singleton");
}

// The outputs asked for beside the UC table, which must land on no input and
// on no other output.
std::vector<std::string> checkoutputs(const Command& command, const std::vector<std::string>& inputs) {
  std::vector<std::string> outputs = {command.parameters.ucpath};
  for (const std::string* path : {&command.centroidspath, &command.otutablepath, &command.biompath}) {
    if (!path->empty()) outputs.push_back(*path);
  }
  // Each output is held against the inputs and then against the outputs before it, so each pair is
  // compared once: four outputs make 6 comparisons.
  for (std::size_t at = 0; at < outputs.size(); ++at) {
    circlepack::checkoutputisnoinput(outputs[at], inputs);
    for (std::size_t earlier = 0; earlier < at; ++earlier)
      circlepack::checkoutputsdiffer(outputs[earlier], outputs[at]);
  }
  return outputs;
}

// The OTU table and the BIOM table, as asked, of the clustering whose UC
// table TABLE holds.
void writesamples(const Command& command, const circlepack::SampleTable* samples, const circlepack::OutputFile& table,
                  std::optional<circlepack::OutputFile>& otutable, std::optional<circlepack::OutputFile>& biom) {
  if (!otutable && !biom) return;
  const circlepack::cluster::Parameters& parameters = command.parameters;
  // The table is read back through pathforreading because it is not yet committed, and it must be
  // complete by now. The abundance rule and the label prefix handed on are the ones the clustering
  // itself was given.
  circlepack::OtuCounts counts = circlepack::clustercounts(
      {table.pathforreading(), samples, parameters.abundance.rule, parameters.relabel});
  if (otutable) circlepack::writeotutable(*otutable, counts);
  if (biom) circlepack::writebiom(*biom, counts, std::filesystem::path(command.biompath).filename().string());
}

// Takes the command by value because it writes to it: the table and centroids pointers are set to
// local files here.
void run(Command command) {
  circlepack::cluster::Parameters& parameters = command.parameters;
  const bool withsamples = !command.otutablepath.empty() || !command.biompath.empty();
  // A sample table is looked for only when an OTU or BIOM table needs it; otherwise one lying
  // beside the FASTA file is neither read nor able to stop the run.
  std::string samplespath = withsamples ? circlepack::sampletabletoread(parameters.fastapath, "") : "";
  std::vector<std::string> inputs = {parameters.fastapath};
  if (!samplespath.empty()) inputs.push_back(samplespath);
  checkoutputs(command, inputs);
  std::optional<circlepack::SampleTable> samples;
  if (!samplespath.empty()) samples.emplace(samplespath);
  circlepack::OutputFile table(parameters.ucpath, circlepack::kUcBufferSize);
  std::optional<circlepack::OutputFile> centroids;
  std::optional<circlepack::OutputFile> otutable;
  std::optional<circlepack::OutputFile> biom;
  if (!command.centroidspath.empty()) centroids.emplace(command.centroidspath);
  if (!command.otutablepath.empty()) otutable.emplace(command.otutablepath);
  if (!command.biompath.empty()) biom.emplace(command.biompath);
  // The clustering writes through these pointers, so the files have to stay alive until it
  // returns; a null centroids pointer stands for no centroids asked for.
  parameters.table = &table;
  parameters.centroids = centroids ? &*centroids : nullptr;
  std::vector<std::uint64_t> sizes = circlepack::cluster::clusterfasta(parameters);
  writesamples(command, samples ? &*samples : nullptr, table, otutable, biom);
  // All outputs or none: each is written whole before any is put in place.
  for (std::optional<circlepack::OutputFile>* output : {&otutable, &biom}) {
    if (*output) (*output)->close();
  }
  // From here on the outputs take their final place, so work that may fail belongs above this
  // line: an exception between the commits would leave some outputs new and others not.
  table.commit();
  for (std::optional<circlepack::OutputFile>* output : {&centroids, &otutable, &biom}) {
    if (*output) (*output)->commit();
  }
  if (!command.quiet) circlepack::warn(summary(sizes));
}

}  // namespace

int main(int argc, char** argv) {
  return circlepack::runprogram(kProgram, [&] {
    if (std::optional<Command> command = parsearguments(argc, argv)) run(std::move(*command));
  });
}
