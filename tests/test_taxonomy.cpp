// Taxonomy: the lineages that circlepack-uc and circlepack-fasta bring into
// the labels file, from each layout of --taxonomy (a classifier's table, with
// or without the cutoff's column; QIIME 2's taxonomy.tsv) or from the "tax="
// annotations of the headers; the tables of circlepack-classify and vsearch
// read as they write them; and the bad tables, which replace no output.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "circlepack/base/textscan.h"
#include "support.h"
#include "twocircles.h"

namespace circlepack {
namespace {

using testing::readfile;
using testing::runprogram;
using testing::writefile;
using testing::twocircles::kFasta;
using testing::twocircles::kUc;

// The labels file's rows without the lineages, in its order.
constexpr const char* kRows[] = {"1\ta;size=5\tb;size=3\t3", "1\ta;size=5\ta;size=5\t5", "2\td;size=9\tc;size=1\t1",
                                 "2\td;size=9\td;size=9\t9"};
// The two lineage columns come last. There is no samples column, as this fixture has no sample
// table.
constexpr const char* kHeader = "circle\tcentroid\tlabel\tabundance\tcentroidlineage\tlineage\n";

// TEXT with each label of the fixture given the "tax=" annotation ANNOTATIONS
// has for it.
std::string annotated(std::string text, const std::map<std::string, std::string>& annotations) {
  for (const auto& [label, annotation] : annotations) {
    // Matching "a;size=" instead of "a" keeps the search from hitting the same letter in a
    // sequence or in another word.
    const std::string plain = label + ";size=";
    // A label may occur more than once in a text, as a member and as a centroid, so each
    // occurrence is annotated. Continuing at at + 1 steps past the match just handled.
    for (std::size_t at = text.find(plain); at != std::string::npos; at = text.find(plain, at + 1)) {
      // The annotation goes to the end of the label, which must be followed by a tab or a newline:
      // at the very end of the text there would be no position to insert at. With "X" for a,
      // "1\ta;size=5\tb;size=3\t3" becomes "1\ta;size=5;tax=X;\tb;size=3\t3".
      std::size_t end = text.find_first_of("\t\n", at);
      text.insert(end, ";tax=" + annotation + ";");
    }
  }
  return text;
}

class TaxonomyTest : public testing::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    writefile(path("r.fa"), kFasta);
    writefile(path("r.uc"), kUc);
  }
};

// The cases run the same clusters with different sources of lineages. What counts as unclassified
// (an empty row, Unassigned) passes silently, while a sequence that the source does not mention
// leaves its lineage empty with a warning.
TEST_F(TaxonomyTest, EachLayoutGivesTheLabelsFileTheAssignedLineages) {
  struct Case {
    const char* layout;
    // Empty means that the option is not passed at all, which is not the same as passing an empty
    // table: that is an error.
    std::string taxonomy;                            // the table --taxonomy names ("": none)
    std::map<std::string, std::string> annotations;  // of the headers (and the UC table's labels)
    // The lineage of each member of kRows, after its centroid's (a's of the
    // first two, d's of the others).
    std::string a, b, c, d;
    // Standard error after the first "circlepack-uc: ", newline included. A case with two warnings
    // has to write the second prefix itself.
    std::string warning;
  };
  // Several layouts must give this same lineage for a: c:Bacilli is cut because of its confidence
  // in one case and because of the rank missing above o:Bacillales in another.
  const std::string a = "d:Bacteria(1.00),p:Firmicutes(0.97)";
  const std::string d = "d:Bacteria(0.99),p:Proteobacteria(0.80)";
  // In "c:Bacilli (group 2)(0.85)" just the last parentheses are the confidence. In the third case
  // the cutoff column has d, p and o but lacks c, so the lineage ends at p. In QIIME 2's layout
  // the one confidence is put on the deepest named rank, "p:Firmicutes(0.9312)", -1 adds none, and
  // empty ranks at the end are dropped. In the last case the table wins over the headers even
  // where its row is empty: a and c are annotated but get no lineage.
  const Case cases[] = {
      {"the classifier's (vsearch's with a cutoff), an unclassified row, a name with parentheses",
       "a;size=5\td:Bacteria(1.00),p:Firmicutes(0.97),c:Bacilli(0.62)\t+\td:Bacteria,p:Firmicutes\n"
       "b;size=3\td:Bacteria(1.00),p:Firmicutes(0.91),c:Bacilli (group 2)(0.85)\t-\td:Bacteria,p:Firmicutes,c:Bacilli "
       "(group 2)\n"
       "c;size=1\t\t\t\n"
       "d;size=9\td:Bacteria(0.99),p:Proteobacteria(0.80)\t+\td:Bacteria,p:Proteobacteria\n",
       {},
       a,
       "d:Bacteria(1.00),p:Firmicutes(0.91),c:Bacilli (group 2)(0.85)",
       "",
       d,
       ""},
      {"vsearch's without a cutoff: all of the lineage; labels matched up to their first \";\"",
       "a;size=5 from sample one\td:Bacteria(1.00),p:Firmicutes(0.97)\t+\n"
       "b\td:Bacteria(1.00),p:Firmicutes(0.30)\t+\n"
       "c;size=1;\t\t\n"
       "d;size=12\td:Bacteria(0.99),p:Proteobacteria(0.80)\t+\n",
       {},
       a,
       "d:Bacteria(1.00),p:Firmicutes(0.30)",
       "",
       d,
       ""},
      {"a rank above the cutoff under one below it, and members and a centroid without a row",
       "a;size=5\td:Bacteria(1.00),p:Firmicutes(0.97),c:Bacilli(0.70),o:Bacillales(0.90)\t+\t"
       "d:Bacteria,p:Firmicutes,o:Bacillales\n",
       {},
       a,
       "",
       "",
       "",
       "t.tsv:1: 1 row with a rank above the cutoff below one that is not: their lineages taken down to the first "
       "rank below the cutoff (the first at this line)\n"
       "circlepack-uc: t.tsv: no row names 3 members of 4 (the first \"b;size=3\"), nor the centroid of 1 circle of "
       "2: their lineages left empty\n"},
      {"QIIME 2's with d__, trailing empty ranks, Unassigned and the Confidence column",
       "Feature ID\tTaxon\tConfidence\n"
       "a\td__Bacteria; p__Firmicutes; c__; o__; f__; g__; s__\t0.9312\n"
       "b;size=3\tUnassigned\t0.71\n"
       "c\td__Bacteria\t-1\n"
       "d\td__Bacteria; p__Proteobacteria\t1\n",
       {},
       "d:Bacteria,p:Firmicutes(0.9312)",
       "",
       "d:Bacteria",
       "d:Bacteria,p:Proteobacteria(1)",
       ""},
      {"QIIME 2's with k__, its types line, no confidence, a row that names no sequence",
       "feature-id\ttaxon\n#q2:types\tcategorical\n"
       "a\tk__Bacteria; p__Firmicutes; c__Bacilli; o__Lactobacillales; f__; g__\n"
       "b\tk__Bacteria; p__Firmicutes\n"
       "c\tk__Bacteria\n"
       "d\tk__Bacteria; p__Proteobacteria; c__\n"
       "zz\tk__Archaea\n",
       {},
       "k:Bacteria,p:Firmicutes,c:Bacilli,o:Lactobacillales",
       "k:Bacteria,p:Firmicutes",
       "k:Bacteria",
       "k:Bacteria,p:Proteobacteria",
       "t.tsv:7: 1 row naming no record of r.fa left out (the first at this line)\n"},
      {"the headers' tax= annotations, one header without",
       "",
       {{"a", "d:Bacteria,p:Firmicutes"}, {"b", "d:Bacteria"}, {"d", "d:Bacteria,p:Proteobacteria"}},
       "d:Bacteria,p:Firmicutes",
       "d:Bacteria",
       "",
       "d:Bacteria,p:Proteobacteria",
       "r.fa: no \"tax=\" annotation on 1 member of 4 (the first \"c;size=1\"): their lineages left empty\n"},
      {"a table over the headers' annotations",
       "a\t\t\t\nb\t\t\t\nc\t\t\t\nd\td:Archaea(1.00)\t+\td:Archaea\n",
       {{"a", "d:Bacteria"}, {"c", "d:Bacteria"}},
       "",
       "",
       "",
       "d:Archaea(1.00)",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    std::vector<std::string> arguments;
    // Without a table the option is left out, so a t.tsv that an earlier case wrote is not read.
    if (!c.taxonomy.empty()) {
      writefile(path("t.tsv"), c.taxonomy);
      arguments = {"--taxonomy", "t.tsv"};
    }
    // The FASTA file and the UC table get the same annotations, because the labels of the two have
    // to agree.
    writefile(path("r.fa"), annotated(kFasta, c.annotations));
    writefile(path("r.uc"), annotated(kUc, c.annotations));
    arguments.insert(arguments.end(), {"r.fa", "r.uc", "out.txt", "0", "0"});
    auto run = runprogram("circlepack-uc", arguments, here());
    ASSERT_EQ(run.status, 0) << run.err;
    // An exact comparison, so a case without an expected warning also checks that none is printed.
    EXPECT_EQ(run.err, c.warning.empty() ? "" : "circlepack-uc: " + c.warning);
    // In the order of kRows, each pair is the centroid's lineage and then the member's: b under a,
    // a under itself, c under d, d under itself.
    const std::string lineages[][2] = {{c.a, c.b}, {c.a, c.a}, {c.d, c.c}, {c.d, c.d}};
    std::string expected = kHeader;
    for (std::size_t row = 0; row < 4; ++row) {
      // The labels file shows the whole label with its annotation, so the expected rows are
      // annotated in the same way as the inputs.
      expected += annotated(kRows[row], c.annotations) + "\t" + lineages[row][0] + "\t" + lineages[row][1] + "\n";
    }
    EXPECT_EQ(readfile(path("out.txt.labels.tsv")), expected);
  }
}

// The pieces of TEXT between SEPARATORs.
std::vector<std::string> pieces(const std::string& text, char separator) {
  std::vector<std::string> made;
  // Each piece is copied out of the view that split gives. The callers need this: memberlineages
  // passes a temporary string, which may be gone by the time its loop reads the pieces.
  for (std::string_view piece : split(text, separator)) made.emplace_back(piece);
  return made;
}

// The members' lineages in the labels file TEXT, by label (the centroid's
// lineage checked against the member's own for each centroid).
std::map<std::string, std::string> memberlineages(const std::string& text) {
  std::map<std::string, std::string> lineages;
  // Collected first and compared after the loop, because a centroid's own row can come after those
  // of its members: b's row names a before a has been read.
  std::vector<std::pair<std::string, std::string>> centroids;
  // Starts after the header line. The newline at the end of the text makes an empty last piece,
  // which the next line skips.
  for (const std::string& line : pieces(text.substr(text.find('\n') + 1), '\n')) {
    if (line.empty()) continue;
    std::vector<std::string> fields = pieces(line, '\t');
    // A wrong number of fields is recorded as a failure and the row left out. An ASSERT cannot be
    // used in a function that returns a value, and going on would read fields that are not there.
    EXPECT_EQ(fields.size(), 6U) << line;
    if (fields.size() != 6) continue;
    lineages[fields[2]] = fields[5];
    centroids.emplace_back(fields[1], fields[4]);
  }
  // Looking up a centroid that has no row of its own adds it with an empty lineage, so the
  // comparison fails if its rows give a lineage for it.
  for (const auto& [centroid, lineage] : centroids) EXPECT_EQ(lineages[centroid], lineage) << centroid;
  return lineages;
}

// TEXT without the confidences of its ranks.
std::string withoutconfidences(const std::string& text) {
  std::string bare;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Looks for a closing parenthesis from an opening one only; npos stands both for other
    // characters and for one that is never closed.
    const std::size_t close = text[at] == '(' ? text.find(')', at) : std::string::npos;
    // A confidence is a non-empty run of digits and dots that reaches right to the closing
    // parenthesis. "Bacilli (group 2)(0.85)" becomes "Bacilli (group 2)": the first parentheses
    // hold a letter and are copied.
    if (close != std::string::npos && close > at + 1 && text.find_first_not_of("0123456789.", at + 1) == close) {
      at = close;  // "(0.85)": left out
    } else {
      bare += text[at];
    }
  }
  return bare;
}

// The lineage of a row of the SINTAX layout that the labels file gives: the
// one above the cutoff (else the whole one), without confidences.
std::map<std::string, std::string> sintaxlineages(const std::string& table) {
  std::map<std::string, std::string> lineages;
  for (const std::string& line : pieces(table, '\n')) {
    if (line.empty()) continue;
    std::vector<std::string> fields = pieces(line, '\t');
    // Four fields mean that a cutoff was given, and the last one is the lineage above it. With
    // three fields the second is taken whole. An empty fourth field stays empty and does not fall
    // back to the second.
    lineages[fields[0]] = withoutconfidences(fields.size() == 4 ? fields[3] : fields[1]);
  }
  return lineages;
}

// Members of two families, and a reference of their kin, for the classifiers.
class ClassifiedTest : public testing::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // A fixed seed, so that each run of the tests builds the same sequences. The draws are shared
    // by everything below: adding or moving one changes the sequences made after it.
    std::mt19937 random(11);
    const std::string families[] = {testing::randombases(random, 200), testing::randombases(random, 200)};
    // Takes the bases by value, so the family's own sequence stays as it is. A draw may hit a
    // position twice or put the same base back, so the copy differs in at most the given number of
    // places.
    auto changed = [&](std::string bases, int changes) {
      for (int at = 0; at < changes; ++at) bases[random() % bases.size()] = "ACGT"[random() % 4];
      return bases;
    };
    std::string reference, queries, uc;
    // Even numbers belong to family 0 and odd ones to family 1. The ranks down to the family name
    // follow that, while the genus adds n % 3: r5 is Family1 and Genus12. Each family so has three
    // genera with two references each, all made from the same sequence, which can leave the genus
    // uncertain.
    for (int n = 0; n < 12; ++n) {
      const int family = n % 2;
      const std::string f = std::to_string(family);
      reference += ">r" + std::to_string(n) + ";tax=d:Bacteria,p:Phylum" + f + ",c:Class" + f + ",o:Order" + f +
                   ",f:Family" + f + ",g:Genus" + f + std::to_string(n % 3) + ";\n" + changed(families[family], 6) +
                   "\n";
    }
    // The abundance falls as the number rises, from q0;size=10 to q7;size=3, so no two queries tie
    // and q0 and q1 are the largest of their clusters.
    auto labelof = [](int n) {
      return std::string("q").append(std::to_string(n)).append(";size=").append(std::to_string(10 - n));
    };
    // The FASTA records and the UC rows are made in one loop so that their labels and clusters
    // agree.
    for (int n = 0; n < 8; ++n) {
      queries += '>';
      queries += labelof(n) + "\n" + changed(families[n % 2], 4) + "\n";
      // q0 and q1 open the clusters as S rows with no target. The others are H rows whose last
      // field is the label of their centroid: q6 is in cluster 0 and names q0;size=10. The length
      // 200 is that of the families, which the changes do not alter, as they only replace bases.
      uc += std::string(n < 2 ? "S\t" : "H\t") + std::to_string(n % 2) + "\t200\t*\t*\t*\t*\t*\t" + labelof(n) + "\t" +
            (n < 2 ? "*" : labelof(n % 2)) + "\n";
    }
    // Each cluster closes with its size: q0, q2, q4 and q6 make the 4 of cluster 0. The labels are
    // written out here and have to match what labelof gives for 0 and 1.
    uc += "C\t0\t4\t*\t*\t*\t*\t*\tq0;size=10\t*\nC\t1\t4\t*\t*\t*\t*\t*\tq1;size=9\t*\n";
    writefile(path("ref.fa"), reference);
    writefile(path("q.fa"), queries);
    writefile(path("q.uc"), uc);
  }
  // The lineages in the labels file that the table at TABLE gives, without
  // their confidences, by label.
  std::map<std::string, std::string> labelled(const std::string& table) {
    // The final operands 0 and 0 keep all eight queries, which the comparison of whole maps needs.
    // Each call writes out.txt and its companions anew.
    auto run = runprogram("circlepack-uc", {"--taxonomy", table, "q.fa", "q.uc", "out.txt", "0", "0"}, here());
    EXPECT_EQ(run.status, 0) << run.err;
    std::map<std::string, std::string> lineages = memberlineages(readfile(path("out.txt.labels.tsv")));
    // The expected side comes without confidences, so they are taken off here too. The comparison
    // is about which ranks were kept.
    for (auto& [label, lineage] : lineages) lineage = withoutconfidences(lineage);
    return lineages;
  }
};

// No lineage is written out here, since a classifier's choice may vary: what the labels file says
// is compared with what the table itself says. Comparing the maps also checks that both name the
// same queries.
TEST_F(ClassifiedTest, TheTablesOfCirclepackClassifyAndVsearchAreReadAsTheyWriteThem) {
  auto classified = runprogram("circlepack-classify", {"--db", "ref.fa", "-o", "c.tsv", "q.fa"}, here());
  ASSERT_EQ(classified.status, 0) << classified.err;
  EXPECT_EQ(labelled("c.tsv"), sintaxlineages(readfile(path("c.tsv"))));
  // Comes after the check of circlepack-classify, which needs no other program.
  if (!std::filesystem::exists("/usr/bin/vsearch")) GTEST_SKIP() << "no /usr/bin/vsearch";
  // With the cutoff vsearch writes the fourth column and the lineage is taken from it; without,
  // there are three and the whole lineage counts. Both layouts have to be recognised without being
  // told which it is.
  for (const std::vector<std::string>& cutoff : {std::vector<std::string>{"--sintax_cutoff", "0.8"}, {}}) {
    std::vector<std::string> arguments = {"--sintax", "q.fa", "--db", "ref.fa", "--tabbedout", "v.tsv", "--quiet"};
    arguments.insert(arguments.end(), cutoff.begin(), cutoff.end());
    auto vsearch = runprogram("/usr/bin/vsearch", arguments, here());
    ASSERT_EQ(vsearch.status, 0) << vsearch.err;
    EXPECT_EQ(labelled("v.tsv"), sintaxlineages(readfile(path("v.tsv"))));
  }
}

TEST_F(TaxonomyTest, CirclepackFastaTakesTheTableToo) {
  // Two columns and no confidence, so the lineages come out without parentheses. The labels here
  // are bare, and "a" still finds a;size=5, as labels are matched up to the first ";".
  writefile(path("t.tsv"),
            "Feature ID\tTaxon\na\td__Bacteria; p__Firmicutes\nb\td__Bacteria\nc\td__Archaea\nd\td__Archaea\n");
  auto run = runprogram("circlepack-fasta", {"--taxonomy", "t.tsv", "--id", "0.9", "r.fa", "out.txt", "0", "0"},
                        here());
  ASSERT_EQ(run.status, 0) << run.err;
  // c and d are given the same lineage, as are their circle's rows. The helper has already
  // compared each centroid's column with the centroid's own row.
  EXPECT_EQ(memberlineages(readfile(path("out.txt.labels.tsv"))),
            (std::map<std::string, std::string>{{"a;size=5", "d:Bacteria,p:Firmicutes"},
                                                {"b;size=3", "d:Bacteria"},
                                                {"c;size=1", "d:Archaea"},
                                                {"d;size=9", "d:Archaea"}}));
}

// A bad table or annotation: an error naming the file (and line), and the
// earlier outputs as they were.
TEST_F(TaxonomyTest, ABadTableOrAnnotationReplacesNothing) {
  struct Case {
    std::string taxonomy;  // t.tsv
    // Used by the case in which the fault is in a header and no table is passed.
    std::string fasta;     // r.fa, when not the fixture's
    std::vector<std::string> options;
    std::string message;
  };
  const std::vector<std::string> table = {"--taxonomy", "t.tsv"};
  // Starts at ":1:", since the layout is judged by the first line; the file name is put before it
  // where it is used.
  const std::string nolayout =
      ":1: no known layout of a taxonomy table: its first line is neither QIIME 2's header (\"Feature ID\\tTaxon...\") "
      "nor a row of the SINTAX layout (label, lineage with confidences, strand, and the lineage above the cutoff)";
  // Some of these are near neighbours of accepted input. Empty ranks at the end of a lineage are
  // fine, but p__ before c__Bacilli is refused. One row that names no record is a warning, while a
  // table in which no row does is an error. "a" and "a;size=5" are duplicates, because both are
  // matched as "a". The first row or the header sets how many fields the later rows need. In the
  // FASTA case substr(9) drops ">a;size=5", which the annotated header replaces, and keeps the
  // rest of the fixture.
  const Case cases[] = {
      {"x\td:Bacteria(1.00)\t+\td:Bacteria\ny;size=2\t\t\t\n", "", table,
       "t.tsv:1: no row names a record of r.fa (the first at this line; labels are matched up to their first \";\")"},
      {"Feature ID\tTaxon\na\td__Bacteria; c__Bacilli\n", "", table,
       "t.tsv:2: the lineage of \"a\": rank c follows rank d, skipping ranks"},
      {"a\td:Bacteria(1.00),p:Firmicutes(0.90),p:Bacilli(0.90)\t+\td:Bacteria\n", "", table,
       "t.tsv:1: the lineage of \"a\": rank p is repeated"},
      {"Feature ID\tTaxon\tConfidence\na\td__Bacteria; p__; c__Bacilli\t0.9\n", "", table,
       "t.tsv:2: the lineage of \"a\": the name of rank p is empty"},
      {"a\td:Bacteria(1.00),p:(0.90)\t+\n", "", table, "t.tsv:1: the lineage of \"a\": the name of rank p is empty"},
      {"",
       ">a;size=5;tax=d:Bacteria,c:Bacilli;" + std::string(kFasta).substr(9),
       {},
       "r.fa:1: the lineage of \"a;size=5;tax=d:Bacteria,c:Bacilli;\": rank c follows rank d, skipping ranks"},
      {"a b c\n", "", table, "t.tsv" + nolayout},
      {"label\tlineage\n", "", table, "t.tsv" + nolayout},
      {"", "", table, "t.tsv: the taxonomy table has no rows"},
      {"Feature ID\tTaxon\n", "", table, "t.tsv: the taxonomy table has no rows"},
      {"a\t\t\t\nb\td:Bacteria(1.00)\t+\n", "", table,
       "t.tsv:2: a row needs 4 tab-separated fields, as the first row has, this one has 3"},
      {"Feature ID\tTaxon\tConfidence\na\td__Bacteria\n", "", table,
       "t.tsv:2: a row needs 3 tab-separated fields, as the header has, this one has 2"},
      {"\td:Bacteria(1.00)\t+\td:Bacteria\n", "", table, "t.tsv:1: the label is empty"},
      {"a\t\t\t\na;size=5\t\t\t\n", "", table,
       "t.tsv:2: label \"a;size=5\" names the same sequences as the row at line 1 (labels are matched up to their "
       "first \";\")"},
      {"a\t\t\t\nb\td:Bacteria(1.00)\tx\td:Bacteria\n", "", table, "t.tsv:2: the strand \"x\" of \"b\" is not + or -"},
      {"a\t\t+\t\n", "", table, "t.tsv:1: the strand \"+\" of \"a\" belongs to no lineage"},
      {"a\td:Bacteria(1.00),p:Firmicutes(0.90)\t+\td:Archaea\n", "", table,
       "t.tsv:1: the lineage above the cutoff of \"a\", \"d:Archaea\", is not made of the ranks of its lineage "
       "\"d:Bacteria(1.00),p:Firmicutes(0.90)\""},
      {"", "", {"--taxonomy", "missing.tsv"}, "missing.tsv: cannot open: No such file or directory"},
      {"",
       "",
       {"--taxonomy", "out.txt.labels.tsv"},
       "out.txt.labels.tsv: is the input file out.txt.labels.tsv; name another output file"},
  };
  const char* outputs[] = {"out.txt", "out.txt.json", "out.txt.labels.tsv"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    writefile(path("t.tsv"), c.taxonomy);
    // Put back for each case, because one of them replaces it. The UC table stays the one that
    // SetUp wrote.
    writefile(path("r.fa"), c.fasta.empty() ? kFasta : c.fasta);
    // Written after t.tsv and before the run. The last case needs it: the table it names is the
    // labels file that already exists here.
    for (const char* name : outputs) writefile(path(name), std::string("earlier ") + name);
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"r.fa", "r.uc", "out.txt", "0", "0"});
    auto run = runprogram("circlepack-uc", arguments, here());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "circlepack-uc: " + c.message + "\n");
    // With the table refused, neither the circles nor the JSON may have been replaced, although
    // they do not contain lineages.
    for (const char* name : outputs) EXPECT_EQ(readfile(path(name)), std::string("earlier ") + name);
  }
  // circlepack-fasta reads the table before it clusters.
  writefile(path("t.tsv"), "a b c\n");
  auto run = runprogram("circlepack-fasta", {"--taxonomy", "t.tsv", "r.fa", "fasta.txt", "0", "0"}, here());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "circlepack-fasta: t.tsv" + nolayout + "\n");
  // Finding no UC file beside the input is what shows that the run stopped before clustering. The
  // error message by itself would be the same if the table were read afterwards.
  EXPECT_FALSE(std::filesystem::exists(path("r.fa.uc")));
}

}  // namespace
}  // namespace circlepack
