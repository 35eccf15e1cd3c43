// Samples: the sample table read and checked against its FASTA file, the
// sample a header names, and the OTU table, the BIOM table and the labels
// file's samples field that circlepack-uc and circlepack-fasta write from it
// (the BIOM table loaded by Debian's python3-biom-format, an independent
// reader).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "circlepack/formats/otutable.h"
#include "circlepack/formats/sampletable.h"
#include "circlepack/io/textsink.h"
#include "support.h"
#include "twocircles.h"

namespace circlepack {
namespace {

using testing::errorof;
using testing::readfile;
using testing::RunOptions;
using testing::runprogram;
using testing::writefile;
using testing::twocircles::kFasta;
using testing::twocircles::kUc;

constexpr const char* kHeader = "label\tsample\tcount\n";

class SampleTableTest : public testing::ScratchTest {};

// The input is out of order on purpose. Byte order puts "S" (0x53) before "s" (0x73), so "Sam
// 1.x=é" gets index 0, "sam1F" index 1 and "sam2F" index 2, whatever the order of the rows.
TEST_F(SampleTableTest, ReadsTheSamplesInByteOrderAndEachSequencesCounts) {
  // Uniq2_40 lists sam2F before sam1F, and the last row ends in CR LF. The checks below hold only
  // if the counts are sorted by sample and the carriage return is kept out of the count 57. The
  // name with a space, a dot, "=" and a non-ASCII letter must come through unchanged.
  writefile(path("t.tsv"),
            std::string(kHeader) + "Uniq2_40\tsam2F\t15\nUniq2_40\tsam1F\t25\nUniq1_57\tSam 1.x=\xc3\xa9\t57\r\n");
  SampleTable table(path("t.tsv").string());
  EXPECT_EQ(table.samples(), (std::vector<std::string>{"Sam 1.x=\xc3\xa9", "sam1F", "sam2F"}));
  ASSERT_EQ(table.sequences().size(), 2U);
  const SampleTable::Sequence* second = table.find("Uniq2_40");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->line, 2U);
  const std::span<const SampleTable::Count> counts = table.counts(*second);
  ASSERT_EQ(counts.size(), 2U);
  // A count's sample is an index into samples(), not a name. Index 1 is sam1F with 25, although
  // its row came second in the file.
  EXPECT_EQ(counts[0].sample, 1U);
  EXPECT_EQ(counts[0].count, 25U);
  EXPECT_EQ(counts[1].sample, 2U);
  // The total adds up the sequence's rows: 25 + 15 = 40. The programs compare such a sum with the
  // abundance in the FASTA header.
  EXPECT_EQ(second->total, 40u);
  EXPECT_EQ(table.find("Uniq1_57")->total, 57u);
  EXPECT_EQ(table.find("Uniq3_1"), nullptr);
}

// Each table breaks one rule, and the message must give the line at which the rule is broken.
TEST_F(SampleTableTest, RefusesAMalformedTableNamingItsLine) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"", ":1: not a sample table: its first line must be \"label\\tsample\\tcount\""},
      {"label\tsample\n", ":1: not a sample table: its first line must be \"label\\tsample\\tcount\""},
      {std::string(kHeader) + "a\ts1\t1\nb\ts1\n",
       ":3: a row needs 3 tab-separated fields (label, sample, count), this one has 2"},
      {std::string(kHeader) + "\ts1\t1\n", ":2: the label is empty"},
      {std::string(kHeader) + "a\t\t1\n", ":2: sample name \"\" is empty"},
      {std::string(kHeader) + "a\ts;1\t1\n",
       ":2: sample name \"s;1\" holds a \";\" (a name must be writable as \";sample=NAME;\")"},
      {std::string(kHeader) + "a\ts\r1\t1\n", ":2: sample name \"s\\r1\" holds a line end"},
      {std::string(kHeader) + "a\ts1\t0\n", ":2: count \"0\" is not a whole number above 0"},
      {std::string(kHeader) + "a\ts1\t1x\n", ":2: count \"1x\" is not a whole number above 0"},
      {std::string(kHeader) + "a\ts1\t1\na\ts2\t1\na\ts1\t3\n",
       ":4: sample \"s1\" of label \"a\" has a row at line 2 too"},
      {std::string(kHeader) + "a\ts1\t1\nb\ts1\t1\na\ts2\t1\n",
       ":4: label \"a\" has rows at line 2 too: a sequence's rows go together"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text);
    writefile(path("t.tsv"), test.text);
    EXPECT_EQ(errorof([&] { SampleTable table(path("t.tsv").string()); }), path("t.tsv").string() + test.message);
  }
  EXPECT_EQ(errorof([&] { checksamplename("a\tb", "list.tsv", 0); }), "list.tsv: sample name \"a\\tb\" holds a tab");
}

// Whichever of the two annotations comes first wins, and it must start a piece: "xsample=K" is
// passed over and the sample falls back to "r". An annotation that is present but empty gives an
// empty name, with no fallback to the leading characters.
TEST(HeaderSample, AnnotationsElseTheLeadingLettersDigitsAndUnderscores) {
  // The fallback stops at the first character that is not an ASCII letter, digit or underscore:
  // "a_b.c" gives "a_b" and "a-b" gives "a". A label that starts with ";" or with a non-ASCII
  // letter gives the empty name.
  const std::pair<std::string, std::string> cases[] = {
      {"r1;sample=S1;size=3", "S1"},
      {"r1;barcodelabel=B 2;", "B 2"},
      {"sample=M;size=4", "M"},
      {"r;size=3;barcodelabel=Z", "Z"},
      {"r;barcodelabel=Z;sample=Q", "Z"},
      {"r;sample=Q;barcodelabel=Z", "Q"},
      {"r;sample=;size=5", ""},
      {"r;xsample=K;size=2", "r"},
      {"x.5", "x"},
      {"y.z.3;size=1", "y"},
      {"a_b.c", "a_b"},
      {"a-b;size=1", "a"},
      {"zz;size=1", "zz"},
      {";size=2;", ""},
      {"\xc3\xa9;size=4", ""},
      {"plain", "plain"},
  };
  for (const auto& [word, sample] : cases) EXPECT_EQ(labelsample(word), sample) << word;
}

TEST(OtuTable, TheTableAndTheBiomHoldTheSameCounts) {
  // The counts are sparse: pairs of sample index and count for one OTU after another, with the
  // last list giving where each OTU's pairs end. Uniq1 has pairs 0 and 1 (3 of the first sample, 4
  // of the second) and Uniq2 has pair 2 (9 of the second), so Uniq2's first column is filled with
  // 0.
  OtuCounts counts{{"a\"b", "s2"}, {"Uniq1", "Uniq2"}, {{0, 3}, {1, 4}, {1, 9}}, {2, 3}};
  TextBuffer table;
  writeotutable(table, counts);
  EXPECT_EQ(table.text(), "#OTU ID\ta\"b\ts2\nUniq1\t3\t4\nUniq2\t0\t9\n");
  // An OTU ID is the label up to its first ";". A size written as "_57" is part of the name and
  // stays.
  EXPECT_EQ(otuid("Uniq1;size=57;sample=x"), "Uniq1");
  EXPECT_EQ(otuid("Uniq1_57"), "Uniq1_57");
}

// The sample table of the two circles' FASTA file.
constexpr const char* kSamples =
    "label\tsample\tcount\n"
    "d;size=9\tsam2\t9\n"
    "a;size=5\tsam1\t2\na;size=5\tsam\\2\t3\n"
    "b;size=3\tsam1\t3\n"
    "c;size=1\tsam1\t1\n";
// Row a adds up the circle of a and b: sam1 has 2 + 3 = 5 and sam\2 has 3. The sequence c is left
// out by the final operand 1 that the tests pass, so its single sam1 count is missing from row d.
// The columns are in byte order, where "\" (0x5c) comes after the digits.
constexpr const char* kOtuTable = "#OTU ID\tsam1\tsam2\tsam\\2\na\t5\t0\t3\nd\t0\t9\t0\n";
// The samples field joins NAME=COUNT entries with ";" and doubles a backslash in a name, so sam\2
// is written sam\\2 here but stays single in the OTU table. Each row carries the counts of its own
// member, not the sum of its circle.
constexpr const char* kLabels =
    "circle\tcentroid\tlabel\tabundance\tsamples\n"
    "1\ta;size=5\tb;size=3\t3\tsam1=3\n"
    "1\ta;size=5\ta;size=5\t5\tsam1=2;sam\\\\2=3\n"
    "2\td;size=9\td;size=9\t9\tsam2=9\n";

// Whether the system Python that Debian's python3-biom-format installs into has it.
bool hasbiommodule() { return runprogram("/usr/bin/python3", {"-c", "import biom"}).status == 0; }

class SamplesProgramTest : public testing::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    writefile(path("r.fa"), kFasta);
    writefile(path("r.uc"), kUc);
    // The name is the FASTA file's with ".samples.tsv" added. That is how the programs find the
    // table when no --samples is given, so a test that wants none has to move this file away.
    writefile(path("r.fa.samples.tsv"), kSamples);
  }
  // Fixes the time that goes into the BIOM table: 1700000000 seconds after the epoch is
  // 2023-11-14T22:13:20 UTC, the date expected below. Without it two runs could differ in their
  // bytes.
  RunOptions dated() const {
    RunOptions options = here();
    options.environment = {"SOURCE_DATE_EPOCH=1700000000"};
    return options;
  }
  // Loads the BIOM table at BIOM with the biom module, validates it as BIOM
  // 1.0, and expects its counts to be the OTU table's at OTUTABLE, and its
  // rows' taxonomy metadata TAXONOMIES (each row's ranks joined by "; "),
  // or, when none is given, no metadata.
  void expectbiomholdstheotutable(const std::string& biom, const std::string& otutable,
                                  std::vector<std::string> taxonomies = {}) {
    // The skip, like the assertion further down, returns from this helper and not from the test
    // that called it. Callers therefore put this call last, after the checks that need no Python
    // module.
    if (!hasbiommodule()) GTEST_SKIP() << "/usr/bin/python3 has no module biom (Debian's python3-biom-format)";
    // The script prints the loaded table in the OTU table's own layout, so that the two can be
    // compared as text. int() turns the module's floating-point counts into "5" instead of "5.0".
    // An invalid table ends the script through sys.exit with a text, which goes to standard error
    // with status 1 and so shows up in the failed assertion.
    const char* script =
        "import json, sys\n"
        "import biom\n"
        "from biom.util import biom_open\n"
        "table = biom.load_table(sys.argv[1])\n"
        "with open(sys.argv[1]) as f: document = json.load(f)\n"
        "from biom.cli.table_validator import _validate_table\n"
        "valid, report = _validate_table(sys.argv[1])\n"
        "if not valid: sys.exit('invalid: ' + '; '.join(report))\n"
        "rows = ['#OTU ID\\t' + '\\t'.join(table.ids('sample'))]\n"
        "taxonomies = []\n"
        "for values, otu, metadata in table.iter(axis='observation'):\n"
        "  rows.append(otu + '\\t' + '\\t'.join(str(int(v)) for v in values))\n"
        "  taxonomies.append('none' if metadata is None else '; '.join(metadata['taxonomy']))\n"
        "sys.stdout.write('\\n'.join(rows) + '\\n')\n"
        "sys.stdout.write(''.join('taxonomy: ' + t + '\\n' for t in taxonomies))\n"
        "assert document['generated_by'].startswith('circlepack ')\n";
    // With -c, sys.argv[1] is the first argument after the script. The BIOM name is relative, so
    // the run needs the working directory that here() sets.
    auto run = runprogram("/usr/bin/python3", {"-c", script, biom}, here());
    ASSERT_EQ(run.status, 0) << run.err;
    std::string expected = readfile(path(otutable));
    // One "none" for each OTU: the number of newlines less the header's. The fixture's table has 3
    // lines, which makes 2. A caller who expects rows with empty taxonomy has to pass "" for them,
    // since an empty list means no metadata.
    if (taxonomies.empty()) taxonomies.assign(std::count(expected.begin(), expected.end(), '\n') - 1, "none");
    for (const std::string& taxonomy : taxonomies) expected += "taxonomy: " + taxonomy + "\n";
    EXPECT_EQ(run.out, expected);
  }
};

TEST_F(SamplesProgramTest, CirclepackUcWritesTheOtuTableTheBiomTableAndTheSamplesField) {
  // No --samples is given, so this run relies on the table beside r.fa.
  auto run = runprogram("circlepack-uc", {"r.fa", "r.uc", "out.txt", "0", "1"}, dated());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readfile(path("out.txt.otutab.tsv")), kOtuTable);
  EXPECT_EQ(readfile(path("out.txt.labels.tsv")), kLabels);
  const std::string biom = readfile(path("out.txt.biom"));
  testing::expectvalidjson(biom);
  // The BIOM table holds the name of its output file, which is why the second run below cannot be
  // compared byte for byte without a replacement.
  EXPECT_NE(biom.find("\"id\":\"out.txt.biom\""), std::string::npos);
  EXPECT_NE(biom.find("\"date\": \"2023-11-14T22:13:20\""), std::string::npos);
  // Two OTUs by three samples: rows come first in the shape.
  EXPECT_NE(biom.find("\"shape\": [2,3]"), std::string::npos);
  // The same run again gives the same bytes.
  ASSERT_EQ(runprogram("circlepack-uc", {"r.fa", "r.uc", "again.txt", "0", "1"}, dated()).status, 0);
  std::string again = readfile(path("again.txt.biom"));
  // Puts the first run's name in place of the 9 characters of "again.txt". Just the first
  // occurrence is replaced, so the comparison also requires that the output's name appear once in
  // the file.
  EXPECT_EQ(again.replace(again.find("again.txt"), 9, "out.txt"), biom);
  expectbiomholdstheotutable("out.txt.biom", "out.txt.otutab.tsv");
}

// With lineages, the labels file's rows end in them after the samples, and
// the BIOM table's rows carry their centroid's as taxonomy metadata.
TEST_F(SamplesProgramTest, WithLineagesTheBiomRowsCarryTheCentroidsTaxonomy) {
  // The fourth column decides what is kept: it ends at Firmicutes, so a's c:Bacilli(0.62) appears
  // in neither output. The rows of c and d are there but empty, which means unclassified and not
  // missing.
  writefile(path("t.tsv"),
            "a;size=5\td:Bacteria(1.00),p:Firmicutes(0.97),c:Bacilli(0.62)\t+\td:Bacteria,p:Firmicutes\n"
            "b;size=3\td:Bacteria(1.00)\t+\td:Bacteria\nc;size=1\t\t\t\nd;size=9\t\t\t\n");
  auto run = runprogram("circlepack-uc", {"--taxonomy", "t.tsv", "r.fa", "r.uc", "out.txt", "0", "1"}, dated());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readfile(path("out.txt.otutab.tsv")), kOtuTable);
  EXPECT_EQ(readfile(path("out.txt.labels.tsv")),
            "circle\tcentroid\tlabel\tabundance\tsamples\tcentroidlineage\tlineage\n"
            "1\ta;size=5\tb;size=3\t3\tsam1=3\td:Bacteria(1.00),p:Firmicutes(0.97)\td:Bacteria(1.00)\n"
            "1\ta;size=5\ta;size=5\t5\tsam1=2;sam\\\\2=3\td:Bacteria(1.00),p:Firmicutes(0.97)\t"
            "d:Bacteria(1.00),p:Firmicutes(0.97)\n"
            "2\td;size=9\td;size=9\t9\tsam2=9\t\t\n");
  const std::string biom = readfile(path("out.txt.biom"));
  testing::expectvalidjson(biom);
  // BIOM ranks are written with two underscores and without confidences: "p:Firmicutes(0.97)" in
  // the labels file becomes "p__Firmicutes" here.
  EXPECT_NE(biom.find("{\"id\":\"a\", \"metadata\":{\"taxonomy\": [\"d__Bacteria\", \"p__Firmicutes\"]}}"),
            std::string::npos);
  // Once lineages are given, an OTU without one gets an empty list rather than null metadata. The
  // samples' metadata stays null, as the next check shows.
  EXPECT_NE(biom.find("{\"id\":\"d\", \"metadata\":{\"taxonomy\": []}}"), std::string::npos);
  EXPECT_NE(biom.find("{\"id\":\"sam1\", \"metadata\":null}"), std::string::npos);
  // The script joins d's empty list to "", which is a different result from the "none" printed for
  // null metadata.
  expectbiomholdstheotutable("out.txt.biom", "out.txt.otutab.tsv", {"d__Bacteria; p__Firmicutes", ""});
}

TEST_F(SamplesProgramTest, ANamedTableServesAndWithoutOneTheOutputsAreAsBefore) {
  // Moves the table away from the name that is looked up, so the first run has no samples and the
  // second gets them through the option alone.
  std::filesystem::rename(path("r.fa.samples.tsv"), path("other.tsv"));
  auto plain = runprogram("circlepack-uc", {"r.fa", "r.uc", "plain.txt", "0", "1"}, here());
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(readfile(path("plain.txt.labels.tsv")),
            "circle\tcentroid\tlabel\tabundance\n1\ta;size=5\tb;size=3\t3\n1\ta;size=5\ta;size=5\t5\n"
            "2\td;size=9\td;size=9\t9\n");
  // Without samples neither table is made, and the labels file above has no samples column.
  EXPECT_FALSE(std::filesystem::exists(path("plain.txt.otutab.tsv")));
  EXPECT_FALSE(std::filesystem::exists(path("plain.txt.biom")));
  auto named = runprogram("circlepack-uc", {"--samples", "other.tsv", "r.fa", "r.uc", "out.txt", "0", "1"}, here());
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(readfile(path("out.txt.otutab.tsv")), kOtuTable);
  // The sample table must not influence the packing: the circles and the JSON are the same bytes
  // with and without it.
  EXPECT_EQ(readfile(path("out.txt")), readfile(path("plain.txt")));
  EXPECT_EQ(readfile(path("out.txt.json")), readfile(path("plain.txt.json")));
  // From standard input, only a named table serves.
  RunOptions piped = here();
  // Input given as "-" has no file name beside which a table could be looked up, so the option has
  // to name one.
  piped.input = kFasta;
  ASSERT_EQ(runprogram("circlepack-uc", {"--samples", "other.tsv", "-", "r.uc", "piped.txt", "0", "1"}, piped).status,
            0);
  EXPECT_EQ(readfile(path("piped.txt.otutab.tsv")), kOtuTable);
}

TEST_F(SamplesProgramTest, CirclepackFastaWritesThemFromTheTableBesideItsInput) {
  // The built-in clusterer takes d;size=9 first (its sequences are all as long).
  auto run = runprogram("circlepack-fasta", {"--id", "0.9", "r.fa", "out.txt", "0", "1"}, dated());
  ASSERT_EQ(run.status, 0) << run.err;
  // The same counts as in kOtuTable with the rows exchanged: OTU rows follow the circles, and here
  // d's circle is the first. c is again left out by the final 1.
  EXPECT_EQ(readfile(path("out.txt.otutab.tsv")), "#OTU ID\tsam1\tsam2\tsam\\2\nd\t0\t9\t0\na\t5\t0\t3\n");
  EXPECT_EQ(readfile(path("out.txt.labels.tsv")),
            "circle\tcentroid\tlabel\tabundance\tsamples\n1\td;size=9\td;size=9\t9\tsam2=9\n"
            "2\ta;size=5\tb;size=3\t3\tsam1=3\n2\ta;size=5\ta;size=5\t5\tsam1=2;sam\\\\2=3\n");
  expectbiomholdstheotutable("out.txt.biom", "out.txt.otutab.tsv");
}

// A table that does not match its FASTA file, or an output on an input: an
// error naming the file (and line), and the earlier outputs as they were.
TEST_F(SamplesProgramTest, AMismatchOrAnOutputOnAnInputReplacesNothing) {
  struct Case {
    std::string samples;               // the table beside r.fa
    std::vector<std::string> options;  // before the operands
    std::string message;
  };
  const std::string table = "r.fa.samples.tsv";
  const Case cases[] = {
      {std::string(kSamples).substr(0, std::string(kSamples).find("c;size=1")),
       {},
       table + ": has no rows for \"c;size=1\", the record at r.fa:5"},
      {std::string(kSamples) + "e;size=2\tsam1\t2\n", {}, table + ":7: label \"e;size=2\" is no record of r.fa"},
      {std::string(kSamples) + "a;size=5\tsam3\t1\n",
       {},
       table + ":7: label \"a;size=5\" has rows at line 3 too: a sequence's rows go together"},
      {std::string(kHeader) + "d;size=9\tsam2\t8\na;size=5\tsam1\t5\nb;size=3\tsam1\t3\nc;size=1\tsam1\t1\n",
       {},
       table + ":2: the counts of \"d;size=9\" add up to 8, but its abundance at r.fa:7 is 9"},
      {kSamples,
       {"--samples", "out.txt.biom"},
       "out.txt.biom: is the input file out.txt.biom; name another output file"},
      {kSamples, {"--samples", "missing.tsv"}, "missing.tsv: cannot open: No such file or directory"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.message);
    // Written again for each case, as the cases differ in their table.
    writefile(path(table), test.samples);
    // Every output exists beforehand with a text that holds its own name, so an output that was
    // emptied, overwritten or exchanged with another would show below.
    for (const char* name : {"out.txt", "out.txt.json", "out.txt.labels.tsv", "out.txt.otutab.tsv", "out.txt.biom"}) {
      writefile(path(name), std::string("earlier ") + name);
    }
    std::vector<std::string> arguments = test.options;
    // The final operand is 0 here, so c is kept and its missing rows matter to the result as well.
    arguments.insert(arguments.end(), {"r.fa", "r.uc", "out.txt", "0", "0"});
    auto run = runprogram("circlepack-uc", arguments, here());
    EXPECT_EQ(run.status, 1);
    // The whole of standard error is compared: one message and no further warnings.
    EXPECT_EQ(run.err, "circlepack-uc: " + test.message + "\n");
    for (const char* name : {"out.txt", "out.txt.json", "out.txt.labels.tsv", "out.txt.otutab.tsv", "out.txt.biom"}) {
      EXPECT_EQ(readfile(path(name)), std::string("earlier ") + name);
    }
  }
}

}  // namespace
}  // namespace circlepack

namespace circlepack {
namespace {

// Headers that name their samples in each way vsearch reads them: the first
// "sample=" or "barcodelabel=" piece, else the leading letters, digits and
// underscores; abundances from ";size=N", else 1.
constexpr const char* kHeaderSamples =
    ">zz;size=1\nGGGGGGGGCCCCCCCCAAAAAAAATTTTTTTTGACTGACTGACT\n"
    ">y.z.3\nTTTTGGGGCCCCAAAATTTTGGGGCCCCAAAATTTTGGGG\n"
    ">aa;size=9;sample=Q;barcodelabel=R;\nACGTACGTACGTACGTACGTACGTACGTACGTACGTAAAA\n"
    ">bb;barcodelabel=R;sample=Q; more words\nACGTACGTACGTACGTACGTACGTACGTACGTACGTAAAT\n"
    ">k.1 sample=W\nTTTTGGGGCCCCAAAATTTTGGGGCCCCAAAATTTTGGGC\n"
    ">;size=2;\nCCCCAAAACCCCAAAACCCCAAAACCCCAAAACCCCAAAAGG\n";

class ClusterSamplesTest : public testing::ScratchTest {};

// Two headers test the order of the annotations: aa names Q before R and counts for Q, bb names R
// first and counts for R. In ">k.1 sample=W" the annotation comes after the space and is not part
// of the label, so the sample is k. The header ">;size=2;" gives both an empty OTU ID and an empty
// sample, which is why the table begins with an empty column and an empty row.
TEST_F(ClusterSamplesTest, TheOtuTableOfTheHeadersIsVsearchs) {
  writefile(path("h.fa"), kHeaderSamples);
  // The first command is compared with the written-out table and with vsearch, the others with
  // vsearch alone. They vary what changes the counts or the IDs: clustering by length, with and
  // without the abundances of the headers, and centroids that are relabelled.
  const std::vector<std::vector<std::string>> commands = {{"-cluster_size", "h.fa"},
                                                          {"-cluster_fast", "h.fa"},
                                                          {"-cluster_fast", "h.fa", "-sizein"},
                                                          {"-cluster_size", "h.fa", "-relabel", "OTU_", "-sizeout"}};
  // Rows in byte order of the OTU IDs, whatever the clusters' order.
  const std::string expected =
      "#OTU ID\t\tQ\tR\tk\ty\tzz\n\t2\t0\t0\t0\t0\t0\naa\t0\t9\t1\t0\t0\t0\nk.1\t0\t0\t0\t1\t1\t0\n"
      "zz\t0\t0\t0\t0\t0\t1\n";
  for (const std::vector<std::string>& command : commands) {
    std::vector<std::string> arguments = command;
    // The order of these arguments matters: the lines below find the file names by their distance
    // from the end, "c.uc" fifth from last and "c.tsv" third from last.
    arguments.insert(arguments.end(), {"-id", "0.9", "-uc", "c.uc", "-otutabout", "c.tsv", "-biomout", "c.biom"});
    SCOPED_TRACE(arguments[0] + " " + arguments.back());
    auto ours = runprogram("circlepack-cluster", arguments, here());
    ASSERT_EQ(ours.status, 0) << ours.err;
    if (command == commands[0]) {
      EXPECT_EQ(readfile(path("c.tsv")), expected);
    }
    testing::expectvalidjson(readfile(path("c.biom")));
    arguments[arguments.size() - 5] = "v.uc";
    arguments[arguments.size() - 3] = "v.tsv";
    // Drops "-biomout c.biom", as the comparison is of the OTU tables. This has to follow the two
    // replacements, whose positions count these last two arguments.
    arguments.resize(arguments.size() - 2);
    for (std::string& argument : arguments) {
      // Turns each option into its two-dash form, "-id" into "--id". Values such as "h.fa" and
      // "0.9" do not start with a dash and stay as they are.
      if (argument.starts_with('-')) argument.insert(0, "-");
    }
    auto theirs = runprogram("/usr/bin/vsearch", arguments, here());
    ASSERT_EQ(theirs.status, 0) << theirs.err;
    EXPECT_EQ(readfile(path("c.tsv")), readfile(path("v.tsv")));
  }
}

TEST_F(ClusterSamplesTest, TheSampleTableBesideTheInputNamesTheSamples) {
  writefile(path("r.fa"), kFasta);
  writefile(path("r.fa.samples.tsv"), kSamples);
  auto run = runprogram(
      "circlepack-cluster",
      {"-cluster_size", "r.fa", "-id", "0.9", "-uc", "c.uc", "-otutabout", "c.tsv", "-biomout", "c.biom", "-quiet"},
      here());
  ASSERT_EQ(run.status, 0) << run.err;
  // No abundance limit is passed here, so c joins d and brings its one sam1 count: row d reads 1,
  // 9, 0 where kOtuTable has 0, 9, 0. The rows are in byte order of the IDs, although d is the
  // more abundant centroid.
  EXPECT_EQ(readfile(path("c.tsv")), "#OTU ID\tsam1\tsam2\tsam\\2\na\t5\t0\t3\nd\t1\t9\t0\n");
  // Skips after the OTU table has been checked, so that part is tested on systems without the
  // module too.
  if (!hasbiommodule()) GTEST_SKIP() << "/usr/bin/python3 has no module biom (Debian's python3-biom-format)";
  // The module keeps its matrix sparse, so the script expands it before printing. The names are
  // printed as Python lists, whose quoting doubles the backslash of sam\2.
  auto loaded = runprogram("/usr/bin/python3",
                           {"-c",
                            "import sys, biom\n"
                            "t = biom.load_table(sys.argv[1])\n"
                            "print(t.ids('observation').tolist(), t.ids('sample').tolist(), "
                            "t.matrix_data.toarray().astype(int).tolist())\n",
                            "c.biom"},
                           here());
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(loaded.out, "['a', 'd'] ['sam1', 'sam2', 'sam\\\\2'] [[5, 0, 3], [1, 9, 0]]\n");
}

TEST_F(ClusterSamplesTest, AnOutputOnAnInputOrASequenceWithoutRowsReplacesNothing) {
  writefile(path("r.fa"), kFasta);
  struct Case {
    std::string samples;
    std::vector<std::string> outputs;
    std::string message;
  };
  // Three kinds of clash are tried: an output on the FASTA file, on the sample table that was
  // found without being named, and on another output. The last case leaves out c's row, which is
  // an error even though the three other sequences have theirs.
  const Case cases[] = {
      {kSamples, {"-otutabout", "r.fa"}, "r.fa: is the input file r.fa; name another output file"},
      {kSamples,
       {"-biomout", "r.fa.samples.tsv"},
       "r.fa.samples.tsv: is the input file r.fa.samples.tsv; name another output file"},
      {kSamples, {"-otutabout", "c.uc"}, "c.uc: is also the output c.uc; name another output file"},
      {std::string(kSamples).substr(0, std::string(kSamples).find("c;size=1")),
       {"-otutabout", "c.tsv"},
       "r.fa.samples.tsv: has no rows for the sequence \"c;size=1\""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.message);
    writefile(path("r.fa.samples.tsv"), test.samples);
    // The earlier contents must survive even in the last case, where the fault lies in the data
    // and not in the arguments.
    writefile(path("c.uc"), "earlier");
    writefile(path("c.tsv"), "earlier");
    std::vector<std::string> arguments = {"-cluster_size", "r.fa", "-id", "0.9", "-uc", "c.uc", "-quiet"};
    arguments.insert(arguments.end(), test.outputs.begin(), test.outputs.end());
    auto run = runprogram("circlepack-cluster", arguments, here());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "circlepack-cluster: " + test.message + "\n");
    EXPECT_EQ(readfile(path("c.uc")), "earlier");
    EXPECT_EQ(readfile(path("c.tsv")), "earlier");
    // The first case names r.fa itself as an output, so the input is checked as well.
    EXPECT_EQ(readfile(path("r.fa")), kFasta);
  }
}

}  // namespace
}  // namespace circlepack
