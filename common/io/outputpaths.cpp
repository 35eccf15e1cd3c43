#include "circlepack/io/outputpaths.h"

#include <filesystem>
#include <system_error>

#include "circlepack/base/error.h"
#include "circlepack/io/bytesource.h"

namespace circlepack {

namespace {

namespace fs = std::filesystem;

// Both paths name one file: the same file under two names or through a link,
// or (when one does not exist yet) the same place once links are resolved.
bool samefile(const std::string& one, const std::string& other) {
  std::error_code error;
  if (fs::equivalent(one, other, error)) return true;
  // Made absolute first: of a relative path that names no existing folder
  // ("out.fa", not "./out.fa"), weakly_canonical resolves nothing.
  auto resolved = [](const std::string& path, bool& failed) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    failed = failed || error;
    fs::path canonical = fs::weakly_canonical(absolute, error);
    failed = failed || error;
    return canonical;
  };
  bool failed = false;
  fs::path onepath = resolved(one, failed);
  fs::path otherpath = resolved(other, failed);
  return !failed && onepath == otherpath;
}

}  // namespace

void checkoutputisnoinput(const std::string& output, const std::vector<std::string>& inputs) {
  std::vector<NamedInput> named;
  for (const std::string& input : inputs) named.push_back({input, "the input file " + inputname(input)});
  checkoutputisnoinput(output, named, "name another output file");
}

void checkoutputisnoinput(const std::string& output, const std::vector<NamedInput>& inputs, std::string_view advice) {
  std::error_code error;
  if (fs::is_directory(output, error)) throw fileerror(output, "cannot write: is a folder");
  for (const NamedInput& input : inputs) {
    if (samefile(output, systempath(input.path))) {
      throw fileerror(output, "is " + input.name + "; " + std::string(advice));
    }
  }
}

void checkoutputsdiffer(const std::string& one, const std::string& other) {
  if (samefile(one, other)) throw fileerror(other, "is also the output " + one + "; name another output file");
}

}  // namespace circlepack
