// The labels file: its rows as written (escapes, and the lengths that size
// the file beforehand) and as read back, and the reader's errors.
#include <gtest/gtest.h>

#include "circlepack/base/error.h"
#include "circlepack/base/numbers.h"
#include "circlepack/formats/labelsfile.h"
#include "support.h"

namespace circlepack {
namespace {

using testing::errorof;
using testing::writefile;

// Expected and read-back rows in one form. The text fields are std::string, so a row holds its own
// copy and can still be compared once the reader that gave it is gone.
struct Row {
  std::int64_t circle;
  std::string centroid;
  std::string label;
  std::int64_t abundance;
};

// Checks each row twice: the bytes writelabelrow appends, and the length worked out separately
// from the length functions. The two must agree for every case, because the lengths size the file
// before its rows are written.
TEST(LabelsFile, RowsEscapeTabLineFeedAndBackslashAndAreSizedAsWritten) {
  struct Case {
    Row row;
    std::string written;
  };
  // An empty centroid still keeps its tab, so two tabs stand side by side. In the third case the
  // label's 14 characters hold four that need escaping and take 18 bytes in the row. The last
  // circle number is one above the 32-bit signed maximum, so circle numbers must be carried in 64
  // bits.
  const Case cases[] = {
      {{1, "seq1_57", "seq9_3", 3}, "1\tseq1_57\tseq9_3\t3\n"},
      {{12, "", "a;size=7", 7}, "12\t\ta;size=7\t7\n"},
      {{3, "c\\d", "t\tab\nnew\\line\\", -2}, "3\tc\\\\d\tt\\tab\\nnew\\\\line\\\\\t-2\n"},
      {{2147483648, "\\\\", "\t", 2147483647}, "2147483648\t\\\\\\\\\t\\t\t2147483647\n"},
  };
  for (const Case& c : cases) {
    TextBuffer text;
    std::string scratch;
    LabelsCircle circle(c.row.circle, c.row.centroid);
    writelabelrow(text, circle, c.row.label, c.row.abundance, scratch);
    EXPECT_EQ(text.text(), c.written);
    // The sum covers the whole row, tabs, line feed and minus sign included: the first case is 1 +
    // 7 + 6 + 1 bytes of fields, three tabs and a line feed, 19 in all.
    std::size_t length = labelscirclelength(c.row.circle, c.row.centroid) +
                         labelsmemberlength(labellength(c.row.label), Decimal(c.row.abundance).size());
    EXPECT_EQ(length, c.written.size()) << c.written;
  }
}

class LabelsReaderTest : public testing::ScratchTest {
 protected:
  // Writes the text to l.tsv, replacing what an earlier call left there, and collects rows until
  // next() returns false. An Error from the constructor or from a later row passes to the caller,
  // and the rows read before it are lost.
  std::vector<Row> read(const std::string& text) {
    writefile(path("l.tsv"), text);
    LabelsReader reader(path("l.tsv").string());
    std::vector<Row> rows;
    for (LabelsRow row; reader.next(row);) {
      rows.push_back({row.circle, std::string(row.centroid), std::string(row.label), row.abundance});
    }
    return rows;
  }
  // Gives the error from its first colon on, such as ":2: ...", so that expectations need not know
  // the scratch directory. This relies on the path itself holding no colon. Text that reads
  // without an Error gives "no error", which then shows up in the failed comparison.
  std::string readerror(const std::string& text) {
    try {
      read(text);
    } catch (const Error& error) {
      std::string message = error.what();
      return message.substr(message.find(':'));  // without the path
    }
    return "no error";
  }
};

// Lets EXPECT_EQ compare whole vectors of rows. It stands in the same namespace as Row so that the
// comparison inside std::vector finds it.
bool operator==(const Row& a, const Row& b) {
  return a.circle == b.circle && a.centroid == b.centroid && a.label == b.label && a.abundance == b.abundance;
}

TEST_F(LabelsReaderTest, ReadsBackWhatIsWritten) {
  // The rows cover a circle number that repeats, a gap from 1 to 4, an empty centroid, an empty
  // label and an abundance of 0, all of which must be accepted.
  const std::vector<Row> rows = {
      {1, "seq1_57", "seq1_57", 57}, {1, "seq1_57", "t\tab\nnew\\line\\", 3}, {4, "", "x", 1}, {4, "", "", 0}};
  TextBuffer text;
  writelabelsheader(text);
  std::string scratch;
  for (const Row& row : rows)
    writelabelrow(text, LabelsCircle(row.circle, row.centroid), row.label, row.abundance, scratch);
  EXPECT_EQ(read(std::string(text.text())), rows);
  EXPECT_EQ(text.text().substr(0, labelsheaderlength()), "circle\tcentroid\tlabel\tabundance\n");
  // Windows line ends read the same.
  EXPECT_EQ(read("circle\tcentroid\tlabel\tabundance\r\n2\ta\tb\t5\r\n"), (std::vector<Row>{{2, "a", "b", 5}}));
  // A header with no rows is a valid, empty file, whereas a file with no header at all is an
  // error.
  EXPECT_EQ(read("circle\tcentroid\tlabel\tabundance\n"), std::vector<Row>{});
}

// With samples, each row ends in the member's counts, a backslash in a
// sample's name escaped; the reader gives them back unescaped.
TEST_F(LabelsReaderTest, TheSamplesFieldIsWrittenAndReadBack) {
  TextBuffer text;
  writelabelsheader(text, true);
  EXPECT_EQ(text.text(), "circle\tcentroid\tlabel\tabundance\tsamples\n");
  EXPECT_EQ(labelsheaderlength(true), text.text().size());
  std::string column;
  // Each call adds to the same column, and the second one also puts the ";" between the entries.
  // An "=" inside a name stays as it is, so in "x=y=15" the count follows the last "=".
  appendsamplecount(column, "sam1F", 25);
  appendsamplecount(column, "s\\2 x=y", 15);
  std::string scratch;
  writelabelrow(text, LabelsCircle(1, "u1"), "u2", 40, scratch, {.samples = column});
  EXPECT_EQ(text.text().substr(labelsheaderlength(true)), "1\tu1\tu2\t40\tsam1F=25;s\\\\2 x=y=15\n");
  writefile(path("l.tsv"), std::string(text.text()) + "1\tu1\tu3\t2\n");
  LabelsReader reader(path("l.tsv").string());
  // The header alone settles this, so it is known before any row is read.
  EXPECT_TRUE(reader.hassamples());
  LabelsRow row;
  ASSERT_TRUE(reader.next(row));
  EXPECT_EQ(row.samples, "sam1F=25;s\\2 x=y=15");
  EXPECT_EQ(errorof([&] { reader.next(row); }),
            path("l.tsv").string() +
                ":3: a row needs 5 tab-separated fields (circle, centroid, label, abundance, samples), this one has 4");
}

// With lineages, each row ends in its centroid's lineage and its own, after
// the samples when there are some, escaped as labels are; the reader gives
// them back unescaped, with or without the samples.
TEST_F(LabelsReaderTest, TheLineagesAreWrittenAndReadBack) {
  const std::string centroid = "d:Bacteria(1.00),p:Firmicutes(0.98)";
  const std::string own = "d:Bacteria(0.99),p:Bacillota \\ sensu lato(0.81)";
  // Both layouts go through the same checks: six fields without samples, seven with them.
  for (bool withsamples : {false, true}) {
    SCOPED_TRACE(withsamples ? "with samples" : "without samples");
    TextBuffer text;
    writelabelsheader(text, withsamples, true);
    EXPECT_EQ(text.text(), std::string("circle\tcentroid\tlabel\tabundance") + (withsamples ? "\tsamples" : "") +
                               "\tcentroidlineage\tlineage\n");
    EXPECT_EQ(labelsheaderlength(withsamples, true), text.text().size());
    std::string scratch;
    const std::string samples = withsamples ? "s1=40" : "";
    writelabelrow(text, LabelsCircle(1, "u1"), "u2", 40, scratch,
                  {.samples = samples, .withlineages = true, .centroidlineage = centroid, .lineage = own});
    // An empty lineage still gets its tab, so the row ends in a tab and a line feed and keeps its
    // full number of fields.
    writelabelrow(text, LabelsCircle(1, "u1"), "u3", 2, scratch,
                  {.samples = samples, .withlineages = true, .centroidlineage = centroid, .lineage = ""});
    const std::string field = withsamples ? "\ts1=40" : "";
    EXPECT_EQ(text.text().substr(labelsheaderlength(withsamples, true)),
              "1\tu1\tu2\t40" + field + "\t" + centroid + "\td:Bacteria(0.99),p:Bacillota \\\\ sensu lato(0.81)\n" +
                  "1\tu1\tu3\t2" + field + "\t" + centroid + "\t\n");
    writefile(path("l.tsv"), std::string(text.text()) + "1\tu1\tu4\t2\n");
    LabelsReader reader(path("l.tsv").string());
    EXPECT_EQ(reader.hassamples(), withsamples);
    EXPECT_TRUE(reader.haslineages());
    LabelsRow row;
    ASSERT_TRUE(reader.next(row));
    EXPECT_EQ(row.samples, withsamples ? "s1=40" : "");
    EXPECT_EQ(row.centroidlineage, centroid);
    EXPECT_EQ(row.lineage, own);
    ASSERT_TRUE(reader.next(row));
    EXPECT_EQ(row.lineage, "");
    EXPECT_EQ(errorof([&] { reader.next(row); }),
              path("l.tsv").string() + ":4: a row needs " + (withsamples ? "7" : "6") +
                  " tab-separated fields (circle, centroid, label, abundance" + (withsamples ? ", samples" : "") +
                  ", centroidlineage, lineage), this one has 4");
  }
  // The columns go in their order.
  writefile(path("swapped.tsv"), "circle\tcentroid\tlabel\tabundance\tcentroidlineage\tlineage\tsamples\n");
  // The constructor itself throws, with no call to next(), since it checks the header.
  EXPECT_EQ(errorof([&] { LabelsReader reader(path("swapped.tsv").string()); }),
            path("swapped.tsv").string() +
                ":1: not a labels file: its first line must be \"circle\\tcentroid\\tlabel\\tabundance\"");
}

TEST_F(LabelsReaderTest, ErrorsNameTheLine) {
  const std::string header = "circle\tcentroid\tlabel\tabundance\n";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", ":1: not a labels file: its first line must be \"circle\\tcentroid\\tlabel\\tabundance\""},
      {"circle centroid label abundance\n1 a b 2\n",
       ":1: not a labels file: its first line must be \"circle\\tcentroid\\tlabel\\tabundance\""},
      {header + "1\ta\tb\n",
       ":2: a row needs 4 tab-separated fields (circle, centroid, label, abundance), this one has 3"},
      {header + "1\ta\tb\t2\t\n",
       ":2: a row needs 4 tab-separated fields (circle, centroid, label, abundance), this one has 5"},
      {header + "1\ta\tb\t2\nx\ta\tb\t2\n", ":3: circle number \"x\" is not a whole number"},
      {header + "0\ta\tb\t2\n", ":2: circle number \"0\" is below 1"},
      {header + "2\ta\tb\t2\n1\ta\tb\t2\n", ":3: circle 1 after circle 2 (rows go in ascending circle number)"},
      {header + "1\ta\tb\t2x\n", ":2: abundance \"2x\" is not a whole number"},
      {header + "1\ta\\x\tb\t2\n", ":2: label \"a\\\\x\" holds a backslash that is not \\t, \\n or \\\\"},
      {header + "1\ta\tb\\\t2\n", ":2: label \"b\\\\\" holds a backslash that is not \\t, \\n or \\\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(readerror(c.text), c.error) << c.text;
}

}  // namespace
}  // namespace circlepack
