// What the programs have in common: the manual, --help and --version, limits
// that are no whole numbers, and threads that the system will not start.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "support.h"

namespace circlepack {
namespace {

using testing::kManual;
using testing::runprogram;
using testing::writefile;

class ProgramsTest : public testing::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // A clusterer started here would be the one at ./usearch.
    ::unsetenv("CIRCLEPACK_USEARCH");  // NOLINT(concurrency-mt-unsafe): the test runs on one thread
    testing::writeshellscript(path("usearch"), "touch clusterer-started\n");
  }
};

// Started without arguments, each prints the manual and does nothing else: no
// message, no file written, and no clusterer started though one is at hand.
TEST_F(ProgramsTest, WithoutArgumentsPrintsTheManualOnly) {
  for (const char* program : {"circlepack-list", "circlepack-uc", "circlepack-fasta"}) {
    SCOPED_TRACE(program);
    auto run = runprogram(program, {}, here());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kManual);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(files(), (std::vector<std::string>{"usearch"}));
  }
}

struct ProgramOptions {
  const char* program;
  std::vector<std::string> options;  // as the help spells them
};

const ProgramOptions kPrograms[] = {
    {"circlepack-list", {}},
    {"circlepack-uc", {}},
    {"circlepack-fasta", {"--id F", "--threads N", "--uc PATH"}},
    {"circlepack-cluster", {"-cluster_fast FASTA", "-uc UC", "-id F", "-threads N"}},
    {"circlepack-derep",
     {"-o, --output OUT.fa", "--relabel PREFIX", "--sizeout", "--sizein", "--minuniquesize N", "--strand plus|both",
      "--uc PATH", "--threads N"}},
};

// --help, -h and -help print the usage and every option on standard output,
// and do nothing else, whatever else the command line holds; so does
// --version with the program's name and version.
TEST_F(ProgramsTest, HelpAndVersionGoToStandardOutputAndDoNothingElse) {
  std::string description;  // of the sources, the same for every program
  for (const ProgramOptions& tested : kPrograms) {
    SCOPED_TRACE(tested.program);
    const std::string program = tested.program;
    std::string help;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"-h"}, {"-help"}, {"--help", "r.fa", "out.txt", "2", "1"}}) {
      auto run = runprogram(program, arguments, here());
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      if (help.empty()) help = run.out;
      EXPECT_EQ(run.out, help) << arguments[0];
    }
    EXPECT_TRUE(help.starts_with("usage: " + program + " ")) << help;
    for (const std::string& option : tested.options) {
      EXPECT_NE(help.find("\n  " + option + "  "), std::string::npos) << option << "\n" << help;
    }
    EXPECT_NE(help.find("\n  -h, --help  "), std::string::npos) << help;
    EXPECT_NE(help.find("\n  --version  "), std::string::npos) << help;

    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--version"}, {"-version"}, {"--version", "--id", "7", "--unknown"}}) {
      auto run = runprogram(program, arguments, here());
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      // "PROGRAM VERSION\n", or "PROGRAM VERSION (git DESCRIPTION)\n"
      const std::string start = program + " " + CIRCLEPACK_VERSION;
      ASSERT_TRUE(run.out.starts_with(start) && run.out.ends_with("\n")) << run.out;
      std::string rest = run.out.substr(start.size(), run.out.size() - start.size() - 1);
      EXPECT_TRUE(rest.empty() || (rest.starts_with(" (git ") && rest.ends_with(")"))) << run.out;
      if (description.empty()) description = rest;
      EXPECT_EQ(rest, description);
    }
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"usearch"}));
}

// A limit is read as atoi reads it; one that is not a whole number is warned
// of, once for each, with the value taken, and the run goes on.
TEST_F(ProgramsTest, ALimitThatIsNoWholeNumberIsWarnedOf) {
  writefile(path("r.fa"), ">a_5\nACGT\n>b_3\nACGA\n");
  writefile(path("r.uc"), "C\t0\t2\t*\t*\t*\t*\t*\ta_5\t*\nH\t0\t4\t75.0\t+\t0\t0\t4M\tb_3\ta_5\n");
  writefile(path("c.txt"), "circle 1\nACGA 3\nACGT 5\n");
  testing::writeshellscript(path("usearch"), "cp r.uc \"$4\"\n");
  struct Case {
    std::string program;
    std::vector<std::string> arguments;
    std::string err;
  };
  const std::string fasta = "circlepack-fasta: ";
  const Case cases[] = {
      {"circlepack-list",
       {"c.txt", "two"},
       "circlepack-list: IGNORE-LIMIT \"two\" is not a whole number: taken as 0\n"},
      {"circlepack-list",
       {"c.txt", "2x", "x"},
       "circlepack-list: IGNORE-LIMIT \"2x\" is not a whole number: taken as 2\n"},
      {"circlepack-list", {"c.txt", " +2", "9"}, ""},
      {"circlepack-uc",
       {"r.fa", "r.uc", "out.txt", "0.97", "--id"},
       "circlepack-uc: IGNORE-LIMIT \"0.97\" is not a whole number: taken as 0\n"
       "circlepack-uc: COUNT-LIMIT \"--id\" is not a whole number: taken as 0\n"},
      {"circlepack-uc", {"r.fa", "r.uc", "out.txt", "99999999999", "-0"}, ""},
      {"circlepack-fasta",
       {"r.fa", "out.txt", "--id", "0.97"},
       fasta + "IGNORE-LIMIT \"--id\" is not a whole number: taken as 0 (options go before the other arguments)\n" +
           fasta + "COUNT-LIMIT \"0.97\" is not a whole number: taken as 0\n"},
      {"circlepack-fasta",
       {"r.fa", "out.txt", "2", "1\t"},
       fasta + "COUNT-LIMIT \"1\\t\" is not a whole number: taken as 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.arguments[c.arguments.size() - 2] + " " + c.arguments.back());
    auto run = runprogram(c.program, c.arguments, here());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(run.out.ends_with("no. of circles = 1\n") || run.out.ends_with("in flag")) << run.out;
  }
}

// The files of FOLDER and what each holds.
std::map<std::string, std::string> foldercontents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    contents[entry.path().filename()] = testing::readfile(entry.path());
  }
  return contents;
}

// More threads than the address space has room for the stacks of: the run
// goes on with the threads that started (some, or the caller's alone), says
// so in one line, and writes what a run on one thread writes, byte for byte.
TEST_F(ProgramsTest, AThreadTheSystemWillNotStartLeavesTheWorkToThoseStarted) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own mappings need more address space than the limit";
#else
  // Reads of three families, 64 bases long, each variant differing from its
  // family's first in one base; their UC table and clustered file made first.
  std::string reads;
  for (int family = 0; family < 3; ++family) {
    std::string bases;
    for (int at = 0; at < 64; ++at) bases += "ACGT"[(at * (family + 3) + at / 5 + family) % 4];
    for (int variant = 0; variant < 8; ++variant) {
      std::string read = bases;
      if (variant > 0) read[variant * 7] = read[variant * 7] == 'A' ? 'C' : 'A';
      reads += ">f" + std::to_string(family) + "v" + std::to_string(variant) + "_" + std::to_string(9 - variant) +
               "\n" + read + "\n";
    }
  }
  writefile(path("r.fa"), reads);
  ASSERT_EQ(runprogram("circlepack-cluster", {"-cluster_fast", "r.fa", "-uc", "r.uc", "-id", "0.9"}, here()).status, 0);
  ASSERT_EQ(runprogram("circlepack-uc", {"r.fa", "r.uc", "r.txt", "2", "1"}, here()).status, 0);

  struct Limit {
    const char* name;
    rlim_t stack;  // each thread's, by default
    rlim_t space;
  };
  // The threads take at most half the address space left: 8 MB stacks fit
  // some times in it, 256 MB ones not once.
  const Limit some{"some threads", rlim_t{8} << 20, rlim_t{200} << 20};
  const Limit alone{"the caller's alone", rlim_t{256} << 20, rlim_t{300} << 20};
  struct Run {
    std::string program;
    std::vector<std::string> arguments;  // "N" for the threads
    const Limit& limit;
  };
  const std::vector<std::string> derep = {"r.fa", "-o", "u.fa", "--uc", "u.uc", "--threads", "N"};
  const std::vector<std::string> cluster = {"-cluster_fast", "r.fa", "-uc", "c.uc", "-id", "0.9", "-threads", "N"};
  const std::vector<std::string> fasta = {"--threads", "N", "r.fa", "f.txt", "2", "1"};
  const Run runs[] = {
      {"circlepack-derep", derep, some},
      {"circlepack-derep", derep, alone},
      {"circlepack-cluster", cluster, some},
      {"circlepack-cluster", cluster, alone},
      {"circlepack-fasta", fasta, some},
      {"circlepack-fasta", fasta, alone},
      {"circlepack-uc", {"r.fa", "r.uc", "o.txt", "2", "1"}, alone},
      {"circlepack-list", {"r.txt", "2"}, alone},
  };
  int folders = 0;
  // The run's standard output and error and the files of its folder, which
  // holds the inputs (circlepack-list writes beside its input).
  auto runin = [&](const Run& tested, const std::string& threads, const Limit* limit) {
    const std::filesystem::path folder = path("run" + std::to_string(folders++));
    std::filesystem::create_directory(folder);
    for (const char* input : {"r.fa", "r.uc", "r.txt"}) std::filesystem::copy_file(path(input), folder / input);
    std::vector<std::string> arguments = tested.arguments;
    std::replace(arguments.begin(), arguments.end(), std::string("N"), threads);
    testing::RunOptions options;
    options.workdir = folder;
    if (limit != nullptr) {
      options.inchild = [limit] {
        const rlimit stack{limit->stack, limit->stack};
        const rlimit space{limit->space, limit->space};
        ::setrlimit(RLIMIT_STACK, &stack);
        ::setrlimit(RLIMIT_AS, &space);
      };
    }
    auto run = runprogram(tested.program, arguments, options);
    EXPECT_EQ(run.status, 0) << run.err;
    return std::tuple(run.out, run.err, foldercontents(folder));
  };
  for (const Run& tested : runs) {
    SCOPED_TRACE(tested.program + " with " + tested.limit.name);
    const auto [out, err, written] = runin(tested, "200", &tested.limit);
    const auto [oneout, oneerr, onewritten] = runin(tested, "1", nullptr);
    EXPECT_EQ(out, oneout);
    EXPECT_EQ(written, onewritten);
    // "PROGRAM: could start only K of N threads (WHY): going on with K", once
    // among the lines of the run on one thread.
    const std::string start = tested.program + ": could start only ";
    const std::size_t at = err.find(start);
    ASSERT_NE(at, std::string::npos) << err;
    const std::size_t end = err.find('\n', at);
    const std::string line = err.substr(at, end - at);
    EXPECT_EQ(err.substr(0, at) + err.substr(end + 1), oneerr);
    const std::size_t started = std::stoul(line.substr(start.size()));
    const std::size_t asked = std::stoul(line.substr(line.find(" of ") + 4));
    EXPECT_TRUE(line.ends_with("): going on with " + std::to_string(started))) << line;
    EXPECT_LT(started, asked) << line;
    if (&tested.limit == &alone) {
      EXPECT_EQ(started, 1U) << line;
    } else {
      EXPECT_GT(started, 1U) << line;
    }
  }
  // The thread that decompresses an input is the one that the run cannot go
  // without: its reader does not decode in its place.
  writefile(path("r.fa.gz"), testing::compressions()[1].compress(reads));
  testing::RunOptions options = here();
  options.inchild = [] {
    const rlimit stack{rlim_t{1} << 30, rlim_t{1} << 30};
    const rlimit space{rlim_t{900} << 20, rlim_t{900} << 20};
    ::setrlimit(RLIMIT_STACK, &stack);
    ::setrlimit(RLIMIT_AS, &space);
  };
  auto run = runprogram("circlepack-derep", {"r.fa.gz", "-o", "z.fa", "--threads", "1"}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.starts_with("circlepack-derep: cannot start a thread: ")) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_FALSE(std::filesystem::exists(path("z.fa")));
#endif
}

}  // namespace
}  // namespace circlepack
