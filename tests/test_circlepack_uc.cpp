/*
 * Runs circlepack-uc as a separate process in a scratch folder and checks its status, its messages
 * and the three outputs it makes from a FASTA file and a UC table: the clustered file, its
 * document (".json") and its labels (".labels.tsv"). The fixture writes a small pair of inputs,
 * which tests use as they are or replace with their own. Tests of failures first plant earlier
 * outputs, then check that these are unchanged and that no other file has appeared. The output of
 * circlepack-list serves as a second opinion on the document, and circlepack-derep supplies
 * realistic names for the abundance warnings.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "support.h"

namespace circlepack {
namespace {

using testing::expecteddocument;
using testing::expectvalidjson;
using testing::filesizelimited;
using testing::PastTheLimit;
using testing::readfile;
using testing::RunOptions;
using testing::runprogram;
using testing::writefile;

// The number after "_" is the abundance of the sequence. The lower-case acga is there to come out
// as ACGA in the clustered file.
constexpr const char* kFasta = ">a_5 centroid\nACGT\n>b_3\nacga\n>c_1\nTTTT\n>d_9\nGGGG\n";
// Members come from the H and C records in table order, and the S records add none. Cluster 0
// therefore lists b_3 before its centroid a_5, whose C record comes later, and becomes circle 1.
constexpr const char* kUc =
    "S\t0\t4\t*\t*\t*\t*\t*\ta_5\t*\n"
    "H\t0\t4\t75.0\t+\t0\t0\t4M\tb_3\ta_5\n"
    "H\t0\t4\t75.0\t+\t0\t0\t4M\tc_1\ta_5\n"
    "S\t1\t4\t*\t*\t*\t*\t*\td_9\t*\n"
    "C\t0\t3\t*\t*\t*\t*\t*\ta_5\t*\n"
    "C\t1\t1\t*\t*\t*\t*\t*\td_9\t*\n";
// With the count limit 1: c_1 is left out.
constexpr const char* kClustered = "circle 1\nACGA 3\nACGT 5\ncircle 2\nGGGG 9\n";
// The labels file starts with this line even when there is no circle.
constexpr const char* kLabelsHeader = "circle\tcentroid\tlabel\tabundance\n";

class CirclepackUcTest : public testing::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    writefile(path("r.fa"), kFasta);
    writefile(path("r.uc"), kUc);
  }
  // Each file gets its own text, so that expectearlier also notices outputs that changed places.
  void writeearlier() {
    writefile(path("out.txt"), "earlier clustered file");
    writefile(path("out.txt.json"), "earlier document");
    writefile(path("out.txt.labels.tsv"), "earlier labels");
  }
  void expectearlier() {
    EXPECT_EQ(readfile(path("out.txt")), "earlier clustered file");
    EXPECT_EQ(readfile(path("out.txt.json")), "earlier document");
    EXPECT_EQ(readfile(path("out.txt.labels.tsv")), "earlier labels");
  }
};

TEST_F(CirclepackUcTest, DocumentIsTheOneItsClusteredFileConvertsTo) {
  // Sequences of every kind (packed, lower case, other letters, characters that
  // JSON escapes), circles of several sizes and ignore limits on either side.
  // The outputs are made in parts of a thousand or so members: one circle of
  // 2,500 members spans several, and with the higher limits it is the first
  // (or only) circle of the document.
  const char* sequences[] = {"ACGTACGTACGTACGTAC", "acgtnacgt", "AC\"G\\T", "NNNN", "ACGU", "GATTACA"};
  // Models what the program does to letters: only a, c, g and t are raised, so acgtnacgt is
  // written ACGTnACGT and other characters stay as they are.
  auto written = [](std::string sequence) {
    for (char& c : sequence) {
      if (c == 'a' || c == 'c' || c == 'g' || c == 't') c = static_cast<char>(c - 'a' + 'A');
    }
    return sequence;
  };
  std::string fasta;
  std::string uc = "#\n";
  // The map's ascending order matters: circles are numbered by rising cluster number, not by where
  // a cluster first appears in the table.
  std::map<long, std::string> members;  // the clustered file's member lines, by cluster
  for (int entry = 0; entry < 5000; ++entry) {
    int abundance = entry % 7;
    std::string label = std::string("s") + std::to_string(entry) + "_" + std::to_string(abundance);
    // Even entries all go to cluster 1000. Entries ending in 1 go to clusters 5000 to 5049, ten
    // entries each, and the rest to clusters from -4 to 710, so negative cluster numbers are
    // covered too. The three ranges do not meet.
    long cluster = entry % 2 == 0 ? 1000 : entry % 10 == 1 ? 5000 + entry / 100 : entry / 7 - 4;
    fasta += ">" + label + "\n" + sequences[entry % 6] + "\n";
    uc += "H\t" + std::to_string(cluster) + "\t1\t*\t*\t*\t*\t*\t" + label + "\t*\n";
    // A member of abundance 0 is not above the count limit of 0 and is left out. A cluster without
    // other members never enters the map, and so uses up no circle number.
    if (abundance > 0) members[cluster] += written(sequences[entry % 6]) + " " + std::to_string(abundance) + "\n";
  }
  std::string clustered;
  int circle = 0;
  for (const auto& [cluster, lines] : members) clustered += "circle " + std::to_string(++circle) + "\n" + lines;
  writefile(path("m.fa"), fasta);
  writefile(path("m.uc"), uc);
  // A circle stays in the document when it has at least as many members as the ignore limit. At 6
  // the clusters below 1000 are gone, with four members at most; at 99 and 2000 only cluster 1000
  // is left, with 2,142 members of abundance above 0; at 3000 no circle is.
  for (const char* limit : {"-1", "0", "1", "4", "6", "99", "2000", "3000"}) {
    auto made = runprogram("circlepack-uc", {"m.fa", "m.uc", "m.txt", limit, "0"}, here());
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(readfile(path("m.txt")), clustered);
    // The document must be read now, because circlepack-list writes its own to the same path.
    std::string document = readfile(path("m.txt.json"));
    expectvalidjson(document);
    auto converted = runprogram("circlepack-list", {"m.txt", limit}, here());
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(readfile(path("m.txt.json")), document) << "ignore limit " << limit;
    // circlepack-list prints the file's name before, and "in flag" after, the line that both
    // programs share.
    EXPECT_EQ(converted.out, "m.txt\n" + made.out + "in flag");
  }
}

TEST_F(CirclepackUcTest, MakesTheClusteredFileItsDocumentAndItsLabels) {
  writeearlier();
  auto run = runprogram("circlepack-uc", {"r.fa", "r.uc", "out.txt", "2", "1"}, here());
  EXPECT_EQ(run.status, 0);
  // The count covers every circle of the clustered file, including the one that the ignore limit
  // keeps out of the document.
  EXPECT_EQ(run.out, "no. of circles = 2\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readfile(path("out.txt")), kClustered);
  // The size 8 is the sum of the abundances 3 and 5. Circle 2 has a single member, fewer than the
  // ignore limit of 2, and its abundance of 9 does not save it.
  EXPECT_EQ(readfile(path("out.txt.json")), expecteddocument({{1, 8, {{"ACGA", 3}, {"ACGT", 5}}}}));
  // The labels of every circle, whatever the ignore limit, in the clustered file's order.
  EXPECT_EQ(readfile(path("out.txt.labels.tsv")),
            std::string(kLabelsHeader) + "1\ta_5\tb_3\t3\n1\ta_5\ta_5\t5\n2\td_9\td_9\t9\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"out.txt", "out.txt.json", "out.txt.labels.tsv", "r.fa", "r.uc"}));
  // The ignore limit acts on the document alone.
  run = runprogram("circlepack-uc", {"r.fa", "r.uc", "out.txt", "-1", "1"}, here());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(readfile(path("out.txt")), kClustered);
  expectvalidjson(readfile(path("out.txt.json")));
  EXPECT_NE(readfile(path("out.txt.json")).find("GGGG"), std::string::npos);
}

TEST_F(CirclepackUcTest, TheLabelsFileNamesEachCirclesCentroidAsTheTableDoes) {
  // Cluster 3 has two C records (the first names it); cluster 5's centroid is
  // below the count limit, no member, but still its centroid; cluster 7 has no
  // C record. A backslash in a label is written doubled.
  writefile(path("c.fa"), ">x\\y_4\nACGT\n>low_1\nCCCC\n>m_2\nGGGG\n>n_6\nTTTT\n>p_3\nAAAA\n");
  // The table names clusters 5, 7 and 3 in that order, and they become circles 2, 3 and 1. A label
  // ends at its first blank, so "n_6 description" finds n_6. The label other_0 is not in the FASTA
  // file, which is no error here.
  writefile(path("c.uc"),
            "H\t5\t4\t*\t*\t*\t*\t*\tm_2\tlow_1\n"
            "C\t5\t2\t*\t*\t*\t*\t*\tlow_1\t*\n"
            "H\t7\t4\t*\t*\t*\t*\t*\tn_6 description\t*\n"
            "C\t3\t2\t*\t*\t*\t*\t*\tx\\y_4\t*\n"
            "H\t3\t4\t*\t*\t*\t*\t*\tp_3\tx\\y_4\n"
            "C\t3\t1\t*\t*\t*\t*\t*\tother_0\t*\n");
  auto run = runprogram("circlepack-uc", {"c.fa", "c.uc", "c.txt", "0", "1"}, here());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readfile(path("c.txt")), "circle 1\nACGT 4\nAAAA 3\ncircle 2\nGGGG 2\ncircle 3\nTTTT 6\n");
  // Labels follow the order of the members in the clustered file. A cluster without a C record
  // keeps its line, with the centroid field empty.
  EXPECT_EQ(readfile(path("c.txt.labels.tsv")), std::string(kLabelsHeader) +
                                                    "1\tx\\\\y_4\tx\\\\y_4\t4\n"
                                                    "1\tx\\\\y_4\tp_3\t3\n"
                                                    "2\tlow_1\tm_2\t2\n"
                                                    "3\t\tn_6\t6\n");
}

TEST_F(CirclepackUcTest, ATableWithoutMemberRecordsIsWarnedOf) {
  const std::string warning =
      "circlepack-uc: t.uc: no C or H record, so no circle (are its fields separated by tabs?)\n";
  struct Case {
    std::string table;
    std::string err;
  };
  // The S record at the top is enough for the first file to pass as a UC table. The line with
  // blanks after it is then no error, but adds no circle either.
  const Case cases[] = {
      {"S\t0\t4\t*\t*\t*\t*\t*\ta_5\t*\nS 1 4 * * * * * d_9 *\n", warning},
      {"S\t0\t4\t*\t*\t*\t*\t*\ta_5\t*\r\n", warning},
      {"", ""},  // an empty table is no other kind of table
      {"# a header\n\n", ""},
  };
  for (const Case& c : cases) {
    writefile(path("t.uc"), c.table);
    auto run = runprogram("circlepack-uc", {"r.fa", "t.uc", "out.txt", "0", "0"}, here());
    // The warning does not change the status, and the outputs are still made: an empty clustered
    // file and a labels file with its header alone.
    EXPECT_EQ(run.status, 0) << c.table;
    EXPECT_EQ(run.out, "no. of circles = 0\n");
    EXPECT_EQ(run.err, c.err) << c.table;
    EXPECT_EQ(readfile(path("out.txt")), "");
    EXPECT_EQ(readfile(path("out.txt.labels.tsv")), kLabelsHeader);
  }
}

// A file whose first record (after the leading "#" lines and blank lines) is
// no UC record is no UC table: the error says what it looks like.
TEST_F(CirclepackUcTest, AFileThatIsNoUcTableIsAnError) {
  // The table is the valid one but for its separators, so nothing else can cause the message.
  std::string spaced = kUc;
  std::replace(spaced.begin(), spaced.end(), '\t', ' ');
  struct Case {
    std::string table;
    std::string err;
  };
  const Case cases[] = {
      {kFasta, "t.uc:1: is no UC table: it looks like a FASTA file"},
      {"@r_1\nACGT\n+\nIIII\n", "t.uc:1: is no UC table: it looks like a FASTQ file"},
      {"# from the clusterer\n\n\r\n" + std::string(kFasta), "t.uc:4: is no UC table: it looks like a FASTA file"},
      {spaced, "t.uc:1: is no UC table: its fields are separated by blanks, not tabs"},
      {"circle 1\nACGT 5\n", "t.uc:1: is no UC table: its first record is no S, H, C or N record"},
      {"#\n\n#x\n" + std::string(kUc), "t.uc:3: is no UC table: its first record is no S, H, C or N record"},
      {"S\t0\t4\n", "t.uc:1: is no UC table: its first record has 3 tab-separated fields, where a UC record has 10"},
      {"H\t0\t4\n", "t.uc:1: a H record needs at least 9 tab-separated fields, this one has 3"},
  };
  // Planting the outputs once is enough, as no case may replace them; expectearlier in the loop
  // tells which case did.
  writeearlier();
  for (const Case& c : cases) {
    writefile(path("t.uc"), c.table);
    auto run = runprogram("circlepack-uc", {"r.fa", "t.uc", "out.txt", "0", "0"}, here());
    EXPECT_EQ(run.status, 1) << c.table;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "circlepack-uc: " + c.err + "\n");
    expectearlier();
  }
  // The leading "#" lines and blank lines before the first record are passed over.
  writefile(path("t.uc"), "# from the clusterer\n#\n\n" + std::string(kUc));
  auto run = runprogram("circlepack-uc", {"r.fa", "t.uc", "out.txt", "2", "1"}, here());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readfile(path("out.txt")), kClustered);
}

// The message names the first argument missing.
TEST_F(CirclepackUcTest, FewerThanFiveArgumentsIsAUsageError) {
  // Each call has one argument more than the one before, so the name expected moves on by one
  // position.
  const std::pair<std::vector<std::string>, std::string> calls[] = {{{"r.fa"}, "UC-FILE"},
                                                                    {{"r.fa", "r.uc"}, "CLUSTERED-FILE"},
                                                                    {{"r.fa", "r.uc", "out.txt"}, "IGNORE-LIMIT"},
                                                                    {{"r.fa", "r.uc", "out.txt", "2"}, "COUNT-LIMIT"}};
  for (const auto& [arguments, missing] : calls) {
    auto run = runprogram("circlepack-uc", arguments, here());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "circlepack-uc: " + missing +
                           " is missing; usage: circlepack-uc [--abundance underscore|size|none] [--samples FILE] "
                           "[--taxonomy FILE] FASTA-FILE UC-FILE "
                           "CLUSTERED-FILE IGNORE-LIMIT COUNT-LIMIT\n");
  }
  // A usage error must come before any output is created.
  EXPECT_EQ(files(), (std::vector<std::string>{"r.fa", "r.uc"}));
}

TEST_F(CirclepackUcTest, ErrorsLeaveTheEarlierOutputsWhole) {
  writefile(path("bad.uc"), std::string(kUc) + "H\t*\t4\t*\t*\t*\t*\t*\tb_3\t*\n");
  writefile(path("bad.fa"), "ACGT\n");
  std::filesystem::create_directory(path("folder"));
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  // A folder gives "cannot open" as an input and "cannot write" as an output. Two of the cases
  // name other outputs than out.txt, and the list of files below shows that these leave nothing
  // behind.
  const Case cases[] = {
      {{"absent.fa", "r.uc", "out.txt", "2", "1"}, "absent.fa: cannot open: No such file or directory"},
      {{"r.fa", "absent.uc", "out.txt", "2", "1"}, "absent.uc: cannot open: No such file or directory"},
      {{"folder", "r.uc", "out.txt", "2", "1"}, "folder: cannot open: is a folder"},
      {{"r.fa", "bad.uc", "out.txt", "2", "1"}, "bad.uc:7: cluster number \"*\" is not a number"},
      {{"bad.fa", "r.uc", "out.txt", "2", "1"}, "bad.fa:1: text before the first FASTA header (\">\")"},
      {{"r.fa", "r.uc", "absent/out.txt", "2", "1"}, "absent/out.txt: cannot create: No such file or directory"},
      {{"r.fa", "r.uc", "folder", "2", "1"}, "folder: cannot write: is a folder"},
  };
  writeearlier();
  for (const Case& c : cases) {
    auto run = runprogram("circlepack-uc", c.arguments, here());
    EXPECT_EQ(run.status, 1) << c.err;
    EXPECT_EQ(run.out, "") << c.err;
    EXPECT_EQ(run.err, "circlepack-uc: " + c.err + "\n");
  }
  expectearlier();
  EXPECT_EQ(files(), (std::vector<std::string>{"bad.fa", "bad.uc", "folder", "out.txt", "out.txt.json",
                                               "out.txt.labels.tsv", "r.fa", "r.uc"}));
}

TEST_F(CirclepackUcTest, AnOutputThatNamesAnInputIsAnError) {
  // A symbolic link, a hard link and a "./" prefix each give one file a second name, so the
  // program has to compare the files themselves rather than the text of their names.
  std::filesystem::create_symlink("r.fa", path("link.fa"));
  std::filesystem::create_hard_link(path("r.uc"), path("hard.uc"));
  std::filesystem::create_symlink("d", path("d.json"));  // the document of "d" would land on "d" itself
  writefile(path("r.json"), kFasta);                     // the document of a clustered file "r" would land on it
  writefile(path("q.labels.tsv"), kFasta);               // the labels file of a clustered file "q" would
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  // The messages repeat the names as given on the command line, not where the links lead. An
  // output name also claims the same name with ".json" and with ".labels.tsv", so "r" clashes with
  // the input r.json though the two differ.
  const Case cases[] = {
      {{"r.fa", "r.uc", "r.fa", "2", "1"}, "r.fa: is the input file r.fa; name another output file"},
      {{"r.fa", "r.uc", "./r.uc", "2", "1"}, "./r.uc: is the input file r.uc; name another output file"},
      {{"r.fa", "r.uc", "link.fa", "2", "1"}, "link.fa: is the input file r.fa; name another output file"},
      {{"link.fa", "r.uc", "r.fa", "2", "1"}, "r.fa: is the input file link.fa; name another output file"},
      {{"r.fa", "r.uc", "hard.uc", "2", "1"}, "hard.uc: is the input file r.uc; name another output file"},
      {{"r.json", "r.uc", "r", "2", "1"}, "r.json: is the input file r.json; name another output file"},
      {{"q.labels.tsv", "r.uc", "q", "2", "1"},
       "q.labels.tsv: is the input file q.labels.tsv; name another output file"},
      {{"r.fa", "r.uc", "d", "2", "1"}, "d.json: is also the output d; name another output file"},
  };
  for (const Case& c : cases) {
    auto run = runprogram("circlepack-uc", c.arguments, here());
    EXPECT_EQ(run.status, 1) << c.err;
    EXPECT_EQ(run.err, "circlepack-uc: " + c.err + "\n");
  }
  EXPECT_EQ(readfile(path("r.fa")), kFasta);
  EXPECT_EQ(readfile(path("r.uc")), kUc);
  // There is no "d" in this list: the link d.json still points to nothing, so that run was refused
  // before it created its first output.
  EXPECT_EQ(files(),
            (std::vector<std::string>{"d.json", "hard.uc", "link.fa", "q.labels.tsv", "r.fa", "r.json", "r.uc"}));
}

// A standard output whose reader has gone (as after `| head`) costs only what
// it carried: the outputs are written and put in place, and the run says what
// failed and ends with status 1.
TEST_F(CirclepackUcTest, AClosedStandardOutputLeavesTheOutputsWritten) {
  writeearlier();
  auto run = runprogram("circlepack-uc", {"r.fa", "r.uc", "out.txt", "2", "1"}, testing::withclosedoutput(here()));
  EXPECT_EQ(run.status, 1);
  // Status 1 does not mean here that the outputs are the earlier ones, as it does for errors in
  // the inputs: all three have been replaced.
  EXPECT_EQ(run.err, "circlepack-uc: standard output: cannot write: Broken pipe\n");
  EXPECT_EQ(readfile(path("out.txt")), kClustered);
  expectvalidjson(readfile(path("out.txt.json")));
  // Only the start of the labels file is compared, since position 0 is the only place where the
  // search can match.
  EXPECT_EQ(readfile(path("out.txt.labels.tsv")).rfind(kLabelsHeader, 0), 0u);
  EXPECT_EQ(files(), (std::vector<std::string>{"out.txt", "out.txt.json", "out.txt.labels.tsv", "r.fa", "r.uc"}));
}

TEST_F(CirclepackUcTest, FailedWriteOfTheDocumentLeavesBothEarlierOutputsWhole) {
  // Clustered file and document both exceed the earlier outputs; the document,
  // about twice the clustered file, cannot be written whole.
  std::string fasta, uc;
  // Ten entries share a cluster, which makes 300 circles that all pass the ignore limit of 2. The
  // labels file takes about 43,000 bytes, so the document is the only output that exceeds the
  // limit set below.
  for (int entry = 0; entry < 3000; ++entry) {
    std::string label = std::to_string(entry) + "e_5";
    fasta += ">" + label + "\nACGTACGTACGTACGTACGT\n";
    uc += "H\t" + std::to_string(entry / 10) + "\t*\t*\t*\t*\t*\t*\t" + label + "\t*\n";
  }
  writefile(path("r.fa"), fasta);
  writefile(path("r.uc"), uc);
  writeearlier();
  // Files of 120000 bytes at most: the clustered file takes about 75000.
  RunOptions options = filesizelimited(here(), 120000, PastTheLimit::kWriteFails);
  auto run = runprogram("circlepack-uc", {"r.fa", "r.uc", "out.txt", "2", "1"}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "circlepack-uc: out.txt.json: cannot write: File too large\n");
  // The clustered file fits within the limit, yet the earlier one must still be there: no output
  // may take its place until all of them are written.
  expectearlier();
  EXPECT_EQ(files(), (std::vector<std::string>{"out.txt", "out.txt.json", "out.txt.labels.tsv", "r.fa", "r.uc"}));
}

// Either input may be standard input ("-"), a pipe or a file, and the outputs
// are those of the same file on the disk; not both at once.
TEST_F(CirclepackUcTest, EitherInputMayBeStandardInput) {
  auto ondisk = runprogram("circlepack-uc", {"r.fa", "r.uc", "disk.txt", "2", "1"}, here());
  ASSERT_EQ(ondisk.status, 0) << ondisk.err;
  // Returns a function for the child that opens the file and puts it on descriptor 0. The name is
  // relative, so it must run once the child is in the scratch folder. The pointer is captured by
  // value and must outlive the run, as a string literal does.
  auto fromfile = [](const char* name) {
    return [name] {
      int fd = ::open(name, O_RDONLY);
      ::dup2(fd, 0);
      ::close(fd);
    };
  };
  struct Case {
    const char* name;
    std::vector<std::string> inputs;
    std::optional<std::string> piped;
    std::function<void()> inchild;
  };
  // Each input is tried through a pipe, which can be read only once and has no size known
  // beforehand, and as a plain file on descriptor 0. A case sets either the piped text or the
  // function, not both.
  const Case cases[] = {
      {"FASTA file, piped", {"-", "r.uc"}, kFasta, {}},
      {"UC table, piped", {"r.fa", "-"}, kUc, {}},
      {"FASTA file, a file", {"-", "r.uc"}, std::nullopt, fromfile("r.fa")},
      {"UC table, a file", {"r.fa", "-"}, std::nullopt, fromfile("r.uc")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options = here();
    options.input = c.piped;
    options.inchild = c.inchild;
    auto run = runprogram("circlepack-uc", {c.inputs[0], c.inputs[1], "out.txt", "2", "1"}, options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, ondisk.out);
    // The two runs differ only in the output name and the way the input arrives, so the files must
    // be equal.
    EXPECT_EQ(readfile(path("out.txt")), readfile(path("disk.txt")));
    EXPECT_EQ(readfile(path("out.txt.json")), readfile(path("disk.txt.json")));
    EXPECT_EQ(readfile(path("out.txt.labels.tsv")), readfile(path("disk.txt.labels.tsv")));
  }
  RunOptions piped = here();
  // The text before the header makes the input malformed, to show that messages call this input
  // "standard input" and still give its line.
  piped.input = std::string("ACGT\n") + kFasta;
  auto bad = runprogram("circlepack-uc", {"-", "r.uc", "out.txt", "2", "1"}, piped);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "circlepack-uc: standard input:1: text before the first FASTA header (\">\")\n");
  RunOptions input = here();
  input.inchild = fromfile("r.fa");
  // The argument "-" says nothing of r.fa, so the clash can be found only from the open
  // descriptor.
  auto onitself = runprogram("circlepack-uc", {"-", "r.uc", "r.fa", "2", "1"}, input);
  EXPECT_EQ(onitself.status, 1);
  EXPECT_EQ(onitself.err, "circlepack-uc: r.fa: is the input file standard input; name another output file\n");
  // The pipe standard input reads, named as an output: refused before it is read.
  RunOptions frompipe = here();
  frompipe.input = kFasta;
  auto onthepipe = runprogram("circlepack-uc", {"-", "r.uc", "/dev/stdin", "2", "1"}, frompipe);
  EXPECT_EQ(onthepipe.status, 1);
  EXPECT_EQ(onthepipe.err, "circlepack-uc: /dev/stdin: is the input file standard input; name another output file\n");
  // Asking for both is an error of usage, with status 2, and the malformed text waiting in the
  // pipe is not reported.
  auto both = runprogram("circlepack-uc", {"-", "-", "both.txt", "2", "1"}, piped);
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.err,
            "circlepack-uc: FASTA-FILE and UC-FILE are both - (standard input): only one of them can be; usage: "
            "circlepack-uc [--abundance underscore|size|none] [--samples FILE] [--taxonomy FILE] FASTA-FILE UC-FILE "
            "CLUSTERED-FILE "
            "IGNORE-LIMIT "
            "COUNT-LIMIT\n");
  // Nothing named both.txt is here, and the outputs of the loop are still the only others.
  EXPECT_EQ(files(), (std::vector<std::string>{"disk.txt", "disk.txt.json", "disk.txt.labels.tsv", "out.txt",
                                               "out.txt.json", "out.txt.labels.tsv", "r.fa", "r.uc"}));
}

// A ";size=N" annotation is the abundance wherever it stands; headers without
// any abundance are counted in one warning, over every chunk of the file.
TEST_F(CirclepackUcTest, HeadersWithoutAnAbundanceAreCountedInOneWarning) {
  const std::string kNoMember =
      ": no member of any circle (merge reads with circlepack-derep first, or count each sequence as 1 with "
      "--abundance none)\n";
  struct Case {
    const char* name;
    std::string fasta;
    std::string uc;
    std::string clustered;
    std::string err;
  };
  std::string large, largeuc, largeclustered = "circle 1\n";
  // Every third entry has no annotation, which makes 10,000 headers for the warning. The others
  // have sizes of 1, 2, 4, 5, 7 or 8, and the count limit of 1 drops those of size 1: s10 (10 % 9
  // = 1) is left out, s11 (size 2) is kept.
  for (int entry = 0; entry < 30000; ++entry) {
    std::string label = std::string("s") + std::to_string(entry);
    if (entry % 3 != 0) label += ";size=" + std::to_string(entry % 9);
    large += ">" + label + " some description\nACGTACGTACGTACGTACGTACGT\n";
    largeuc += "H\t0\t24\t*\t*\t*\t*\t*\t" + label + "\t*\n";
    if (entry % 3 != 0 && entry % 9 > 1)
      largeclustered += "ACGTACGTACGTACGTACGTACGT " + std::to_string(entry % 9) + "\n";
  }
  // In the first case ";size=413" wins over the "_1" in the same name. The two headers counted are
  // seq3 and x_, whose underscore has no number after it; y_0 does carry an abundance, which is 0.
  // The only member of cluster 1 is x_, so there is no second circle. An explicit ";size=0" is
  // likewise not warned of.
  const Case cases[] = {
      {"a few", ">ASV_1;size=413\nACGT\n>ASV_2;size=3;\nACGA\n>seq3\nTTTT\n>x_\nGGGG\n>y_0\nCCCC\n",
       "H\t0\t4\t*\t*\t*\t*\t*\tASV_1;size=413\t*\nH\t0\t4\t*\t*\t*\t*\t*\tASV_2;size=3;\t*\n"
       "H\t0\t4\t*\t*\t*\t*\t*\tseq3\t*\nH\t1\t4\t*\t*\t*\t*\t*\tx_\t*\n",
       "circle 1\nACGT 413\nACGA 3\n",
       "circlepack-uc: a.fa: 2 headers carry no abundance (\"_N\" or \";size=N\"), taken as 0" + kNoMember},
      {"one", ">seq1\nACGT\n>a_2\nACGT\n", "H\t0\t4\t*\t*\t*\t*\t*\ta_2\t*\n", "circle 1\nACGT 2\n",
       "circlepack-uc: a.fa: 1 header carries no abundance (\"_N\" or \";size=N\"), taken as 0" + kNoMember},
      {"none", ">a_2\nACGT\n>b;size=0\nACGT\n", "H\t0\t4\t*\t*\t*\t*\t*\ta_2\t*\n", "circle 1\nACGT 2\n", ""},
      {"many chunks", large, largeuc, largeclustered,
       "circlepack-uc: a.fa: 10000 headers carry no abundance (\"_N\" or \";size=N\"), taken as 0" + kNoMember},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writefile(path("a.fa"), c.fasta);
    writefile(path("a.uc"), c.uc);
    auto run = runprogram("circlepack-uc", {"a.fa", "a.uc", "out.txt", "0", "1"}, here());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(readfile(path("out.txt")), c.clustered);
  }
}

// --abundance says where the names carry their abundances, for the FASTA
// file and the UC table's labels alike.
TEST_F(CirclepackUcTest, TheAbundanceOptionChoosesWhereTheAbundanceStands) {
  // One name has both forms, one only the underscore and one neither, so each rule gives its own
  // result.
  writefile(path("m.fa"), ">a_5;size=2\nACGT\n>b_3\nACGA\n>c\nTTTT\n");
  writefile(path("m.uc"),
            "H\t0\t4\t*\t*\t*\t*\t*\ta_5;size=2\t*\nH\t0\t4\t*\t*\t*\t*\t*\tb_3\t*\nH\t1\t4\t*\t*\t*\t*\t*\tc\t*\n");
  const std::string without = "circlepack-uc: m.fa: 1 header carries no abundance (\"_N\" or \";size=N\"), taken as 0";
  const std::string withoutsize = "circlepack-uc: m.fa: 2 headers carry no abundance (\";size=N\"), taken as 0";
  const std::string advice =
      ": no member of any circle (merge reads with circlepack-derep first, or count each sequence as 1 with "
      "--abundance none)\n";
  struct Case {
    std::vector<std::string> options;
    std::string clustered;
    std::string err;
  };
  // Even with "underscore", a_5;size=2 counts 2, not 5. With "size", b_3 loses its 3 and becomes
  // the second header without an abundance. With "none" each sequence counts 1, so c becomes a
  // member and no warning is due. The spellings with "=" and with a single dash are tried on the
  // way.
  const Case cases[] = {
      {{}, "circle 1\nACGT 2\nACGA 3\n", without + advice},
      {{"--abundance", "underscore"}, "circle 1\nACGT 2\nACGA 3\n", without + advice},
      {{"--abundance=size"}, "circle 1\nACGT 2\n", withoutsize + advice},
      {{"-abundance", "none"}, "circle 1\nACGT 1\nACGA 1\ncircle 2\nTTTT 1\n", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    // The options go before the file names, in the order that the usage line gives.
    arguments.insert(arguments.end(), {"m.fa", "m.uc", "out.txt", "0", "0"});
    auto run = runprogram("circlepack-uc", arguments, here());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readfile(path("out.txt")), c.clustered);
    EXPECT_EQ(run.err, c.err);
  }
  auto wrong = runprogram("circlepack-uc", {"--abundance", "sizes", "m.fa", "m.uc", "out.txt", "0", "0"}, here());
  EXPECT_EQ(wrong.status, 2);
  EXPECT_TRUE(wrong.err.starts_with("circlepack-uc: abundance must be underscore, size or none: \"sizes\"; usage: "))
      << wrong.err;
}

// Names whose numbers after "_" look like identifiers are warned of, once;
// the outputs of a dereplication, and files of ";size=N" names, never are.
TEST_F(CirclepackUcTest, AbundancesThatLookLikeIdentifiersAreWarnedOf) {
  const std::string warning =
      "circlepack-uc: in.fa: its names' numbers after \"_\" look like identifiers, not abundances "
      "(\">gi_961555154;tax=d:Bacteria,p:Firmicute...\" is taken as 961555154 reads); choose --abundance size "
      "(\";size=N\" alone), none (1 each) or underscore (keep them)\n";
  // Reads drawn from a few sequences, with errors: dereplicated, mostly singletons.
  std::mt19937 random(6);
  std::vector<std::string> sequences;
  for (int made = 0; made < 300; ++made) sequences.push_back(testing::randombases(random, 120 + random() % 80));
  std::string reads;
  for (int read = 0; read < 20000; ++read) {
    // The index is drawn below a bound that is itself drawn, which favours the first sequences:
    // the last of the 300 can come up only when the bound is 300. The abundances after
    // dereplication therefore differ widely.
    std::string bases = sequences[random() % (1 + random() % sequences.size())];
    // One read in four gets a letter drawn at random in one place, which may be the letter already
    // there.
    if (read % 4 == 0) bases[random() % bases.size()] = "ACGT"[random() % 4];
    reads += ">read" + std::to_string(read) + "\n" + bases + "\n";
  }
  writefile(path("generated.fa"), reads);
  std::string keys;  // in many chunks
  for (int key = 0; key < 20000; ++key) keys += ">otu_" + std::to_string(1000000 + key) + "\n" + sequences[0] + "\n";
  const std::string examples = std::string(CIRCLEPACK_SOURCE_DIR) + "/examples/";
  // The text is returned at once because the next call writes derep.fa again. EXPECT_EQ is needed
  // here: ASSERT_EQ returns without a value, which a lambda that returns a string does not allow.
  auto dereplicated = [&](const std::string& input, std::vector<std::string> options) {
    options.insert(options.begin(), {input, "-o", "derep.fa"});
    auto run = runprogram("circlepack-derep", options, here());
    EXPECT_EQ(run.status, 0) << run.err;
    return readfile(path("derep.fa"));
  };
  struct Case {
    const char* name;
    std::string fasta;
    bool warned;
  };
  // Size alone cannot decide: the falling numbers from 2500000 down are accepted as abundances,
  // while the smaller 1000001 to 1000003, which rise by one, are warned of. With ";size=N" in the
  // name, the number after "_" is not used and gives no warning.
  const Case cases[] = {
      {"identifiers and taxonomy",
       ">gi_961555154;tax=d:Bacteria,p:Firmicutes\nACGT\n>gi_45678912;tax=d:Bacteria\nACGA\n"
       ">gi_845245245;tax=d:Archaea\nTTTT\n",
       true},
      {"accessions", ">NR_118997.1 Bacillus\nACGT\n>NR_024570.1 Escherichia\nACGA\n>NR_113956.1 Sulfolobus\nTTTT\n",
       true},
      {"sorted keys", ">otu_1000001\nACGT\n>otu_1000002\nACGA\n>otu_1000003\nTTTT\n", true},
      {"sorted keys in many chunks", keys, true},
      {"the example's abundance file", readfile(examples + "reads.fa"), false},
      {"the example's reads dereplicated", dereplicated(examples + "reads.fq", {}), false},
      {"generated reads dereplicated", dereplicated("generated.fa", {}), false},
      {"large abundances, most abundant first", ">Uniq1_2500000\nACGT\n>Uniq2_1200000\nACGA\n>Uniq3_400000\nTTTT\n",
       false},
      {"size annotations", dereplicated("generated.fa", {"--sizeout"}), false},
      {"identifiers beside size annotations",
       ">gi_961555154;size=3\nACGT\n>gi_45678912;size=2\nACGA\n>gi_845245245;size=1\nTTTT\n", false},
      // The names of Debian's 16S reference genes (microbiomeutil-data) carry no underscore.
      {"reference genes",
       ">7000004128189528\tAcidothermus cellulolyticus 11B, complete genome.\nACGT\n"
       ">7000004128189537\tAnabaena variabilis ATCC 29413\nACGA\n",
       false},
  };
  // An empty table makes no circle and brings no warning of its own, so what is printed concerns
  // the FASTA file.
  writefile(path("in.uc"), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writefile(path("in.fa"), c.fasta);
    auto run = runprogram("circlepack-uc", {"in.fa", "in.uc", "out.txt", "0", "0"}, here());
    ASSERT_EQ(run.status, 0) << run.err;
    // Only the phrase is searched for, since names without an underscore, as in the reference
    // genes, bring the other warning about missing abundances.
    EXPECT_EQ(run.err.find("look like identifiers") != std::string::npos, c.warned) << run.err;
    // The whole text is compared for one case, where the long name is cut and ends in "...". The
    // string_view makes this a comparison of characters; two plain pointers would be compared by
    // address.
    if (std::string_view(c.name) == "identifiers and taxonomy") {
      EXPECT_EQ(run.err, warning);
    }
    // Chosen, the rule is taken as it is.
    auto chosen = runprogram("circlepack-uc", {"--abundance", "underscore", "in.fa", "in.uc", "out.txt", "0", "0"},
                             here());
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    // Naming the rule that also applies by default silences the warning, so the program must tell
    // a chosen rule from an assumed one.
    EXPECT_EQ(chosen.err.find("look like identifiers"), std::string::npos) << chosen.err;
  }
}

}  // namespace
}  // namespace circlepack
