// What the programs have in common: the manual, --help and --version, limits
// that are no whole numbers, and threads that the system will not start.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>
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
  const std::string clustering = fasta + "clustering with ./usearch (found in the working folder)\n";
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
           fasta + "COUNT-LIMIT \"0.97\" is not a whole number: taken as 0\n" + clustering},
      {"circlepack-fasta",
       {"r.fa", "out.txt", "2", "1\t"},
       fasta + "COUNT-LIMIT \"1\\t\" is not a whole number: taken as 1\n" + clustering},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.arguments[c.arguments.size() - 2] + " " + c.arguments.back());
    auto run = runprogram(c.program, c.arguments, here());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(run.out.ends_with("no. of circles = 1\n") || run.out.ends_with("in flag")) << run.out;
  }
}

// More threads than the address space has room for the stacks of: the run
// fails with a message, and writes nothing.
TEST_F(ProgramsTest, AThreadTheSystemWillNotStartIsAnError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own mappings need more address space than the limit";
#else
  writefile(path("r.fa"), ">a_5\nACGTACGTAC\n>b_3\nACGTACGTAA\n");
  testing::RunOptions options = here();
  options.inchild = [] {
    // 200 stacks of 8 MB are far beyond the 300 MB that the run may map.
    const rlimit stack{rlim_t{8} << 20, rlim_t{8} << 20};
    const rlimit space{rlim_t{300} << 20, rlim_t{300} << 20};
    ::setrlimit(RLIMIT_STACK, &stack);
    ::setrlimit(RLIMIT_AS, &space);
  };
  struct Run {
    std::string program;
    std::vector<std::string> arguments;
  };
  const Run runs[] = {
      {"circlepack-derep", {"r.fa", "-o", "u.fa", "--uc", "u.uc", "--threads", "200"}},
      {"circlepack-cluster", {"-cluster_fast", "r.fa", "-uc", "c.uc", "-threads", "200"}},
      {"circlepack-fasta", {"--threads", "200", "r.fa", "c.txt", "2", "1"}},
  };
  std::filesystem::remove(path("usearch"));  // circlepack-fasta clusters in-process
  for (const Run& tested : runs) {
    SCOPED_TRACE(tested.program);
    auto run = runprogram(tested.program, tested.arguments, options);
    EXPECT_EQ(run.status, 1);
    // The last line (circlepack-fasta first tells which clusterer it runs).
    ASSERT_TRUE(run.err.size() > 1 && run.err.ends_with("\n")) << run.err;
    const std::string last = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
    EXPECT_TRUE(last.starts_with(tested.program + ": cannot start a thread: ")) << run.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"r.fa"}));
  }
#endif
}

}  // namespace
}  // namespace circlepack
