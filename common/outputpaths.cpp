#include "circlepack/outputpaths.h"

#include <filesystem>
#include <system_error>

#include "circlepack/bytesource.h"
#include "circlepack/error.h"

namespace circlepack {

namespace {

namespace fs = std::filesystem;

// Both paths name one file: the same file under two names or through a link,
// or (when one does not exist yet) the same place once links are resolved.
bool samefile(const std::string& one, const std::string& other) {
  std::error_code error;
  if (fs::equivalent(one, other, error)) return true;
  std::error_code oneerror, othererror;
  fs::path onepath = fs::weakly_canonical(one, oneerror);
  fs::path otherpath = fs::weakly_canonical(other, othererror);
  return !oneerror && !othererror && onepath == otherpath;
}

}  // namespace

void checkoutputtarget(const std::string& output, const std::vector<std::string>& inputs) {
  std::error_code error;
  if (fs::is_directory(output, error)) throw fileerror(output, "cannot write: is a folder");
  for (const std::string& input : inputs) {
    if (samefile(output, systempath(input))) {
      throw fileerror(output, "is the input file " + inputname(input) + "; name another output file");
    }
  }
}

}  // namespace circlepack
