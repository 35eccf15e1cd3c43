/*
 * Builds the command-line options that fill a ClusteringChoice, and turns a filled choice into the
 * argument list for an outside clusterer. The option handlers written here hold a reference to the
 * choice, so it must outlive them, and the options must be read before the command is built. A
 * value that a handler refuses ends in a UsageError and leaves the choice as it was.
 */
#include "circlepack/clustering.h"

#include <cerrno>
#include <cstdlib>

#include "circlepack/base/cores.h"
#include "circlepack/base/error.h"
#include "circlepack/program/program.h"

namespace circlepack {

Option identityoption(ClusteringChoice& choice) {
  return {"id", "F",
          "the identity threshold of the clustering,\nabove 0 and at most 1 (default " +
              std::string(kDefaultIdentityText) + ")",
          [&choice](std::string_view value) {
            std::string text(value);
            char* end = nullptr;
            errno = 0;
            double identity = std::strtod(text.c_str(), &end);
            // strtod leaves end at the first character it cannot use, so "0.97x" fails on *end; an
            // empty text needs its own test, as *end is then '\0'. The negated range test also
            // refuses NaN, for which both comparisons are false.
            if (text.empty() || *end != '\0' || errno != 0 || !(identity > 0.0 && identity <= 1.0)) {
              throw UsageError("identity must be a number above 0 and at most 1: " + quotedinput(text));
            }
            choice.identity = identity;
            // Kept as typed, so that the command passes on these characters and not a reprinted
            // double.
            choice.identitytext = text;
          }};
}

Option strandoption(ClusteringChoice& choice) {
  return {"strand", "plus|both",
          "plus (default): a sequence matches a centroid as it is;\n"
          "both: also on its reverse complement",
          [&choice](std::string_view value) {
            if (value != "plus" && value != "both") {
              throw UsageError("strand must be plus or both: " + quotedinput(value));
            }
            choice.bothstrands = value == "both";
          }};
}

Option sizeorderoption(ClusteringChoice& choice) {
  return {"cluster_size", "",
          "take the sequences most abundant first (the clusterer's\n-cluster_size), not longest first",
          [&choice](std::string_view) { choice.order = ClusteringOrder::kAbundance; }};
}

Option threadsoption(ClusteringChoice& choice) { return threadsoption(choice.threads, "clustering"); }

std::vector<std::string> outsideclusterercommand(const std::string& program, const std::string& fastapath,
                                                 const std::string& ucpath, const ClusteringChoice& choice) {
  const char* order = choice.order == ClusteringOrder::kAbundance ? "-cluster_size" : "-cluster_fast";
  std::vector<std::string> command = {program, order, fastapath, "-uc", ucpath, "-id", choice.identitytext};
  command.emplace_back("-threads");
  // 0 threads stands for as many as availablecores() gives.
  command.push_back(std::to_string(choice.threads == 0 ? availablecores() : choice.threads));
  if (choice.bothstrands) command.insert(command.end(), {"-strand", "both"});
  return command;
}

}  // namespace circlepack
