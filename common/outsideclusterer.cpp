#include "circlepack/outsideclusterer.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "circlepack/base/error.h"
#include "circlepack/clustering.h"
#include "circlepack/program/program.h"

extern char** environ;

namespace circlepack {

namespace {

constexpr const char* kVariable = "CIRCLEPACK_USEARCH";
constexpr const char* kHint =
    "; put a usearch-compatible program at ./usearch, or name one in CIRCLEPACK_USEARCH "
    "(for example CIRCLEPACK_USEARCH=vsearch)";

// Starts ARGUMENTS[0] with ARGUMENTS (looked up in PATH when it holds no "/")
// and returns its process id.
pid_t startprogram(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  flushprinted();  // what we printed comes before what the program prints
  // The clusterer gets SIGXFSZ as it would from a shell, not ignored as we
  // ignore it: ended by the file-size limit, it cannot leave a cut table and
  // succeed. SIGPIPE it gets ignored, as we do: a closed standard output fails
  // its writes there, rather than ending it before its table is written.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  int failure = ::posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  if (failure != 0) {
    errno = failure;
    Error error = systemerror(arguments[0], "cannot start the clusterer");
    if (failure == ENOENT || failure == EACCES) throw Error(error.what() + std::string(kHint));
    throw error;
  }
  return child;
}

void waitforsuccess(pid_t child, const std::string& program) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw systemerror(program, "cannot wait for the clusterer");
  }
  if (WIFSIGNALED(status)) {
    throw fileerror(program,
                    "the clusterer was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
                        ::strsignal(WTERMSIG(status)) +  // NOLINT(concurrency-mt-unsafe): no other thread runs yet
                        ")");
  }
  if (WEXITSTATUS(status) != 0) {
    throw fileerror(program, "the clusterer failed with exit status " + std::to_string(WEXITSTATUS(status)));
  }
}

}  // namespace

OutsideClusterer outsideclusterer() {
  const char* chosen = std::getenv(kVariable);
  if (chosen != nullptr && *chosen != '\0') return {chosen, std::string("named by ") + kVariable};
  struct stat info {};
  if (::stat("./usearch", &info) == 0) return {"./usearch", "found in the working folder"};
  return {};
}

void runoutsideclusterer(const std::string& program, const std::string& fastapath, OutputFile& table,
                         const ClusteringChoice& choice) {
  std::string ucpath = table.leavetoprogram();
  waitforsuccess(startprogram(outsideclusterercommand(program, fastapath, ucpath, choice)), program);
  struct stat info {};
  if (::stat(ucpath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw fileerror(table.target(), "the clusterer " + program + " left no UC file here");
  }
}

}  // namespace circlepack
