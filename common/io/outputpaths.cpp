#include "circlepack/io/outputpaths.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "circlepack/base/error.h"
#include "circlepack/io/bytesource.h"

namespace circlepack {

namespace {

namespace fs = std::filesystem;

// As many links as the system follows in one path before it gives up.
constexpr int kLinkSteps = 40;

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// PATH with its chain of links followed to the last, or none when they loop.
std::optional<std::string> followlinks(const std::string& path) {
  std::string at = path;
  for (int step = 0; step <= kLinkSteps; ++step) {
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
    std::error_code error;
    fs::path target = fs::read_symlink(at, error);
    if (error) return at;
    // A relative link leads from the link's folder, as the path names it: the
    // system then resolves that folder's own links and ".." as it would.
    std::string next = target.is_absolute() ? target.string() : at.substr(0, at.rfind('/') + 1) + target.string();
    // A link that leads to a file while what it reads does not, is one of the
    // system's own that names no path (/proc/self/fd/0 of a pipe: "pipe:[N]"):
    // it stays the path to that file.
    if (exists(at) && !exists(next)) return at;
    at = next;
  }
  return std::nullopt;
}

// Where a path leads: the file it opens to, when there is one, and its place,
// absolute with its links resolved as far as it exists (none when that fails).
struct Place {
  std::optional<struct stat> file;
  std::optional<fs::path> path;
};

Place placeof(const std::string& path) {
  Place place;
  if (struct stat info{}; ::stat(path.c_str(), &info) == 0) place.file = info;
  // Made absolute first: of a relative path that names no existing folder
  // ("out.fa", not "./out.fa"), weakly_canonical resolves nothing.
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) return place;
  fs::path canonical = fs::weakly_canonical(absolute, error);
  if (!error) place.path = canonical;
  return place;
}

Place outputplace(const std::string& output) { return placeof(finaltarget(output)); }

// An input's place: for "-" that of standard input, whatever it is; a path
// whose links loop is taken as it stands (no output can land there, and its
// reader says what is wrong).
Place inputplace(const std::string& input) {
  if (input != "-") return placeof(followlinks(input).value_or(input));
  Place place = placeof(systempath(input));
  place.file.reset();
  if (struct stat info{}; ::fstat(0, &info) == 0) place.file = info;
  return place;
}

// Both lead to one file: the same file, pipe or FIFO, under two names, through
// links, /dev/stdin or /proc/self/fd/N; or, when one does not exist yet, the
// same place.
bool samefile(const Place& one, const Place& other) {
  if (one.file && other.file && one.file->st_dev == other.file->st_dev && one.file->st_ino == other.file->st_ino) {
    return true;
  }
  return one.path && other.path && *one.path == *other.path;
}

}  // namespace

std::string finaltarget(const std::string& path) {
  std::optional<std::string> target = followlinks(path);
  if (!target) {
    errno = ELOOP;
    throw systemerror(path, "cannot write");
  }
  return *target;
}

void checkoutputisnoinput(const std::string& output, const std::vector<std::string>& inputs) {
  std::vector<NamedInput> named;
  for (const std::string& input : inputs) named.push_back({input, "the input file " + inputname(input)});
  checkoutputisnoinput(output, named, "name another output file");
}

void checkoutputisnoinput(const std::string& output, const std::vector<NamedInput>& inputs, std::string_view advice) {
  std::error_code error;
  if (fs::is_directory(output, error)) throw fileerror(output, "cannot write: is a folder");
  Place place = outputplace(output);
  for (const NamedInput& input : inputs) {
    if (samefile(place, inputplace(input.path))) {
      throw fileerror(output, "is " + input.name + "; " + std::string(advice));
    }
  }
}

bool sameinput(const std::string& one, const std::string& other) {
  return samefile(inputplace(one), inputplace(other));
}

void checkoutputsdiffer(const std::string& one, const std::string& other) {
  if (samefile(outputplace(one), outputplace(other))) {
    throw fileerror(other, "is also the output " + one + "; name another output file");
  }
}

}  // namespace circlepack
