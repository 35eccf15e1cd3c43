// circlepack-derep's samples: where each read comes from (header annotations,
// --samples FILE, the file's name), the sample table written beside the
// output, --sizein merging the tables beside its inputs into the bytes of one
// run over all the reads, and the errors of names, samples files and tables.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace circlepack {
namespace {

using testing::compressed;
using testing::randombases;
using testing::readfile;
using testing::runprogram;
using testing::RunResult;
using testing::writefile;

using Files = std::vector<std::pair<std::string, std::string>>;  // path, contents

class DerepSamplesTest : public testing::ScratchTest {
 protected:
  RunResult derep(const std::vector<std::string>& arguments, testing::RunOptions options = {}) {
    options.workdir = dir_;
    return runprogram("circlepack-derep", arguments, options);
  }
  void writefiles(const Files& files) {
    for (const auto& [name, text] : files) {
      std::filesystem::create_directories(path(name).parent_path());
      writefile(path(name), text);
    }
  }
  // Runs circlepack-derep with ARGUMENTS and "-o OUT", failing the test when
  // the run fails; returns the output and its sample table.
  std::string derepped(std::vector<std::string> arguments, const std::string& out = "out.fa") {
    arguments.insert(arguments.end(), {"-o", out});
    RunResult run = derep(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    return readfile(path(out)) + "--\n" + readfile(path(out + ".samples.tsv"));
  }
};

// Every rule that names a read's sample, as the table beside the output tells.
TEST_F(DerepSamplesTest, EachReadsSampleAsItsFileOrHeaderOrTheSamplesFileNamesIt) {
  const std::string read = ">r\nACGT\n";
  struct Case {
    const char* name;
    Files files;
    std::vector<std::string> arguments;
    std::string table;  // its rows, after the header line
  };
  const std::vector<Case> cases = {
      {"a file's name without its folder and suffixes",
       {{"run1/sam1F.fastq.gz", compressed("gzip", "@r\nACGT\n+\nIIII\n")},
        {"b.fq.bz2", compressed("bzip2", read)},
        {"c.fasta.xz", compressed("xz", read)},
        {"d.fa.zst", compressed("zstd", read)},
        {"e.fna", read},
        {"f.fas", read},
        {"g.seq", read},
        {"h.txt", read},
        {"i.fq.gz.fq", read},
        {"j.gz", read},
        {"k.fa.fa", read}},
       {"run1/sam1F.fastq.gz", "b.fq.bz2", "c.fasta.xz", "d.fa.zst", "e.fna", "f.fas", "g.seq", "h.txt", "i.fq.gz.fq",
        "j.gz", "k.fa.fa"},
       "Uniq1_11\tb\t1\nUniq1_11\tc\t1\nUniq1_11\td\t1\nUniq1_11\te\t1\nUniq1_11\tf\t1\nUniq1_11\tg\t1\n"
       "Uniq1_11\th.txt\t1\nUniq1_11\ti.fq.gz\t1\nUniq1_11\tj\t1\nUniq1_11\tk.fa\t1\nUniq1_11\tsam1F\t1\n"},
      {"header annotations, the first of sample= and barcodelabel=, else the file's",
       {{"s.fa",
         ">r1;sample=x.1;size=3 y\nACGT\n>r2;barcodelabel=old\nACGT\n>r3;barcodelabel=old;sample=new\nACGT\n"
         ">r4\nACGT\n>r5;sample=a=b;\nCCCC\n>r6 sample=no\nCCCC\n"}},
       {"s.fa"},
       "Uniq1_4\told\t2\nUniq1_4\ts\t1\nUniq1_4\tx.1\t1\nUniq2_2\ta=b\t1\nUniq2_2\ts\t1\n"},
      {"the samples file: several files one sample, another name of a file, comments and blank lines",
       {{"lane1.fq", read},
        {"lane2.fq", ">r\nACGT\n>t;sample=own\nACGT\n"},
        {"other.fa", ">r\nGGGG\n"},
        {"names.tsv", "# path\tsample\n\n./lane1.fq\tsam1\nlane2.fq\tsam1\r\nother.fa\tsam 2\n"}},
       {"--samples", "names.tsv", "lane1.fq", "lane2.fq", "other.fa"},
       "Uniq1_3\town\t1\nUniq1_3\tsam1\t2\nUniq2_1\tsam 2\t1\n"},
      {"one file's name giving the sample of another's is no clash with --samples",
       {{"a/x.fa", read}, {"b/x.fa", read}, {"names.tsv", "a/x.fa\tone\nb/x.fa\ttwo\n"}},
       {"a/x.fa", "--samples", "names.tsv", "b/x.fa"},
       "Uniq1_2\tone\t1\nUniq1_2\ttwo\t1\n"},
      {"the rows in the order of the first reads, not of the output",
       {{"p.fa", ">a\nCCCC\n>b\nAAAA\n>c\nAAAA\n"}, {"q.fa", ">d\nGGGG\n>e\nAAAA\n>f\nGGGG\n"}},
       {"p.fa", "q.fa"},
       "Uniq3_1\tp\t1\nUniq1_3\tp\t2\nUniq1_3\tq\t1\nUniq2_2\tq\t2\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    writefiles(test.files);
    std::string output = derepped(test.arguments);
    EXPECT_EQ(output.substr(output.find("--\n") + 3), "label\tsample\tcount\n" + test.table);
  }
  // Standard input is the sample "stdin"; --sizeout labels stand in the table as in the FASTA file.
  testing::RunOptions input;
  input.input = ">r\nACGT\n";
  RunResult run = derep({"-", "--sizeout", "-o", "out.fa"}, input);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readfile(path("out.fa.samples.tsv")), "label\tsample\tcount\nUniq1;size=1\tstdin\t1\n");
}

// Reads of a few sequences spread over FILES files, with ties of abundance
// between sequences first read in different files and reads of both strands.
Files spreadreads(std::size_t files) {
  std::mt19937 random(5);
  std::vector<std::string> sequences;
  for (int sequence = 0; sequence < 12; ++sequence) sequences.push_back(randombases(random, 20));
  auto reversecomplement = [](std::string bases) {
    std::reverse(bases.begin(), bases.end());
    for (char& base : bases) base = "TGCA"[std::string_view("ACGT").find(base)];
    return bases;
  };
  Files spread;
  for (std::size_t file = 0; file < files; ++file) {
    std::string text;
    for (int read = 0; read < 30; ++read) {
      std::string bases = sequences[(random() % 6) + (random() % 2) * (file + read) % 6];
      if (random() % 4 == 0) bases = reversecomplement(bases);
      text += ">f" + std::to_string(file) + "r" + std::to_string(read);
      if (random() % 5 == 0) text += ";sample=tagged" + std::to_string(random() % 3);
      text += "\n" + bases + "\n";
    }
    spread.push_back({"sample" + std::to_string(file) + ".fa", text});
  }
  return spread;
}

// Each sample dereplicated on its own (or each group of samples), then the
// outputs merged with --sizein in the same order: the same FASTA file and
// sample table, byte for byte, as one run over all the reads.
TEST_F(DerepSamplesTest, MergingTheRunsOfEachSampleGivesTheBytesOfOneRun) {
  const Files files = spreadreads(5);
  writefiles(files);
  std::vector<std::string> all;
  for (const auto& file : files) all.push_back(file.first);
  const std::vector<std::vector<std::string>> optionsets = {{}, {"--strand", "both"}, {"--sizeout"}};
  for (const std::vector<std::string>& options : optionsets) {
    SCOPED_TRACE(options.empty() ? "plain" : options.front() + " " + options.back());
    auto withoptions = [&](std::vector<std::string> arguments) {
      arguments.insert(arguments.end(), options.begin(), options.end());
      return arguments;
    };
    const std::string one = derepped(withoptions(all), "one.fa");
    // The reads hold ties of abundance, which the order of first reads breaks.
    std::set<std::string> abundances;
    std::size_t records = 0;
    for (std::size_t at = one.find('>'); at < one.find("--\n"); at = one.find('>', at + 1), ++records) {
      const std::size_t from = one.find_first_of("_=", at) + 1;
      abundances.insert(one.substr(from, one.find('\n', at) - from));
    }
    EXPECT_LT(abundances.size(), records);
    // Each alone, then merged; and two groups, then merged.
    std::vector<std::string> alone = {"--sizein"};
    for (std::size_t file = 0; file < all.size(); ++file) {
      derepped(withoptions({all[file]}), "alone" + std::to_string(file) + ".fa");
      alone.push_back("alone" + std::to_string(file) + ".fa");
    }
    EXPECT_EQ(derepped(withoptions(alone), "merged.fa"), one);
    derepped(withoptions({all[0], all[1]}), "group1.fa");
    derepped(withoptions({all[2], all[3], all[4]}), "group2.fa");
    EXPECT_EQ(derepped(withoptions({"--sizein", "group1.fa", "group2.fa"}), "merged.fa"), one);
    // Merged outputs merge again alike.
    EXPECT_EQ(derepped(withoptions({"--sizein", "merged.fa"}), "again.fa"), one);
  }
  // An input without a table beside it counts as before, its sample its name.
  writefile(path("plain.fa"), ">x;size=4\nTTTTTTTT\n");
  std::string merged = derepped({"--sizein", "one.fa", "plain.fa"}, "merged.fa");
  EXPECT_NE(merged.find("\tplain\t4\n"), std::string::npos) << merged;
}

// What is wrong with a name, a samples file or a sample table: exit 1, a
// message naming the file (and line), and no output written.
TEST_F(DerepSamplesTest, BadNamesSamplesFilesAndTablesAreErrorsThatWriteNothing) {
  struct Case {
    const char* name;
    Files files;
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::string read = ">r\nACGT\n";
  const std::string table = "label\tsample\tcount\n";
  const std::vector<Case> cases = {
      {"two files that give one sample",
       {{"a/x.fq", read}, {"b/x.fa.gz", read}},
       {"a/x.fq", "b/x.fa.gz"},
       "b/x.fa.gz: gives the sample name \"x\", as a/x.fq does: name the samples of the files with --samples FILE"},
      {"an empty sample= annotation",
       {{"a.fa", ">r\nACGT\n>s;sample=;\nACGT\n"}},
       {"a.fa"},
       "a.fa:3: sample name \"\" is empty"},
      {"a samples line without a tab",
       {{"a.fa", read}, {"names.tsv", "a.fa sam\n"}},
       {"--samples", "names.tsv", "a.fa"},
       "names.tsv:1: a line of the samples file holds a path, a tab and a sample name"},
      {"a sample name with a ;",
       {{"a.fa", read}, {"names.tsv", "a.fa\tsam;1\n"}},
       {"--samples", "names.tsv", "a.fa"},
       "names.tsv:1: sample name \"sam;1\" holds a \";\""},
      {"a sample name with a tab",
       {{"a.fa", read}, {"names.tsv", "a.fa\tsam\t1\n"}},
       {"--samples", "names.tsv", "a.fa"},
       "names.tsv:1: sample name \"sam\\t1\" holds a tab"},
      {"a file that is not given",
       {{"a.fa", read}, {"b.fa", read}, {"names.tsv", "a.fa\ts\nb.fa\ts\n"}},
       {"--samples", "names.tsv", "a.fa"},
       "names.tsv:2: \"b.fa\" is none of the input files"},
      {"a file named twice, under two names",
       {{"a.fa", read}, {"names.tsv", "a.fa\ts\n./a.fa\tt\n"}},
       {"--samples", "names.tsv", "a.fa"},
       "names.tsv:2: \"./a.fa\" is named at line 1 already"},
      {"an input without a line",
       {{"a.fa", read}, {"b.fa", read}, {"names.tsv", "a.fa\ts\n"}},
       {"--samples", "names.tsv", "a.fa", "b.fa"},
       "b.fa: has no line in the samples file names.tsv"},
      {"a record missing from the table",
       {{"u.fa", ">Uniq1_2\nACGT\n>Uniq2_1\nCCCC\n"}, {"u.fa.samples.tsv", table + "Uniq1_2\ts\t2\n"}},
       {"--sizein", "u.fa"},
       "u.fa:3: \"Uniq2_1\" has no rows in the sample table u.fa.samples.tsv"},
      {"counts that add up to another total",
       {{"u.fa", ">Uniq1_2\nACGT\n"}, {"u.fa.samples.tsv", table + "Uniq1_2\ts\t1\nUniq1_2\tt\t2\n"}},
       {"--sizein", "u.fa"},
       "u.fa.samples.tsv:2: the counts of \"Uniq1_2\" add up to 3, but its record in u.fa (line 1) has the abundance "
       "2"},
      {"a label of the table that is no record",
       {{"u.fa", ">Uniq1_2\nACGT\n"}, {"u.fa.samples.tsv", table + "Uniq1_2\ts\t2\nUniq9_1\ts\t1\n"}},
       {"--sizein", "u.fa"},
       "u.fa.samples.tsv:3: \"Uniq9_1\" is the label of no record of u.fa"},
      {"a label of two records",
       {{"u.fa", ">Uniq1_2\nACGT\n>Uniq1_2\nCCCC\n"}, {"u.fa.samples.tsv", table + "Uniq1_2\ts\t2\n"}},
       {"--sizein", "u.fa"},
       "u.fa.samples.tsv:2: \"Uniq1_2\" is the label of 2 records of u.fa"},
      {"a table without its header",
       {{"u.fa", ">Uniq1_2\nACGT\n"}, {"u.fa.samples.tsv", "Uniq1_2\ts\t2\n"}},
       {"--sizein", "u.fa"},
       "u.fa.samples.tsv:1: not a sample table: its first line must be \"label\\tsample\\tcount\""},
      {"a row of two fields",
       {{"u.fa", ">Uniq1_2\nACGT\n"}, {"u.fa.samples.tsv", table + "Uniq1_2\t2\n"}},
       {"--sizein", "u.fa"},
       "u.fa.samples.tsv:2: a row needs 3 tab-separated fields (label, sample, count), this one has 2"},
      {"a count of 0",
       {{"u.fa", ">Uniq1_2\nACGT\n"}, {"u.fa.samples.tsv", table + "Uniq1_2\ts\t0\n"}},
       {"--sizein", "u.fa"},
       "u.fa.samples.tsv:2: count \"0\" is not a whole number above 0"},
      {"a sample twice in a sequence's rows",
       {{"u.fa", ">Uniq1_2\nACGT\n"}, {"u.fa.samples.tsv", table + "Uniq1_2\ts\t1\nUniq1_2\ts\t1\n"}},
       {"--sizein", "u.fa"},
       "u.fa.samples.tsv:3: sample \"s\" of label \"Uniq1_2\" has a row at line 2 too"},
      {"a sequence's rows apart",
       {{"u.fa", ">Uniq1_2\nACGT\n>Uniq2_1\nCCCC\n"},
        {"u.fa.samples.tsv", table + "Uniq1_2\ts\t1\nUniq2_1\ts\t1\nUniq1_2\tt\t1\n"}},
       {"--sizein", "u.fa"},
       "u.fa.samples.tsv:4: label \"Uniq1_2\" has rows at line 2 too: a sequence's rows go together"},
      {"the UC table on the output's sample table",
       {{"u.fa", read}},
       {"u.fa", "--uc", "out.fa.samples.tsv"},
       "out.fa.samples.tsv: is also the output out.fa.samples.tsv; name another output file"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    writefiles(test.files);
    writefile(path("out.fa"), "earlier");
    std::filesystem::remove(path("out.fa.samples.tsv"));
    std::vector<std::string> arguments = test.arguments;
    arguments.insert(arguments.end(), {"-o", "out.fa"});
    RunResult run = derep(arguments);
    EXPECT_EQ(run.status, 1);
    if (!test.message.empty()) {
      EXPECT_TRUE(run.err.starts_with("circlepack-derep: " + test.message)) << run.err;
    }
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(readfile(path("out.fa")), "earlier");
    EXPECT_FALSE(std::filesystem::exists(path("out.fa.samples.tsv")));
    for (const auto& file : test.files) std::filesystem::remove(path(file.first));
  }
}

// Each input is opened when it is read: many more files than the limit of
// open files, each a sample, are read whole.
TEST_F(DerepSamplesTest, ManyMoreInputsThanOpenFilesAreRead) {
  std::vector<std::string> arguments;
  std::string table = "label\tsample\tcount\n";
  for (int file = 0; file < 300; ++file) {
    const std::string name = std::to_string(1000 + file);
    writefile(path(name + ".fq.gz"), compressed("gzip", "@r\nACGT\n+\nIIII\n"));
    arguments.push_back(name + ".fq.gz");
    table += "Uniq1_300\t" + name + "\t1\n";
  }
  arguments.insert(arguments.end(), {"-o", "out.fa"});
  testing::RunOptions limited;
  limited.inchild = [] {
    rlimit limit{64, 64};
    ::setrlimit(RLIMIT_NOFILE, &limit);
  };
  RunResult run = derep(arguments, limited);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readfile(path("out.fa")), ">Uniq1_300\nACGT\n");
  EXPECT_EQ(readfile(path("out.fa.samples.tsv")), table);
}

}  // namespace
}  // namespace circlepack
