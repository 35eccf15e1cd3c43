// circlepack-view's command line, the page it writes and its errors. What
// the page does in a browser is tested by the files of browser/.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "pagedecode.h"
#include "support.h"

namespace circlepack {
namespace {

using nlohmann::json;
using testing::readfile;
using testing::runprogram;
using testing::writefile;

constexpr const char* kUsage = "usage: circlepack-view [--title TEXT] [--labels FILE] DOCUMENT.json [PAGE.html]";
constexpr const char* kNoLabels = "circlepack-view: no labels file ";
// Has to match the page's tag byte for byte, because the data is taken to begin right after it.
constexpr const char* kDataStart = "<script type=\"text/plain\" id=\"circlepack-data\">";

// The data the page holds, unpacked.
testing::DecodedPage decodedpage(const std::string& page) {
  std::size_t start = page.find(kDataStart);
  // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void.
  EXPECT_NE(start, std::string::npos);
  start += std::string_view(kDataStart).size();
  // Base64 has no '<', so the first closing tag after the start is the one that ends the data.
  return testing::decodepagedata(std::string_view(page).substr(start, page.find("</script>", start) - start));
}

// The document as the page holds it.
json pagedata(const std::string& page) { return decodedpage(page).picture; }

// Counts WHAT in TEXT whatever the case of TEXT's letters, as HTML tag names ignore case. WHAT
// itself must be given in lower case, because it is compared as it stands.
std::size_t count(const std::string& text, std::string_view what) {
  std::string lower(text);
  // tolower needs a value in the range of unsigned char, and the bytes of UTF-8 text may be
  // negative as plain char.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::size_t found = 0;
  // Resuming one byte on, not past the match, counts overlapping matches too: "aa" is found twice
  // in "aaa".
  for (std::size_t at = lower.find(what); at != std::string::npos; at = lower.find(what, at + 1)) ++found;
  return found;
}

// The document's circles, members and leaves as the page must see them: the
// circles' own "size" texts and keys of no use to the picture left out.
json drawnpart(const json& document) {
  // Copying just the wanted keys leaves out whatever else the document carries, a leaf's own
  // "children" included. DOCUMENT must have the keys read here, as operator[] on a const json does
  // not handle a missing one.
  json circles = json::array();
  for (const json& circle : document["children"]) {
    json members = json::array();
    for (const json& member : circle["children"]) {
      json leaves = json::array();
      for (const json& leaf : member["children"]) leaves.push_back({{"name", leaf["name"]}, {"size", leaf["size"]}});
      members.push_back({{"name", member["name"]}, {"size", member["size"]}, {"children", leaves}});
    }
    circles.push_back({{"name", circle["name"]}, {"children", members}});
  }
  // In a comparison of json values the order of keys does not matter and numbers count by value,
  // so a size written 1e2 equals one held as 100.
  return {{"children", circles}};
}

// Fixture whose tests run the built program in a scratch folder and look at its exit status, its
// two output streams and the files it leaves. Several tests compare files() with a full list, so a
// stray file written by a helper makes them fail.
class ViewTest : public testing::ScratchTest {
 protected:
  // The arguments name files relative to the scratch folder. A test that needs standard input
  // calls runprogram itself, with input set on a copy of here().
  testing::RunResult view(const std::vector<std::string>& arguments) {
    return runprogram("circlepack-view", arguments, here());
  }
  // The example's document, as circlepack-list writes it.
  void exampledocument(const std::string& name) {
    writefile(path(name), readfile(std::string(CIRCLEPACK_SOURCE_DIR) + "/examples/clusters.txt"));
    // The run leaves NAME.json beside NAME. A failed ASSERT here leaves just this helper and not
    // the test that called it, which goes on to its own checks.
    ASSERT_EQ(runprogram("circlepack-list", {name, "2", "1"}, here()).status, 0);
  }
  // A labels file beside d.json, and the message it is refused with.
  struct RefusedLabels {
    // Whole text of the labels file, header line included.
    std::string labels;
    std::string err;
  };
  // Each labels file of CASES is refused with its message, and no page is written.
  void expectrefused(const std::vector<RefusedLabels>& cases) {
    // The test must have written d.json before. The program finds d.labels.tsv by the document's
    // name, so no option is given.
    for (const RefusedLabels& c : cases) {
      writefile(path("d.labels.tsv"), c.labels);
      // A page left by an earlier run would make the check for no page fail; remove does nothing
      // when there is none.
      std::filesystem::remove(path("d.json.html"));
      auto run = view({"d.json"});
      EXPECT_EQ(run.status, 1) << c.labels;
      EXPECT_EQ(run.err, c.err) << c.labels;
      EXPECT_FALSE(std::filesystem::exists(path("d.json.html"))) << c.labels;
    }
  }
};

TEST_F(ViewTest, WritesThePageOfTheDocumentBesideIt) {
  exampledocument("c.txt");
  // Without a PAGE.html argument the page is the document's name with .html added, and the labels
  // file is looked for under the name without .json: c.txt.json gives c.txt.json.html and
  // c.txt.labels.tsv.
  auto run = view({"c.txt.json"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "c.txt.json.html\n");
  // The missing labels file is a note and not an error: the status above is 0 and the page is
  // written.
  EXPECT_EQ(run.err,
            std::string(kNoLabels) + "c.txt.labels.tsv beside the document: members are shown by their sequences\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"c.txt", "c.txt.json", "c.txt.json.html"}));
  std::string page = readfile(path("c.txt.json.html"));
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(page.find("<title>c.txt.json</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>c.txt.json</h1>"), std::string::npos);
  EXPECT_NE(page.find("data-name=\"c.txt\""), std::string::npos);  // downloads: c.txt.png, c.txt.svg
  EXPECT_EQ(pagedata(page), drawnpart(json::parse(readfile(path("c.txt.json")))));
  // Self-contained: the script and styles are inline, nothing is fetched.
  EXPECT_EQ(page.find("<script src"), std::string::npos);
  EXPECT_EQ(page.find("<link"), std::string::npos);
  // A content security policy with this fallback makes the browser refuse the kinds of loads that
  // no other directive allows.
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
}

TEST_F(ViewTest, ReadsTheDocumentOfCirclepackUc) {
  const std::string examples = std::string(CIRCLEPACK_SOURCE_DIR) + "/examples/";
  // circlepack-uc takes the reads and their clusters, and writes the clustered file u.txt with its
  // document and its labels file beside it.
  auto made = runprogram("circlepack-uc", {examples + "reads.fa", examples + "reads.uc", "u.txt", "2", "1"}, here());
  ASSERT_EQ(made.status, 0) << made.err;
  auto run = view({"u.txt.json"});
  EXPECT_EQ(run.status, 0) << run.err;
  json document = json::parse(readfile(path("u.txt.json")));
  // Without this, two empty pictures would compare equal and the check below would show nothing.
  EXPECT_FALSE(document["children"].empty());
  EXPECT_EQ(pagedata(readfile(path("u.txt.json.html"))), drawnpart(document));
}

TEST_F(ViewTest, ReadsTheDocumentCompressedInAnyFormat) {
  exampledocument("c.txt");
  ASSERT_EQ(view({"c.txt.json"}).status, 0);
  // The page of the plain document is the yardstick for the compressed ones. Their copies keep the
  // name c.txt.json, in a folder of their own, since the page shows the document's name and would
  // otherwise differ.
  const std::string page = readfile(path("c.txt.json.html"));
  std::filesystem::create_directory(path("z"));
  for (const testing::Compression& compression : testing::compressions()) {
    SCOPED_TRACE(compression.name);
    writefile(path("z/c.txt.json"), compression.compress(readfile(path("c.txt.json"))));
    auto run = view({"z/c.txt.json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readfile(path("z/c.txt.json.html")), page);
  }
  // The entry at index 1 has to be gzip, as the message below names that format.
  const std::string gzipped = testing::compressions()[1].compress(readfile(path("c.txt.json")));
  // A gzip file ends with 8 bytes of checksum and length. Losing 3 of them leaves the compressed
  // data itself whole, yet the document must still be refused.
  writefile(path("cut.json"), gzipped.substr(0, gzipped.size() - 3));
  auto run = view({"cut.json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "circlepack-view: cut.json: cannot read: the gzip data is cut short\n");
  EXPECT_FALSE(std::filesystem::exists(path("cut.json.html")));
}

TEST_F(ViewTest, TheLabelsBesideTheClusteredFileGoIntoThePage) {
  const std::string examples = std::string(CIRCLEPACK_SOURCE_DIR) + "/examples/";
  // Ignore limit 5: the circles of fewer members are in the labels file, not in the document.
  auto made = runprogram("circlepack-uc", {examples + "reads.fa", examples + "reads.uc", "u.txt", "5", "1"}, here());
  ASSERT_EQ(made.status, 0) << made.err;
  json document = json::parse(readfile(path("u.txt.json")));
  // The rows of the document's circles, from the labels file.
  std::vector<std::string> centroids;
  std::vector<std::string> labels;
  std::istringstream rows(readfile(path("u.txt.labels.tsv")));
  std::string line;
  std::getline(rows, line);
  // Centroid and label of each row, by circle name and in file order. The map sorts circles as
  // text, so the order of the expected lists is taken from the document's circles below.
  std::map<std::string, std::vector<std::array<std::string, 2>>> bycircle;
  while (std::getline(rows, line)) {
    // For the row "2\ta\tc\t1" the tabs are at 1, 3 and 5, which gives circle "2", centroid "a"
    // and label "c".
    std::size_t first = line.find('\t');
    std::size_t second = line.find('\t', first + 1);
    std::size_t third = line.find('\t', second + 1);
    bycircle[line.substr(0, first)].push_back(
        {line.substr(first + 1, second - first - 1), line.substr(second + 1, third - second - 1)});
  }
  for (const json& circle : document["children"]) {
    // at() throws when the labels file lacks a circle of the document, which fails the test.
    const auto& circlerows = bycircle.at(circle["name"].get<std::string>());
    // One centroid is expected for a circle, taken from its first row, and one label for each of
    // its rows.
    centroids.push_back(circlerows.front()[0]);
    for (const auto& row : circlerows) labels.push_back(row[1]);
  }
  // Makes sure that the limit did leave circles out, as otherwise the rows to be passed over would
  // go untested.
  ASSERT_LT(centroids.size(), bycircle.size());

  // The file found beside the document and the same file named by --labels must give the same page
  // data.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"u.txt.json"}, {"--labels", "u.txt.labels.tsv", "u.txt.json"}}) {
    auto run = view(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    testing::DecodedPage page = decodedpage(readfile(path("u.txt.json.html")));
    EXPECT_TRUE(page.labelled);
    EXPECT_EQ(page.centroids, centroids);
    EXPECT_EQ(page.labels, labels);
    EXPECT_EQ(page.picture, drawnpart(document));
  }
  // Named by --labels, the document needs no name of its own kind; without a
  // labels file beside it a page has none.
  std::filesystem::copy_file(path("u.txt.json"), path("doc"));
  ASSERT_EQ(view({"--labels=u.txt.labels.tsv", "doc", "a.html"}).status, 0);
  EXPECT_EQ(decodedpage(readfile(path("a.html"))).labels, labels);
  // u.txt.labels.tsv is still in the folder, but nothing ties it to the name doc.
  ASSERT_EQ(view({"doc", "b.html"}).status, 0);
  EXPECT_FALSE(decodedpage(readfile(path("b.html"))).labelled);
}

TEST_F(ViewTest, LabelsThatDoNotMatchTheDocumentAreAnErrorAndWriteNoPage) {
  // Circle 2 has members of sizes 3 and 1, and circle 5 has one of size 2; the abundances in the
  // rows are held against these.
  writefile(path("d.json"), R"({"children": [
      {"name": "2", "children": [{"name": "A", "size": 3, "children": [{"name": "A", "size": 3}]},
                                 {"name": "C", "size": 1, "children": [{"name": "C", "size": 1}]}]},
      {"name": "5", "children": [{"name": "G", "size": 2, "children": [{"name": "G", "size": 2}]}]}]})");
  const std::string header = "circle\tcentroid\tlabel\tabundance\n";
  const std::string mismatch = "circlepack-view: d.labels.tsv: does not match the document d.json: ";
  struct Case {
    std::string labels;
    std::string err;  // empty: a page, with the labels
  };
  // Circles 1 and 3 of the first case are not in the document, and their rows are passed over. For
  // the others the number of rows has to match the number of members, and abundances are compared
  // by position, so members that changed places show up when their sizes differ.
  const Case cases[] = {
      {header + "1\tx\tx\t9\n2\ta\ta\t3\n2\ta\tc\t1\n3\ty\ty\t1\n5\tg\tg\t2\n", ""},
      {header + "2\ta\ta\t3\n2\ta\tc\t1\n", mismatch + "it has no rows for circle \"5\"\n"},
      {header + "2\ta\ta\t3\n5\tg\tg\t2\n", mismatch + "circle \"2\" has 1 rows here and 2 members in the document\n"},
      {header + "2\ta\ta\t3\n2\ta\tc\t1\n2\ta\tt\t1\n5\tg\tg\t2\n",
       mismatch + "circle \"2\" has 3 rows here and 2 members in the document\n"},
      // The rows of a clustered file whose members changed places since.
      {header + "2\ta\tc\t1\n2\ta\ta\t3\n5\tg\tg\t2\n",
       "circlepack-view: d.labels.tsv:2: does not match the document d.json: member 1 of circle \"2\" has "
       "abundance 1 here and size 3 in the document\n"},
      {header + "1\tx\tx\t9\n2\ta\ta\t3\n2\ta\tc\t1\n5\tg\tg\t20\n",
       "circlepack-view: d.labels.tsv:5: does not match the document d.json: member 1 of circle \"5\" has "
       "abundance 20 here and size 2 in the document\n"},
      {header + "2\ta\ta\t3\n2\ta\tc\n",
       "circlepack-view: d.labels.tsv:3: a row needs 4 tab-separated fields (circle, centroid, label, abundance), "
       "this one has 3\n"},
      {"circle 1\n",
       "circlepack-view: d.labels.tsv:1: not a labels file: its first line must be "
       "\"circle\\tcentroid\\tlabel\\tabundance\"\n"},
  };
  for (const Case& c : cases) {
    writefile(path("d.labels.tsv"), c.labels);
    // The first case leaves a page, which would mislead the checks of the refusals after it.
    std::filesystem::remove(path("d.json.html"));
    auto run = view({"d.json"});
    EXPECT_EQ(run.err, c.err) << c.labels;
    if (c.err.empty()) {
      EXPECT_EQ(run.status, 0);
      testing::DecodedPage page = decodedpage(readfile(path("d.json.html")));
      // One centroid for each circle and one label for each member, in document order; x and y of
      // the other circles are gone.
      EXPECT_EQ(page.centroids, (std::vector<std::string>{"a", "g"}));
      EXPECT_EQ(page.labels, (std::vector<std::string>{"a", "c", "g"}));
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_FALSE(std::filesystem::exists(path("d.json.html"))) << c.labels;
    }
  }
  auto run = view({"--labels", "absent.tsv", "d.json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "circlepack-view: absent.tsv: cannot open: No such file or directory\n");
  // d.labels.tsv still holds the last case, which is not a valid labels file, yet the message is
  // about the path: where the page would go is checked before the labels are read.
  run = view({"d.json", "d.labels.tsv"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "circlepack-view: d.labels.tsv: is the labels file itself; give the page another path\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"d.json", "d.labels.tsv"}));
}

// The labels file's samples column: each member's reads in each sample go
// into the page, the samples named once; a field that is not NAME=COUNT
// entries adding up to the member's abundance is an error naming its line.
TEST_F(ViewTest, TheSamplesOfTheLabelsFileGoIntoThePage) {
  writefile(path("d.json"), R"({"children": [
      {"name": "2", "children": [{"name": "A", "size": 3, "children": [{"name": "A", "size": 3}]},
                                 {"name": "C", "size": 1, "children": [{"name": "C", "size": 1}]}]},
      {"name": "5", "children": [{"name": "G", "size": 2, "children": [{"name": "G", "size": 2}]}]}]})");
  const std::string header = "circle\tcentroid\tlabel\tabundance\tsamples\n";
  // The labels file whose member A (abundance 3, line 3) has the samples FIELD.
  auto labels = [&](const std::string& field) {
    return header + "1\tx\tx\t9\tz=9\n2\ta\ta\t3\t" + field + "\n2\ta\tc\t1\ts2=1\n5\tg\tg\t2\tb=x=2\n";
  };
  // In the file this reads s2=1;s\\1=2, where the doubled backslash stands for one, so the second
  // sample is named s\1. The counts 1 and 2 make up the abundance 3.
  writefile(path("d.labels.tsv"), labels("s2=1;s\\\\1=2"));
  auto run = view({"d.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  testing::DecodedPage page = decodedpage(readfile(path("d.json.html")));
  // Circle 1 is not in the document, nor is its sample; the count follows the last "=".
  EXPECT_EQ(page.samples, (std::vector<std::string>{"b=x", "s2", "s\\1"}));
  // One list for each member, in the order A, C, G. s2 is counted in two members and yet named
  // once in samples, since an entry refers to its sample by index.
  EXPECT_EQ(page.samplecounts, (std::vector<std::vector<std::string>>{{"s2=1", "s\\1=2"}, {"s2=1"}, {"b=x=2"}}));
  EXPECT_EQ(page.labels, (std::vector<std::string>{"a", "c", "g"}));

  const std::string at3 = "circlepack-view: d.labels.tsv:3: ";
  // Two counts of 2 exceed the abundance 3 and get a message of their own, apart from sums that
  // fall short. Names are decoded before they are checked: s\n1, written in the file with a
  // backslash, becomes a name with a line end, and the message escapes it again.
  expectrefused({
      {labels("s1=2"), at3 + "the counts of the samples add up to 2, not the abundance 3\n"},
      {labels("s1=2;s2=2"), at3 + "the counts of the samples add up to more than the abundance 3\n"},
      {labels(""), at3 + "the counts of the samples add up to 0, not the abundance 3\n"},
      {labels("s1"), at3 + "sample entry \"s1\" is not NAME=COUNT\n"},
      {labels("=3"), at3 + "sample entry \"=3\" has no sample name\n"},
      {labels("s1=3;"), at3 + "an empty entry in the samples \"s1=3;\"\n"},
      {labels("s1=1;;s2=2"), at3 + "an empty entry in the samples \"s1=1;;s2=2\"\n"},
      {labels("s1=0;s2=3"), at3 + "the count of sample \"s1\", \"0\", is not a whole number above 0\n"},
      {labels("s1=three"), at3 + "the count of sample \"s1\", \"three\", is not a whole number above 0\n"},
      {labels("s1="), at3 + "the count of sample \"s1\", \"\", is not a whole number above 0\n"},
      {labels("s2=1;s1=2"),
       at3 + "sample \"s1\" after \"s2\" (a row lists its samples in byte order of their names)\n"},
      {labels("s1=1;s1=2"), at3 + "sample \"s1\" is listed twice\n"},
      {labels("s\\n1=3"), at3 + "sample name \"s\\n1\" holds a line end\n"},
      {labels("s1\r=3"), at3 + "sample name \"s1\\r\" holds a line end\n"},
      {labels("s\\x=3"), at3 + "samples \"s\\\\x=3\" holds a backslash that is not \\t, \\n or \\\\\n"},
      // A row of a circle that the document leaves out is read all the same.
      {header + "1\tx\tx\t9\tz=8\n",
       "circlepack-view: d.labels.tsv:2: the counts of the samples add up to 8, not the abundance 9\n"},
      {header + "2\ta\ta\t3\n",
       "circlepack-view: d.labels.tsv:2: a row needs 5 tab-separated fields (circle, centroid, label, abundance, "
       "samples), this one has 4\n"},
      {"circle\tcentroid\tlabel\tabundance\tsample\n2\ta\ta\t3\ts=3\n",
       "circlepack-view: d.labels.tsv:1: not a labels file: its first line must be "
       "\"circle\\tcentroid\\tlabel\\tabundance\"\n"},
  });
}

// The labels file's lineage columns: each circle's centroid's lineage and
// each member's go into the page, each distinct one once; a lineage that is
// not RANK:NAME(CONFIDENCE) entries top down is an error naming its line.
TEST_F(ViewTest, TheLineagesOfTheLabelsFileGoIntoThePage) {
  writefile(path("d.json"), R"({"children": [
      {"name": "2", "children": [{"name": "A", "size": 3, "children": [{"name": "A", "size": 3}]},
                                 {"name": "C", "size": 1, "children": [{"name": "C", "size": 1}]}]},
      {"name": "5", "children": [{"name": "G", "size": 2, "children": [{"name": "G", "size": 2}]}]}]})");
  const std::string header = "circle\tcentroid\tlabel\tabundance\tcentroidlineage\tlineage\n";
  // The page holds confidences as numbers, so 1.00 here comes back as 1 in the held texts below.
  const std::string lacto =
      "d:Bacteria(1.00),p:Firmicutes(0.98),c:Bacilli(0.97),o:Lactobacillales(0.9),f:Lactobacillaceae(0.88),"
      "g:Lactobacillus(0.85)";
  // The labels file whose member A (line 3) has the lineage FIELD.
  auto labels = [&](const std::string& field) {
    // C's lineage has no confidences and circle 5's two fields are empty, so each good page covers
    // those forms too. The rows of circle 2 repeat one centroid lineage, because a row that
    // differs from the circle's first is refused.
    return header + "1\tx\tx\t9\td:Archaea\td:Archaea\n2\ta\ta\t3\t" + lacto + "\t" + field + "\n2\ta\tc\t1\t" + lacto +
           "\td:Bacteria,p:Firmicutes\n5\tg\tg\t2\t\t\n";
  };
  struct Good {
    std::string field;
    std::string held;  // as the page holds it
  };
  // Parentheses at the end are a confidence when a number stands in them: "(group 1)" stays part
  // of the name, while "(0.9)" after it does not. A confidence of 0 is kept, and .5 comes back as
  // 0.5. A lineage may begin with d or with k, and d may follow k.
  const Good goods[] = {
      {lacto,
       "d:Bacteria(1),p:Firmicutes(0.98),c:Bacilli(0.97),o:Lactobacillales(0.9),f:Lactobacillaceae(0.88),"
       "g:Lactobacillus(0.85)"},
      {"k:Fungi,d:Eukaryota(0.5)", "k:Fungi,d:Eukaryota(0.5)"},
      {"d:Bacteria,p:Clostridium (group 1)", "d:Bacteria,p:Clostridium (group 1)"},
      {"d:Bacteria,p:Clostridium (group 1)(0.9)", "d:Bacteria,p:Clostridium (group 1)(0.9)"},
      {"d:Lactobacillus acidophilus(0)", "d:Lactobacillus acidophilus(0)"},
      {"d:A\\\\B(.5)", "d:A\\B(.5)"},
  };
  for (const Good& good : goods) {
    writefile(path("d.labels.tsv"), labels(good.field));
    auto run = view({"d.json"});
    ASSERT_EQ(run.status, 0) << run.err;
    testing::DecodedPage page = decodedpage(readfile(path("d.json.html")));
    const std::string held =
        "d:Bacteria(1),p:Firmicutes(0.98),c:Bacilli(0.97),o:Lactobacillales(0.9),f:Lactobacillaceae(0.88),"
        "g:Lactobacillus(0.85)";
    // Circle 5's empty centroid lineage is kept as an empty text, so that the list still lines up
    // with the circles.
    EXPECT_EQ(page.circlelineages, (std::vector<std::string>{held, ""}));
    EXPECT_EQ(page.memberlineages, (std::vector<std::string>{good.held, "d:Bacteria,p:Firmicutes", ""}));
    // Circle 1 is not in the document, nor is its lineage.
    EXPECT_EQ(page.distinctlineages, good.field == lacto ? 3u : 4u) << good.field;
    EXPECT_EQ(page.labels, (std::vector<std::string>{"a", "c", "g"}));
    // This header has no samples column, so the page has no samples either.
    EXPECT_TRUE(page.samples.empty());
  }

  const std::string at3 = "circlepack-view: d.labels.tsv:3: lineage ";
  expectrefused({
      {labels("x:Bacteria"), at3 + "\"x:Bacteria\": unknown rank \"x\"\n"},
      {labels("Bacteria"), at3 + "\"Bacteria\": a name without its rank's letter (\"g:NAME\") in \"Bacteria\"\n"},
      {labels("d:Bacteria,"),
       at3 + "\"d:Bacteria,\": a name without its rank's letter (\"g:NAME\") in \"d:Bacteria,\"\n"},
      {labels("p:Firmicutes,d:Bacteria"),
       at3 + "\"p:Firmicutes,d:Bacteria\": the lineage begins at rank p, below the top ranks (d, k)\n"},
      {labels("d:Bacteria,g:Lactobacillus"),
       at3 + "\"d:Bacteria,g:Lactobacillus\": rank g follows rank d, skipping ranks\n"},
      {labels("d:Bacteria,d:Archaea"), at3 + "\"d:Bacteria,d:Archaea\": rank d is repeated\n"},
      {labels("d:Bacteria,k:Monera,d:Archaea"), at3 + "\"d:Bacteria,k:Monera,d:Archaea\": rank d is repeated\n"},
      {labels("d:,p:Firmicutes"), at3 + "\"d:,p:Firmicutes\": the name of rank d is empty\n"},
      {labels("d:(0.5)"), at3 + "\"d:(0.5)\": the name of rank d is empty\n"},
      {labels("d:Bacteria\\x"), at3 + "\"d:Bacteria\\\\x\" holds a backslash that is not \\t, \\n or \\\\\n"},
      // The rows of a circle that the document leaves out are read all the same.
      {header + "1\tx\tx\t9\td:Archaea\td:Archaea,d:Bacteria\n",
       "circlepack-view: d.labels.tsv:2: lineage \"d:Archaea,d:Bacteria\": rank d is repeated\n"},
      {header + "2\ta\ta\t3\t" + lacto + "\t\n2\ta\tc\t1\td:Bacteria\t\n",
       "circlepack-view: d.labels.tsv:3: centroidlineage \"d:Bacteria\" is not the one of circle 2's first row\n"},
      {header + "2\ta\ta\t3\t\n",
       "circlepack-view: d.labels.tsv:2: a row needs 6 tab-separated fields (circle, centroid, label, abundance, "
       "centroidlineage, lineage), this one has 5\n"},
      {"circle\tcentroid\tlabel\tabundance\tcentroidlineage\tlineage\tsamples\n2\ta\ta\t3\t\t\ts=3\n",
       "circlepack-view: d.labels.tsv:1: not a labels file: its first line must be "
       "\"circle\\tcentroid\\tlabel\\tabundance\"\n"},
      {"circle\tcentroid\tlabel\tabundance\tcentroidlineage\n2\ta\ta\t3\t\n",
       "circlepack-view: d.labels.tsv:1: not a labels file: its first line must be "
       "\"circle\\tcentroid\\tlabel\\tabundance\"\n"},
  });

  // With the samples column before them.
  writefile(path("d.labels.tsv"),
            "circle\tcentroid\tlabel\tabundance\tsamples\tcentroidlineage\tlineage\n2\ta\ta\t3\ts=3\td:Bacteria\t"
            "d:Bacteria\n2\ta\tc\t1\ts=1\td:Bacteria\t\n5\tg\tg\t2\tt=2\tk:Fungi\tk:Fungi\n");
  auto run = view({"d.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  testing::DecodedPage page = decodedpage(readfile(path("d.json.html")));
  EXPECT_EQ(page.samples, (std::vector<std::string>{"s", "t"}));
  EXPECT_EQ(page.circlelineages, (std::vector<std::string>{"d:Bacteria", "k:Fungi"}));
  // C's own lineage is empty although its circle's centroid has one; the two columns are held
  // apart and neither fills in for the other.
  EXPECT_EQ(page.memberlineages, (std::vector<std::string>{"d:Bacteria", "", "k:Fungi"}));
}

// A page is written with a note on standard error when its members have no
// labels, or when its name is not that of a web page.
TEST_F(ViewTest, NotesOnAPageWithoutLabelsOrOfAnotherName) {
  const std::string examples = std::string(CIRCLEPACK_SOURCE_DIR) + "/examples/";
  exampledocument("c.txt");
  ASSERT_EQ(
      runprogram("circlepack-uc", {examples + "reads.fa", examples + "reads.uc", "u.txt", "2", "1"}, here()).status, 0);
  // The copy has no .json ending, so there is no name under which to look for a labels file, and
  // the note points to --labels instead.
  std::filesystem::copy_file(path("c.txt.json"), path("doc"));
  const std::string shown = ": members are shown by their sequences\n";
  const std::string astext = ": does not end in .html: a browser may show the page as text\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  // The ending is checked without regard to letter case and .htm will do, so C.HTM draws no note,
  // while page.html.gz does because .html is not at its end.
  const Case cases[] = {
      {{"c.txt.json", "a.html"}, kNoLabels + std::string("c.txt.labels.tsv beside the document") + shown},
      {{"u.txt.json", "b.html"}, ""},
      {{"--labels", "u.txt.labels.tsv", "u.txt.json", "C.HTM"}, ""},
      {{"doc", "d.html"}, kNoLabels + std::string("for doc (--labels gives one)") + shown},
      {{"u.txt.json", "page.txt"}, "circlepack-view: page.txt" + astext},
      {{"u.txt.json", "page.html.gz"}, "circlepack-view: page.html.gz" + astext},
  };
  for (const Case& c : cases) {
    auto run = view(c.arguments);
    EXPECT_EQ(run.status, 0) << c.err;
    // The page's path is the last argument in each case, and the program prints it whether or not
    // there is a note.
    EXPECT_EQ(run.out, c.arguments.back() + "\n");
    EXPECT_EQ(run.err, c.err);
  }
  // Standard input has no file name to derive a labels file from, so its note points to --labels
  // as the one for doc does.
  testing::RunOptions piped = here();
  piped.input = readfile(path("c.txt.json"));
  EXPECT_EQ(runprogram("circlepack-view", {"-", "e.html"}, piped).err,
            kNoLabels + std::string("for standard input (--labels gives one)") + shown);
}

// The clustered file given for its document: the message names the document.
TEST_F(ViewTest, AClusteredFileForItsDocumentIsAnErrorNamingTheDocument) {
  exampledocument("c.txt");
  // A blank line, indentation and a tab before the number do not keep the text from being taken
  // for a clustered file.
  writefile(path("spaced.txt"), "\n  circle\t1\nACGT 2\n");
  // The list holds string literals; the loop variable turns each into a std::string, which the
  // additions below need.
  for (const std::string name : {"c.txt", "spaced.txt"}) {
    auto run = view({name});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "circlepack-view: " + name + ": is a clustered file, not its document: give " + name + ".json\n");
  }
  testing::RunOptions piped = here();
  // Text from standard input has no name to add .json to, so the message just asks for the
  // document.
  piped.input = readfile(path("c.txt"));
  auto run = runprogram("circlepack-view", {"-", "page.html"}, piped);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "circlepack-view: standard input: is a clustered file, not its document: give its document\n");
  // Text that only begins like one is not JSON, as any other.
  writefile(path("circles.txt"), "circles 1\n");
  // The first word has to be circle by itself. With circles the text goes to the JSON parser,
  // which stops at the very first letter, hence column 1.
  EXPECT_EQ(view({"circles.txt"}).err,
            "circlepack-view: circles.txt:1: not JSON: syntax error while parsing value - invalid literal; last read: "
            "'c' (column 1)\n");
  // None of the refused runs left a page.
  EXPECT_EQ(files(), (std::vector<std::string>{"c.txt", "c.txt.json", "circles.txt", "spaced.txt"}));
}

TEST_F(ViewTest, PageGoesWhereToldWithTheTitleGiven) {
  exampledocument("c.txt");
  struct Case {
    std::vector<std::string> arguments;
    std::string page;
    std::string title;  // as the page holds it
  };
  // An option may stand after the document and may take its value as the next argument or behind
  // "=". An empty title is kept as given rather than replaced by the document's name.
  const Case cases[] = {
      {{"--title", "Run 7 <b>&</b> \"x\" 'y'", "c.txt.json", "out.html"},
       "out.html",
       "Run 7 &lt;b&gt;&amp;&lt;/b&gt; &quot;x&quot; &#39;y&#39;"},
      {{"c.txt.json", "--title=Lake", "other.html"}, "other.html", "Lake"},
      {{"--title", "", "c.txt.json"}, "c.txt.json.html", ""},
  };
  for (const Case& c : cases) {
    auto run = view(c.arguments);
    EXPECT_EQ(run.status, 0) << c.page << run.err;
    std::string page = readfile(path(c.page));
    // The title stands in two places, and in both the ampersand, the angle brackets and the two
    // kinds of quotes must be escaped, or the browser would read parts of it as markup.
    EXPECT_NE(page.find("<title>" + c.title + "</title>"), std::string::npos) << c.page;
    EXPECT_NE(page.find("<h1>" + c.title + "</h1>"), std::string::npos) << c.page;
  }
}

TEST_F(ViewTest, NoTextOfTheDocumentCanEndTheScriptItStandsIn) {
  // Holds a closing tag, a comment start followed by an opening tag, and a closing tag in other
  // letter case without its end. Inside a script element, a comment start and then an opening
  // script tag make an HTML parser pass over the next closing tag, so comment starts have to be
  // kept out as well.
  const std::string hostile = "</script><script>alert(1)</script><!--<SCRIPT></Script";
  json member = {{"name", hostile}, {"size", 3}, {"children", {{{"name", hostile}, {"size", 3}}}}};
  // With the circle's name, such text stands at each of the three levels: circle, member and leaf.
  json document = {{"name", "k-mer"}, {"children", {{{"name", "</script>"}, {"size", "3"}, {"children", {member}}}}}};
  writefile(path("d.json"), document.dump());
  // The page has closing script tags of its own. The page of an empty document gives their number,
  // so the test need not be changed when the page gains a script.
  writefile(path("empty.json"), R"({"name": "k-mer", "children": []})");
  ASSERT_EQ(view({"d.json"}).status, 0);
  ASSERT_EQ(view({"empty.json"}).status, 0);
  std::string page = readfile(path("d.json.html"));
  // As many script ends and comment starts as the page of a document without such text.
  EXPECT_EQ(count(page, "</script"), count(readfile(path("empty.json.html")), "</script"));
  EXPECT_EQ(count(page, "<!--"), 0u);
  // The names have to come back unchanged, so the page must encode such text and may not drop it.
  EXPECT_EQ(pagedata(page), drawnpart(document));
}

TEST_F(ViewTest, ReadsEveryDocumentOfThisShape) {
  const std::string documents[] = {
      testing::expecteddocument({}),  // what circlepack-list writes for no circle
      R"({"name": "k-mer", "children": []})",
      // a circle without members; zero, fractional and very large sizes; more keys; other letters
      R"({"name": "k-mer", "children": [{"name": "1", "size": "0", "children": []},
          {"name": "2", "size": "-1", "colour": "red", "children": [
            {"name": "A", "size": 0, "children": [{"name": "A", "size": 0}]},
            {"name": "Ä<é>", "size": 2.5, "children": [{"name": "Ä<é>", "size": 2.5, "children": []}]},
            {"name": "G", "size": 18446744073709551615, "children": [{"name": "G", "size": 18446744073709551615}]},
            {"name": "T", "size": 1, "children": []}]}]})",
      // leaves that do not repeat their member: drawn at their own sizes, the
      // one of the member's name too
      R"({"name": "k-mer", "children": [{"name": "1", "size": "8", "children": [
            {"name": "C", "size": 5, "children": [{"name": "C", "size": 3}]},
            {"name": "A", "size": 3, "children": [{"name": "a", "size": 3}]},
            {"name": "G", "size": 2, "children": [{"name": "G", "size": 1}, {"name": "G", "size": 1}]}]}]})",
      // keys in any order, escapes, sizes written otherwise, values of every kind passed over
      R"({"children": [{"children": [
            {"children": [{"size": 4, "name": "\u0041CGT", "children": []}], "size": 4, "name": "ACGT"},
            {"name": "say \"hi\"\n\u00e9", "size": 1e2, "more": {"a": [[1, -2.5e-3, true, false, null, "x\\y"]]},
             "children": [{"name": "say \"hi\"\n\u00e9", "size": 100.0}]},
            {"name": "T", "size": 0, "children": [{"name": "T", "size": 0}, {"name": "T", "size": 0}]}],
          "name": "8"}], "name": "k-mer"})",
      // what a plain document does not hold: a byte order mark, keys twice (the last counts),
      // leaves' empty "children" of other kinds
      std::string("\xEF\xBB\xBF") + R"( {"children": [{"name": "7", "name": "8", "children": [
            {"name": "A", "size": 7, "size": 2, "children": [{"name": "A", "size": 2, "children": null}]},
            {"name": "C", "size": 1, "children": [{"name": "C", "size": 1, "children": {}}]}]}]} )",
  };
  for (const std::string& text : documents) {
    writefile(path("d.json"), text);
    auto run = view({"d.json"});
    EXPECT_EQ(run.status, 0) << text << run.err;
    // nlohmann's parser gives the expected tree. It skips a byte order mark and keeps the last of
    // repeated keys, so the page has to agree with it on both.
    EXPECT_EQ(pagedata(readfile(path("d.json.html"))), drawnpart(json::parse(text))) << text;
  }
}

TEST_F(ViewTest, BadDocumentsAreErrorsAndWriteNoPage) {
  struct Case {
    const char* document;  // nullptr: no file
    std::string err;
  };
  // Begins the messages about JSON that parses but has the wrong shape. They give the place as a
  // JSON pointer that counts from 0: /children/0/children/0/children/0 is the first leaf of the
  // first circle's first member.
  const std::string shape = "circlepack-view: d.json: not a circlepack JSON document: ";
  // Columns count from 1 and point at the end of what was not expected: the byte 0xff comes after
  // 14 characters and is column 15, and the key "children" in the second line of its case ends in
  // column 25. That byte is shown as \xff and not sent raw.
  const Case cases[] = {
      {nullptr, "circlepack-view: d.json: cannot open: No such file or directory\n"},
      {"",
       "circlepack-view: d.json:1: not JSON: syntax error while parsing value - unexpected end of input; "
       "expected '[', '{', or a literal (column 1)\n"},
      {"{\"children\": [\n  {\"name\": \"1\" \"children\": []}]}",
       "circlepack-view: d.json:2: not JSON: syntax error while parsing object - unexpected string literal; "
       "expected '}' (column 25)\n"},
      {"{\"children\": [\xff\x1b]}",
       "circlepack-view: d.json:1: not JSON: syntax error while parsing value - invalid literal; "
       "last read: '\"children\": [\\xff' (column 15)\n"},
      {"{\"children\": [{\"name\": \"1\", \"children\": [{\"name\": \"A\", \"size\": 1e999, \"children\": []}]}]}",
       "circlepack-view: d.json: number overflow parsing '1e999' at /children/0/children/0/size\n"},
      {"{\"children\": [{\"name\": \"1\", \"children\": [{\"name\": \"A\", \"size\": 1, \"children\": []},\n"
       "{\"name\": \"C\", \"size\": 1, \"children\": [{\"name\": \"C\", \"size\": -1e999}]}]}]}",
       "circlepack-view: d.json: number overflow parsing '-1e999' at /children/0/children/1/children/0/size\n"},
      {R"({"children": [{"name": "1", "children": [{"name": "A", "size": -3, "children": []}]}]})",
       shape + "the member at /children/0/children/0 has a negative \"size\": -3\n"},
      {R"({"children": [{"name": "1", "children": [{"name": "A", "size": 3, "children": [{"name": "A", "size": -0.5}]}]}]})",
       shape + "the leaf at /children/0/children/0/children/0 has a negative \"size\": -0.5\n"},
      {"[]", shape + "the top level is not an object\n"},
      {R"({"name": "k-mer"})", shape + "the top level has no \"children\" list\n"},
      {R"({"children": {}})", shape + "the top level has no \"children\" list\n"},
      {R"({"children": [7]})", shape + "the circle at /children/0 is not an object\n"},
      {R"({"children": [{"children": []}]})", shape + "the circle at /children/0 has no \"name\" text\n"},
      {R"({"children": [{"name": 1, "children": []}]})", shape + "the circle at /children/0 has no \"name\" text\n"},
      {R"({"children": [{"name": "1", "size": "3"}]})", shape + "the circle at /children/0 has no \"children\" list\n"},
      {R"({"children": [{"name": "1", "children": [{"name": "A", "size": "3", "children": []}]}]})",
       shape + "the member at /children/0/children/0 has no \"size\" number\n"},
      {R"({"children": [{"name": "1", "children": [{"name": "A", "size": 3}]}]})",
       shape + "the member at /children/0/children/0 has no \"children\" list\n"},
      {R"({"children": [{"name": "1", "children": [{"name": "A", "size": 3, "children": [{"name": "A"}]}]}]})",
       shape + "the leaf at /children/0/children/0/children/0 has no \"size\" number\n"},
      {R"({"children": [{"name": "1", "children": [{"name": "A", "size": 3, "children": [
          {"name": "A", "size": 3, "children": [{"name": "A", "size": 3}]}]}]}]})",
       shape + "the leaf at /children/0/children/0/children/0 has \"children\": "
               "a document holds circles, members and leaves only\n"},
  };
  for (const Case& c : cases) {
    // Leaves the nullptr case without the file; the other cases write it anew.
    std::filesystem::remove(path("d.json"));
    if (c.document) writefile(path("d.json"), c.document);
    // An earlier page stands where the new one would go, to show that a refused document leaves it
    // as it was.
    writefile(path("d.json.html"), "earlier page");
    auto run = view({"d.json"});
    EXPECT_EQ(run.status, 1) << c.err;
    // The page's path is printed on success, so nothing may appear here.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(readfile(path("d.json.html")), "earlier page") << c.err;
  }
  std::filesystem::create_directory(path("folder"));
  auto run = view({"folder", "page.html"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "circlepack-view: folder: cannot open: is a folder\n");
  // page.html is not in the list: the folder was refused without a page being created.
  EXPECT_EQ(files(), (std::vector<std::string>{"d.json", "d.json.html", "folder"}));
}

TEST_F(ViewTest, APageThatCannotBeWrittenIsAnError) {
  writefile(path("d.json"), R"({"children": []})");
  std::filesystem::create_directory(path("folder"));
  // The target is relative to the link's own folder, so link.json is d.json by another name.
  std::filesystem::create_symlink("d.json", path("link.json"));
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  // The document is recognized as a file and not by the text of its path: ./d.json and the link
  // are both refused. A missing folder on the way to the page is an error, as the program does not
  // create it.
  const Case cases[] = {
      {{"d.json", "absent/page.html"}, "circlepack-view: absent/page.html: cannot create: No such file or directory\n"},
      {{"d.json", "d.json"}, "circlepack-view: d.json: is the document itself; give the page another path\n"},
      {{"d.json", "./d.json"}, "circlepack-view: ./d.json: is the document itself; give the page another path\n"},
      {{"d.json", "link.json"}, "circlepack-view: link.json: is the document itself; give the page another path\n"},
      {{"d.json", "folder"}, "circlepack-view: folder: cannot write: is a folder\n"},
      // A labels file that is not there yet is refused before it is looked for.
      {{"--labels", "l.tsv", "d.json", "l.tsv"},
       "circlepack-view: l.tsv: is the labels file itself; give the page another path\n"},
  };
  for (const Case& c : cases) {
    auto run = view(c.arguments);
    EXPECT_EQ(run.status, 1);
    // Compared whole, so a note on the missing labels file may not come before the error either.
    EXPECT_EQ(run.err, c.err);
  }
  // The document still has its text after the runs that named it as their page.
  EXPECT_EQ(readfile(path("d.json")), R"({"children": []})");
  EXPECT_EQ(files(), (std::vector<std::string>{"d.json", "folder", "link.json"}));
}

TEST_F(ViewTest, CommandLine) {
  // A name that begins with a dash is taken for an option until "--" ends the options, as the last
  // case does.
  writefile(path("-d.json"), R"({"children": []})");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  const std::string usage = std::string(kUsage) + "\n";
  // Misuse gives status 2 and the usage line, where a file that fails gives 1. a.json does not
  // exist, and no message says so, which shows that the command line is checked before the
  // document is opened.
  const Case cases[] = {
      {{}, 2, "circlepack-view: " + usage},
      {{"a.json", "b.html", "c.html"}, 2, "circlepack-view: unexpected argument \"c.html\" after PAGE.html; " + usage},
      {{"--title", "T"}, 2, "circlepack-view: DOCUMENT.json is missing; " + usage},
      {{"--colour", "a.json"}, 2, "circlepack-view: unknown option \"--colour\"; " + usage},
      {{"-d.json"}, 2, "circlepack-view: unknown option \"-d.json\"; " + usage},
      {{"a.json", "--title"}, 2, "circlepack-view: option \"--title\" needs a value; " + usage},
      {{"a.json", "--labels"}, 2, "circlepack-view: option \"--labels\" needs a value; " + usage},
      {{"-"}, 2, "circlepack-view: a document on standard input (-) needs PAGE.html; " + usage},
      {{"--", "-d.json"},
       0,
       std::string(kNoLabels) + "-d.labels.tsv beside the document: members are shown by their sequences\n"},
  };
  for (const Case& c : cases) {
    auto run = view(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.err;
    // The last case alone succeeds, hence one fixed page name.
    EXPECT_EQ(run.out, c.status == 0 ? "-d.json.html\n" : "");
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"-d.json", "-d.json.html"}));

  auto help = view({"--help"});
  EXPECT_EQ(help.status, 0);
  // Help opens with the bare usage line, without the program's name and colon that stand before it
  // in the errors.
  EXPECT_TRUE(help.out.starts_with(std::string(kUsage) + "\n")) << help.out;
  EXPECT_NE(help.out.find("\n  --title TEXT  "), std::string::npos);
  EXPECT_EQ(help.err, "");
  // --version is answered without the document: absent.json does not exist, and nothing is said
  // about it.
  auto version = view({"--version", "absent.json"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with(std::string("circlepack-view ") + CIRCLEPACK_VERSION)) << version.out;
  EXPECT_EQ(version.err, "");
}

// A document on standard input makes the page it makes from a file, titled
// and named for the downloads "standard input".
TEST_F(ViewTest, ReadsTheDocumentFromStandardInput) {
  exampledocument("c.txt");
  // Both pages get the same title, given by option, as the default would follow the document's
  // name and differ between them.
  ASSERT_EQ(view({"--title", "c.txt.json", "c.txt.json", "file.html"}).status, 0);
  testing::RunOptions piped = here();
  piped.input = readfile(path("c.txt.json"));
  auto run = runprogram("circlepack-view", {"--title", "c.txt.json", "-", "piped.html"}, piped);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "piped.html\n");
  std::string page = readfile(path("piped.html"));
  EXPECT_NE(page.find("data-name=\"standard input\""), std::string::npos);
  // data-name differs between the two pages, so their pictures are compared and not their whole
  // text.
  EXPECT_EQ(pagedata(page), pagedata(readfile(path("file.html"))));
  piped.input = "{";
  // The brace is column 1 and the input ends where a key should come, at column 2. "standard
  // input" takes the place of the file name in the message.
  EXPECT_EQ(runprogram("circlepack-view", {"-", "bad.html"}, piped).err,
            "circlepack-view: standard input:1: not JSON: syntax error while parsing object key - unexpected end of "
            "input; expected string literal (column 2)\n");
}

}  // namespace
}  // namespace circlepack
