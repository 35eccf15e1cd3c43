// circlepack-derep end to end: which reads are merged, the abundances, the
// order and labels of the output, the UC table, inputs of several files, the
// errors that leave no output, and the way from reads to the page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "circlepack/base/textscan.h"
#include "support.h"

namespace circlepack {
namespace {

using testing::randombases;
using testing::readfile;
using testing::runprogram;
using testing::RunResult;
using testing::writefile;

class CirclepackDerepTest : public testing::ScratchTest {
 protected:
  RunResult derep(const std::vector<std::string>& arguments) {
    return runprogram("circlepack-derep", arguments, here());
  }
  // Dereplicates FASTA and returns the output, failing the test when the run fails.
  std::string derepped(const std::string& fasta, std::vector<std::string> options = {}) {
    writefile(path("reads.fa"), fasta);
    options.insert(options.begin(), {"reads.fa", "-o", "out.fa"});
    RunResult run = derep(options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    return readfile(path("out.fa"));
  }
  void writeearlier() {
    writefile(path("out.fa"), "earlier output");
    writefile(path("out.uc"), "earlier table");
  }
  void expectearlier() {
    EXPECT_EQ(readfile(path("out.fa")), "earlier output");
    EXPECT_EQ(readfile(path("out.uc")), "earlier table");
  }
};

// Identical means the same bases at every place: case aside, U as T, and on
// the plus strand only unless both strands are asked for.
TEST_F(CirclepackDerepTest, MergesStrictlyIdenticalSequences) {
  struct Case {
    const char* name;
    std::string reads;
    std::vector<std::string> options;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"case does not matter", ">a\nACGTAC\n>b\nacgtac\n>c\nAcGtAc\n", {}, ">Uniq1_3\nACGTAC\n"},
      {"U is T", ">a\nACGUAC\n>b\nacgtac\n>c\nacguac\n", {}, ">Uniq1_3\nACGTAC\n"},
      {"U is T beside an ambiguity code", ">a\nACGUN\n>b\nACGTN\n", {}, ">Uniq1_2\nACGTN\n"},
      {"reads of one base", ">a\nA\n>b\na\n>c\nC\n", {}, ">Uniq1_2\nA\n>Uniq2_1\nC\n"},
      {"the same length only",
       ">a\nACGTAC\n>b\nACGTA\n>c\nACGTACA\n",
       {},
       ">Uniq1_1\nACGTAC\n>Uniq2_1\nACGTA\n>Uniq3_1\nACGTACA\n"},
      {"ambiguity codes as they stand",
       ">a\nACNTAC\n>b\nacntac\n>c\nACGTAC\n>d\nACRTAC\n",
       {},
       ">Uniq1_2\nACNTAC\n>Uniq2_1\nACGTAC\n>Uniq3_1\nACRTAC\n"},
      {"wrapped and one-line entries alike",
       ">a\nACG\nTAC\n\n>b\nACGTAC\n>c\r\nAC GT\r\nAC\r\n",
       {},
       ">Uniq1_3\nACGTAC\n"},
      {"the plus strand only", ">a\nAACGTC\n>b\nGACGTT\n", {}, ">Uniq1_1\nAACGTC\n>Uniq2_1\nGACGTT\n"},
      {"both strands, the first orientation written",
       ">a\nGACGTT\n>b\naacguc\n>c\nGACGTT\n",
       {"--strand", "both"},
       ">Uniq1_3\nGACGTT\n"},
      {"both strands, with ambiguity codes", ">a\nRACNTK\n>b\nMANGTY\n", {"--strand", "both"}, ">Uniq1_2\nRACNTK\n"},
      {"both strands, the reverse complement of a palindrome is itself",
       ">a\nACGT\n>b\nACGT\n",
       {"--strand", "both"},
       ">Uniq1_2\nACGT\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(derepped(test.reads, test.options), test.output);
  }
}

// By decreasing abundance; equal abundances in the order the sequences first
// appear, across the inputs in the order given.
TEST_F(CirclepackDerepTest, MostAbundantFirstThenInOrderOfFirstAppearance) {
  writefile(path("one.fa"), ">r1\nCCCC\n>r2\nAAAA\n>r3\nGGGG\n>r4\nAAAA\n");
  writefile(path("two.fa"), ">r5\nTTTT\n>r6\nGGGG\n>r7\nACAC\n>r8\nCCCC\n>r9\nCCCC\n");
  RunResult run = derep({"one.fa", "two.fa", "-o", "out.fa"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readfile(path("out.fa")),
            ">Uniq1_3\nCCCC\n>Uniq2_2\nAAAA\n>Uniq3_2\nGGGG\n>Uniq4_1\nTTTT\n>Uniq5_1\nACAC\n");
  EXPECT_EQ(run.err, "circlepack-derep: 9 reads, 5 distinct sequences, 2 singletons; 5 written to out.fa\n");
  // The other order of the files gives the other order of first appearance.
  run = derep({"two.fa", "one.fa", "-o", "out.fa"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readfile(path("out.fa")),
            ">Uniq1_3\nCCCC\n>Uniq2_2\nGGGG\n>Uniq3_2\nAAAA\n>Uniq4_1\nTTTT\n>Uniq5_1\nACAC\n");
  // First appearance far into the first file (beyond its first chunks)
  // still comes before the start of the second.
  std::string many;
  for (int read = 0; read < 70000; ++read) many += ">r\nA\n";
  writefile(path("long.fa"), many + ">x\nCCCC\n");
  writefile(path("short.fa"), ">y\nGGGG\n");
  run = derep({"long.fa", "short.fa", "-o", "out.fa"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readfile(path("out.fa")), ">Uniq1_70000\nA\n>Uniq2_1\nCCCC\n>Uniq3_1\nGGGG\n");
}

// FASTA and FASTQ files, wrapped or not, read alike and merged with one another.
TEST_F(CirclepackDerepTest, InputsOfMixedFormats) {
  writefile(path("a.fq"), "@q1 desc\nACGT\n+\nIIII\n@q2\nGGCC\n+q2\n@III\n@q3\nac\ngt\n+\nII\nII\n");
  writefile(path("b.fa"), ">f1\nGGCC\n>f2\nTTTT\n");
  writefile(path("c.fastq"), "@w1\r\nTTTT\r\n+\r\n@@@@\r\n");
  RunResult run = derep({"a.fq", "b.fa", "c.fastq", "-o", "out.fa", "--uc", "out.uc"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readfile(path("out.fa")), ">Uniq1_2\nACGT\n>Uniq2_2\nGGCC\n>Uniq3_2\nTTTT\n");
  EXPECT_EQ(readfile(path("out.uc")),
            "S\t0\t4\t*\t*\t*\t*\t*\tq1\t*\n"
            "H\t0\t4\t100.0\t+\t0\t0\t*\tq3\tq1\n"
            "S\t1\t4\t*\t*\t*\t*\t*\tq2\t*\n"
            "H\t1\t4\t100.0\t+\t0\t0\t*\tf1\tq2\n"
            "S\t2\t4\t*\t*\t*\t*\t*\tf2\t*\n"
            "H\t2\t4\t100.0\t+\t0\t0\t*\tw1\tf2\n"
            "C\t0\t2\t*\t*\t*\t*\t*\tq1\t*\n"
            "C\t1\t2\t*\t*\t*\t*\t*\tq2\t*\n"
            "C\t2\t2\t*\t*\t*\t*\t*\tf2\t*\n");
}

// Two inputs whose first reads are named alike but for the mark of a pair's
// first and second read hold the two reads of pairs: pooled, they are
// warned of (once), and dereplicated all the same.
TEST_F(CirclepackDerepTest, TheTwoFilesOfReadPairsAreWarnedOf) {
  auto fastq = [](const std::string& header) { return header + "\nACGT\n+\nIIII\n@other\nACGA\n+\nIIII\n"; };
  struct Case {
    const char* name;
    std::vector<std::string> headers;  // the first of each input
    std::string warned;                // the inputs named, or none
  };
  const Case cases[] = {
      {"comments 1: and 2:",
       {"@M01:7:FC:1:1101:15589:1331 1:N:0:1", "@M01:7:FC:1:1101:15589:1331 2:N:0:1"},
       "1.fq and 2.fq"},
      {"second first", {"@M01:7 2:N:0:1", "@M01:7 1:N:0:1"}, "1.fq and 2.fq"},
      {"/1 and /2", {"@HWI-ST:1:1101:1234:5678#0/1", "@HWI-ST:1:1101:1234:5678#0/2"}, "1.fq and 2.fq"},
      {"the third beside the first", {"@a/1", "@b", "@a/2"}, "1.fq and 3.fq"},
      {"the same file twice", {"@M01:7 1:N:0:1", "@M01:7 1:N:0:1"}, ""},
      {"other reads", {"@M01:7 1:N:0:1", "@M01:8 2:N:0:1"}, ""},
      {"/1 and /3", {"@a/1", "@a/3"}, ""},
      {"one input", {"@a/1"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments;
    for (std::size_t input = 0; input < c.headers.size(); ++input) {
      std::string name = std::to_string(input + 1) + ".fq";
      writefile(path(name), fastq(c.headers[input]));
      arguments.push_back(name);
    }
    arguments.insert(arguments.end(), {"-o", "out.fa"});
    RunResult run = derep(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string warning = ": merge the pairs first\n";
    std::size_t at = run.err.find(warning);
    if (c.warned.empty()) {
      EXPECT_EQ(at, std::string::npos) << run.err;
    } else {
      EXPECT_TRUE(run.err.starts_with("circlepack-derep: " + c.warned + " look like the two reads of pairs (\""))
          << run.err;
      EXPECT_EQ(run.err.find(warning, at + 1), std::string::npos) << run.err;
    }
  }
  writefile(path("1.fq"), fastq("@M01:7 1:N:0:1"));
  writefile(path("2.fq"), fastq("@M01:7 2:N:0:1"));
  RunResult run = derep({"1.fq", "2.fq", "-o", "out.fa"});
  EXPECT_EQ(run.err,
            "circlepack-derep: 1.fq and 2.fq look like the two reads of pairs (\"@M01:7 1:N:0:1\" and \"@M01:7 "
            "2:N:0:1\"): merge the pairs first\n"
            "circlepack-derep: 4 reads, 2 distinct sequences, 0 singletons; 2 written to out.fa\n");
  EXPECT_EQ(readfile(path("out.fa")), ">Uniq1_2\nACGT\n>Uniq2_2\nACGA\n");
}

// Compressed inputs, in every format, read as the reads they hold: more of
// them than a chunk, from a file and from standard input, beside a plain one.
TEST_F(CirclepackDerepTest, CompressedInputsInAnyFormat) {
  std::mt19937 random(5);
  std::vector<std::string> sequences;
  for (int made = 0; made < 50; ++made) sequences.push_back(randombases(random, 150));
  std::string fastq;
  for (int read = 0; read < 3000; ++read) {
    const std::string& bases = sequences[random() % (1 + random() % sequences.size())];
    fastq += "@read" + std::to_string(read) + "\n" + bases + "\n+\n" + std::string(bases.size(), 'I') + "\n";
  }
  writefile(path("plain.fq"), fastq);
  writefile(path("other.fa"), ">x\n" + sequences[7] + "\n>y\nACGT\n");
  ASSERT_EQ(derep({"plain.fq", "other.fa", "-o", "plain.fa", "--uc", "plain.uc"}).status, 0);
  for (const testing::Compression& compression : testing::compressions()) {
    SCOPED_TRACE(compression.name);
    writefile(path("z.fq"), compression.compress(fastq));
    RunResult run = derep({"z.fq", "other.fa", "-o", "out.fa", "--uc", "out.uc"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readfile(path("out.fa")), readfile(path("plain.fa")));
    EXPECT_EQ(readfile(path("out.uc")), readfile(path("plain.uc")));
    testing::RunOptions piped = here();
    piped.input = readfile(path("z.fq"));
    RunResult fromstdin = runprogram("circlepack-derep", {"-", "other.fa", "-o", "in.fa"}, piped);
    ASSERT_EQ(fromstdin.status, 0) << fromstdin.err;
    EXPECT_EQ(readfile(path("in.fa")), readfile(path("plain.fa")));
  }
  // Compressed data cut short is an error that writes nothing.
  std::string gzipped = testing::compressions()[1].compress(fastq);
  writefile(path("cut.fq.gz"), gzipped.substr(0, gzipped.size() / 2));
  writeearlier();
  RunResult cut = derep({"cut.fq.gz", "-o", "out.fa", "--uc", "out.uc"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.err.rfind("circlepack-derep: cut.fq.gz: cannot read", 0), 0u) << cut.err;
  expectearlier();
}

TEST_F(CirclepackDerepTest, LabelsAndTheirPrefix) {
  const std::string reads = ">x;size=9\nACGT\n>y_4\nACGT\n>z\nTTTT\n";
  EXPECT_EQ(derepped(reads), ">Uniq1_2\nACGT\n>Uniq2_1\nTTTT\n");
  EXPECT_EQ(derepped(reads, {"--relabel", "OTU"}), ">OTU1_2\nACGT\n>OTU2_1\nTTTT\n");
  EXPECT_EQ(derepped(reads, {"--sizeout"}), ">Uniq1;size=2\nACGT\n>Uniq2;size=1\nTTTT\n");
  EXPECT_EQ(derepped(reads, {"--sizeout", "--relabel", "s."}), ">s.1;size=2\nACGT\n>s.2;size=1\nTTTT\n");
  EXPECT_EQ(derepped(reads, {"--relabel", ""}), ">1_2\nACGT\n>2_1\nTTTT\n");
  // A prefix that circlepack would read another abundance from, or a header,
  // or that ends the label, is a usage error naming the character: no output
  // is written.
  struct Refused {
    std::string prefix;
    std::string shown;  // as the message quotes it
  };
  const std::vector<Refused> refused = {
      {"my_otu", "_"}, {"_", "_"}, {"x;size=5", ";"}, {"run;", ";"},        {"size=", "="},
      {"a>b", ">"},    {">", ">"}, {"a b", " "},      {"tab\there", "\\t"}, {"line\nfeed", "\\n"},
  };
  for (const Refused& test : refused) {
    SCOPED_TRACE(test.prefix);
    writefile(path("out.fa"), "earlier output");
    RunResult run = derep({"reads.fa", "-o", "out.fa", "--sizeout", "--relabel", test.prefix});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("circlepack-derep: the label prefix " + quotedinput(test.prefix) + " holds \"" +
                                test.shown + "\", which readers of the labels would not take for part of a name",
                            0),
              0u)
        << run.err;
    EXPECT_EQ(readfile(path("out.fa")), "earlier output");
  }
}

// The labels written are those every circlepack program reads back.
TEST_F(CirclepackDerepTest, TheOutputIsAnAbundanceFastaFile) {
  std::mt19937 random(1);
  std::string fasta;
  std::map<std::string, int> counts;
  for (int read = 0; read < 300; ++read) {
    std::string bases = randombases(random, 40 + random() % 3);
    if (read % 3 != 0) bases = randombases(random, 3);  // few distinct short ones, many times each
    ++counts[bases];
    fasta += ">read" + std::to_string(read) + "\n" + bases + "\n";
  }
  writefile(path("reads.fa"), fasta);
  ASSERT_EQ(derep({"reads.fa", "-o", "out.fa"}).status, 0);
  ASSERT_EQ(derep({"reads.fa", "-o", "sized.fa", "--sizeout"}).status, 0);
  for (const char* output : {"out.fa", "sized.fa"}) {
    SCOPED_TRACE(output);
    auto uc = runprogram("circlepack-cluster", {"-cluster_fast", output, "-uc", "out.uc", "-id", "1.0"}, here());
    ASSERT_EQ(uc.status, 0) << uc.err;
    RunResult built = runprogram("circlepack-uc", {output, "out.uc", "out.txt", "0", "0"}, here());
    ASSERT_EQ(built.status, 0) << built.err;
    // Each distinct sequence of 32 bases or more (the clusterer's shortest) is a
    // circle of its own, with its count.
    std::map<std::string, int> members;
    std::istringstream clustered(readfile(path("out.txt")));
    for (std::string token, number; clustered >> token >> number;) {
      if (token != "circle") members[token] = std::stoi(number);
    }
    std::map<std::string, int> expected;
    for (const auto& [bases, count] : counts) {
      if (bases.size() >= 32) expected[bases] = count;
    }
    EXPECT_EQ(members, expected);
  }
}

TEST_F(CirclepackDerepTest, SizeinAddsUpTheAbundancesOfTheHeaders) {
  const std::string reads = ">a;size=5\nACGT\n>b_7 seen seven times\nacgt\n>c;size=2;\nTTTT\n>d_1\nTTTT\n>e_4\nGGGG\n";
  EXPECT_EQ(derepped(reads, {"--sizein"}), ">Uniq1_12\nACGT\n>Uniq2_4\nGGGG\n>Uniq3_3\nTTTT\n");
  EXPECT_EQ(derepped(reads), ">Uniq1_2\nACGT\n>Uniq2_2\nTTTT\n>Uniq3_1\nGGGG\n");
  // A header without an abundance, or one out of range, is an error naming its line.
  struct Case {
    std::string reads;
    std::string message;
  };
  const std::vector<Case> cases = {
      {">a_5\nACGT\n>b\nACGT\n", "reads.fa:3: \">b\" carries no abundance above 0"},
      {">a_5\nACGT\n\n>b_0\nACGT\n", "reads.fa:4: \">b_0\" carries no abundance above 0"},
      {">a_-3\nACGT\n", "reads.fa:1: \">a_-3\" carries no abundance above 0"},
      {">a_2147483648\nACGT\n", "reads.fa:1: the abundance of \">a_2147483648\" is outside the range"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.reads);
    writefile(path("reads.fa"), test.reads);
    writeearlier();
    RunResult run = derep({"reads.fa", "-o", "out.fa", "--sizein", "--uc", "out.uc"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("circlepack-derep: " + test.message, 0), 0u) << run.err;
    expectearlier();
  }
}

// An abundance goes up to 2147483647, the most that every circlepack program
// reads from a label, in either form: a distinct sequence whose reads add up
// to more is an error naming its first read, and nothing is written.
TEST_F(CirclepackDerepTest, AbundancesStayWithinWhatLabelsCarry) {
  std::mt19937 random(5);
  const std::string s = randombases(random, 40), t = randombases(random, 36);
  struct Case {
    const char* name;
    std::string reads;
    std::vector<std::string> options;
    std::string result;  // the output, or the message up to its last words
  };
  const std::vector<Case> cases = {
      {"the most, added up",
       ">a;size=2147483646\n" + s + "\n>b_1\n" + s + "\n>c_5\n" + t + "\n",
       {},
       ">Uniq1_2147483647\n" + s + "\n>Uniq2_5\n" + t + "\n"},
      {"the most, as an annotation",
       ">a;size=2147483646\n" + s + "\n>b_1\n" + s + "\n",
       {"--sizeout"},
       ">Uniq1;size=2147483647\n" + s + "\n"},
      {"the most in one read", ">a_2147483647\n" + s + "\n", {}, ">Uniq1_2147483647\n" + s + "\n"},
      {"one above",
       ">c_5\n" + t + "\n>a;size=2147483647\n" + s + "\n>b_1\n" + s + "\n",
       {},
       "reads.fa:3: the distinct sequence first read here has an abundance above 2147483647"},
      {"one above, as an annotation",
       ">a;size=2147483647\n" + s + "\n>b_1\n" + s + "\n",
       {"--sizeout"},
       "reads.fa:1: the distinct sequence first read here has an abundance above 2147483647"},
      // Of several, the one first in the input, wherever the other ranks;
      // lines counted over wrapped sequences and blank lines.
      {"of several, the first read first",
       ">x_1\nAC\nGT\n\n>s1;size=2147483647\n" + s.substr(0, 20) + "\n" + s.substr(20) + "\n>t1_2147483647\n" + t +
           "\n>t2_1000\n" + t + "\n>s2_1\n" + s + "\n",
       {},
       "reads.fa:5: the distinct sequence first read here has an abundance above 2147483647"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    writefile(path("reads.fa"), test.reads);
    writeearlier();
    std::vector<std::string> arguments = {"reads.fa", "-o", "out.fa", "--uc", "out.uc", "--sizein"};
    arguments.insert(arguments.end(), test.options.begin(), test.options.end());
    RunResult run = derep(arguments);
    if (test.result[0] == '>') {
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(readfile(path("out.fa")), test.result);
      RunResult clustered = runprogram("circlepack-cluster",
                                       {"-cluster_size", "out.fa", "-uc", "clusters.uc", "-id", "1.0"}, here());
      EXPECT_EQ(clustered.status, 0) << clustered.err;
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "circlepack-derep: " + test.result + ", the most that its label can carry\n");
      expectearlier();
    }
  }
  // Far into the second input, read in chunks on many threads: the true line.
  std::string reads;
  for (int read = 0; read < 30000; ++read) reads += ">r" + std::to_string(read) + "_7\nACGTACGTACGT\n";
  reads += ">s1_2147483647\n" + s + "\n>s2_1\n" + s + "\n";
  writefile(path("big.fa"), reads);
  writefile(path("small.fa"), ">q_1\n" + t + "\n");
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    RunResult run = derep({"small.fa", "big.fa", "-o", "out.fa", "--sizein", "--threads", threads});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("circlepack-derep: big.fa:60001: the distinct sequence first read here", 0), 0u) << run.err;
  }
}

TEST_F(CirclepackDerepTest, MinuniquesizeLeavesOutTheRarer) {
  const std::string reads = ">a\nAAAA\n>b\nCCCC\n>c\nAAAA\n>d\nGGGG\n>e\nCCCC\n>f\nAAAA\n";
  writefile(path("reads.fa"), reads);
  RunResult run = derep({"reads.fa", "-o", "out.fa", "--minuniquesize", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readfile(path("out.fa")), ">Uniq1_3\nAAAA\n>Uniq2_2\nCCCC\n");
  EXPECT_EQ(run.err,
            "circlepack-derep: 6 reads, 3 distinct sequences, 1 singleton; 2 written to out.fa "
            "(1 seen fewer than 2 times left out)\n");
  EXPECT_EQ(derepped(reads, {"--minuniquesize", "1"}), ">Uniq1_3\nAAAA\n>Uniq2_2\nCCCC\n>Uniq3_1\nGGGG\n");
  EXPECT_EQ(derepped(reads, {"--minuniquesize", "4"}), "");
}

// The filter of FASTQ reads, each case a read whose outcome one rule decides,
// the rules taken in their order: the bases stripped, the read cut to
// --fastq_trunclen (and left out when shorter), then its length, N bases
// and expected errors.
TEST_F(CirclepackDerepTest, TheFilterLeavesOutReadsByEachRuleInItsOrder) {
  struct Case {
    std::string name;
    std::vector<std::string> options;
    std::string bases, quality;
    std::string kept;  // the bases kept, or "" when left out
    std::string rule;  // what the summary says left it out
  };
  const std::string q40(8, 'I');
  const std::vector<Case> cases = {
      {"stripped", {"--fastq_stripleft", "2"}, "ACGTACGT", q40, "GTACGT", ""},
      {"shorter than trunclen once stripped",
       {"--fastq_stripleft", "2", "--fastq_trunclen", "7"},
       "ACGTACGT",
       q40,
       "",
       "shorter than --fastq_trunclen"},
      {"cut to trunclen", {"--fastq_trunclen", "5"}, "ACGTACGT", q40, "ACGTA", ""},
      {"wrapped, stripped across its lines", {"--fastq_stripleft", "5"}, "ACGT\nACGT", "IIII\nIIII", "CGT", ""},
      {"below minlen once stripped",
       {"--fastq_stripleft", "2", "--fastq_minlen", "7"},
       "ACGTACGT",
       q40,
       "",
       "below --fastq_minlen"},
      {"all stripped", {"--fastq_stripleft", "9"}, "ACGTACGT", q40, "", "below --fastq_minlen"},
      {"two Ns", {"--fastq_maxns", "1"}, "ANGTNCGT", q40, "", "above --fastq_maxns"},
      {"an N stripped", {"--fastq_stripleft", "2", "--fastq_maxns", "1"}, "ANGTNCGT", q40, "GTNCGT", ""},
      {"an N cut off", {"--fastq_trunclen", "4", "--fastq_maxns", "1"}, "ANGTNCGT", q40, "ANGT", ""},
      // Two bases of score 2, 0.63 errors each.
      {"expected errors above", {"--fastq_maxee", "1"}, "ACGTACGT", "IIIIII##", "", "above --fastq_maxee"},
      {"the errors cut off", {"--fastq_trunclen", "6", "--fastq_maxee", "1"}, "ACGTACGT", "IIIIII##", "ACGTAC", ""},
      {"the errors stripped", {"--fastq_stripleft", "2", "--fastq_maxee", "1"}, "ACGTACGT", "##IIIIII", "GTACGT", ""},
      {"Phred+64", {"--fastq_ascii", "64", "--fastq_maxee", "1"}, "ACGTACGT", "hhhhhhBB", "", "above --fastq_maxee"},
      {"Phred+64 kept", {"--fastq_ascii", "64", "--fastq_maxee", "1"}, "ACGTACGT", "hhhhhhhB", "ACGTACGT", ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    writefile(path("reads.fq"), "@r\n" + test.bases + "\n+\n" + test.quality + "\n");
    std::vector<std::string> arguments = {"reads.fq", "-o", "out.fa"};
    arguments.insert(arguments.end(), test.options.begin(), test.options.end());
    RunResult run = derep(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const bool kept = !test.kept.empty();
    EXPECT_EQ(readfile(path("out.fa")), kept ? ">Uniq1_1\n" + test.kept + "\n" : "");
    EXPECT_EQ(run.err, kept
                           ? "circlepack-derep: 1 read, 1 kept, 1 distinct sequence, 1 singleton; 1 written to out.fa\n"
                           : "circlepack-derep: 1 read, 0 kept, 1 left out (1 " + test.rule +
                                 "), 0 distinct sequences, 0 singletons; 0 written to out.fa\n");
  }
}

// A read left out is in no sequence, no sample and no row of the UC table;
// the summary counts what each rule left out.
TEST_F(CirclepackDerepTest, TheFilteredSummaryCountsEachRule) {
  writefile(path("s1.fq"),
            "@a\nACGTACGT\n+\nIIIIIIII\n"    // kept
            "@b\nACG\n+\nIII\n"              // too short
            "@c\nACGTNCGN\n+\nIIIIIIII\n"    // Ns
            "@d\nACGTACGT\n+\n!IIIIIII\n");  // errors
  writefile(path("s2.fq"),
            "@e\nACGTACGT\n+\nIIIIIIII\n"    // kept
            "@f\nACGTAC\n+\nIIIIII\n"        // kept
            "@g\nACGTACGT\n+\nIII##III\n");  // errors
  RunResult run = derep({"s1.fq", "s2.fq", "-o", "out.fa", "--uc", "out.uc", "--fastq_minlen", "4", "--fastq_maxns",
                         "1", "--fastq_maxee", "0.5"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readfile(path("out.fa")), ">Uniq1_2\nACGTACGT\n>Uniq2_1\nACGTAC\n");
  EXPECT_EQ(readfile(path("out.fa.samples.tsv")),
            "label\tsample\tcount\nUniq1_2\ts1\t1\nUniq1_2\ts2\t1\nUniq2_1\ts2\t1\n");
  const std::string uc = readfile(path("out.uc"));
  std::string labels;
  for (std::string_view row : split(uc, '\n')) {
    if (row.starts_with("S") || row.starts_with("H")) labels += split(row, '\t')[8];
  }
  EXPECT_EQ(labels, "aef");
  EXPECT_EQ(run.err,
            "circlepack-derep: 7 reads, 3 kept, 4 left out (1 below --fastq_minlen, 1 above --fastq_maxns, "
            "2 above --fastq_maxee), 2 distinct sequences, 1 singleton; 2 written to out.fa\n");
}

// The reads kept, and so the outputs, are those that vsearch --fastq_filter
// keeps with the same options: generated reads of all lengths up to 40 bases,
// with N bases and qualities of every score, dereplicated with the filter
// and as vsearch's filter leaves them, in Phred+33 and in Phred+64.
TEST_F(CirclepackDerepTest, TheFilterKeepsTheReadsThatVsearchKeeps) {
  const std::string vsearch = testing::vsearchpath();
  if (vsearch.empty()) GTEST_SKIP() << "vsearch is not installed";
  std::mt19937 random(26);
  std::string phred33, phred64;
  for (int read = 0; read < 3000; ++read) {
    std::string bases = randombases(random, random() % 41), quality;
    for (char& base : bases) {
      if (random() % 12 == 0) base = 'N';
      quality += static_cast<char>(random() % 42);
    }
    std::string header = "@r" + std::to_string(read) + "\n" + bases + "\n+\n";
    std::string q33 = quality, q64 = quality;
    for (char& score : q33) score = static_cast<char>(score + 33);
    for (char& score : q64) score = static_cast<char>(score + 64);
    phred33 += header + q33 + "\n";
    phred64 += header + q64 + "\n";
  }
  writefile(path("reads33.fq"), phred33);
  writefile(path("reads64.fq"), phred64);
  const std::vector<std::vector<std::string>> optionsets = {
      {"--fastq_maxee", "0.05"},
      {"--fastq_maxee", "1"},
      {"--fastq_maxns", "0"},
      {"--fastq_minlen", "20", "--fastq_maxns", "1"},
      {"--fastq_trunclen", "25", "--fastq_maxee", "0.5"},
      {"--fastq_stripleft", "6", "--fastq_trunclen", "12", "--fastq_maxee", "0.2"},
      {"--fastq_stripleft", "3", "--fastq_minlen", "15", "--fastq_maxns", "2", "--fastq_maxee", "2"},
  };
  for (const std::string encoding : {"33", "64"}) {
    const std::string reads = "reads" + encoding + ".fq";
    for (const std::vector<std::string>& options : optionsets) {
      std::string shown = "--fastq_ascii " + encoding;
      for (const std::string& option : options) shown += " " + option;
      SCOPED_TRACE(shown);
      std::vector<std::string> ours = {reads, "-o", "ours.fa", "--uc", "ours.uc", "--fastq_ascii", encoding};
      std::vector<std::string> theirs = {"--fastq_filter", reads,    "--fastqout", "kept.fq",
                                         "--fastq_ascii",  encoding, "--quiet"};
      ours.insert(ours.end(), options.begin(), options.end());
      theirs.insert(theirs.end(), options.begin(), options.end());
      RunResult run = derep(ours);
      ASSERT_EQ(run.status, 0) << run.err;
      RunResult reference = runprogram(vsearch, theirs, here());
      ASSERT_EQ(reference.status, 0) << reference.err;
      run = derep({"kept.fq", "-o", "theirs.fa", "--uc", "theirs.uc", "--fastq_ascii", encoding});
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(readfile(path("ours.fa")), readfile(path("theirs.fa")));
      EXPECT_EQ(readfile(path("ours.uc")), readfile(path("theirs.uc")));
    }
  }
}

// A quality outside the encoding is an error naming the file, the record's
// line and the record; a FASTA input, which has no qualities, is a usage
// error with the filter. Neither replaces an output.
TEST_F(CirclepackDerepTest, FilterErrorsReplaceNoOutput) {
  struct Case {
    std::string reads;
    std::vector<std::string> options;
    int status;
    std::string message;
  };
  const std::string good = "@a\nACGT\n+\nIIII\n";
  const std::vector<Case> cases = {
      {good + "@b\nACGT\n+\nII!I\n",
       {"--fastq_ascii", "64"},
       1,
       "bad.fq:5: FASTQ record \"@b\" has a quality \"!\" (score -31) outside 0 to 41 of Phred+64 (see --fastq_ascii "
       "and --fastq_qmax)"},
      {good + "@b\nACGT\n+\nIIKI\n",
       {"--fastq_maxee", "1"},
       1,
       "bad.fq:5: FASTQ record \"@b\" has a quality \"K\" (score 42) outside 0 to 41 of Phred+33"},
      {"@a\nACGT\n+\n++++\n@b\nACGT\n+\n++5+\n",
       {"--fastq_minlen", "2", "--fastq_qmax", "19"},
       1,
       "bad.fq:5: FASTQ record \"@b\" has a quality \"5\" (score 20) outside 0 to 19 of Phred+33"},
      {">a\nACGT\n",
       {"--fastq_minlen", "2"},
       2,
       "bad.fq is FASTA, whose reads have no qualities: the --fastq_ options filter FASTQ reads"},
      {"@a\nACGT\n+\nII\n", {"--fastq_maxee", "1"}, 1, "bad.fq:1: FASTQ record \"@a\""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.message);
    writefile(path("bad.fq"), test.reads);
    writeearlier();
    std::vector<std::string> arguments = {"bad.fq", "-o", "out.fa", "--uc", "out.uc"};
    arguments.insert(arguments.end(), test.options.begin(), test.options.end());
    RunResult run = derep(arguments);
    EXPECT_EQ(run.status, test.status);
    EXPECT_EQ(run.err.rfind("circlepack-derep: " + test.message, 0), 0u) << run.err;
    expectearlier();
    EXPECT_EQ(files(), (std::vector<std::string>{"bad.fq", "out.fa", "out.uc"}));
  }
  // Without the filter, the qualities are not decoded.
  writefile(path("reads.fq"), good + "@b\nACGT\n+\nIIKI\n");
  RunResult run = derep({"reads.fq", "-o", "out.fa"});
  EXPECT_EQ(run.status, 0) << run.err;
}

// The UC table: an S record for the first read of each distinct sequence and
// an H record for each other, cluster by cluster in the order of the output
// (including those left out, after the others), then a C record for each with
// its abundance.
TEST_F(CirclepackDerepTest, TheUcTableTracesEachReadToItsSequence) {
  writefile(path("reads.fa"), ">r1 first\nGACGTT\n>r2\nACGT\n>r3\naacguc\n>r4\nGACGTT\n>r5\nACGT\n>r6\nTTTT\n");
  RunResult run = derep({"reads.fa", "-o", "out.fa", "--uc", "out.uc", "--strand", "both", "--minuniquesize", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readfile(path("out.fa")), ">Uniq1_3\nGACGTT\n>Uniq2_2\nACGT\n");
  EXPECT_EQ(readfile(path("out.uc")),
            "S\t0\t6\t*\t*\t*\t*\t*\tr1\t*\n"
            "H\t0\t6\t100.0\t-\t0\t0\t*\tr3\tr1\n"
            "H\t0\t6\t100.0\t+\t0\t0\t*\tr4\tr1\n"
            "S\t1\t4\t*\t*\t*\t*\t*\tr2\t*\n"
            "H\t1\t4\t100.0\t+\t0\t0\t*\tr5\tr2\n"
            "S\t2\t4\t*\t*\t*\t*\t*\tr6\t*\n"
            "C\t0\t3\t*\t*\t*\t*\t*\tr1\t*\n"
            "C\t1\t2\t*\t*\t*\t*\t*\tr2\t*\n"
            "C\t2\t1\t*\t*\t*\t*\t*\tr6\t*\n");
  // With --sizein the C records carry the abundances.
  writefile(path("reads.fa"), ">a_5\nACGT\n>b_7\nACGT\n");
  ASSERT_EQ(derep({"reads.fa", "-o", "out.fa", "--uc", "out.uc", "--sizein"}).status, 0);
  EXPECT_EQ(readfile(path("out.uc")),
            "S\t0\t4\t*\t*\t*\t*\t*\ta_5\t*\n"
            "H\t0\t4\t100.0\t+\t0\t0\t*\tb_7\ta_5\n"
            "C\t0\t12\t*\t*\t*\t*\t*\ta_5\t*\n");
}

// Reads beyond one chunk of the input, read on many threads, give what one
// thread gives: the same counts, order and table.
TEST_F(CirclepackDerepTest, TheSameOutputForAnyNumberOfThreads) {
  std::mt19937 random(2);
  std::vector<std::string> sequences;
  for (int made = 0; made < 500; ++made) sequences.push_back(randombases(random, 100 + random() % 100));
  std::ostringstream fasta;
  for (int read = 0; read < 40000; ++read) {
    std::string bases = sequences[random() % (1 + random() % sequences.size())];
    if (read % 3 == 0) bases[random() % bases.size()] = 'T';
    if (read % 5 == 0) bases = std::string(bases.rbegin(), bases.rend());
    fasta << ">read" << read << "\n" << bases.substr(0, 60) << "\n" << bases.substr(60) << "\n";
  }
  writefile(path("reads.fa"), fasta.str());
  std::string output, table;
  for (const char* threads : {"1", "3", "8", "0"}) {
    SCOPED_TRACE(threads);
    RunResult run = derep({"reads.fa", "-o", "out.fa", "--uc", "out.uc", "--strand", "both", "--threads", threads});
    ASSERT_EQ(run.status, 0) << run.err;
    if (output.empty()) {
      output = readfile(path("out.fa"));
      table = readfile(path("out.uc"));
      EXPECT_GT(output.size(), 100000u);
    } else {
      EXPECT_EQ(readfile(path("out.fa")), output);
      EXPECT_EQ(readfile(path("out.uc")), table);
    }
  }
}

TEST_F(CirclepackDerepTest, EmptyInputGivesAnEmptyOutputAndSaysSo) {
  writefile(path("empty.fa"), "");
  writefile(path("blank.fa"), "\n\n");
  writeearlier();
  RunResult run = derep({"empty.fa", "blank.fa", "-o", "out.fa", "--uc", "out.uc"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "circlepack-derep: no reads in the input: out.fa is empty\n");
  EXPECT_EQ(readfile(path("out.fa")), "");
  EXPECT_EQ(readfile(path("out.uc")), "");
  // Reads without bases are left out, and counted.
  writefile(path("reads.fa"), ">a\n>b\nACGT\n>c\n\n");
  run = derep({"reads.fa", "-o", "out.fa"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readfile(path("out.fa")), ">Uniq1_1\nACGT\n");
  EXPECT_EQ(run.err,
            "circlepack-derep: reads.fa: 2 reads without bases left out\n"
            "circlepack-derep: 3 reads, 1 distinct sequence, 1 singleton; 1 written to out.fa\n");
}

// A malformed input is an error naming the file and line, and leaves the
// earlier outputs as they were, with no temporary file beside them.
TEST_F(CirclepackDerepTest, MalformedInputIsAnErrorAndWritesNothing) {
  struct Case {
    std::string reads;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"ACGT\n>a\nACGT\n", "bad.fa:1: text before the first FASTA header (\">\")"},
      {">a\nACGT\n>b\nAC\nGTX\n", "bad.fa:5: the sequence of \">b\" holds \"X\", which is no nucleotide code"},
      {">a\n\nAC GT-A\n", "bad.fa:3: the sequence of \">a\" holds \"-\", which is no nucleotide code"},
      {">a\nAC\x01T\n", "bad.fa:2: the sequence of \">a\" holds \"\\x01\", which is no nucleotide code"},
      {"@a\nACGT\n+\nIIII\n@b\nAC*T\n+\nIIII\n",
       "bad.fa:6: the sequence of \"@b\" holds \"*\", which is no nucleotide code"},
      {"@a\nACGT\n+\nIII\n", "bad.fa:1: FASTQ record \"@a\""},
  };
  writefile(path("good.fa"), ">g\nACGT\n");
  for (const Case& test : cases) {
    SCOPED_TRACE(test.reads);
    writefile(path("bad.fa"), test.reads);
    writeearlier();
    RunResult run = derep({"good.fa", "bad.fa", "-o", "out.fa", "--uc", "out.uc"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("circlepack-derep: " + test.message, 0), 0u) << run.err;
    expectearlier();
    EXPECT_EQ(files(), (std::vector<std::string>{"bad.fa", "good.fa", "out.fa", "out.uc"}));
  }
  // An error far into a large file, on many threads, names its true line.
  std::string reads;
  for (int read = 0; read < 30000; ++read) reads += ">r" + std::to_string(read) + "\nACGTACGTACGT\n";
  reads += ">last\nACGTN.\n";
  writefile(path("bad.fa"), reads);
  RunResult run = derep({"bad.fa", "-o", "out.fa"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "circlepack-derep: bad.fa:60002: the sequence of \">last\" holds \".\", which is no nucleotide code\n");
}

TEST_F(CirclepackDerepTest, CommandLineErrors) {
  writefile(path("reads.fa"), ">a\nACGT\n");
  std::filesystem::create_directory(path("folder"));
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, 2, "-o OUT.fa is missing"},
      {{"-o", "out.fa"}, 2, "READS is missing"},
      {{"reads.fa"}, 2, "-o OUT.fa is missing"},
      {{"reads.fa", "-o"}, 2, "option \"-o\" needs a value"},
      {{"reads.fa", "-o", "out.fa", "--bogus"}, 2, "unknown option \"--bogus\""},
      {{"reads.fa", "-o", "out.fa", "--minuniquesize", "0"}, 2, "--minuniquesize takes a whole number from 1 on"},
      {{"reads.fa", "-o", "out.fa", "--minuniquesize", "2x"}, 2, "--minuniquesize takes a whole number from 1 on"},
      {{"reads.fa", "-o", "out.fa", "--threads", "-1"}, 2, "threads must be a whole number from 0"},
      {{"reads.fa", "-o", "out.fa", "--strand", "minus"}, 2, "--strand is plus or both"},
      {{"reads.fa", "-o", "out.fa", "--fastq_ascii", "65"}, 2, "--fastq_ascii is 33 or 64"},
      {{"reads.fa", "-o", "out.fa", "--fastq_maxee", "-1"}, 2, "--fastq_maxee"},
      {{"reads.fa", "-o", "out.fa", "--fastq_trunclen", "0"}, 2, "--fastq_trunclen"},
      {{"-", "-", "-o", "out.fa"}, 2, "- (standard input) can be read once only"},
      {{"missing.fa", "-o", "out.fa"}, 1, "missing.fa: cannot open"},
      {{"reads.fa", "-o", "reads.fa"}, 1, "reads.fa: is the input file reads.fa; name another output file"},
      {{"reads.fa", "-o", "out.fa", "--uc", "./reads.fa"},
       1,
       "./reads.fa: is the input file reads.fa; name another output file"},
      {{"reads.fa", "-o", "out.fa", "--uc", "./out.fa"},
       1,
       "./out.fa: is also the output out.fa; name another output file"},
      {{"reads.fa", "-o", "folder"}, 1, "folder: cannot write: is a folder"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.message);
    RunResult run = derep(test.arguments);
    EXPECT_EQ(run.status, test.status);
    EXPECT_EQ(run.err.rfind("circlepack-derep: " + test.message, 0), 0u) << run.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"folder", "reads.fa"}));
  }
}

// An output never lands on an input or on the other output, however it is
// named: through links that end at a file not there yet, or as the pipe or
// FIFO that an input reads (which the run would otherwise wait on for ever).
TEST_F(CirclepackDerepTest, AnOutputOnAnInputOrTheOtherOutputIsRefused) {
  const std::string reads = ">a\nACGT\n";
  writefile(path("reads.fa"), reads);
  std::filesystem::create_symlink("x.fa", path("xlink"));
  std::filesystem::create_symlink("xlink", path("chain"));
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  std::filesystem::create_hard_link(path("fifo"), path("samefifo"));
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> piped;  // on standard input, through a pipe
    bool fed = false;                  // the FIFO fed with the reads
    std::string message;
  };
  const std::string advice = "; name another output file";
  const Case cases[] = {
      {{"reads.fa", "-o", "x.fa", "--uc", "xlink"}, {}, false, "xlink: is also the output x.fa" + advice},
      {{"reads.fa", "-o", "chain", "--uc", "x.fa"}, {}, false, "x.fa: is also the output chain" + advice},
      {{"-", "-o", "/dev/stdin"}, reads, false, "/dev/stdin: is the input file standard input" + advice},
      {{"-", "-o", "/proc/self/fd/0"}, reads, false, "/proc/self/fd/0: is the input file standard input" + advice},
      {{"reads.fa", "-", "-o", "out.fa", "--uc", "/dev/fd/0"},
       reads,
       false,
       "/dev/fd/0: is the input file standard input" + advice},
      {{"fifo", "-o", "samefifo"}, {}, true, "samefifo: is the input file fifo" + advice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::optional<testing::FifoFeeder> feeder;
    if (c.fed) feeder.emplace(path("fifo"), reads);
    testing::RunOptions options = here();
    options.input = c.piped;
    RunResult run = runprogram("circlepack-derep", c.arguments, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "circlepack-derep: " + c.message + "\n");
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"chain", "fifo", "reads.fa", "samefifo", "xlink"}));
}

// Options go anywhere among the reads, with one dash or two, their values
// after "=" too; the reads may come from standard input.
TEST_F(CirclepackDerepTest, OptionsAnywhereAndReadsFromStandardInput) {
  writefile(path("a.fa"), ">a\nACGT\n>b\nTTTT\n");
  testing::RunOptions options = here();
  options.input = "@c\nacgt\n+\nIIII\n";
  RunResult run = runprogram("circlepack-derep", {"-sizeout", "a.fa", "--output=out.fa", "-", "--relabel=r"}, options);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readfile(path("out.fa")), ">r1;size=2\nACGT\n>r2;size=1\nTTTT\n");
}

// From a sequencer's FASTQ file to the page: dereplicated, clustered with the
// built-in clusterer, and drawn.
TEST_F(CirclepackDerepTest, FromReadsToThePage) {
  if (!std::filesystem::exists(testing::programpath("circlepack-view"))) GTEST_SKIP() << "circlepack-view is not built";
  ::unsetenv("CIRCLEPACK_USEARCH");  // NOLINT(concurrency-mt-unsafe): the test runs on one thread
  std::mt19937 random(3);
  std::string root = randombases(random, 200);
  std::ostringstream fastq;
  for (int read = 0; read < 200; ++read) {
    std::string bases = root;
    bases[random() % 20] = 'A';  // members of one circle, a few bases apart
    if (read % 4 == 0) bases = randombases(random, 150);
    fastq << "@read" << read << "\n"
          << bases << "\n+\n"
          << std::string(bases.size(), static_cast<char>('@' + read % 40)) << "\n";
  }
  writefile(path("reads.fq"), fastq.str());
  ASSERT_EQ(derep({"reads.fq", "-o", "uniques.fa"}).status, 0);
  RunResult clustered = runprogram("circlepack-fasta", {"uniques.fa", "clusters.txt", "2", "1"}, here());
  ASSERT_EQ(clustered.status, 0) << clustered.err;
  RunResult view = runprogram("circlepack-view", {"clusters.txt.json"}, here());
  ASSERT_EQ(view.status, 0) << view.err;
  // One circle: the sequences of the root seen more than once, with their
  // counts; the random reads, seen once each, are left out.
  nlohmann::json document = nlohmann::json::parse(readfile(path("clusters.txt.json")));
  ASSERT_EQ(document["children"].size(), 1u);
  int reads = 0;
  for (const nlohmann::json& member : document["children"][0]["children"]) {
    EXPECT_EQ(member["name"].get<std::string>().size(), 200u);
    reads += member["size"].get<int>();
  }
  EXPECT_GT(reads, 100);
  EXPECT_LE(reads, 150);
  EXPECT_NE(readfile(path("clusters.txt.json.html")).find("<canvas"), std::string::npos);
}

}  // namespace
}  // namespace circlepack
