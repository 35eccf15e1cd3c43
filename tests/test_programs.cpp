// What the programs have in common: the manual, --help and --version, limits
// that are no whole numbers, and threads that the system will not start.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support.h"

namespace circlepack {
namespace {

using testing::kManual;
using testing::readfile;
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
// file written, and no clusterer started though one is at hand; one line on
// standard error points to the help, since the manual names options of old.
TEST_F(ProgramsTest, WithoutArgumentsPrintsTheManualOnly) {
  for (const std::string program : {"circlepack-list", "circlepack-uc", "circlepack-fasta"}) {
    SCOPED_TRACE(program);
    auto run = runprogram(program, {}, here());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kManual);
    EXPECT_EQ(run.err, program + ": see " + program + " --help for the options as they are\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"usearch"}));
  }
}

// The command lines of the programs that take operands (and of
// circlepack-cluster, which takes none), each done as typed or refused: an
// option after the operands is taken as one; an unknown option of two dashes,
// an argument more than the usage names and a missing one are usage errors
// that name it, and write nothing; after "--" a file may be named like an
// option.
TEST_F(ProgramsTest, EveryArgumentIsTakenAsTypedOrRefused) {
  writefile(path("r.fa"), ">a_5\nACGT\n>b_3\nACGA\n");
  writefile(path("--r.fa"), readfile(path("r.fa")));
  writefile(path("r.uc"), "C\t0\t2\t*\t*\t*\t*\t*\ta_5\t*\nH\t0\t4\t75.0\t+\t0\t0\t4M\tb_3\ta_5\n");
  writefile(path("c.txt"), "circle 1\nACGA 3\nACGT 5\n");
  writefile(path("--c.txt"), readfile(path("c.txt")));
  // It records its arguments, the table's path (a temporary beside the
  // table, renamed at the end) as TABLE.
  testing::writeshellscript(path("usearch"),
                            "cp r.uc \"$4\"\nfirst=\"$1 $2 $3\"\nshift 4\necho \"$first TABLE $*\" > arguments\n");
  const std::vector<std::string> inputs = {"--c.txt", "--r.fa", "c.txt", "r.fa", "r.uc", "usearch"};
  struct Case {
    std::string program;
    std::vector<std::string> arguments;
    std::string problem;               // of the usage error; empty: the run succeeds
    std::vector<std::string> written;  // by a run that succeeds
    std::string clusterer = "";        // the arguments an outside clusterer was started with
  };
  const std::vector<std::string> outputs = {"out.txt", "out.txt.json", "out.txt.labels.tsv"};
  const Case cases[] = {
      // An option after the operands.
      {"circlepack-fasta",
       {"r.fa", "out.txt", "2", "1", "--id", "0.97", "--threads", "2", "--strand", "both"},
       "",
       {"arguments", "out.txt", "out.txt.json", "out.txt.labels.tsv", "r.fa.uc"},
       "-cluster_fast r.fa -uc TABLE -id 0.97 -threads 2 -strand both\n"},
      {"circlepack-list", {"c.txt", "2", "-h"}, "", {}},
      // An unknown option of two dashes, wherever it stands.
      {"circlepack-fasta", {"r.fa", "out.txt", "2", "1", "--idd", "0.97"}, "unknown option \"--idd\"", {}},
      {"circlepack-uc", {"r.fa", "r.uc", "out.txt", "2", "1", "--count=1"}, "unknown option \"--count=1\"", {}},
      {"circlepack-list", {"--ignore", "2", "c.txt"}, "unknown option \"--ignore\"", {}},
      {"circlepack-derep", {"r.fa", "-o", "u.fa", "--sizes"}, "unknown option \"--sizes\"", {}},
      {"circlepack-view", {"--tittle", "T", "d.json"}, "unknown option \"--tittle\"", {}},
      // An argument more than the usage names.
      {"circlepack-fasta", {"r.fa", "out.txt", "2", "1", "0.97"}, "unexpected argument \"0.97\" after COUNT-LIMIT", {}},
      {"circlepack-uc", {"r.fa", "r.uc", "out.txt", "2", "1", "x"}, "unexpected argument \"x\" after COUNT-LIMIT", {}},
      {"circlepack-list", {"c.txt", "2", "1", "-c"}, "unexpected argument \"-c\" after COUNT-LIMIT", {}},
      {"circlepack-view", {"d.json", "p.html", "q.html"}, "unexpected argument \"q.html\" after PAGE.html", {}},
      {"circlepack-cluster", {"-cluster_fast", "r.fa", "-uc", "c.uc", "x"}, "unexpected argument \"x\"", {}},
      // A missing operand.
      {"circlepack-fasta", {"--id", "0.97", "r.fa", "out.txt", "2"}, "COUNT-LIMIT is missing", {}},
      {"circlepack-uc", {"r.fa", "r.uc"}, "CLUSTERED-FILE is missing", {}},
      {"circlepack-list", {"c.txt"}, "IGNORE-LIMIT is missing", {}},
      {"circlepack-derep", {"-o", "u.fa"}, "READS is missing", {}},
      {"circlepack-view", {"--title", "T"}, "DOCUMENT.json is missing", {}},
      // "--", then a file named like an option.
      {"circlepack-list", {"--", "--c.txt", "2"}, "", {"--c.txt.json"}},
      {"circlepack-uc", {"--", "--r.fa", "r.uc", "out.txt", "2", "1"}, "", outputs},
      {"circlepack-derep", {"-o", "u.fa", "--", "--r.fa"}, "", {"u.fa", "u.fa.samples.tsv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.arguments.front() + " ... " + c.arguments.back());
    if (!std::filesystem::exists(testing::programpath(c.program))) continue;  // a build without circlepack-view
    auto run = runprogram(c.program, c.arguments, here());
    std::vector<std::string> expected = inputs;
    if (c.problem.empty()) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err.find("usage"), std::string::npos) << run.err;
      expected.insert(expected.end(), c.written.begin(), c.written.end());
    } else {
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, "");
      EXPECT_TRUE(run.err.starts_with(c.program + ": " + c.problem + "; usage: " + c.program + " ")) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files(), expected);
    if (!c.clusterer.empty()) {
      EXPECT_EQ(readfile(path("arguments")), c.clusterer);
    }
    for (const std::string& output : c.written) std::filesystem::remove(path(output));
  }
}

struct ProgramOptions {
  const char* program;
  std::vector<std::string> options;  // as the help spells them
};

const ProgramOptions kPrograms[] = {
    {"circlepack-list", {}},
    {"circlepack-uc", {"--abundance underscore|size|none"}},
    {"circlepack-fasta",
     {"--id F", "--threads N", "--uc PATH", "--strand plus|both", "--abundance underscore|size|none"}},
    {"circlepack-cluster", {"-cluster_fast FASTA", "-uc UC", "-id F", "-threads N", "-abundance underscore|size|none"}},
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
      // its description beside it, or below when it is long
      const bool listed = help.find("\n  " + option + "  ") != std::string::npos ||
                          help.find("\n  " + option + "\n ") != std::string::npos;
      EXPECT_TRUE(listed) << option << "\n" << help;
    }
    EXPECT_NE(help.find("\n  -h, --help  "), std::string::npos) << help;
    EXPECT_NE(help.find("\n  --version  "), std::string::npos) << help;

    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--version"}, {"-version"}, {"--version", "--id", "7", "--unknown"}}) {
      auto run = runprogram(program, arguments, here());
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      // "PROGRAM VERSION\n", or "PROGRAM VERSION (git DESCRIPTION)\n", then the licence
      const std::string start = program + " " + CIRCLEPACK_VERSION, licence = "\nLicense: MIT\n";
      ASSERT_TRUE(run.out.starts_with(start) && run.out.ends_with(licence)) << run.out;
      std::string rest = run.out.substr(start.size(), run.out.size() - start.size() - licence.size());
      EXPECT_TRUE(rest.empty() || (rest.starts_with(" (git ") && rest.ends_with(")"))) << run.out;
      if (description.empty()) description = rest;
      EXPECT_EQ(rest, description);
    }
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"usearch"}));
}

// Every program's help fits a terminal of 80 columns.
TEST_F(ProgramsTest, TheHelpFitsEightyColumns) {
  std::istringstream programs(CIRCLEPACK_PROGRAMS);  // every program the build makes
  for (std::string program; programs >> program;) {
    SCOPED_TRACE(program);
    auto run = runprogram(program, {"--help"}, here());
    ASSERT_EQ(run.status, 0);
    std::istringstream help(run.out);
    for (std::string line; std::getline(help, line);) EXPECT_LE(line.size(), 80U) << line;
  }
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
      // A word of one dash that names no option is a limit ("-c" of the old manual).
      {"circlepack-uc",
       {"r.fa", "r.uc", "out.txt", "0.97", "-c"},
       "circlepack-uc: IGNORE-LIMIT \"0.97\" is not a whole number: taken as 0\n"
       "circlepack-uc: COUNT-LIMIT \"-c\" is not a whole number: taken as 0\n"},
      {"circlepack-uc", {"r.fa", "r.uc", "out.txt", "99999999999", "-0"}, ""},
      // After "--", even an option's name.
      {"circlepack-fasta",
       {"r.fa", "--", "out.txt", "--id", "0.97"},
       fasta + "IGNORE-LIMIT \"--id\" is not a whole number: taken as 0\n" + fasta +
           "COUNT-LIMIT \"0.97\" is not a whole number: taken as 0\n" + clustering},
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

// The files of FOLDER and what each holds (unused where the sanitizers skip
// the test that uses it).
[[maybe_unused]] std::map<std::string, std::string> foldercontents(const std::filesystem::path& folder) {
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
    for (std::size_t variant = 0; variant < 8; ++variant) {
      std::string read = bases;
      if (variant > 0) {
        const std::size_t at = variant * 7;
        read[at] = read[at] == 'A' ? 'C' : 'A';
      }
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
