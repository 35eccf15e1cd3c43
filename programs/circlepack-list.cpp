// circlepack-list: converts a clustered file into its JSON document.
#include <string>
#include <vector>

#include "circlepack/jsonconvert.h"
#include "circlepack/options.h"
#include "circlepack/outputpaths.h"
#include "circlepack/program.h"

namespace {

struct ListParameters {
  std::string clusteredpath;
  std::int32_t ignorelimit = 0;
};

circlepack::CommandLine commandline() {
  return {.program = "circlepack-list",
          .operands = "CLUSTERED-FILE IGNORE-LIMIT [COUNT-LIMIT]",
          .about =
              "Converts a clustered file made earlier into its JSON document, written\n"
              "beside it at CLUSTERED-FILE.json. Circles with fewer members than\n"
              "IGNORE-LIMIT are left out of the document; COUNT-LIMIT has no effect here.\n"
              "Started without arguments, prints the manual.",
          .options = {}};
}

std::optional<ListParameters> parsearguments(int argc, char** argv) {
  const circlepack::CommandLine line = commandline();
  std::optional<std::vector<std::string>> operands = line.parse(argc, argv);
  if (!operands) return std::nullopt;
  if (operands->size() < 2) line.usageerror("");
  // The document goes beside the clustered file, which standard input is not.
  if ((*operands)[0] == "-")
    line.usageerror("CLUSTERED-FILE cannot be - (standard input): its document goes beside it");
  // The count limit, when given, has no effect on a conversion.
  return ListParameters{.clusteredpath = (*operands)[0], .ignorelimit = line.limit("IGNORE-LIMIT", (*operands)[1])};
}

}  // namespace

int main(int argc, char** argv) {
  return circlepack::runwithmanual("circlepack-list", argc, [&] {
    std::optional<ListParameters> parameters = parsearguments(argc, argv);
    if (!parameters) return;
    circlepack::print(parameters->clusteredpath + "\n");
    // The document goes beside its input: a link or another name at that path must not lead back to it.
    circlepack::checkoutputtarget(parameters->clusteredpath + ".json", {parameters->clusteredpath});
    circlepack::jsonconvert(parameters->clusteredpath, parameters->ignorelimit);
    circlepack::print("in flag");
  });
}
