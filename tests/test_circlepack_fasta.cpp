#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>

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
  std::vector<std::string> recordedarguments() const {
    std::vector<std::string> arguments;
    std::istringstream text(readfile(path("recorded-arguments")));
    for (std::string argument; std::getline(text, argument, '\0');) arguments.push_back(argument);
    return arguments;
  }
};

TEST_F(CirclepackFastaTest, FewerThanFourArgumentsIsAUsageError) {
  writerecorder();
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"r.fa"}, {"r.fa", "out.txt"}, {"r.fa", "out.txt", "2"}}) {
    auto run = runprogram("circlepack-fasta", arguments, here());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "circlepack-fasta: usage: circlepack-fasta FASTA-FILE CLUSTERED-FILE IGNORE-LIMIT COUNT-LIMIT\n");
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"prepared.uc", "r.fa", "usearch"}));
}

TEST_F(CirclepackFastaTest, StartsTheClustererWithPathsVerbatimAndNoShell) {
  const std::string fasta = "my reads \"quoted\" 'single' $(touch pwned1) `touch pwned2` ; touch pwned3 .fa";
  const std::string clustered = "out $(touch pwned4);`touch pwned5`.txt";
  std::filesystem::rename(path("r.fa"), path(fasta));
  writerecorder();
  auto run = runprogram("circlepack-fasta", {fasta, clustered, "2", "1", "extra"}, here());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "clusterer says hello\nusearch done\n" + fasta + ".uc " + fasta + " " + clustered +
                         "\nno. of circles = 2\n");
  EXPECT_EQ(recordedarguments(),
            (std::vector<std::string>{"./usearch", "-cluster_fast", fasta, "-uc", fasta + ".uc", "-id", "0.90"}));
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
  EXPECT_EQ(recordedarguments(), (std::vector<std::string>{path("tools/my-clusterer").string(), "-cluster_fast", "r.fa",
                                                           "-uc", "r.fa.uc", "-id", "0.90"}));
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
    EXPECT_EQ(run.err, "circlepack-fasta: " + c.err + "\n");
    EXPECT_EQ(readfile(path("out.txt")), "earlier clustered file");
    EXPECT_EQ(readfile(path("out.txt.json")), "earlier document");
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

}  // namespace
}  // namespace circlepack
