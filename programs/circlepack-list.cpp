// circlepack-list: converts a clustered file into its JSON document.
#include <string>

#include "circlepack/jsonconvert.h"
#include "circlepack/numbers.h"
#include "circlepack/outputpaths.h"
#include "circlepack/program.h"

namespace {

struct ListParameters {
  std::string clusteredpath;
  std::int32_t ignorelimit = 0;
};

ListParameters parsearguments(int argc, char** argv) {
  if (argc < 3) throw circlepack::UsageError("usage: circlepack-list CLUSTERED-FILE IGNORE-LIMIT [COUNT-LIMIT]");
  // The count limit, when given, has no effect on a conversion.
  return {.clusteredpath = argv[1], .ignorelimit = circlepack::parselimit(argv[2])};
}

}  // namespace

int main(int argc, char** argv) {
  return circlepack::runwithmanual("circlepack-list", argc, [&] {
    ListParameters parameters = parsearguments(argc, argv);
    circlepack::print(parameters.clusteredpath + "\n");
    // The document goes beside its input: a link or another name at that path must not lead back to it.
    circlepack::checkoutputtarget(parameters.clusteredpath + ".json", {parameters.clusteredpath});
    circlepack::jsonconvert(parameters.clusteredpath, parameters.ignorelimit);
    circlepack::print("in flag");
  });
}
