#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "circlepack/base/cores.h"
#include "support.h"

namespace circlepack {
namespace {

using testing::expectvalidjson;
using testing::readfile;
using testing::RunOptions;
using testing::runprogram;
using testing::writefile;

constexpr const char* kFasta = ">a_5\nACGT\n>b_3\nACGA\n>c_1\nTTTT\n>d_9\nGGGG\n";
constexpr const char* kUc =
    "S\t0\t4\t*\t*\t*\t*\t*\ta_5\t*\n"
    "H\t0\t4\t75.0\t+\t0\t0\t4M\tb_3\ta_5\n"
    "S\t1\t4\t*\t*\t*\t*\t*\td_9\t*\n"
    "C\t0\t2\t*\t*\t*\t*\t*\ta_5\t*\n"
    "C\t1\t1\t*\t*\t*\t*\t*\td_9\t*\n";
constexpr const char* kClustered = "circle 1\nACGA 3\nACGT 5\ncircle 2\nGGGG 9\n";
constexpr const char* kLabels = "circle\tcentroid\tlabel\tabundance\n1\ta_5\tb_3\t3\n1\ta_5\ta_5\t5\n2\td_9\td_9\t9\n";
// What a run with ./usearch says before it starts it.
constexpr const char* kClusteringWithUsearch =
    "circlepack-fasta: clustering with ./usearch (found in the working folder)\n";

// The threads an outside clusterer is given by default: every core.
std::string cores() { return std::to_string(availablecores()); }

class CirclepackFastaTest : public testing::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // The runs below choose their clusterer themselves.
    ::unsetenv("CIRCLEPACK_USEARCH");  // NOLINT(concurrency-mt-unsafe): the test runs on one thread
    writefile(path("r.fa"), kFasta);
    writefile(path("prepared.uc"), kUc);
  }
  // A clusterer made of BODY, a shell script, at NAME in the scratch folder.
  void writeclusterer(const std::string& body, const std::string& name = "usearch") {
    testing::writeshellscript(path(name), body);
  }
  // One that records its arguments (argv[0] included), says hello and writes the prepared UC table.
  void writerecorder(const std::string& name = "usearch") {
    writeclusterer("printf '%s\\0' \"$0\" \"$@\" > recorded-arguments\necho 'clusterer says hello'\ncp '" +
                       path("prepared.uc").string() + "' \"$4\"\n",
                   name);
  }
  // The arguments it recorded. The table's path, after "-uc", is a temporary
  // name beside the table's target (".TARGET.circlepack-" and six letters),
  // which the run renames to TARGET at its end: it is shown as temporarybeside(TARGET).
  std::vector<std::string> recordedarguments() const {
    std::vector<std::string> arguments;
    std::istringstream text(readfile(path("recorded-arguments")));
    for (std::string argument; std::getline(text, argument, '\0');) arguments.push_back(argument);
    auto uc = std::find(arguments.begin(), arguments.end(), "-uc");
    if (uc != arguments.end() && uc + 1 != arguments.end()) {
      std::string& table = uc[1];
      std::size_t name = table.rfind('/') + 1;  // npos + 1 is 0
      std::size_t mark = table.rfind(".circlepack-");
      if (table.compare(name, 1, ".") == 0 && mark != std::string::npos && table.size() == mark + 18) {
        table = temporarybeside(table.substr(0, name) + table.substr(name + 1, mark - name - 1));
      }
    }
    return arguments;
  }
  static std::string temporarybeside(const std::string& target) { return "(a temporary beside " + target + ")"; }
};

// The message names the first argument missing.
TEST_F(CirclepackFastaTest, FewerThanFourArgumentsIsAUsageError) {
  writerecorder();
  const std::pair<std::vector<std::string>, std::string> calls[] = {
      {{"r.fa"}, "CLUSTERED-FILE"}, {{"r.fa", "out.txt"}, "IGNORE-LIMIT"}, {{"r.fa", "out.txt", "2"}, "COUNT-LIMIT"}};
  for (const auto& [arguments, missing] : calls) {
    auto run = runprogram("circlepack-fasta", arguments, here());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "circlepack-fasta: " + missing +
                           " is missing; usage: circlepack-fasta [--id F] [--threads N] [--uc PATH] [--cluster_size] "
                           "[--strand plus|both] [--abundance underscore|size|none] [--samples FILE] [--taxonomy FILE] "
                           "FASTA-FILE CLUSTERED-FILE "
                           "IGNORE-LIMIT COUNT-LIMIT\n");
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"prepared.uc", "r.fa", "usearch"}));
}

TEST_F(CirclepackFastaTest, StartsTheClustererWithPathsVerbatimAndNoShell) {
  const std::string fasta = "my reads \"quoted\" 'single' $(touch pwned1) `touch pwned2` ; touch pwned3 .fa";
  const std::string clustered = "out $(touch pwned4);`touch pwned5`.txt";
  std::filesystem::rename(path("r.fa"), path(fasta));
  writerecorder();
  auto run = runprogram("circlepack-fasta", {fasta, clustered, "2", "1"}, here());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, kClusteringWithUsearch);
  EXPECT_EQ(run.out, "clusterer says hello\nusearch done\n" + fasta + ".uc " + fasta + " " + clustered +
                         "\nno. of circles = 2\n");
  EXPECT_EQ(recordedarguments(),
            (std::vector<std::string>{"./usearch", "-cluster_fast", fasta, "-uc", temporarybeside(fasta + ".uc"), "-id",
                                      "0.90", "-threads", cores()}));
  EXPECT_EQ(readfile(path(clustered)), kClustered);
  expectvalidjson(readfile(path(clustered + ".json")));
  EXPECT_EQ(readfile(path(clustered + ".labels.tsv")), kLabels);
  EXPECT_EQ(files(),
            (std::vector<std::string>{fasta, fasta + ".uc", clustered, clustered + ".json", clustered + ".labels.tsv",
                                      "prepared.uc", "recorded-arguments", "usearch"}));
}

TEST_F(CirclepackFastaTest, TheIgnoreLimitComesBeforeTheCountLimit) {
  // Ignore limit 2, count limit 0: c_1 is a member, and the circle of d_9
  // alone is in the clustered file but not in the document. Taken the other
  // way round, c_1 would be left out and d_9's circle drawn.
  writefile(path("prepared.uc"), std::string(kUc) + "H\t0\t4\t75.0\t+\t0\t0\t4M\tc_1\ta_5\n");
  writerecorder();
  auto run = runprogram("circlepack-fasta", {"r.fa", "out.txt", "2", "0"}, here());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "clusterer says hello\nusearch done\nr.fa.uc r.fa out.txt\nno. of circles = 2\n");
  EXPECT_EQ(readfile(path("out.txt")), "circle 1\nACGA 3\nACGT 5\nTTTT 1\ncircle 2\nGGGG 9\n");
  EXPECT_EQ(readfile(path("out.txt.json")),
            testing::expecteddocument({{1, 9, {{"ACGA", 3}, {"ACGT", 5}, {"TTTT", 1}}}}));
}

TEST_F(CirclepackFastaTest, TheEnvironmentNamesAnotherClusterer) {
  std::filesystem::create_directory(path("tools"));
  writerecorder("tools/my-clusterer");
  RunOptions options = here();
  options.environment = {"CIRCLEPACK_USEARCH=" + path("tools/my-clusterer").string()};
  auto run = runprogram("circlepack-fasta", {"r.fa", "out.txt", "2", "1"}, options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(recordedarguments(),
            (std::vector<std::string>{path("tools/my-clusterer").string(), "-cluster_fast", "r.fa", "-uc",
                                      temporarybeside("r.fa.uc"), "-id", "0.90", "-threads", cores()}));
  EXPECT_EQ(readfile(path("out.txt")), kClustered);
}

// circlepack-fasta ignores SIGXFSZ, so that a write past the file-size limit
// is an error with a message; the clusterer gets it as from a shell, so that
// the limit ends it rather than leaving a cut table.
TEST_F(CirclepackFastaTest, TheClustererIsNotMadeToIgnoreTheFileSizeSignal) {
  writeclusterer("awk '/^SigIgn:/ { print $2 }' /proc/$$/status > ignored-signals\ncp '" +
                 path("prepared.uc").string() + "' \"$4\"\n");
  auto run = runprogram("circlepack-fasta", {"r.fa", "out.txt", "2", "1"}, here());
  ASSERT_EQ(run.status, 0) << run.err;
  std::uint64_t ignored = std::stoull(readfile(path("ignored-signals")), nullptr, 16);
  EXPECT_EQ(ignored & (std::uint64_t{1} << (SIGXFSZ - 1)), 0u) << std::hex << ignored;
}

TEST_F(CirclepackFastaTest, AFailedClusteringIsAnErrorAndWritesNothing) {
  const std::string hint =
      "; put a usearch-compatible program at ./usearch, or name one in CIRCLEPACK_USEARCH (for example "
      "CIRCLEPACK_USEARCH=vsearch)";
  struct Case {
    std::string script;  // empty: CIRCLEPACK_USEARCH names a program that is not there
    std::string err;
  };
  const Case cases[] = {
      {"exit 3\n", "./usearch: the clusterer failed with exit status 3"},
      {"kill -KILL $$\n", "./usearch: the clusterer was ended by signal 9 (Killed)"},
      {"exit 0\n", "r.fa.uc: the clusterer ./usearch left no UC file here"},
      {"echo 'S\t0' > \"$4\"\nexit 3\n", "./usearch: the clusterer failed with exit status 3"},  // a table cut short
      {"", "./absent: cannot start the clusterer: No such file or directory" + hint},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(path("usearch"));
    if (!c.script.empty()) writeclusterer(c.script);
    writefile(path("r.fa.uc"), kUc);  // left by an earlier run: never taken for this run's table
    writefile(path("out.txt"), "earlier clustered file");
    writefile(path("out.txt.json"), "earlier document");
    RunOptions options = here();
    if (c.script.empty()) options.environment = {"CIRCLEPACK_USEARCH=./absent"};
    auto run = runprogram("circlepack-fasta", {"r.fa", "out.txt", "2", "1"}, options);
    EXPECT_EQ(run.status, 1) << c.err;
    EXPECT_EQ(run.out, "") << c.err;
    std::string clustering = c.script.empty()
                                 ? "circlepack-fasta: clustering with ./absent (named by CIRCLEPACK_USEARCH)\n"
                                 : kClusteringWithUsearch;
    EXPECT_EQ(run.err, clustering + "circlepack-fasta: " + c.err + "\n");
    EXPECT_EQ(readfile(path("out.txt")), "earlier clustered file");
    EXPECT_EQ(readfile(path("out.txt.json")), "earlier document");
    EXPECT_EQ(readfile(path("r.fa.uc")), kUc);
    for (const std::string& name : files()) EXPECT_FALSE(name.starts_with(".")) << name;  // no temporary file
  }
}

// The new UC table is put in place with the other outputs, at the end: a run
// whose build fails after the clustering leaves the earlier table, byte for
// byte, with the earlier outputs, and no temporary file; one that succeeds puts
// it in place. Where the file system has unnamed files, and where it has none.
TEST_F(CirclepackFastaTest, AFailedBuildLeavesTheEarlierTable) {
  writefile(path("bad.uc"), "H\tnine\t4\t75.0\t+\t0\t0\t4M\tb_3\ta_5\n");
  struct Case {
    const char* name;
    std::string table;  // the outside clusterer's, or empty: the built-in clusterer runs
    std::string clustered;
    std::string err;  // the last line of standard error
  };
  const Case cases[] = {
      {"built-in, no folder for the clustered file", "", "nowhere/out.txt",
       "nowhere/out.txt: cannot create: No such file or directory"},
      {"outside, no folder for the clustered file", "prepared.uc", "nowhere/out.txt",
       "nowhere/out.txt: cannot create: No such file or directory"},
      {"outside, a table the builder refuses", "bad.uc", "out.txt",
       "r.fa.uc:1: cluster number \"nine\" is not a number"},
  };
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed files" : "no unnamed files");
    RunOptions options = unnamed ? here() : testing::withoutunnamedfiles(here());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::filesystem::remove(path("usearch"));
      if (!c.table.empty()) writeclusterer("cp '" + path(c.table).string() + "' \"$4\"\n");
      writefile(path("r.fa.uc"), "earlier table\n");
      writefile(path("out.txt"), "earlier clustered file");
      auto run = runprogram("circlepack-fasta", {"r.fa", c.clustered, "2", "1"}, options);
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(run.err.ends_with("circlepack-fasta: " + c.err + "\n")) << run.err;
      EXPECT_EQ(readfile(path("r.fa.uc")), "earlier table\n");
      EXPECT_EQ(readfile(path("out.txt")), "earlier clustered file");
      std::vector<std::string> left = {"bad.uc", "out.txt", "prepared.uc", "r.fa", "r.fa.uc"};
      if (!c.table.empty()) left.push_back("usearch");
      EXPECT_EQ(files(), left);
    }
    writerecorder();
    auto run = runprogram("circlepack-fasta", {"r.fa", "out.txt", "2", "1"}, options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readfile(path("r.fa.uc")), kUc);
    EXPECT_EQ(readfile(path("out.txt")), kClustered);
    std::filesystem::remove(path("recorded-arguments"));
    std::filesystem::remove(path("out.txt.json"));
    std::filesystem::remove(path("out.txt.labels.tsv"));
  }
}

// With no outside clusterer the built-in one runs in-process, says so on
// standard error, and the job ends as circlepack-cluster and circlepack-uc
// would end it together.
TEST_F(CirclepackFastaTest, RunsItsWholeJobWithNoClustererInstalled) {
  std::mt19937 random(4);
  auto bases = [&](std::size_t length) {
    std::string text;
    for (std::size_t at = 0; at < length; ++at) text += "ACGT"[random() % 4];
    return text;
  };
  std::string first = bases(120), second = bases(90);
  std::string near = first;
  near[60] = near[60] == 'A' ? 'C' : 'A';
  writefile(path("reads.fa"), ">a_5\n" + first + "\n>b_2\n" + near + "\n>c_7\n" + second + "\n>short_3\nACGT\n");
  auto run = runprogram("circlepack-fasta", {"reads.fa", "out.txt", "1", "0"}, here());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "usearch done\nreads.fa.uc reads.fa out.txt\nno. of circles = 2\n");
  EXPECT_EQ(run.err,
            "circlepack-fasta: no CIRCLEPACK_USEARCH and no ./usearch: clustering with the built-in clusterer "
            "(as circlepack-cluster does)\n"
            "circlepack-fasta: reads.fa: 1 sequence shorter than 32 bases left out\n");
  expectvalidjson(readfile(path("out.txt.json")));

  auto cluster = runprogram("circlepack-cluster", {"-cluster_fast", "reads.fa", "-uc", "again.uc"}, here());
  ASSERT_EQ(cluster.status, 0) << cluster.err;
  EXPECT_EQ(readfile(path("again.uc")), readfile(path("reads.fa.uc")));
  auto uc = runprogram("circlepack-uc", {"reads.fa", "again.uc", "again.txt", "1", "0"}, here());
  ASSERT_EQ(uc.status, 0) << uc.err;
  EXPECT_EQ(readfile(path("again.txt")), readfile(path("out.txt")));
  // Members as the UC table names them: the H record of b, then the C record of its centroid a.
  EXPECT_EQ(readfile(path("out.txt")), "circle 1\n" + near + " 2\n" + first + " 5\ncircle 2\n" + second + " 7\n");
}

// A standard output whose reader has gone (as after `| head`) costs only what
// it carried, with the built-in clusterer or an outside one that writes there
// too: every output is written and put in place, and the run says what failed
// and ends with status 1.
TEST_F(CirclepackFastaTest, AClosedStandardOutputLeavesTheOutputsWritten) {
  // Sequences long enough for the built-in clusterer, under the labels of the prepared table.
  writefile(path("r.fa"), ">a_5\n" + std::string(40, 'A') + "\n>b_3\n" + std::string(40, 'C') + "\n>c_1\n" +
                              std::string(40, 'G') + "\n>d_9\n" + std::string(40, 'T') + "\n");
  for (bool outside : {false, true}) {
    SCOPED_TRACE(outside ? "outside clusterer" : "built-in clusterer");
    std::filesystem::remove(path("usearch"));
    if (outside) writerecorder();
    for (const char* name : {"r.fa.uc", "out.txt", "out.txt.json", "out.txt.labels.tsv"}) {
      writefile(path(name), "earlier");
    }
    auto run = runprogram("circlepack-fasta", {"r.fa", "out.txt", "1", "0"}, testing::withclosedoutput(here()));
    EXPECT_EQ(run.status, 1);
    const std::string last = "circlepack-fasta: standard output: cannot write: Broken pipe\n";
    EXPECT_TRUE(run.err.ends_with("\n" + last)) << run.err;
    // Before it, the built-in clusterer's notice, or the outside one's name and
    // its own word on its failed write.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), outside ? 3 : 2) << run.err;
    if (outside) {
      EXPECT_TRUE(run.err.starts_with(kClusteringWithUsearch)) << run.err;
      EXPECT_EQ(readfile(path("r.fa.uc")), kUc);
    }
    EXPECT_EQ(readfile(path("r.fa.uc")).rfind("S\t", 0), 0u);
    EXPECT_EQ(readfile(path("out.txt")).rfind("circle 1\n", 0), 0u);
    expectvalidjson(readfile(path("out.txt.json")));
    EXPECT_EQ(readfile(path("out.txt.labels.tsv")).rfind("circle\tcentroid", 0), 0u);
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"out.txt", "out.txt.json", "out.txt.labels.tsv", "prepared.uc", "r.fa",
                                               "r.fa.uc", "recorded-arguments", "usearch"}));
}

TEST_F(CirclepackFastaTest, InputsAndOutputPathsAreCheckedBeforeTheClustererStarts) {
  writerecorder();
  writefile(path("s.fa"), kFasta);
  std::filesystem::create_symlink("s.fa", path("s.fa.uc"));  // the UC table would land on the FASTA file
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {{"absent.fa", "out.txt", "2", "1"}, "absent.fa: cannot open: No such file or directory"},
      {{"r.fa", "r.fa.uc", "2", "1"}, "r.fa.uc: is the input file r.fa.uc; name another output file"},
      {{"r.fa", "./r.fa", "2", "1"}, "./r.fa: is the input file r.fa; name another output file"},
      {{"s.fa", "out.txt", "2", "1"}, "s.fa.uc: is the input file s.fa; name another output file"},
  };
  for (const Case& c : cases) {
    auto run = runprogram("circlepack-fasta", c.arguments, here());
    EXPECT_EQ(run.status, 1) << c.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "circlepack-fasta: " + c.err + "\n");
  }
  EXPECT_EQ(readfile(path("r.fa")), kFasta);
  EXPECT_EQ(readfile(path("s.fa")), kFasta);
  EXPECT_EQ(files(), (std::vector<std::string>{"prepared.uc", "r.fa", "s.fa", "s.fa.uc", "usearch"}));
}

// Families of similar sequences, far from one another: each a cluster at 90% identity.
struct Families {
  std::string fasta;
  std::map<std::string, std::pair<std::string, int>> entries;  // label: sequence, abundance
};

Families makefamilies(int families, int members) {
  std::mt19937 random(11);
  Families made;
  std::vector<std::string> seeds(static_cast<std::size_t>(families));
  for (std::string& seed : seeds) {
    for (int base = 0; base < 180; ++base) seed += "ACGT"[random() % 4];
  }
  for (int member = 0; member < members; ++member) {
    for (int family = 0; family < families; ++family) {
      std::string sequence = seeds[static_cast<std::size_t>(family)];
      for (int change = 0; change < member; ++change) sequence[random() % sequence.size()] = "ACGT"[random() % 4];
      int abundance = member == members - 1 ? 1 : 30 - 5 * member;
      std::string label = std::to_string(family) + "f" + std::to_string(member) + "m_" + std::to_string(abundance);
      made.fasta += ">" + label + "\n" + sequence.substr(0, 90) + "\n" + sequence.substr(90) + "\n";
      made.entries[label] = {sequence, abundance};
    }
  }
  return made;
}

// The clustered file for the C and H records of UC, in ascending cluster number,
// leaving out entries at or below the count limit 1.
std::string expectedclustered(const std::string& uc, const Families& families) {
  std::map<long long, std::vector<std::string>> clusters;
  std::istringstream lines(uc);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (fields.size() < 9 || (fields[0] != "C" && fields[0] != "H")) continue;
    if (families.entries.at(fields[8]).second > 1) clusters[std::stoll(fields[1])].push_back(fields[8]);
  }
  std::string text;
  int circle = 0;
  for (const auto& [cluster, labels] : clusters) {
    text += "circle " + std::to_string(++circle) + "\n";
    for (const std::string& label : labels) {
      const auto& [sequence, abundance] = families.entries.at(label);
      text += sequence + " " + std::to_string(abundance) + "\n";
    }
  }
  return text;
}

TEST_F(CirclepackFastaTest, ClustersWithVsearchAndAgreesWithCirclepackUc) {
  Families families = makefamilies(4, 6);
  writefile(path("r.fa"), families.fasta);
  RunOptions options = here();
  options.environment = {"CIRCLEPACK_USEARCH=vsearch"};
  auto run = runprogram("circlepack-fasta", {"r.fa", "out.txt", "3", "1"}, options);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "usearch done\nr.fa.uc r.fa out.txt\nno. of circles = 4\n");
  std::string clustered = readfile(path("out.txt"));
  EXPECT_EQ(clustered, expectedclustered(readfile(path("r.fa.uc")), families));
  // Each family is one circle of its five members above the count limit.
  std::istringstream records(clustered);
  std::map<std::string, std::set<char>> familiesbycircle;
  std::string circle;
  for (std::string token, number; records >> token >> number;) {
    if (token == "circle") {
      circle = number;
      continue;
    }
    for (const auto& [label, entry] : families.entries) {
      if (entry.first == token) familiesbycircle[circle].insert(label[0]);
    }
  }
  ASSERT_EQ(familiesbycircle.size(), 4u);
  for (const auto& [number, found] : familiesbycircle) EXPECT_EQ(found.size(), 1u) << "circle " << number;
  EXPECT_EQ(std::count(clustered.begin(), clustered.end(), '\n'), 4 + 4 * 5);
  std::string document = readfile(path("out.txt.json"));
  expectvalidjson(document);

  // The same UC table given to circlepack-uc gives the same files.
  run = runprogram("circlepack-uc", {"r.fa", "r.fa.uc", "again.txt", "3", "1"}, here());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "no. of circles = 4\n");
  EXPECT_EQ(readfile(path("again.txt")), clustered);
  EXPECT_EQ(readfile(path("again.txt.json")), document);
}

// The options that choose the clustering and where the UC table goes reach the
// outside clusterer, spelled with one dash or two, with "=" or not.
TEST_F(CirclepackFastaTest, OptionsChooseTheClusteringAndTheUcTable) {
  writerecorder();
  auto run = runprogram("circlepack-fasta",
                        {"--id", "0.97", "-threads=2", "--uc=my.uc", "--cluster_size", "r.fa", "out.txt", "2", "1"},
                        here());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, kClusteringWithUsearch);
  EXPECT_EQ(run.out, "clusterer says hello\nusearch done\nmy.uc r.fa out.txt\nno. of circles = 2\n");
  EXPECT_EQ(recordedarguments(), (std::vector<std::string>{"./usearch", "-cluster_size", "r.fa", "-uc",
                                                           temporarybeside("my.uc"), "-id", "0.97", "-threads", "2"}));
  EXPECT_EQ(readfile(path("out.txt")), kClustered);
  EXPECT_EQ(readfile(path("out.txt.labels.tsv")), kLabels);
  EXPECT_EQ(files(), (std::vector<std::string>{"my.uc", "out.txt", "out.txt.json", "out.txt.labels.tsv", "prepared.uc",
                                               "r.fa", "recorded-arguments", "usearch"}));
}

TEST_F(CirclepackFastaTest, OptionsOfTheWrongKindAreUsageErrors) {
  writerecorder();
  const std::string usage =
      "; usage: circlepack-fasta [--id F] [--threads N] [--uc PATH] [--cluster_size] [--strand plus|both] "
      "[--abundance underscore|size|none] [--samples FILE] [--taxonomy FILE] FASTA-FILE CLUSTERED-FILE IGNORE-LIMIT "
      "COUNT-LIMIT\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {{"--id", "0", "r.fa", "out.txt", "2", "1"}, "identity must be a number above 0 and at most 1: \"0\""},
      {{"--id", "1.5", "r.fa", "out.txt", "2", "1"}, "identity must be a number above 0 and at most 1: \"1.5\""},
      {{"-id", "0.9x", "r.fa", "out.txt", "2", "1"}, "identity must be a number above 0 and at most 1: \"0.9x\""},
      {{"--threads", "-1", "r.fa", "out.txt", "2", "1"},
       "threads must be a whole number from 0 (every core) to 1024: \"-1\""},
      {{"--threads", "2000", "r.fa", "out.txt", "2", "1"},
       "threads must be a whole number from 0 (every core) to 1024: \"2000\""},
      {{"--uc"}, "option \"--uc\" needs a value"},
      {{"--help=x", "r.fa", "out.txt", "2", "1"}, ""},  // help, whatever its value
      {{"-", "out.txt", "2", "1"}, "FASTA-FILE - (standard input) needs --uc PATH for the UC table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + (c.arguments.size() > 1 ? c.arguments[1] : ""));
    auto run = runprogram("circlepack-fasta", c.arguments, here());
    if (c.err.empty()) {
      EXPECT_EQ(run.status, 0);
      EXPECT_TRUE(run.out.starts_with("usage: circlepack-fasta ")) << run.out;
      continue;
    }
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "circlepack-fasta: " + c.err + usage);
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"prepared.uc", "r.fa", "usearch"}));
}

// Sequences of 200 bases: b is 95% like a, c unrelated. At 0.90 b joins a; at
// 0.97 it is a cluster of its own.
std::string identityfasta() {
  std::mt19937 random(12);
  std::string a, c;
  for (int base = 0; base < 200; ++base) a += "ACGT"[random() % 4];
  for (int base = 0; base < 200; ++base) c += "ACGT"[random() % 4];
  std::string b = a;
  for (std::size_t at = 5; at < b.size(); at += 20) b[at] = b[at] == 'A' ? 'C' : 'A';
  return ">a_5\n" + a + "\n>b_2\n" + b + "\n>c_7\n" + c + "\n";
}

// --abundance reaches the built-in clusterer and the builder alike: with
// none, reads without abundances are members, each of 1. The names' numbers
// that look like identifiers are warned of once, by the builder.
TEST_F(CirclepackFastaTest, TheAbundanceOptionReachesTheBuiltInClustererAndTheBuilder) {
  std::string fasta = identityfasta();
  for (const char* abundance : {"_5", "_2", "_7"}) fasta.replace(fasta.find(abundance), 2, "");
  writefile(path("reads.fa"), fasta);
  const std::string builtin =
      "circlepack-fasta: no CIRCLEPACK_USEARCH and no ./usearch: clustering with the built-in clusterer (as "
      "circlepack-cluster does)\n";
  auto raw = runprogram("circlepack-fasta", {"reads.fa", "raw.txt", "1", "0"}, here());
  ASSERT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(raw.out, "usearch done\nreads.fa.uc reads.fa raw.txt\nno. of circles = 0\n");
  EXPECT_EQ(raw.err, builtin +
                         "circlepack-fasta: reads.fa: 3 headers carry no abundance (\"_N\" or \";size=N\"), taken as "
                         "0: no member of any circle (merge reads with circlepack-derep first, or count each sequence "
                         "as 1 with --abundance none)\n");
  auto counted = runprogram("circlepack-fasta", {"--abundance", "none", "reads.fa", "out.txt", "1", "0"}, here());
  ASSERT_EQ(counted.status, 0) << counted.err;
  EXPECT_EQ(counted.err, builtin);
  auto cluster = runprogram("circlepack-cluster",
                            {"-cluster_fast", "reads.fa", "-uc", "again.uc", "-abundance", "none"}, here());
  ASSERT_EQ(cluster.status, 0) << cluster.err;
  EXPECT_EQ(readfile(path("again.uc")), readfile(path("reads.fa.uc")));
  std::string members = readfile(path("out.txt"));
  EXPECT_EQ(members.substr(0, 9), "circle 1\n");
  EXPECT_EQ(std::count(members.begin(), members.end(), '\n'), 5);  // two circles, three members of 1
  EXPECT_NE(members.find(" 1\n"), std::string::npos);

  std::string identifiers = identityfasta();
  for (const char* abundance : {"_5", "_2", "_7"}) {
    identifiers.replace(identifiers.find(abundance), 2, std::string(abundance) + "12345;tax=d:Bacteria");
  }
  writefile(path("ids.fa"), identifiers);
  auto ids = runprogram("circlepack-fasta", {"ids.fa", "ids.txt", "1", "0"}, here());
  ASSERT_EQ(ids.status, 0) << ids.err;
  EXPECT_EQ(ids.err, builtin +
                         "circlepack-fasta: ids.fa: its names' numbers after \"_\" look like identifiers, not "
                         "abundances (\">a_512345;tax=d:Bacteria\" is taken as 512345 reads); choose --abundance size "
                         "(\";size=N\" alone), none (1 each) or underscore (keep them)\n");
}

// The options are the built-in clusterer's too: the run is circlepack-cluster's
// with the same options, followed by circlepack-uc's.
TEST_F(CirclepackFastaTest, TheBuiltInClustererTakesTheSameOptions) {
  writefile(path("reads.fa"), identityfasta());
  auto run = runprogram("circlepack-fasta",
                        {"--id", "0.97", "--threads", "2", "--uc", "table.uc", "reads.fa", "out.txt", "1", "0"},
                        here());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "usearch done\ntable.uc reads.fa out.txt\nno. of circles = 3\n");
  auto cluster = runprogram("circlepack-cluster",
                            {"-cluster_fast", "reads.fa", "-uc", "again.uc", "-id", "0.97", "-threads", "2"}, here());
  ASSERT_EQ(cluster.status, 0) << cluster.err;
  EXPECT_EQ(readfile(path("again.uc")), readfile(path("table.uc")));
  auto uc = runprogram("circlepack-uc", {"reads.fa", "again.uc", "again.txt", "1", "0"}, here());
  ASSERT_EQ(uc.status, 0) << uc.err;
  EXPECT_EQ(readfile(path("again.txt")), readfile(path("out.txt")));
  EXPECT_EQ(readfile(path("again.txt.json")), readfile(path("out.txt.json")));
  // At the default identity, two clusters.
  run = runprogram("circlepack-fasta", {"reads.fa", "default.txt", "1", "0"}, here());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "usearch done\nreads.fa.uc reads.fa default.txt\nno. of circles = 2\n");
  // The reverse complement of a joins it on both strands alone, as in circlepack-cluster.
  std::string a = identityfasta().substr(5, 200);
  std::string d(a.rbegin(), a.rend());
  for (char& base : d) base = "TGCA"[std::string_view("ACGT").find(base)];
  writefile(path("both.fa"), identityfasta() + ">d_3\n" + d + "\n");
  for (const char* strand : {"plus", "both"}) {
    SCOPED_TRACE(strand);
    run = runprogram("circlepack-fasta", {"both.fa", "both.txt", "1", "0", "--strand", strand}, here());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.ends_with(std::string_view(strand) == "both" ? "circles = 2\n" : "circles = 3\n")) << run.out;
    cluster = runprogram("circlepack-cluster", {"-cluster_fast", "both.fa", "-uc", "again.uc", "-strand", strand},
                         here());
    ASSERT_EQ(cluster.status, 0) << cluster.err;
    EXPECT_EQ(readfile(path("again.uc")), readfile(path("both.fa.uc")));
  }
}

// Where the FASTA file comes from: a file on the disk, standard input (a
// pipe, or a file), a FIFO; where the copy of one that cannot be read twice
// goes: an unnamed file, or a named one removed at once where the file system
// has no unnamed files.
struct Input {
  const char* name;
  std::string fasta;  // FASTA-FILE
  enum { kFile, kPiped, kFileOnStandardInput, kFifo } kind;
  bool unnamedfiles = true;
};

const Input kInputs[] = {
    {"a file", "r.fa", Input::kFile},
    {"standard input, a pipe", "-", Input::kPiped},
    {"standard input, a pipe, without unnamed files", "-", Input::kPiped, false},
    {"standard input, a file", "-", Input::kFileOnStandardInput},
    {"a FIFO", "fifo.fa", Input::kFifo},
};

class FastaInputTest : public CirclepackFastaTest {
 protected:
  void SetUp() override {
    CirclepackFastaTest::SetUp();
    std::filesystem::create_directory(path("tmp"));
    ASSERT_EQ(::mkfifo(path("fifo.fa").c_str(), 0600), 0);
  }
  // Runs circlepack-fasta on INPUT, whose text is TEXT, with the UC table at
  // table.uc, and with the environment ENVIRONMENT besides TMPDIR.
  testing::RunResult runon(const Input& input, const std::string& text, const std::vector<std::string>& environment) {
    writefile(path("r.fa"), text);
    RunOptions options = input.unnamedfiles ? here() : testing::withoutunnamedfiles(here());
    options.environment = environment;
    options.environment.push_back("TMPDIR=" + path("tmp").string());
    if (input.kind == Input::kPiped) options.input = text;
    if (input.kind == Input::kFileOnStandardInput) {
      options.inchild = [] {
        int fd = ::open("r.fa", O_RDONLY);
        ::dup2(fd, 0);
        ::close(fd);
      };
    }
    std::optional<testing::FifoFeeder> feeder;
    if (input.kind == Input::kFifo) feeder.emplace(path("fifo.fa"), text);
    return runprogram("circlepack-fasta", {"--uc", "table.uc", input.fasta, "out.txt", "1", "0"}, options);
  }
  std::vector<std::string> tmp() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path("tmp"))) {
      names.push_back(entry.path().filename());
    }
    return names;
  }
};

// With the built-in clusterer in-process, the clustering and the builder read
// the same bytes, which a pipe or a FIFO gives once; the outputs are those of a
// file, and nothing of the copy is left.
TEST_F(FastaInputTest, TheBuiltInClustererAndTheBuilderReadTheSameInput) {
  const std::string text = identityfasta();
  std::string clustered, document;
  for (const Input& input : kInputs) {
    SCOPED_TRACE(input.name);
    auto run = runon(input, text, {});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "usearch done\ntable.uc " + input.fasta + " out.txt\nno. of circles = 2\n");
    if (clustered.empty()) {
      clustered = readfile(path("out.txt"));
      document = readfile(path("out.txt.json"));
    }
    EXPECT_EQ(readfile(path("out.txt")), clustered);
    EXPECT_EQ(readfile(path("out.txt.json")), document);
    EXPECT_EQ(tmp(), std::vector<std::string>{});
  }
  EXPECT_EQ(clustered.substr(0, 9), "circle 1\n");
  // Messages name standard input.
  auto bad = runon(kInputs[1], "ACGT\n" + text, {});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("circlepack-fasta: standard input:1: text before the first FASTA header"), std::string::npos)
      << bad.err;
}

// An outside clusterer is given a path to the same bytes: the file's own, or
// one of the copy that only lives while the run does.
TEST_F(FastaInputTest, AnOutsideClustererIsGivenAPathToTheSameInput) {
  writeclusterer("printf '%s\\0' \"$0\" \"$@\" > recorded-arguments\ncat \"$2\" > seen.fa\ncp '" +
                 path("prepared.uc").string() + "' \"$4\"\n");
  for (const Input& input : kInputs) {
    SCOPED_TRACE(input.name);
    auto run = runon(input, kFasta, {});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readfile(path("seen.fa")), kFasta);
    EXPECT_EQ(readfile(path("out.txt")), kClustered);
    std::vector<std::string> arguments = recordedarguments();
    ASSERT_EQ(arguments.size(), 9u);
    if (input.kind == Input::kPiped || input.kind == Input::kFifo) {
      EXPECT_TRUE(arguments[2].starts_with("/proc/")) << arguments[2];
      EXPECT_FALSE(std::filesystem::exists(arguments[2])) << arguments[2];  // gone with the run
    } else {
      EXPECT_EQ(arguments[2], input.kind == Input::kFile ? "r.fa" : "/dev/stdin");
    }
    EXPECT_EQ(tmp(), std::vector<std::string>{});
  }
}

// A run ended by force while the outside clusterer reads the copy leaves
// nothing of it, with or without unnamed files.
TEST_F(FastaInputTest, NothingOfTheCopyOutlivesARunEndedByForce) {
  writeclusterer("exec >/dev/null 2>&1\ntouch started\nsleep 2\n");
  for (const Input& input : {kInputs[1], kInputs[2]}) {
    SCOPED_TRACE(input.name);
    RunOptions options = input.unnamedfiles ? here() : testing::withoutunnamedfiles(here());
    options.environment = {"TMPDIR=" + path("tmp").string()};
    options.input = kFasta;
    std::filesystem::remove(path("started"));
    auto run = testing::runprogramkilledwhen("circlepack-fasta", {"--uc", "table.uc", "-", "out.txt", "1", "0"},
                                             options, [&](pid_t) { return std::filesystem::exists(path("started")); });
    EXPECT_EQ(run.status, 128 + SIGKILL);
    EXPECT_EQ(tmp(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace circlepack
