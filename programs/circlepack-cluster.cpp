// circlepack-cluster: greedy centroid clustering of a FASTA file into a UC table,
// on the command line of the usual clusterers:
//   circlepack-cluster -cluster_fast FASTA -uc UC [-id IDENTITY] [-threads N]
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "circlepack/cluster.h"
#include "circlepack/clustering.h"
#include "circlepack/program.h"

namespace {

std::string usageline() {
  return "usage: circlepack-cluster -cluster_fast FASTA -uc UC [-id " + std::string(circlepack::kDefaultIdentityText) +
         "] [-threads N]";
}

[[noreturn]] void usage(const std::string& problem) { throw circlepack::UsageError(problem + "; " + usageline()); }

double parseidentity(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || !(value > 0.0 && value <= 1.0)) {
    usage("identity must be a number above 0 and at most 1: \"" + text + "\"");
  }
  return value;
}

unsigned parsethreads(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || value > 1024) {
    usage("threads must be a whole number from 0 (every core) to 1024: \"" + text + "\"");
  }
  return static_cast<unsigned>(value);
}

// "-name" and "--name" are the same option.
std::string_view optionname(std::string_view argument) {
  if (argument.substr(0, 2) == "--") return argument.substr(2);
  if (argument.substr(0, 1) == "-") return argument.substr(1);
  return {};
}

circlepack::cluster::Parameters parsearguments(int argc, char** argv) {
  if (argc == 1) throw circlepack::UsageError(usageline());
  circlepack::cluster::Parameters parameters;
  for (int at = 1; at < argc; ++at) {
    std::string argument = argv[at];
    std::string_view name = optionname(argument);
    if (name != "cluster_fast" && name != "uc" && name != "id" && name != "threads") {
      usage(name.empty() ? "unexpected argument \"" + argument + "\"" : "unknown option \"" + argument + "\"");
    }
    if (at + 1 == argc) usage("option \"" + argument + "\" needs a value");
    std::string value = argv[++at];
    if (name == "cluster_fast") {
      parameters.fastapath = value;
    } else if (name == "uc") {
      parameters.ucpath = value;
    } else if (name == "id") {
      parameters.identity = parseidentity(value);
    } else {
      parameters.threads = parsethreads(value);
    }
  }
  if (parameters.fastapath.empty()) usage("-cluster_fast FASTA is missing");
  if (parameters.ucpath.empty()) usage("-uc UC is missing");
  return parameters;
}

}  // namespace

int main(int argc, char** argv) {
  return circlepack::runprogram("circlepack-cluster",
                                [&] { circlepack::cluster::clusterfasta(parsearguments(argc, argv)); });
}
