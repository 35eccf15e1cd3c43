// Every program reads its inputs compressed as it reads them plain: the same
// outputs, byte for byte, from gzip (of one member or two, and BGZF), bzip2,
// xz and zstd. Damaged or cut-short compressed data is an error naming the
// file that writes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace circlepack {
namespace {

using testing::Compression;
using testing::compressions;
using testing::readfile;
using testing::RunOptions;
using testing::runprogram;
using testing::writefile;

// SetUp leaves four files made from plain inputs in the scratch folder: r.fa, its table r.uc, and
// the clustered file c.txt with its document c.txt.json. The tests compress or damage copies of
// these under other names and compare what the programs write with the plain results, so a test
// must not overwrite them.
class CompressedInputTest : public testing::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    ::unsetenv("CIRCLEPACK_USEARCH");  // NOLINT(concurrency-mt-unsafe): circlepack-fasta clusters in-process
    writefile(path("r.fa"), reads());
    // The order matters: circlepack-uc reads the r.uc that circlepack-cluster has just written. A
    // failed ASSERT here keeps the test body from running, so no test compares against files that
    // were never made.
    ASSERT_EQ(runprogram("circlepack-cluster", {"-cluster_fast", "r.fa", "-uc", "r.uc"}, here()).status, 0);
    ASSERT_EQ(runprogram("circlepack-uc", {"r.fa", "r.uc", "c.txt", "2", "1"}, here()).status, 0);
  }

  // Reads of 400 bases from a few dozen haplotypes, with errors: a FASTA file of
  // a few of the readers' chunks, whose clustering has circles of many members.
  static std::string reads() {
    // The seed is fixed, so each test starts from the same reads.
    std::mt19937 random(11);
    std::vector<std::string> haplotypes(40);
    for (std::string& haplotype : haplotypes) {
      for (int base = 0; base < 400; ++base) haplotype += "ACGT"[random() % 4];
    }
    std::string fasta;
    for (int read = 0; read < 2000; ++read) {
      std::string sequence = haplotypes[random() % haplotypes.size()];
      for (char& base : sequence) {
        // One base in a hundred is drawn anew, and a quarter of those draws give the same base
        // again. A read thus differs from its haplotype in about 3 of its 400 bases, and each
        // haplotype has about 50 reads (2000 / 40).
        if (random() % 100 == 0) base = "ACGT"[random() % 4];
      }
      fasta += ">read" + std::to_string(read) + "_" + std::to_string(random() % 5) + "\n" + sequence + "\n";
    }
    return fasta;
  }

  // The entries of FASTA as FASTQ records.
  static std::string fastq(const std::string& fasta) {
    std::string records;
    std::istringstream lines(fasta);
    // Lines are taken in pairs, header then sequence, which holds only while each sequence stands
    // on one line, as reads() writes it.
    for (std::string header, sequence; std::getline(lines, header) && std::getline(lines, sequence);) {
      header[0] = '@';  // (built piece by piece: g++ 12 warns of "@" + a string, wrongly)
      records.append(header).append("\n").append(sequence).append("\n+\n");
      // The quality must be as long as the sequence, or the record would be malformed.
      records.append(sequence.size(), 'I').append("\n");
    }
    return records;
  }

  // The text includes the file's own name, so an output replaced by another's content would show
  // as well as one that was rewritten.
  void writeearlier(const std::string& name) { writefile(path(name), "earlier " + name); }
  void expectearlier(const std::string& name) { EXPECT_EQ(readfile(path(name)), "earlier " + name); }
};

TEST_F(CompressedInputTest, EveryProgramReadsItsInputsCompressedInAnyFormat) {
  const std::string clustered = readfile(path("c.txt"));
  const std::string document = readfile(path("c.txt.json"));
  const std::string table = readfile(path("r.uc"));
  const std::string fasta = readfile(path("r.fa"));
  for (const Compression& compression : compressions()) {
    SCOPED_TRACE(compression.name);
    // The names stay the same for every compression, so the programs get no hint of the format
    // from them and have to find it in the bytes.
    writefile(path("z.fa"), compression.compress(fasta));
    writefile(path("z.fq"), compression.compress(fastq(fasta)));
    writefile(path("z.uc"), compression.compress(table));
    writefile(path("z.txt"), compression.compress(clustered));

    auto built = runprogram("circlepack-uc", {"z.fa", "z.uc", "out.txt", "2", "1"}, here());
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(readfile(path("out.txt")), clustered);
    EXPECT_EQ(readfile(path("out.txt.json")), document);
    // The same records as FASTQ, and the FASTA file on standard input (read in order).
    auto fromfastq = runprogram("circlepack-uc", {"z.fq", "z.uc", "q.txt", "2", "1"}, here());
    ASSERT_EQ(fromfastq.status, 0) << fromfastq.err;
    EXPECT_EQ(readfile(path("q.txt")), clustered);
    RunOptions piped = here();
    // Standard input gets the compressed bytes themselves, since readfile returns the file as it
    // lies on the disk.
    piped.input = readfile(path("z.fa"));
    auto fromstdin = runprogram("circlepack-uc", {"-", "z.uc", "s.txt", "2", "1"}, piped);
    ASSERT_EQ(fromstdin.status, 0) << fromstdin.err;
    EXPECT_EQ(readfile(path("s.txt")), clustered);
    EXPECT_EQ(readfile(path("s.txt.json")), document);

    auto converted = runprogram("circlepack-list", {"z.txt", "2"}, here());
    ASSERT_EQ(converted.status, 0) << converted.err;
    // The expected output is the input's name as given, then what circlepack-uc printed for the
    // same clusters, then "in flag" with no newline after it.
    EXPECT_EQ(converted.out, "z.txt\n" + built.out + "in flag");
    EXPECT_EQ(readfile(path("z.txt.json")), document);

    auto clustering = runprogram("circlepack-cluster", {"-cluster_fast", "z.fa", "-uc", "out.uc"}, here());
    ASSERT_EQ(clustering.status, 0) << clustering.err;
    // The table must equal the one made from r.fa although the input is now called z.fa, so it
    // cannot depend on the input's name.
    EXPECT_EQ(readfile(path("out.uc")), table);

    auto whole = runprogram("circlepack-fasta", {"z.fa", "f.txt", "2", "1"}, here());
    ASSERT_EQ(whole.status, 0) << whole.err;
    // circlepack-fasta does both steps in one run: the table is left beside the input as z.fa.uc,
    // and the clustered file must equal that of the two separate programs.
    EXPECT_EQ(readfile(path("z.fa.uc")), table);
    EXPECT_EQ(readfile(path("f.txt")), clustered);
    EXPECT_EQ(readfile(path("f.txt.json")), document);
  }
}

// Zero bytes after the compressed data, as a tape or a block device pads a
// file, are read as the system's tools read them: passed over with a warning
// (once, though circlepack-list reads its file twice), and for xz as its
// format's own padding, in fours. Any other byte after the data is refused.
TEST_F(CompressedInputTest, ZeroBytesAfterTheDataArePassedOverAndNothingElse) {
  const std::string clustered = readfile(path("c.txt"));
  const std::string document = readfile(path("c.txt.json"));
  const std::string zeros(512, '\0');
  const std::string passed = "circlepack-list: z.txt: 512 zero bytes after the compressed data, passed over\n";
  const std::string followed = "other bytes follow its end)\n";
  struct Case {
    std::string format;
    std::string after;  // the bytes behind the compressed data
    std::string err;    // empty: read without a word
    bool read;          // else refused
  };
  const Case cases[] = {
      {"gzip", zeros, passed, true},
      {"gzip", std::string(1, '\0'), "circlepack-list: z.txt: 1 zero byte after the compressed data, passed over\n",
       true},
      {"gzip of two members", zeros, passed, true},
      {"BGZF", zeros, passed, true},
      {"bzip2", zeros, passed, true},
      {"zstd", zeros, passed, true},
      {"xz", zeros, "", true},
      {"xz", std::string(3, '\0'), "the xz data is damaged (wrong checksum or invalid data)\n", false},
      {"gzip", "x", "the gzip data is damaged (" + followed, false},
      {"gzip", zeros + "x", "the gzip data is damaged (" + followed, false},
      {"bzip2", "x", "the bzip2 data is damaged (" + followed, false},
      {"bzip2", zeros + "\x01", "the bzip2 data is damaged (" + followed, false},
      {"zstd", "x", "the zstd data is damaged (" + followed, false},
      {"zstd", zeros + "x", "the zstd data is damaged (" + followed, false},
      {"xz", "x", "the xz data is cut short\n", false},
      {"xz", zeros + "x", "the xz data is cut short\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format + " and " + std::to_string(c.after.size()) + " bytes");
    writefile(path("z.txt"), testing::compressed(c.format, clustered) + c.after);
    writeearlier("z.txt.json");
    auto run = runprogram("circlepack-list", {"z.txt", "2"}, here());
    if (c.read) {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, c.err);
      EXPECT_EQ(readfile(path("z.txt.json")), document);
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "circlepack-list: z.txt: cannot read: " + c.err);
      expectearlier("z.txt.json");
    }
  }
}

// A few kilobytes of compressed data that hold one long line of NUL bytes:
// every program tells from the line's first bytes that it is no record of
// its file (a UC table's first record too), and fails at once.
TEST_F(CompressedInputTest, ALongFirstLineThatIsNoRecordFailsFromItsFirstBytes) {
  writefile(path("n.zst"), testing::compressed("zstd", std::string(std::size_t{10} << 20, '\0')));
  std::string nul = "\"";  // the line's first 40 bytes, quoted
  for (int byte = 0; byte < 40; ++byte) nul += "\\x00";
  nul += "...\"";
  struct Case {
    std::vector<std::string> command;
    int status;
    std::string err;
  };
  const std::string nofasta = "n.zst:1: text before the first FASTA header (\">\")\n";
  const Case cases[] = {
      {{"circlepack-derep", "n.zst", "-o", "out.fa"}, 1, "circlepack-derep: " + nofasta},
      {{"circlepack-cluster", "-cluster_fast", "n.zst", "-uc", "out.uc"}, 1, "circlepack-cluster: " + nofasta},
      {{"circlepack-uc", "n.zst", "r.uc", "out.txt", "2", "1"}, 1, "circlepack-uc: " + nofasta},
      {{"circlepack-list", "n.zst", "2"},
       1,
       "circlepack-list: n.zst:1: member " + nul + " comes before the first circle record\n"},
      {{"circlepack-uc", "r.fa", "n.zst", "out.txt", "2", "1"},
       1,
       "circlepack-uc: n.zst:1: is no UC table: its first record is no S, H, C or N record\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.front() + " " + c.command[1]);
    auto run = runprogram(c.command.front(), {c.command.begin() + 1, c.command.end()}, here());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
  }
}

// An outside clusterer is given the FASTA file decompressed, in a copy that
// nothing outlives.
TEST_F(CompressedInputTest, AnOutsideClustererReadsTheFastaFileDecompressed) {
  testing::writeshellscript(path("usearch"), "cat \"$2\" > given.fa\ncp r.uc \"$4\"\n");
  const std::string fasta = readfile(path("r.fa"));
  for (const Compression& compression : compressions()) {
    SCOPED_TRACE(compression.name);
    writefile(path("z.fa"), compression.compress(fasta));
    const std::vector<std::string> before = files();
    auto run = runprogram("circlepack-fasta", {"z.fa", "f.txt", "2", "1"}, here());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readfile(path("given.fa")), fasta);
    EXPECT_EQ(readfile(path("f.txt")), readfile(path("c.txt")));
    EXPECT_EQ(readfile(path("f.txt.json")), readfile(path("c.txt.json")));
    std::filesystem::remove(path("given.fa"));
    for (const char* output : {"f.txt", "f.txt.json", "f.txt.labels.tsv", "z.fa.uc"})
      std::filesystem::remove(path(output));
    EXPECT_EQ(files(), before);  // no copy left
  }
  // Damaged data is an error before the clusterer starts.
  const std::string gzipped = compressions()[1].compress(fasta);
  writefile(path("z.fa"), gzipped.substr(0, gzipped.size() / 2));
  auto run = runprogram("circlepack-fasta", {"z.fa", "f.txt", "2", "1"}, here());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "circlepack-fasta: clustering with ./usearch (found in the working folder)\n"
            "circlepack-fasta: z.fa: cannot read: the gzip data is cut short\n");
  EXPECT_FALSE(std::filesystem::exists(path("given.fa")));
}

TEST_F(CompressedInputTest, DamagedGzipIsAnErrorThatWritesNothing) {
  const std::string fasta = compressions()[1].compress(readfile(path("r.fa")));
  const std::string table = compressions()[1].compress(readfile(path("r.uc")));
  const std::string clustered = compressions()[1].compress(readfile(path("c.txt")));
  // A gzip member ends in 8 bytes, the CRC-32 and then the length. Cutting 3 leaves the compressed
  // data and the checksum whole and only the length incomplete, so the fault appears after
  // everything has been decompressed.
  auto cutshort = [](const std::string& bytes) { return bytes.substr(0, bytes.size() - 3); };
  auto wrongchecksum = [](std::string bytes) {
    // The data still decompress to the right text and only the final comparison fails, so a
    // program that wrote its outputs before reaching the end of the input would be caught.
    bytes[bytes.size() - 8] ^= 1;  // the trailer's CRC-32
    return bytes;
  };
  struct Case {
    std::string file;  // the damaged one
    std::string bytes;
    // The program's name comes first, then its arguments.
    std::vector<std::string> command;
    std::vector<std::string> outputs;  // made earlier: left as they were
    std::string message;
  };
  const std::string cut = ": cannot read: the gzip data is cut short\n";
  const std::string damaged = ": cannot read: the gzip data is damaged (wrong checksum)\n";
  const Case cases[] = {
      {"d.fa",
       cutshort(fasta),
       {"circlepack-uc", "d.fa", "r.uc", "out.txt", "2", "1"},
       {"out.txt", "out.txt.json"},
       "circlepack-uc: d.fa" + cut},
      {"d.fa",
       wrongchecksum(fasta),
       {"circlepack-uc", "d.fa", "r.uc", "out.txt", "2", "1"},
       {"out.txt", "out.txt.json"},
       "circlepack-uc: d.fa" + damaged},
      {"d.uc",
       cutshort(table),
       {"circlepack-uc", "r.fa", "d.uc", "out.txt", "2", "1"},
       {"out.txt", "out.txt.json"},
       "circlepack-uc: d.uc" + cut},
      {"d.uc",
       wrongchecksum(table),
       {"circlepack-uc", "r.fa", "d.uc", "out.txt", "2", "1"},
       {"out.txt", "out.txt.json"},
       "circlepack-uc: d.uc" + damaged},
      {"d.txt", cutshort(clustered), {"circlepack-list", "d.txt", "2"}, {"d.txt.json"}, "circlepack-list: d.txt" + cut},
      {"d.txt",
       wrongchecksum(clustered),
       {"circlepack-list", "d.txt", "2"},
       {"d.txt.json"},
       "circlepack-list: d.txt" + damaged},
      {"d.fa",
       cutshort(fasta),
       {"circlepack-cluster", "-cluster_fast", "d.fa", "-uc", "out.uc"},
       {"out.uc"},
       "circlepack-cluster: d.fa" + cut},
      {"d.fa",
       wrongchecksum(fasta),
       {"circlepack-fasta", "d.fa", "out.txt", "2", "1"},
       {"out.txt", "out.txt.json"},
       "circlepack-fasta: d.fa" + damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.front() + " " + c.message);
    writefile(path(c.file), c.bytes);
    for (const std::string& output : c.outputs) writeearlier(output);
    // Taken after the earlier outputs are written, so the list holds them too: a run that deleted
    // one would fail the comparison below just as one that left a new file would.
    const std::vector<std::string> before = files();
    auto run = runprogram(c.command.front(), {c.command.begin() + 1, c.command.end()}, here());
    EXPECT_EQ(run.status, 1);
    // (circlepack-fasta says first which clusterer runs.)
    EXPECT_TRUE(run.err == c.message || run.err.ends_with("\n" + c.message)) << run.err;
    for (const std::string& output : c.outputs) expectearlier(output);
    EXPECT_EQ(files(), before);  // no temporary file left
  }
}

}  // namespace
}  // namespace circlepack
