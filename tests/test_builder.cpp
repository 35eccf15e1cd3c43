// The cluster membership builder stage by stage: the FASTA reader and its
// abundances, the UC table reader, and the clustered file writer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include "circlepack/base/error.h"
#include "circlepack/builder.h"
#include "circlepack/formats/abundance.h"
#include "support.h"

namespace circlepack {
namespace {

using testing::readfile;
using testing::writefile;

// One UC record of the ten fields a usearch-compatible clusterer writes.
std::string record(const std::string& type, const std::string& cluster, const std::string& label) {
  return type + "\t" + cluster + "\t250\t99.0\t+\t0\t0\t250M\t" + label + "\t*\n";
}

class BuilderTest : public testing::ScratchTest {
 protected:
  // The clustered file that the builder makes of FASTA and UC.
  std::string build(const std::string& fasta, const std::string& uc, std::int32_t countlimit = 0,
                    const ChunkPlan& plan = {}) {
    writefile(path("in.fa"), fasta);
    writefile(path("in.uc"), uc);
    UcReader ucreader(path("in.uc"));
    skipucheader(ucreader);
    FastaReader fastareader(path("in.fa"));
    OutputFile out(path("out.txt"));
    OutputFile document(path("out.txt.json"));
    OutputFile labels(path("out.txt.labels.tsv"));
    buildclustered(fastareader, ucreader, countlimit, 0, {out, document, labels}, plan);
    out.commit();
    document.commit();
    labels.commit();
    return readfile(path("out.txt"));
  }

  // The table that the FASTA loader makes of FASTA.
  void load(const std::string& fasta, std::int32_t countlimit, SequenceTable& table, const ChunkPlan& plan = {}) {
    writefile(path("in.fa"), fasta);
    FastaReader reader(path("in.fa"));
    FastaLoader loader(reader, countlimit, {}, table, plan.workers);
    parsechunks<FastaLoader::Nothing>(plan, reader, std::ref(loader));
    loader.finish();
  }

  // The message of the Error that building throws.
  std::string builderror(const std::string& fasta, const std::string& uc, std::int32_t countlimit = 0,
                         const ChunkPlan& plan = {}) {
    try {
      build(fasta, uc, countlimit, plan);
    } catch (const Error& error) {
      return error.what();
    }
    return "no error";
  }

  std::string file(const std::string& name) const { return path(name).string(); }
};

// A ";size=N" annotation wherever it stands; else the number after the first
// underscore, as atoi reads it; else 0, and the header carries no abundance.
TEST(HeaderAbundance, SizeAnnotationElseAtoiAfterTheFirstUnderscore) {
  struct Case {
    const char* header;
    std::optional<std::int32_t> abundance;
    bool carries;
  };
  const Case cases[] = {
      {">seq1_57", 57, true},
      {">s_12_3", 12, true},
      {">a_b_57", 0, false},
      {">seq57", 0, false},
      {">x_", 0, false},
      {">x_-3", -3, true},
      {">x_+7", 7, true},
      {">x_0", 0, true},
      {">x_0012", 12, true},
      {">x_12abc", 12, true},
      {">x_+-5", 0, false},
      {">x_2147483647", 2147483647, true},
      {">x_-2147483648", -2147483648, true},
      {">x_2147483648", std::nullopt, true},
      {">x_-2147483649", std::nullopt, true},
      {">x_99999999999999999999", std::nullopt, true},
      // The common dereplication annotation.
      {">a1b2;size=57", 57, true},
      {">a1b2;size=57;", 57, true},
      {">a1b2;size=57;ee=0.1", 57, true},
      {">a1b2;ee=0.1;size=57", 57, true},
      {">size=57", 0, false},
      {">a1b2;size=57x", 0, false},
      {">a1b2;size=", 0, false},
      {">a1b2;size=-4", 0, false},
      {">a1b2;size=3000000000", std::nullopt, true},
      // ... wherever it stands: before the underscore rule.
      {">ASV_1;size=413", 413, true},
      {">ASV_1;size=413;", 413, true},
      {">a_3;size=57", 57, true},
      {">a;size=57_3", 3, true},        // "57_3" is no annotation: the underscore rule
      {">a;size=x_2;size=8", 8, true},  // the first that is one
      {">a_3;size=57x", 3, true},
      {">a_b;size=0", 0, true},
  };
  for (const Case& c : cases) {
    HeaderAbundance read = readabundance(c.header, AbundanceRule::kUnderscore);
    EXPECT_EQ(read.value, c.abundance) << c.header;
    EXPECT_EQ(read.carried, c.carries) << c.header;
    EXPECT_EQ(readabundance(c.header, AbundanceRule::kNone).value, 1) << c.header;
  }
}

// Under the rule of ";size=N" alone, the number after an underscore is none.
TEST(HeaderAbundance, TheSizeRuleReadsTheAnnotationAlone) {
  struct Case {
    const char* header;
    std::optional<std::int32_t> abundance;
    bool carries;
  };
  const Case cases[] = {
      {">ASV_1;size=413", 413, true},
      {">a;size=x_2;size=8", 8, true},
      {">seq1_57", 0, false},
      {">a_3;size=57x", 0, false},
      {">a;size=3000000000", std::nullopt, true},
      {">gi_961555154;tax=x", 0, false},
  };
  for (const Case& c : cases) {
    HeaderAbundance read = readabundance(c.header, AbundanceRule::kSize);
    EXPECT_EQ(read.value, c.abundance) << c.header;
    EXPECT_EQ(read.carried, c.carries) << c.header;
  }
}

// The numbers after the underscores: identifiers when most are followed by
// more of the name, or most are long and they do not run most abundant
// first. Tallied in parts joined in order, they tell the same.
TEST(UnderscoreNumbers, TellIdentifiersFromAbundances) {
  struct Case {
    std::vector<std::string> headers;
    bool identifiers;
  };
  const Case cases[] = {
      {{">gi_961555154;tax=d:Bacteria", ">gi_45678912;tax=d:Bacteria", ">gi_845245245;tax=d:Archaea"}, true},
      {{">NR_118997.1", ">NR_024570.1", ">NR_113956.1", ">seq_5"}, true},  // more than half followed
      {{">NR_118997.1", ">NR_024570.1", ">seq_7", ">seq_5"}, false},       // half only
      {{">id_100001", ">id_100002", ">id_100003"}, true},                  // long, rising
      {{">Uniq1_2500000", ">Uniq2_1200000", ">Uniq3_400000"}, false},      // long, most abundant first
      {{">a_961555154"}, false},                                           // one alone never rises
      {{">a_12", ">b_100001", ">c_100002"}, true},
      {{">a_12", ">b_13", ">c_100002"}, false},  // short, rising
      {{">a_1", ">b_1", ">c_2", ">d_1"}, false},
      // ";size=N" names take no part; nor names without a number after "_".
      {{">a_961555154;size=3", ">b_100001;size=2", ">c_100002;size=1"}, false},
      {{">a_b", ">seq57", ">x_"}, false},
      {{">a_-100001", ">b_-100000"}, true},  // the digits counted, not the sign
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers.front());
    auto tally = [](const std::vector<std::string>& headers, std::size_t first, std::size_t last) {
      UnderscoreNumbers numbers;
      for (std::size_t at = first; at < last; ++at) {
        numbers.add(headers[at], readabundance(headers[at], AbundanceRule::kUnderscore));
      }
      return numbers;
    };
    const std::size_t size = c.headers.size();
    EXPECT_EQ(tally(c.headers, 0, size).lookslikeidentifiers(), c.identifiers);
    for (std::size_t cut = 0; cut <= size; ++cut) {
      for (std::size_t second = cut; second <= size; ++second) {
        UnderscoreNumbers joined = tally(c.headers, 0, cut);
        joined.append(tally(c.headers, cut, second));
        joined.append(tally(c.headers, second, size));
        EXPECT_EQ(joined.lookslikeidentifiers(), c.identifiers) << cut << " " << second;
        EXPECT_EQ(joined.example(), tally(c.headers, 0, size).example());
      }
    }
  }
}

// A label whose size is rewritten loses its own annotation as vsearch's
// does: the annotation that headerabundance reads, with the ";" after it.
TEST_F(BuilderTest, SizeAnnotationTakenOff) {
  const std::pair<const char*, const char*> cases[] = {
      {"a;size=5", "a"},
      {"a;size=5;ee=0.1", "a;ee=0.1"},
      {"a;ee=0.1;size=5", "a;ee=0.1"},
      {"a;size=5;", "a"},
      {"a;size=5;;", "a;;"},
      {"a;size=5;size=7", "a;size=7"},  // the first only
      {"a;size=x;b;size=3", "a;size=x;b"},
      {"a;size=08", "a"},
      {"Uniq7_3", "Uniq7_3"},  // no annotation: as it is
      {"a;Size=3", "a;Size=3"},
      {"a;", "a;"},
  };
  for (const auto& [label, stripped] : cases) EXPECT_EQ(withoutsizeannotation(label), stripped) << label;
}

TEST_F(BuilderTest, CountLimitDecidesWhatIsKept) {
  const std::string fasta =
      ">kept_5\nAC\n"
      ">atlimit_2\nAC\n"
      ">below_1\nAC\n"
      ">zero_0\nAC\n"
      ">letters_x5\nAC\n"
      ">nounderscore\nAC\n"
      ">sized;size=8\nAC\n"
      ">a_3 description_99\nAC\n";
  SequenceTable table;
  load(fasta, 2, table);
  struct Case {
    const char* label;
    std::optional<std::int32_t> abundance;  // empty: not a possible member
  };
  const Case cases[] = {{"kept_5", 5},      {"atlimit_2", {}},     {"below_1", {}},     {"zero_0", {}},
                        {"letters_x5", {}}, {"nounderscore", {}},  {"sized;size=8", 8}, {"a_3", 3},
                        {">kept_5", {}},    {"description_99", {}}};
  for (const Case& c : cases) {
    const SequenceTable::Entry* found = table.find(c.label);
    ASSERT_EQ(found != nullptr, c.abundance.has_value()) << c.label;
    if (found) {
      EXPECT_EQ(found->abundance, *c.abundance) << c.label;
    }
  }
}

TEST_F(BuilderTest, SameHeaderTokenTwiceTakesTheLaterEntry) {
  EXPECT_EQ(build(">a_1\nAAAA\n>a_1 again\nCCCC\n", record("H", "0", "a_1")), "circle 1\nCCCC 1\n");
}

TEST_F(BuilderTest, NegativeCountLimitKeepsNoEntryWithoutAPositiveAbundance) {
  SequenceTable table;
  load(">zero_0\nAC\n>minus_-3\nAC\n>one_1\nAC\n", -5, table);
  EXPECT_FALSE(table.find("zero_0"));
  EXPECT_FALSE(table.find("minus_-3"));
  EXPECT_TRUE(table.find("one_1"));
}

TEST_F(BuilderTest, FastaReaderReadsTextAsItReadsAFile) {
  // A reader over text in memory gives each sequence's lines where they stand
  // (never copied): without their white space, the entries must be those that
  // a reader over the file gives.
  const std::string fasta =
      "\n>a_5 words\r\nACGT\r\n  acgt \r\n\r\n>b_6\nGGGG\n\n>c_7\n\nCCCC\n>d_8\n\n>e_9\nAA\nTT\n>f_1\nNNAC GT";
  writefile(path("r.fa"), fasta);
  FastaReader fromfile(file("r.fa"));
  FastaReader fromtext(file("r.fa"), fasta, 1);
  struct Entry {
    std::string sequence;  // as the reader over the file gives it
    std::string lines;     // as the reader over the text gives it
    bool spaced;
  };
  const Entry entries[] = {{"ACGTacgt", "ACGT\r\n  acgt \r", true},
                           {"GGGG", "GGGG", false},
                           {"CCCC", "CCCC", false},
                           {"", "", false},
                           {"AATT", "AA\nTT", true},
                           {"NNACGT", "NNAC GT", true}};
  for (const Entry& entry : entries) {
    FastaRecord one, other;
    ASSERT_TRUE(fromfile.next(one));
    ASSERT_TRUE(fromtext.next(other));
    EXPECT_EQ(one.sequence, entry.sequence);
    EXPECT_FALSE(one.spaced);
    EXPECT_EQ(other.sequence, entry.lines);
    EXPECT_EQ(other.spaced, entry.spaced) << entry.lines;
    EXPECT_EQ(one.header, other.header);
    EXPECT_EQ(one.line, other.line);
  }
  FastaRecord none;
  EXPECT_FALSE(fromfile.next(none));
  EXPECT_FALSE(fromtext.next(none));
}

TEST_F(BuilderTest, FastaReaderKeepsOneLineSequencesAcrossItsBuffer) {
  // A one-line sequence is held where the reader read it while it reads on to
  // the next header: long ones, and many short ones on either side of each
  // refill of its buffer, come out whole; a held line that more lines follow
  // is joined with them.
  std::vector<std::string> sequences;
  sequences.push_back(std::string(3 << 20, 'A'));
  for (int entry = 0; entry < 30000; ++entry)
    sequences.push_back(std::string(static_cast<std::size_t>(entry % 60 + 1), "CGT"[entry % 3]));
  sequences.push_back(std::string(2 << 20, 'G') + "TT");
  std::string fasta;
  for (std::size_t entry = 0; entry < sequences.size(); ++entry) {
    const std::string& sequence = sequences[entry];
    bool split = entry + 1 == sequences.size();
    fasta += ">e" + std::to_string(entry) + "\n" +
             (split ? sequence.substr(0, sequence.size() - 2) + "\n\nTT" : sequence) + "\n";
  }
  writefile(path("r.fa"), fasta);
  FastaReader reader(file("r.fa"));
  FastaRecord record;
  for (std::size_t entry = 0; entry < sequences.size(); ++entry) {
    ASSERT_TRUE(reader.next(record));
    ASSERT_EQ(record.header, ">e" + std::to_string(entry));
    ASSERT_EQ(record.sequence, sequences[entry]) << "entry " << entry;
  }
  EXPECT_FALSE(reader.next(record));
}

TEST_F(BuilderTest, FastaIsReadAsFasta) {
  // Descriptions, wrapped sequences, blank lines and carriage returns change no pairing.
  const std::string fasta =
      "\n"
      ">a_5 first entry, with words\r\n"
      "ACGT\r\n"
      "  acgt \r\n"
      "\r\n"
      ">b_6\tdescription\n"
      "GGGG\n"
      "TT\n"
      ">c_7\n"
      "CC";
  const std::string uc = record("H", "0", "a_5") + record("H", "0", "b_6") + record("C", "0", "c_7");
  EXPECT_EQ(build(fasta, uc), "circle 1\nACGTACGT 5\nGGGGTT 6\nCC 7\n");
}

TEST_F(BuilderTest, FastaErrorsNameTheFileAndLine) {
  std::string fa = file("in.fa");
  EXPECT_EQ(builderror("ACGT\n>a_1\nAC\n", ""), fa + ":1: text before the first FASTA header (\">\")");
  EXPECT_EQ(builderror(">a_1\nAC\n>b_2147483648\nAC\n", ""),
            fa + ":3: the abundance of \">b_2147483648\" is outside the range -2147483648 to 2147483647");
  EXPECT_EQ(builderror(">a_1\nAC\n>b_5\n\n>c_5\nAC\n", ""), fa + ":3: entry \">b_5\" has no sequence");
  EXPECT_EQ(builderror(">b\x1b[1m_5\n", ""), fa + ":1: entry \">b\\x1b[1m_5\" has no sequence");
  // An entry without a sequence that the count limit drops does no harm.
  EXPECT_EQ(build(">a_1\n>b_5\nAC\n", record("H", "0", "b_5"), 1), "circle 1\nAC 5\n");
}

TEST_F(BuilderTest, OnlyLeadingHashLinesArePassedOver) {
  const std::string fasta = ">a_1\nAA\n>b_2\nCC\n>c_3\nGG\n";
  EXPECT_EQ(build(fasta, std::string("# usearch\n#cmd\n") + record("H", "0", "a_1")), "circle 1\nAA 1\n");
  EXPECT_EQ(build(fasta, record("H", "0", "a_1")), "circle 1\nAA 1\n");
  EXPECT_EQ(build(fasta, std::string("\n") + record("H", "0", "a_1")), "circle 1\nAA 1\n");
  // A "#" line after the first record is a record of an unknown type, passed over.
  EXPECT_EQ(build(fasta, record("H", "0", "a_1") + "#H\t0\t\t\t\t\t\t\tb_2\n" + record("H", "0", "c_3")),
            "circle 1\nAA 1\nGG 3\n");
}

TEST_F(BuilderTest, UcLinesAreTabSeparatedRecords) {
  const std::string fasta = ">A_1\nAA\n>B_2\nCC\n>C_3\nGG\n>H_4\nTT\n>x,y_5\nACGT\n>D_6\nTTTT\n";
  // Blank lines and "\r" are no records; S and other records pass over whole,
  // also when their labels are "C" or "H"; lower-case c and h start no record.
  std::string uc = std::string("\r\n") + record("S", "0", "C") + "\n" + "   \n" + record("H", "0", "B_2") +
                   record("c", "0", "A_1") + record("h", "0", "A_1") + "H\t0\t*\t*\t*\t*\t*\t*\tH_4\tC\r\n" +
                   record("C", "0", "A_1");
  EXPECT_EQ(build(fasta, uc), "circle 1\nCC 2\nTT 4\nAA 1\n");
  // A label counts by its first word; one with "," is one member; one named twice is listed twice.
  uc = record("H", "5", "D_6 with words C H") + record("H", "5", "x,y_5") + record("C", "5", "D_6");
  EXPECT_EQ(build(fasta, uc), "circle 1\nTTTT 6\nACGT 5\nTTTT 6\n");
  // A last line without a line end is read in full.
  EXPECT_EQ(build(fasta, "H\t1\t*\t*\t*\t*\t*\t*\tC_3"), "circle 1\nGG 3\n");
}

TEST_F(BuilderTest, ClustersAreWrittenInAscendingClusterNumber) {
  // Numbers far apart, and numbers close together (below 0 too), in the same order.
  const std::vector<std::vector<const char*>> numbersets = {{"7", "-9223372036854775808", "3000000000", "0", "7", "-2"},
                                                            {"7", "-9", "30", "0", "7", "-2"}};
  for (const auto& numbers : numbersets) {
    std::string fasta, uc;
    for (int entry = 0; entry < 6; ++entry) {
      std::string label = std::to_string(entry) + "s_" + std::to_string(entry + 1);
      fasta += ">" + label + "\n" + std::string(static_cast<std::size_t>(entry + 1), 'A') + "\n";
      uc += record(entry % 2 == 0 ? "H" : "C", numbers[static_cast<std::size_t>(entry)], label);
    }
    EXPECT_EQ(build(fasta, uc),
              "circle 1\nAA 2\n"          // -9223372036854775808, -9
              "circle 2\nAAAAAA 6\n"      // -2
              "circle 3\nAAAA 4\n"        // 0
              "circle 4\nA 1\nAAAAA 5\n"  // 7
              "circle 5\nAAA 3\n")        // 3000000000, 30
        << numbers[1];
  }
}

TEST(GroupMembers, ListsKeepTheOrderRead) {
  // Members in many parts, clusters close together and far apart, one large.
  std::vector<SequenceTable::Entry> entries(3000);
  for (const std::vector<std::int64_t>& numbers : {std::vector<std::int64_t>{5, -3, 0, 5, 12, 40},
                                                   std::vector<std::int64_t>{5, -3, 0, 5, 1LL << 40, -(1LL << 50)}}) {
    std::vector<std::vector<AdmittedMember>> parts(37);
    std::map<std::int64_t, std::vector<const SequenceTable::Entry*>> expected;
    std::map<std::int64_t, std::int64_t> totals;
    for (std::size_t at = 0; at < entries.size(); ++at) {
      std::int64_t cluster = at % 3 == 0 ? numbers[0] : numbers[at * 7 % numbers.size()];
      auto abundance = static_cast<std::int32_t>(at % 11 + 1);
      parts[at * parts.size() / entries.size()].push_back({cluster, &entries[at], abundance});
      expected[cluster].push_back(&entries[at]);
      totals[cluster] += abundance;
    }
    MemberLists lists = groupmembers(parts);
    ASSERT_EQ(lists.ends.size(), expected.size());
    std::size_t circle = 0, first = 0;
    for (const auto& [cluster, members] : expected) {
      std::vector<const SequenceTable::Entry*> got(lists.members.begin() + static_cast<std::ptrdiff_t>(first),
                                                   lists.members.begin() +
                                                       static_cast<std::ptrdiff_t>(lists.ends[circle]));
      EXPECT_EQ(got, members) << "cluster " << cluster;
      EXPECT_EQ(lists.totals[circle], totals[cluster]) << "cluster " << cluster;
      first = lists.ends[circle++];
    }
  }
  EXPECT_TRUE(groupmembers({}).ends.empty());
  EXPECT_TRUE(groupmembers({{}, {}}).members.empty());
}

TEST_F(BuilderTest, MembersWithoutAnAdmittedSequenceLeaveNoTrace) {
  const std::string fasta = ">a_1\nAA\n>b_0\nCC\n>c_5\nGG\n";
  // Cluster 1 has no admitted member, so no circle; unknown labels change nothing.
  const std::string uc = record("H", "1", "b_0") + record("H", "1", "unknown_9") + record("H", "2", "a_1") +
                         record("H", "2", ">a_1") + record("C", "3", "c_5");
  EXPECT_EQ(build(fasta, uc, 1), "circle 1\nGG 5\n");
  EXPECT_EQ(build(fasta, "", 0), "");
}

TEST_F(BuilderTest, UcErrorsNameTheFileAndLine) {
  const std::string fasta = ">a_1\nAA\n";
  std::string uc = file("in.uc");
  EXPECT_EQ(builderror(fasta, record("S", "0", "a_1") + "H\t0\t250\t99.0\t+\t0\t0\ta_1\n"),
            uc + ":2: a H record needs at least 9 tab-separated fields, this one has 8");
  EXPECT_EQ(builderror(fasta, "C\n"), uc + ":1: a C record needs at least 9 tab-separated fields, this one has 1");
  // The "\r" of a Windows line end is no part of the record type.
  EXPECT_EQ(builderror(fasta, "H\r\n"), uc + ":1: a H record needs at least 9 tab-separated fields, this one has 1");
  EXPECT_EQ(builderror(fasta, record("S", "0", "a_1") + "C\r\n"),
            uc + ":2: a C record needs at least 9 tab-separated fields, this one has 1");
  for (const char* number : {"*", "", "12x", "9223372036854775808", " 1"}) {
    EXPECT_EQ(builderror(fasta, std::string("\n") + record("H", number, "a_1")),
              uc + ":2: cluster number \"" + number + "\" is not a number");
  }
  EXPECT_EQ(builderror(fasta, record("H", "\x1b]0;title\x07" + std::string(100000, '9'), "a_1")),
            uc + ":1: cluster number \"\\x1b]0;title\\x07" + std::string(30, '9') + "...\" is not a number");
}

TEST_F(BuilderTest, SequencesAreWrittenWithTheirBasesInUpperCase) {
  const std::string fasta = ">mixed_1\nacgtnACGTx\n>lower_2\nacgtacgtacgtacgtacg\n>other_3\nNNNN*-\n";
  const std::string uc = record("H", "0", "mixed_1") + record("H", "0", "lower_2") + record("H", "0", "other_3");
  EXPECT_EQ(build(fasta, uc), "circle 1\nACGTnACGTx 1\nACGTACGTACGTACGTACG 2\nNNNN*- 3\n");
}

TEST_F(BuilderTest, SequencesOfEveryLengthComeBackUnchanged) {
  // Sequences of bases alone are held two bits a base: every length, every
  // base, on one line or wrapped at every width (packed line by line).
  std::mt19937 random(7);
  std::string fasta, uc, expected = "circle 1\n";
  for (int length = 1; length <= 70; ++length) {
    std::string sequence;
    for (int base = 0; base < length; ++base) sequence += "ACGTacgt"[random() % 8];
    std::string wrapped;
    const auto width = static_cast<std::size_t>(length % 9 + 1);
    for (std::size_t at = 0; at < sequence.size(); at += width) wrapped += sequence.substr(at, width) + " \r\n";
    for (const std::string& lines : {sequence, wrapped}) {
      std::string label = std::to_string(length) + "s" + std::to_string(lines.size()) + "_" + std::to_string(length);
      fasta += ">" + label + "\n" + lines + "\n";
      uc += record("H", "0", label);
    }
    for (char& c : sequence) c = static_cast<char>(std::toupper(c));
    expected += sequence + " " + std::to_string(length) + "\n" + sequence + " " + std::to_string(length) + "\n";
  }
  EXPECT_EQ(build(fasta, uc), expected);
}

TEST_F(BuilderTest, SequencesLongerThanThePackedOnesAreHeldAsText) {
  // Beyond kLongestPacked bases a sequence is held as its text: the same
  // members come out, on one line or wrapped, its bases in upper case. Their
  // records are too long to be made apart: the part of each output that holds
  // them is written straight into the file, in its place among the others.
  std::string sequence;
  for (std::size_t base = 0; base <= SequenceTable::kLongestPacked; ++base) sequence += "acgtACGT"[base * 7 % 8];
  std::string wrapped;
  for (std::size_t at = 0; at < sequence.size(); at += 80) wrapped += sequence.substr(at, 80) + "\n";
  std::string upper = sequence;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  std::string fasta = ">long_3\n" + sequence + "\n>wrapped_4\n" + wrapped;
  std::string uc;
  std::vector<testing::ExpectedCircle> circles = {{1, 0, {}}, {2, 7, {{upper, 3}, {upper, 4}}}, {3, 0, {}}};
  for (int entry = 0; entry < 3000; ++entry) {
    std::string label = std::to_string(entry) + "s_5";
    fasta += ">" + label + "\nac\n";
    bool before = entry < 1500;  // the long ones stand in the second of three slices
    uc += record("H", before ? "0" : "2", label) +
          (entry == 1499 ? record("H", "1", "long_3") + record("C", "1", "wrapped_4") : "");
    testing::ExpectedCircle& circle = circles[before ? 0 : 2];
    circle.total += 5;
    circle.members.push_back({"AC", 5});
  }
  std::string expected;
  for (const testing::ExpectedCircle& circle : circles) {
    expected += "circle " + std::to_string(circle.number) + "\n";
    for (const testing::ExpectedMember& member : circle.members)
      expected += member.name + " " + std::to_string(member.size) + "\n";
  }
  for (const ChunkPlan& plan : {ChunkPlan{}, ChunkPlan{1000, 3}}) {
    EXPECT_EQ(build(fasta, uc, 0, plan), expected);
    EXPECT_EQ(readfile(path("out.txt.json")), testing::expecteddocument(circles));
  }
}

TEST_F(BuilderTest, AnyNumberOfClusters) {
  std::string fasta, uc, expected;
  for (int cluster = 0; cluster < 100005; ++cluster) {
    std::string label = std::to_string(cluster) + "_1";
    fasta += ">" + label + "\nACG\n";
    uc += record("C", std::to_string(cluster), label);
    expected += "circle " + std::to_string(cluster + 1) + "\nACG 1\n";
  }
  EXPECT_EQ(build(fasta, uc), expected);
}

// Both files are parsed in chunks on several threads. Chunk sizes from one byte
// (each chunk then grows to a whole entry or line) to more than the files.
const ChunkPlan kChunkPlans[] = {{1, 3}, {5, 2}, {40, 3}, {300, 4}, {std::size_t{1} << 20, 1}};

TEST_F(BuilderTest, ChunksChangeNoPairingAndNoOrder) {
  // Wrapped sequences, blank lines, descriptions and carriage returns, header
  // tokens again in later chunks (the last entry decides), entries that the
  // count limit drops, and a UC table with leading "#" lines.
  std::string fasta = "\n\n";
  std::string uc = "# clustering\n#\n";
  std::vector<std::string> members(12);
  for (int entry = 0; entry < 60; ++entry) {
    std::string label = std::to_string(entry) + "e_" + std::to_string(entry % 7 + 2);
    std::string sequence = std::string(static_cast<std::size_t>(entry % 5 + 1), "ACGT"[entry % 4]);
    fasta += ">" + label + " entry " + std::to_string(entry) + "\r\n" + sequence + "\r\n\n" + sequence + "\n";
    uc += record(entry % 2 == 0 ? "H" : "C", std::to_string(entry % 12), label) + (entry % 9 == 0 ? "\n" : "");
    members[static_cast<std::size_t>(entry % 12)] += sequence + sequence + " " + std::to_string(entry % 7 + 2) + "\n";
  }
  fasta += ">0e_2\nTTTT\n>x_1\nCC\n>1e_3 again\nGG\n";
  members[0].replace(0, members[0].find(' '), "TTTT");
  members[1].replace(0, members[1].find(' '), "GG");
  uc += record("H", "0", "x_1");
  std::string expected;
  for (std::size_t cluster = 0; cluster < members.size(); ++cluster) {
    expected += "circle " + std::to_string(cluster + 1) + "\n" + members[cluster];
  }
  for (const ChunkPlan& plan : kChunkPlans) {
    EXPECT_EQ(build(fasta, uc, 1, plan), expected) << "chunks of " << plan.chunksize << " bytes";
  }
}

TEST_F(BuilderTest, ErrorsInLaterChunksNameTheirLine) {
  std::string fa = file("in.fa");
  std::string ucpath = file("in.uc");
  std::string fasta, uc = "#\n";
  for (int entry = 0; entry < 40; ++entry) {
    std::string label = std::to_string(entry) + "e_1";
    fasta += ">" + label + "\nAC\nGT\n";
    uc += record("H", "0", label);
  }
  for (const ChunkPlan& plan : kChunkPlans) {
    // The first error in the file is the one reported.
    EXPECT_EQ(builderror(fasta + ">big_2147483648\nAC\n>empty_1\n", uc, 0, plan),
              fa + ":121: the abundance of \">big_2147483648\" is outside the range -2147483648 to 2147483647");
    EXPECT_EQ(builderror(fasta + ">empty_1\n>big_2147483648\nAC\n", uc, 0, plan),
              fa + ":121: entry \">empty_1\" has no sequence");
    EXPECT_EQ(builderror(std::string("\n\nACGT\n").append(fasta), uc, 0, plan),
              fa + ":3: text before the first FASTA header (\">\")");
    EXPECT_EQ(builderror(fasta, uc + "H\tx\n" + record("H", "?", "1e_1"), 0, plan),
              ucpath + ":42: a H record needs at least 9 tab-separated fields, this one has 2");
    EXPECT_EQ(builderror(fasta, uc + record("H", "?", "1e_1") + "H\tx\n", 0, plan),
              ucpath + ":42: cluster number \"?\" is not a number");
    // With an error in each file, whichever is parsed first, the FASTA file's is reported.
    EXPECT_EQ(builderror(fasta + ">empty_1\n", uc + record("H", "?", "1e_1"), 0, plan),
              fa + ":121: entry \">empty_1\" has no sequence");
  }
}

// A file cut short between its opening and its reading (as by another program
// while this one runs) is an error that names it, never taken for a shorter
// file: the outputs are not written.
TEST_F(BuilderTest, AFileThatShrinksWhileItIsReadIsAnError) {
  std::string fasta, uc;
  for (int entry = 0; entry < 20000; ++entry) {
    std::string label = std::to_string(entry) + "t_2";
    fasta += ">" + label + "\nACGTACGTAC\n";
    uc += record("H", std::to_string(entry % 50), label);
  }
  for (const char* shrinking : {"in.fa", "in.uc"}) {
    writefile(path("in.fa"), fasta);
    writefile(path("in.uc"), uc);
    UcReader ucreader(file("in.uc"));
    skipucheader(ucreader);
    FastaReader fastareader(file("in.fa"));
    std::filesystem::resize_file(path(shrinking), std::filesystem::file_size(path(shrinking)) / 2);
    OutputFile out(path("out.txt"));
    OutputFile document(path("out.txt.json"));
    OutputFile labels(path("out.txt.labels.tsv"));
    try {
      buildclustered(fastareader, ucreader, 0, 0, {out, document, labels}, {std::size_t{16} << 10, 4});
      ADD_FAILURE() << shrinking << ": no error";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), file(shrinking) + ": cannot read: the file shrank while it was read");
    }
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"in.fa", "in.uc"}));
}

// A pipe cannot be read at any place: its chunks are read one after the other.
TEST_F(BuilderTest, PipesAreReadChunkAfterChunk) {
  std::string fasta, uc = "# clustering\n";
  std::string expected = "circle 1\n";
  for (int entry = 0; entry < 50; ++entry) {
    std::string label = std::to_string(entry) + "p_2";
    fasta += ">" + label + " description\nAC\n\nGT\n";
    uc += record("H", "7", label);
    expected += "ACGT 2\n";
  }
  auto throughpipes = [&](const std::string& fastatext, const std::string& uctext, const ChunkPlan& plan) {
    for (const char* name : {"p.fa", "p.uc"}) std::filesystem::remove(path(name));
    EXPECT_EQ(::mkfifo(file("p.fa").c_str(), 0600), 0);
    EXPECT_EQ(::mkfifo(file("p.uc").c_str(), 0600), 0);
    // Each pipe is filled by a thread of its own.
    std::jthread fastawriter([&] { writefile(path("p.fa"), fastatext); });
    std::jthread ucwriter([&] { writefile(path("p.uc"), uctext); });
    std::string result;
    try {
      UcReader ucreader(file("p.uc"));
      skipucheader(ucreader);
      FastaReader fastareader(file("p.fa"));
      OutputFile out(path("out.txt"));
      OutputFile document(path("out.txt.json"));
      OutputFile labels(path("out.txt.labels.tsv"));
      buildclustered(fastareader, ucreader, 1, 0, {out, document, labels}, plan);
      out.commit();
      result = readfile(path("out.txt"));
    } catch (const Error& error) {
      result = error.what();  // both texts fit in a pipe: their writers are done
    }
    return result;
  };
  for (const ChunkPlan& plan : kChunkPlans) {
    EXPECT_EQ(throughpipes(fasta, uc, plan), expected) << "chunks of " << plan.chunksize << " bytes";
    EXPECT_EQ(throughpipes(fasta + ">empty_5\n", uc, plan), file("p.fa") + ":201: entry \">empty_5\" has no sequence")
        << "chunks of " << plan.chunksize << " bytes";
  }
}

}  // namespace
}  // namespace circlepack
