// circlepack-merge end to end: the same outputs for any number of threads,
// samples named in the headers, the pairs not merged, the encodings, and the
// errors of malformed pairs, which replace no output.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "circlepack/base/nucleotides.h"
#include "support.h"

namespace circlepack {
namespace {

using testing::randombases;
using testing::readfile;
using testing::runprogram;
using testing::RunResult;
using testing::writefile;

// The copy is built from reverse iterators and then complemented letter by letter, so AACG becomes
// GCAA and then CGTT. The cast to unsigned char keeps the table index from going negative where
// char is signed.
std::string reversecomplement(std::string_view bases) {
  std::string out(bases.rbegin(), bases.rend());
  for (char& base : out) base = kComplementLetters[static_cast<unsigned char>(base)];
  return out;
}

// The record takes exactly four lines, which WrappedAndCompressedReads counts on to find sequences
// and qualities by line number. The caller must give as many qualities as bases.
std::string fastq(const std::string& name, const std::string& bases, const std::string& quality) {
  return "@" + name + "\n" + bases + "\n+\n" + quality + "\n";
}

// PAIRS pairs of 150-base reads over fragments of 200 to 300 bases, some
// with errors, one in ten of another fragment (no overlap); "name 1:N:0:1"
// and "name 2:N:0:1", or "name/1" and "name/2".
struct Reads {
  // Both texts are filled in step, so record n of r1 and record n of r2 are mates.
  std::string r1, r2;
};
// All draws come from one generator in a fixed order, so adding or moving one changes every read
// after it. The second read starts at the far end of the other strand: over a fragment of L bases
// the two reads overlap by 300 - L, which is 100 bases at L = 200 and none at L = 300.
Reads makereads(int pairs, unsigned seed, bool slashes = false) {
  std::mt19937 random(seed);
  Reads reads;
  for (int pair = 0; pair < pairs; ++pair) {
    std::string fragment = randombases(random, 200 + random() % 101);
    std::string first = fragment.substr(0, 150);
    std::string second = reversecomplement(fragment).substr(0, 150);
    // Pairs 9, 19, 29 and so on get a second read unrelated to their fragment.
    if (pair % 10 == 9) second = randombases(random, 150);
    std::string q1(150, 'F'), q2(150, 'F');
    // The bound is drawn anew before each turn, so a pair gets at most three errors: a fourth
    // would need a draw above 3. Errors go into the second read alone.
    for (int error = 0; error < static_cast<int>(random() % 4); ++error) {
      std::size_t at = random() % 150;
      // The new base differs from the old one whatever it was: A becomes C, anything else becomes
      // A.
      second[at] = second[at] == 'A' ? 'C' : 'A';
      // The quality of an error runs from '#' to '@', scores 2 to 31 in Phred+33, below the 37 of
      // the 'F' that the first read has everywhere. Where the reads disagree, the right base thus
      // has the better score.
      q2[at] = static_cast<char>('#' + random() % 30);
    }
    // The slash style puts the read number in the name itself, the other style after a blank.
    // Merged labels lose what follows the blank but keep "/1", hence "read0" for S1 and "read0/1"
    // for S2 in the thread test.
    std::string name = "read" + std::to_string(pair);
    reads.r1 += fastq(slashes ? name + "/1" : name + " 1:N:0:1", first, q1);
    reads.r2 += fastq(slashes ? name + "/2" : name + " 2:N:0:1", second, q2);
  }
  return reads;
}

class CirclepackMergeTest : public testing::ScratchTest {
 protected:
  RunResult merge(const std::vector<std::string>& arguments) {
    return runprogram("circlepack-merge", arguments, here());
  }
  // What stands before "_R1.fq" becomes the sample's name when none is given: S1_R1.fq leads to
  // ";sample=S1;".
  void writereads(const std::string& prefix, const Reads& reads) {
    writefile(path(prefix + "_R1.fq"), reads.r1);
    writefile(path(prefix + "_R2.fq"), reads.r2);
  }
};

TEST_F(CirclepackMergeTest, TheSameOutputsForAnyNumberOfThreads) {
  writereads("S1", makereads(3000, 1));
  writereads("S2", makereads(2000, 2, true));
  std::string fastq, fasta, forward, reverse;
  // One thread comes first and sets the reference that the runs with more threads must match byte
  // for byte.
  for (const char* threads : {"1", "2", "3", "8"}) {
    SCOPED_TRACE(threads);
    RunResult run = merge({"S1_R1.fq", "S1_R2.fq", "S2_R1.fq", "S2_R2.fq", "--fastqout", "out.fq", "--fastaout",
                           "out.fa", "--fastqout_notmerged_fwd", "fwd.fq", "--fastqout_notmerged_rev", "rev.fq",
                           "--threads", threads});
    ASSERT_EQ(run.status, 0) << run.err;
    // Searching backwards from position 0 can match only at the start, so this compares the
    // beginning of the message. The 5000 pairs are 3000 of S1 and 2000 of S2.
    EXPECT_EQ(run.err.rfind("circlepack-merge: 5000 pairs, ", 0), 0u) << run.err;
    // An empty reference marks the first turn, which works only as long as some reads of that run
    // are merged.
    if (fastq.empty()) {
      fastq = readfile(path("out.fq"));
      fasta = readfile(path("out.fa"));
      forward = readfile(path("fwd.fq"));
      reverse = readfile(path("rev.fq"));
      continue;
    }
    EXPECT_EQ(readfile(path("out.fq")), fastq);
    EXPECT_EQ(readfile(path("out.fa")), fasta);
    EXPECT_EQ(readfile(path("fwd.fq")), forward);
    EXPECT_EQ(readfile(path("rev.fq")), reverse);
  }
  // Relabelled, the labels count the merged reads in order, across batches and samples.
  std::string relabelled;
  for (const char* threads : {"1", "8"}) {
    RunResult run = merge({"S1_R1.fq", "S1_R2.fq", "S2_R1.fq", "S2_R2.fq", "--fastaout", "out.fa", "--relabel", "P",
                           "--threads", threads});
    ASSERT_EQ(run.status, 0) << run.err;
    if (relabelled.empty()) relabelled = readfile(path("out.fa"));
    EXPECT_EQ(readfile(path("out.fa")), relabelled);
  }
  // A FASTA record has one '>', and neither these names nor the bases contain another, so this
  // counts the merged reads.
  std::size_t merged = std::count(fasta.begin(), fasta.end(), '>');
  // The last label must carry the full count and belong to S2, whose files are given last.
  // Numbering that began again for a batch or a sample would not reach it.
  std::string last = ">P" + std::to_string(merged) + ";sample=S2;\n";
  EXPECT_EQ(relabelled.rfind(">P1;sample=S1;\n", 0), 0u);
  EXPECT_NE(relabelled.find(last), std::string::npos) << last;
  EXPECT_EQ(std::count(relabelled.begin(), relabelled.end(), '>'), static_cast<long>(merged));
  // Every sample named from its R1 file, the pairs in input order.
  EXPECT_EQ(fasta.rfind(">read0;sample=S1;\n", 0), 0u) << fasta.substr(0, 100);
  EXPECT_NE(fasta.find(">read0/1;sample=S2;\n"), std::string::npos);
  // The pairs of another fragment are not merged, and are written as read.
  EXPECT_EQ(forward.rfind("@read9 1:N:0:1\n", 0), 0u) << forward.substr(0, 100);
  // Pair 9 is the first with an unrelated second read. It comes first here only if pairs 0 to 8
  // all merge, so another seed or other draws in makereads can upset this check.
  EXPECT_EQ(reverse.rfind("@read9 2:N:0:1\n", 0), 0u) << reverse.substr(0, 100);
}

TEST_F(CirclepackMergeTest, SamplesRelabelAndEncodings) {
  // The fragment has 66 bases and each read covers 50 from its own end, so they overlap by 50 + 50
  // - 66 = 34 bases, with 16 on either side covered by one read.
  std::string fragment = "ACGTTGCAAGGCTTACCGATAGCTAGGCTAACGTTAGCATCGATCGGATCGATTACGGCATGCAAT";
  std::string r1 = fragment.substr(0, 50), r2 = reversecomplement(fragment).substr(0, 50);
  // 'I' is 73, a score of 40 in Phred+33 but only 9 in Phred+64, which is what the first run must
  // refuse. 'h' is 104, a score of 40 in Phred+64.
  writefile(path("a1.fq"), fastq("x/1", r1, std::string(50, 'I')));
  writefile(path("a2.fq"), fastq("x/2", r2, std::string(50, 'I')));
  writefile(path("b1.fq"), fastq("y", r1, std::string(50, 'h')));  // Phred+64
  writefile(path("b2.fq"), fastq("y", r2, std::string(50, 'h')));
  writefile(path("samples.tsv"), "# R1, R2, sample\na1.fq\ta2.fq\tgut\n\nb1.fq\tb2.fq\tsoil\n");
  RunResult run = merge(
      {"--samples", "samples.tsv", "--fastaout", "out.fa", "--fastq_ascii", "64", "--fastq_qmax", "5"});
  // The error is about a1.fq, so the "#" line at the top of the sample list was passed over and
  // not taken for a pair.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "circlepack-merge: a1.fq:1: FASTQ record \"@x/1\" has a quality \"I\" (score 9) outside 0 to 5 of Phred+64 "
            "(see --fastq_ascii and --fastq_qmax)\n");
  writefile(path("samples.tsv"), "b1.fq\tb2.fq\tsoil\nb1.fq\tb2.fq\tsea\n");
  run = merge({"--samples", "samples.tsv", "--fastqout", "out.fq", "--relabel", "M", "--fastq_ascii", "64"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The overlap's qualities of 40 and 40 are 41 at most; beyond it, each read's own.
  const std::string merged = std::string(16, 'I') + std::string(34, 'J') + std::string(16, 'I');
  // The input is Phred+64 but the output is Phred+33, where 'I' is 40 and 'J' is 41. The same pair
  // of files serves two samples, and the labels count on from M1 to M2.
  EXPECT_EQ(readfile(path("out.fq")),
            fastq("M1;sample=soil;", fragment, merged) + fastq("M2;sample=sea;", fragment, merged));
  run = merge({"a1.fq", "--reverse", "a2.fq", "--fastaout", "out.fa", "--sample", "gut"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readfile(path("out.fa")), ">x/1;sample=gut;\n" + fragment + "\n");
  EXPECT_EQ(run.err, "circlepack-merge: 1 pairs, 1 merged (100.0%), 0 not merged\n");
  // The filter of the merged reads is counted by rule.
  run = merge({"a1.fq", "a2.fq", "--fastaout", "out.fa", "--fastq_trunclen", "100"});
  // The merged read has 66 bases, fewer than 100, so the pair counts as not merged; filtering it
  // out is no error and the status stays 0.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "circlepack-merge: 1 pairs, 0 merged (0.0%), 1 not merged (merged but 1 shorter than --fastq_trunclen)\n");
}

// Wrapped records and compressed files are read as every reader reads them.
TEST_F(CirclepackMergeTest, WrappedAndCompressedReads) {
  Reads reads = makereads(300, 3);
  writereads("plain", reads);
  std::string wrapped;
  std::size_t line = 0;
  // Each turn takes one line with its newline. The text must end in a newline, as fastq() makes
  // it: without one, npos + 1 is 0, nothing is removed and the loop does not end.
  for (std::string_view rest = reads.r1; !rest.empty(); ++line) {
    std::string_view text = rest.substr(0, rest.find('\n') + 1);
    rest.remove_prefix(text.size());
    // Sequences and qualities in lines of 60 and 90 characters.
    if (line % 2 == 1 && text.size() > 61) {
      wrapped.append(text.substr(0, 60)).append("\n").append(text.substr(60));
    } else {
      wrapped.append(text);
    }
  }
  writefile(path("wrapped_R1.fq"), wrapped);
  // The packed file has the same name for each compression, so the program must recognise the
  // format by the contents.
  for (const testing::Compression& compression : testing::compressions()) {
    SCOPED_TRACE(compression.name);
    writefile(path("packed_R2.fq"), compression.compress(reads.r2));
    RunResult plain = merge({"plain_R1.fq", "plain_R2.fq", "--fastqout", "plain.fq"});
    RunResult other = merge({"wrapped_R1.fq", "packed_R2.fq", "--fastqout", "other.fq", "--threads", "3"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(readfile(path("other.fq")), readfile(path("plain.fq")));
  }
}

TEST_F(CirclepackMergeTest, MalformedPairsAreErrorsAndReplaceNoOutput) {
  struct Case {
    std::string what;
    std::string r1, r2;
    std::string message;
  };
  const std::string q(8, 'I');
  const std::string a = fastq("a 1:N", "ACGTACGT", q), b = fastq("b 1:N", "ACGTACGT", q);
  const std::string a2 = fastq("a 2:N", "ACGTACGT", q), b2 = fastq("b 2:N", "ACGTACGT", q);
  const std::vector<Case> cases = {
      {"R2 ends early", a + b, a2, "r1.fq:5: record 2 \"@b\" has no mate: r2.fq ends after 1 records"},
      {"R1 ends early", a, a2 + b2, "r2.fq:5: record 2 \"@b\" has no mate: r1.fq ends after 1 records"},
      {"names that do not pair", a + b, a2 + fastq("c 2:N", "ACGTACGT", q),
       "r2.fq:5: record \"@c\" does not pair with \"@b\" at line 5 of r1.fq"},
      {"a quality of another length", a, "@a\nACGTACGT\n+\nIIII\n", "r2.fq:1: FASTQ record \"@a\" is cut short"},
      {"a quality outside the encoding", a, "@a\nACGTACGT\n+\nIIIIIIIK\n",
       "r2.fq:1: FASTQ record \"@a\" has a quality \"K\" (score 42) outside 0 to 41 of Phred+33"},
      {"FASTA", ">a\nACGT\n", a2, "r1.fq: is no FASTQ file"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    writefile(path("r1.fq"), test.r1);
    writefile(path("r2.fq"), test.r2);
    writefile(path("out.fq"), "earlier");
    RunResult run = merge({"r1.fq", "r2.fq", "--fastqout", "out.fq", "--threads", "2"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("circlepack-merge: " + test.message, 0), 0u) << run.err;
    EXPECT_EQ(readfile(path("out.fq")), "earlier");
    // The exact list of files also shows that no temporary file stays behind.
    EXPECT_EQ(files(), (std::vector<std::string>{"out.fq", "r1.fq", "r2.fq"}));
  }
  // r1.fq still holds the FASTA text of the last case, yet the message is about the shared file,
  // so that check comes before the contents are judged. "./" makes the two names differ, so
  // comparing them as text would not do.
  RunResult run = merge({"r1.fq", "./r1.fq", "--fastqout", "out.fq"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "circlepack-merge: ./r1.fq: is the file of R1 too (r1.fq); give each read's own file\n");
  EXPECT_EQ(readfile(path("out.fq")), "earlier");
}

TEST_F(CirclepackMergeTest, UsageErrors) {
  // The read files exist and are well formed, which leaves the arguments as the only cause of an
  // error. Usage errors end with status 2, errors in the files with 1.
  writereads("S", makereads(1, 1));
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"S_R1.fq", "S_R2.fq"}, "--fastqout or --fastaout is missing"},
      {{"S_R1.fq", "--fastqout", "o.fq"}, "the files come in pairs, R1 then R2: S_R1.fq has no R2"},
      {{"--fastqout", "o.fq"}, "FASTQ is missing: give R1 and R2"},
      {{"S_R1.fq", "S_R2.fq", "--fastqout", "o.fq", "--fastq_minovlen", "4"},
       "--fastq_minovlen takes a whole number from 5 on: \"4\""},
      {{"S_R1.fq", "S_R2.fq", "--fastqout", "o.fq", "--fastq_ascii", "40"}, "--fastq_ascii is 33 or 64: \"40\""},
      {{"S_R1.fq", "S_R2.fq", "--fastqout", "o.fq", "--fastq_nostagger"},
       "--fastq_nostagger is a vsearch option circlepack-merge does not have"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.message);
    RunResult run = merge(test.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("circlepack-merge: " + test.message, 0), 0u) << run.err;
  }
}

}  // namespace
}  // namespace circlepack
