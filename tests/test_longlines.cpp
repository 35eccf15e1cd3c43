// Lines of any length, read in no more room than their records need: a first
// line that cannot begin its file (or be a UC table's first record) fails
// from its first bytes, however long it is (a few kilobytes of compressed
// data may hold gigabytes of one line), and a line of the UC table that its
// first bytes tell to be passed over takes no more room than a chunk. Lines that can be records are still read whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "circlepack/base/error.h"
#include "circlepack/formats/clusteredfile.h"
#include "circlepack/formats/fastareader.h"
#include "circlepack/formats/ucreader.h"
#include "circlepack/io/chunkparse.h"
#include "circlepack/io/inputfile.h"
#include "support.h"

namespace circlepack {
namespace {

using testing::compressed;
using testing::errorof;
using testing::writefile;

// Far longer than a reader's buffer: a reader that reads a tenth of it has
// stopped early.
constexpr std::size_t kLong = std::size_t{10} << 20;
constexpr std::size_t kEarly = kLong / 10;

// A source that counts the bytes it gives, into a count that outlives it (a
// reader that owns the source may have freed it by the time it is read).
class CountingSource final : public ByteSource {
 public:
  CountingSource(std::unique_ptr<ByteSource> source, std::size_t& given)
      : ByteSource(source->path()), source_(std::move(source)), given_(given) {}
  std::size_t read(char* data, std::size_t size) override {
    std::size_t got = source_->read(data, size);
    given_ += got;
    return got;
  }

 private:
  std::unique_ptr<ByteSource> source_;
  std::size_t& given_;
};

class LongLineTest : public testing::ScratchTest {
 protected:
  // TEXT written zstd-compressed, and opened through a source that counts
  // the bytes it gives into given_.
  std::unique_ptr<CountingSource> opencompressed(const std::string& text) {
    writefile(path("input"), compressed("zstd", text));
    given_ = 0;
    return std::make_unique<CountingSource>(openinput(path("input").string()), given_);
  }
  std::size_t given_ = 0;
  std::string name() const { return path("input").string(); }
};

TEST_F(LongLineTest, AFirstLineThatCannotBeginItsFileFailsFromItsFirstBytes) {
  const std::string nul(kLong, '\0');
  const std::string letters(kLong, 'A');
  struct Case {
    std::string what;
    std::string text;
    std::function<void(std::unique_ptr<ByteSource>)> read;
    std::string message;
  };
  auto fastaentries = [](std::unique_ptr<ByteSource> source) {
    FastaReader reader(std::move(source));
    FastaRecord record;
    while (reader.next(record)) {
    }
  };
  auto fastachunks = [](std::unique_ptr<ByteSource> source) {
    FastaReader reader(std::move(source));
    reader.beginchunks(std::size_t{256} << 10);
  };
  auto uctable = [](std::unique_ptr<ByteSource> source) {
    UcReader reader(std::move(source));
    skipucheader(reader);
  };
  auto clustered = [](std::unique_ptr<ByteSource> source) {
    ClusteredReader reader(std::move(source));
    ClusteredRecord record;
    while (reader.next(record)) {
    }
  };
  const std::string before = ":1: text before the first FASTA header (\">\")";
  std::string nulquoted = "\"";
  for (int byte = 0; byte < 40; ++byte) nulquoted += "\\x00";
  nulquoted += "...\"";
  const Case cases[] = {
      {"FASTA of NUL bytes", nul, fastaentries, before},
      {"FASTA of NUL bytes, in chunks", nul, fastachunks, before},
      {"FASTA of letters, in chunks", letters, fastachunks, before},
      {"FASTA after blank lines", "\n \r\n\t\n" + letters, fastaentries,
       ":4: text before the first FASTA header (\">\")"},
      {"FASTA whose header line begins with a blank", "\n  >" + letters, fastachunks,
       ":2: text before the first FASTA header (\">\")"},
      {"a UC table of NUL bytes", nul, uctable, ":1: is no UC table: its first record is no S, H, C or N record"},
      {"a UC table whose first record has blanks for tabs", "#\n\nS 0 " + letters, uctable,
       ":3: is no UC table: its fields are separated by blanks, not tabs"},
      {"a clustered file of NUL bytes", nul, clustered,
       ":1: member " + nulquoted + " comes before the first circle record"},
      {"a clustered file whose first token begins as circle", "\n\ncircle" + letters, clustered,
       ":3: member \"circle" + std::string(34, 'A') + "...\" comes before the first circle record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<CountingSource> source = opencompressed(c.text);
    EXPECT_EQ(errorof([&] { c.read(std::move(source)); }), name() + c.message);
    EXPECT_LT(given_, kEarly);
  }
}

TEST_F(LongLineTest, LongLinesThatCanBeRecordsAreReadWhole) {
  std::unique_ptr<CountingSource> fasta = opencompressed("\n\n>" + std::string(kLong, 'a') + " x\nAC\n");
  FastaReader reader(std::move(fasta));
  FastaRecord record;
  ASSERT_TRUE(reader.next(record));
  EXPECT_EQ(record.header.size(), kLong + 1);
  EXPECT_EQ(record.line, 3u);
  EXPECT_EQ(record.sequence, "AC");

  ClusteredReader clustered(opencompressed(" \ncircle\n1 " + std::string(kLong, 'G') + " 5\n"));
  ClusteredRecord circle;
  ASSERT_TRUE(clustered.next(circle));
  EXPECT_TRUE(circle.circle);
  ASSERT_TRUE(clustered.next(circle));
  EXPECT_EQ(circle.token.size(), kLong);
  EXPECT_EQ(clustered.linenumber(), 3u);
}

// The chunks are small, the lines that are no C or H record long: each of
// them is kept as its first bytes, in a chunk, where a C record's long label
// is kept whole. The records read and the lines counted are those of the
// whole table.
TEST_F(LongLineTest, AUcLineThatIsNoMemberRecordIsPassedOverInTheRoomOfAChunk) {
  constexpr std::size_t kChunk = 4096;
  const std::string label = std::string(kLong / 10, 'm') + "_5";
  // Appended piece by piece: g++ 12 takes "text" + std::string(...) for overlapping copies (-Wrestrict).
  std::string table = "#";
  table.append(kLong, '#').append("\n");                        // a header line
  table.append("S\t0\t4\t*\t*\t*\t*\t*\t").append(kLong, 's');  // an S record
  table.append("\n").append(kLong, '\0').append("\n");          // a record of no known type
  table.append("C\r").append(kLong, 'c').append("\n");          // of type "C\rccc..."
  table.append("H\t0\t4\t100.0\t+\t0\t0\t*\tm_2\tc_3\n");
  table.append("C\t0\t2\t*\t*\t*\t*\t*\t").append(label).append("\t*\n");
  writefile(path("t.uc"), compressed("zstd", table));
  UcReader uc(path("t.uc").string());
  skipucheader(uc);
  EXPECT_EQ(uc.linenumber(), 1u);
  uc.beginchunks(kChunk);
  UcMemberParser parse(uc, 0, AbundanceRule::kUnderscore);
  std::size_t longest = 0;
  std::size_t records = 0;
  std::vector<std::string> members;
  TextChunk chunk;
  while (uc.nextchunk(chunk)) {
    longest = std::max(longest, chunk.size);
    UcMembers::Part part = parse(chunk.text(), 1, chunk.offset, 0);
    records += part.records;
    for (const UcMembers::Member& member : part.members) members.push_back(std::string(part.label(member)));
  }
  EXPECT_LT(longest, label.size() + 4 * kChunk);
  EXPECT_EQ(records, 5u);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0], "m_2");
  EXPECT_TRUE(members[1] == label);  // (not printed: a megabyte)

  // A fault after them names its line.
  writefile(path("t.uc"), compressed("zstd", table + "H\t0\n"));
  UcReader faulty(path("t.uc").string());
  skipucheader(faulty);
  EXPECT_EQ(errorof([&] {
              parsechunks<UcMembers::Part>(ChunkPlan{kChunk, 4}, faulty,
                                           UcMemberParser(faulty, 0, AbundanceRule::kUnderscore));
            }),
            path("t.uc").string() + ":7: a H record needs at least 9 tab-separated fields, this one has 2");
}

}  // namespace
}  // namespace circlepack
