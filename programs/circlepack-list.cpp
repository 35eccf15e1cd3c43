// circlepack-list: converts a clustered file into its JSON document.
#include <string>
#include <vector>

#include "circlepack/io/outputpaths.h"
#include "circlepack/jsonconvert.h"
#include "circlepack/program/options.h"
#include "circlepack/program/program.h"

namespace {

constexpr const char* kProgram = "circlepack-list";

struct ListParameters {
  std::string clusteredpath;
  std::int32_t ignorelimit = 0;
};

std::optional<ListParameters> parsearguments(int argc, char** argv) {
  const circlepack::CommandLine line{
      .program = kProgram,
      .operands = "CLUSTERED-FILE IGNORE-LIMIT [COUNT-LIMIT]",
      .about =
          "Converts a clustered file made earlier into its JSON document, written\n"
          "beside it at CLUSTERED-FILE.json. Started without arguments, prints the\n"
          "manual.\n"
          "\n"
          "IGNORE-LIMIT leaves circles out of the document, not out of the clustered\n"
          "file: those with fewer members than IGNORE-LIMIT. COUNT-LIMIT has no effect\n"
          "here: the members were chosen when the clustered file was made. For example,\n"
          "  circlepack-list clusters.txt 2\n"
          "leaves the circles of a single member out of the document.",
      .options = {},
      .withoutarguments = circlepack::WithoutArguments::kManual,
  };
  std::optional<std::vector<std::string>> operands = line.parse(argc, argv);
  if (!operands) return std::nullopt;
  // The document goes beside the clustered file, which standard input is not.
  if ((*operands)[0] == "-")
    line.usageerror("CLUSTERED-FILE cannot be - (standard input): its document goes beside it");
  // The count limit, when given, has no effect on a conversion.
  return ListParameters{.clusteredpath = (*operands)[0], .ignorelimit = line.limit("IGNORE-LIMIT", (*operands)[1])};
}

void run(const ListParameters& parameters) {
  circlepack::print(parameters.clusteredpath + "\n");
  // The document goes beside its input: a link or another name at that path must not lead back to it.
  circlepack::checkoutputisnoinput(parameters.clusteredpath + ".json", {parameters.clusteredpath});
  circlepack::jsonconvert(parameters.clusteredpath, parameters.ignorelimit);
  circlepack::print("in flag");
}

}  // namespace

int main(int argc, char** argv) {
  return circlepack::runprogram(kProgram, [&] {
    if (std::optional<ListParameters> parameters = parsearguments(argc, argv)) run(*parameters);
  });
}
