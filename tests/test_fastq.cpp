// FASTQ read wherever FASTA is read: the same records in either format give
// the programs' outputs byte for byte (circlepack-cluster's UC table,
// circlepack-uc's and circlepack-fasta's clustered file and document), in
// every form the format takes, on the disk (cut into many chunks at once) or
// through a FIFO (read in order); and a malformed record is an error naming
// its line, which writes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "circlepack/formats/fastareader.h"
#include "support.h"

namespace circlepack {
namespace {

using testing::readfile;
using testing::RunOptions;
using testing::runprogram;
using testing::RunResult;
using testing::writefile;

struct Read {
  std::string header;  // the header line without its ">" or "@"
  std::string sequence;
};

// How records are written.
struct Form {
  std::size_t width;  // sequence and quality lines wrapped after this many characters (0: not wrapped)
  std::string newline;
  bool repeatheader;      // on the "+" line
  std::string between;    // after each record
  std::string qualities;  // by turns: the quality of read N begins with character N of them
};

std::vector<std::string> wrapped(const std::string& text, std::size_t width) {
  if (width == 0 || text.empty()) return {text};
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size(); at += width) lines.push_back(text.substr(at, width));
  return lines;
}

std::string joined(const std::vector<std::string>& lines, const std::string& newline) {
  std::string text;
  for (const std::string& line : lines) text += line + newline;
  return text;
}

std::string fasta(const std::vector<Read>& reads, const Form& form) {
  std::string text;
  for (const Read& read : reads) {
    text += ">" + read.header + form.newline + joined(wrapped(read.sequence, form.width), form.newline) + form.between;
  }
  return text;
}

std::string fastq(const std::vector<Read>& reads, const Form& form) {
  std::string text;
  for (std::size_t index = 0; index < reads.size(); ++index) {
    const Read& read = reads[index];
    std::string quality;
    for (std::size_t at = 0; at < read.sequence.size(); ++at) {
      quality += form.qualities[(index + at) % form.qualities.size()];
    }
    text += "@" + read.header + form.newline + joined(wrapped(read.sequence, form.width), form.newline) + "+" +
            (form.repeatheader ? read.header : "") + form.newline + joined(wrapped(quality, form.width), form.newline) +
            form.between;
  }
  return text;
}

std::string randombases(std::mt19937& random, std::size_t length) {
  std::string bases;
  for (std::size_t at = 0; at < length; ++at) bases += "ACGT"[random() % 4];
  return bases;
}

// Families of reads alike enough to cluster, abundances in their headers.
std::vector<Read> familyreads(std::mt19937& random, std::size_t families, std::size_t members, std::size_t length) {
  std::vector<Read> reads;
  for (std::size_t family = 0; family < families; ++family) {
    std::string root = randombases(random, length);
    for (std::size_t member = 0; member < members; ++member) {
      std::string bases = root;
      for (std::size_t change = 0; change < member; ++change) bases[random() % length] = "ACGT"[random() % 4];
      reads.push_back({std::string("f") + std::to_string(family) + "m" + std::to_string(member) + "_" +
                           std::to_string(1 + random() % 5) + (member % 2 == 0 ? " sample=x" : ""),
                       bases});
    }
  }
  return reads;
}

// A UC table that puts read N in cluster N % CLUSTERS.
std::string uctable(const std::vector<Read>& reads, std::size_t clusters) {
  std::string text;
  for (std::size_t index = 0; index < reads.size(); ++index) {
    std::string label = reads[index].header.substr(0, reads[index].header.find(' '));
    text += "H\t" + std::to_string(index % clusters) + "\t0\t99.0\t+\t0\t0\t=\t" + label + "\t*\n";
  }
  return text;
}

class FastqTest : public testing::ScratchTest {
 protected:
  // The files of FOLDER (a folder of the scratch folder) but its reads, and what they hold.
  std::map<std::string, std::string> contents(const std::string& folder) const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(path(folder))) {
      if (entry.path().filename() != "reads") files[entry.path().filename().string()] = readfile(entry.path());
    }
    return files;
  }

  static std::vector<std::string> names(const std::map<std::string, std::string>& files) {
    std::vector<std::string> names;
    for (const auto& file : files) names.push_back(file.first);
    return names;
  }

  RunResult run(const std::string& folder, const std::string& program, const std::vector<std::string>& arguments) {
    RunOptions options;
    options.workdir = path(folder);
    options.inchild = [] { ::alarm(120); };  // a FIFO opened twice would wait for ever
    return runprogram(program, arguments, options);
  }

  // Writes the records as FASTA to fasta/reads and as FASTQ to fastq/reads,
  // with the other files of EXTRA beside each.
  void writeboth(const std::string& fastatext, const std::string& fastqtext,
                 const std::map<std::string, std::string>& extra = {}) {
    for (const char* folder : {"fasta", "fastq"}) {
      std::filesystem::remove_all(path(folder));
      std::filesystem::create_directory(path(folder));
      writefile(path(folder) / "reads", folder == std::string("fasta") ? fastatext : fastqtext);
      for (const auto& [name, text] : extra) writefile(path(folder) / name, text);
    }
  }

  // PROGRAM with ARGUMENTS in both folders: the runs must be alike in all they
  // print and write, and succeed.
  void expectalike(const std::string& program, const std::vector<std::string>& arguments) {
    SCOPED_TRACE(program);
    RunResult fromfasta = run("fasta", program, arguments);
    RunResult fromfastq = run("fastq", program, arguments);
    EXPECT_EQ(fromfasta.status, 0) << fromfasta.err;
    EXPECT_EQ(fromfastq.status, fromfasta.status) << fromfastq.err;
    EXPECT_EQ(fromfastq.out, fromfasta.out);
    EXPECT_EQ(fromfastq.err, fromfasta.err);
    std::map<std::string, std::string> fastafiles = contents("fasta");
    std::map<std::string, std::string> fastqfiles = contents("fastq");
    ASSERT_EQ(names(fastqfiles), names(fastafiles));
    for (const auto& [name, text] : fastafiles) EXPECT_TRUE(fastqfiles[name] == text) << name << " differs";
  }

  // The three programs on the records of FASTATEXT and FASTQTEXT.
  void expectprogramsalike(const std::string& fastatext, const std::string& fastqtext) {
    writeboth(fastatext, fastqtext);
    expectalike("circlepack-cluster", {"-cluster_fast", "reads", "-uc", "reads.uc"});
    expectalike("circlepack-uc", {"reads", "reads.uc", "clusters.txt", "2", "1"});
    ::unsetenv("CIRCLEPACK_USEARCH");  // NOLINT(concurrency-mt-unsafe): the test runs on one thread
    expectalike("circlepack-fasta", {"reads", "fasta.txt", "2", "1"});
  }
};

TEST_F(FastqTest, EveryFormGivesTheOutputsOfFasta) {
  std::mt19937 random(7);
  std::vector<Read> reads = familyreads(random, 4, 6, 70);
  // An empty sequence: dropped by the count limit, too short to cluster.
  std::vector<Read> withempty = reads;
  withempty.insert(withempty.begin() + 3, Read{"empty_1", ""});
  struct Case {
    const char* name;
    std::vector<Read> reads;
    Form form;
  };
  const Case cases[] = {
      // Form: width, newline, header repeated, between records, qualities
      {"four lines, qualities that begin with @ and +", reads, {0, "\n", false, "", "@+IF#5"}},
      {"four lines, plain qualities", reads, {0, "\n", false, "", "I"}},
      {"Windows line ends", reads, {0, "\r\n", false, "", "@+IF#5"}},
      {"wrapped, the header repeated", reads, {17, "\n", true, "", "@+IF#5"}},
      {"blank lines between records", reads, {0, "\n", false, "\n\n", "@+IF#5"}},
      {"an empty sequence", withempty, {0, "\n", false, "", "@+IF#5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form fastaform = c.form;
    fastaform.repeatheader = false;
    expectprogramsalike(fasta(c.reads, fastaform), fastq(c.reads, c.form));
  }
}

// Each record's quality, joined from its lines, and its header's comment, as
// the reader gives them from a file and from a text in memory.
TEST_F(FastqTest, TheReaderGivesEachRecordsQualityAndComment) {
  std::mt19937 random(3);
  std::vector<Read> reads = familyreads(random, 2, 4, 50);
  const Form forms[] = {{0, "\n", false, "", "@+IF#5"}, {0, "\r\n", false, "", "I"}, {17, "\n", true, "\n", "@+IF#5"}};
  for (const Form& form : forms) {
    SCOPED_TRACE(form.width);
    std::string text = fastq(reads, form);
    writefile(path("reads.fq"), text);
    FastaReader fromfile(path("reads.fq").string());
    FastaReader fromtext(path("reads.fq").string(), text, 1, SequenceFormat::kFastq);
    for (FastaReader* reader : {&fromfile, &fromtext}) {
      FastaRecord record;
      for (std::size_t index = 0; index < reads.size(); ++index) {
        ASSERT_TRUE(reader->next(record));
        std::string quality;
        for (std::size_t at = 0; at < reads[index].sequence.size(); ++at) {
          quality += form.qualities[(index + at) % form.qualities.size()];
        }
        EXPECT_EQ(record.quality, quality);
        std::size_t blank = reads[index].header.find(' ');
        EXPECT_EQ(record.comment, blank == std::string::npos ? "" : reads[index].header.substr(blank + 1));
      }
      EXPECT_FALSE(reader->next(record));
    }
  }
}

TEST_F(FastqTest, LargeFilesGiveTheOutputsOfFastaInChunksAndThroughAFifo) {
  // About 13 MB, cut into many chunks that several threads read at once.
  // Every fifth quality begins with "@", and so does, in the wrapped file,
  // every fifth quality whose third line begins with "+": a line that begins
  // with "@" two lines above one that begins with "+", as a header of four
  // lines is, which no chunk may begin at.
  std::mt19937 random(11);
  std::vector<Read> reads;
  for (std::size_t index = 0; index < 40000; ++index) {
    reads.push_back(
        {std::string("r") + std::to_string(index) + "_" + std::to_string(1 + random() % 4), randombases(random, 150)});
  }
  const std::string uc = uctable(reads, 700);
  const Form fourlines{0, "\n", false, "", "@I+F#"};
  const Form wrappedform{61, "\n", false, "", "@I+F#"};
  for (const Form& form : {fourlines, wrappedform}) {
    SCOPED_TRACE(form.width == 0 ? "four lines" : "wrapped");
    writeboth(fasta(reads, form), fastq(reads, form), {{"reads.uc", uc}});
    expectalike("circlepack-uc", {"reads", "reads.uc", "clusters.txt", "2", "1"});
  }
  // Through a FIFO, read in order.
  const std::string text = fastq(reads, fourlines);
  std::filesystem::remove(path("fastq") / "reads");
  ASSERT_EQ(::mkfifo((path("fastq") / "reads").c_str(), 0600), 0);
  testing::FifoFeeder feeder(path("fastq") / "reads", text);
  expectalike("circlepack-uc", {"reads", "reads.uc", "clusters.txt", "2", "1"});
}

TEST_F(FastqTest, ACutThatOnlyTheChunksBeforeItTellWrongIsReadInOrderFromThere) {
  // Four-line records of 150 bases, about 50 chunks of 256 kB, but for one
  // record that begins before the start of chunk N and whose quality takes
  // three lines after it, the first beginning with "@" and the third with
  // "+": where chunk N would begin, were the records not read from the
  // first. Chunk N - 1 then holds no whole records, and the chunks are read
  // in order from it on, those before it at their place: on one thread or
  // many, the outputs of the same records as FASTA.
  constexpr std::size_t kChunk = std::size_t{256} << 10;
  std::mt19937 random(5);
  std::vector<Read> reads;
  for (std::size_t index = 0; index < 40000; ++index) {
    reads.push_back({std::string("r") + std::to_string(index) + "_2", randombases(random, 150)});
  }
  const std::string uc = uctable(reads, 300);
  const std::string quality(150, 'I');
  for (std::size_t chunk : {std::size_t{1}, std::size_t{6}, std::size_t{45}}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    const std::size_t start = chunk * kChunk;
    std::vector<Read> cut = reads;
    std::string fastqtext;
    for (Read& read : cut) {
      const std::size_t lines = fastqtext.size() + read.header.size() + 155;  // to the end of the "+" line
      if (fastqtext.size() >= start || lines + 151 < start) {
        fastqtext += "@" + read.header + "\n" + read.sequence + "\n+\n" + quality + "\n";
        continue;
      }
      // The header, sequence and "+" lines reach beyond the chunk's start.
      if (lines <= start) {
        // (Appended in two steps: g++ 12 takes " " + a string for an overlapping copy.)
        read.header += ' ';
        read.header.append(start + 1 - lines, 'x');
      }
      fastqtext += "@" + read.header + "\n" + read.sequence + "\n+\n@" + quality.substr(0, 49) + "\n" +
                   quality.substr(0, 50) + "\n+" + quality.substr(0, 49) + "\n";
    }
    writeboth(fasta(cut, {0, "\n", false, "", "I"}), fastqtext, {{"reads.uc", uc}});
    expectalike("circlepack-uc", {"reads", "reads.uc", "clusters.txt", "2", "1"});
    for (const char* threads : {"1", "8"}) {
      expectalike("circlepack-derep", {"reads", "-o", "uniques.fa", "--uc", "uniques.uc", "--threads", threads});
    }
  }
}

TEST_F(FastqTest, AMalformedRecordIsAnErrorNamingItsLineAndWritesNothing) {
  const std::string good = "@a_2 first\nACGT\n+\n@II+\n";  // lines 1 to 4
  struct Case {
    std::string fastq;
    std::string message;  // after "reads:"
  };
  const Case cases[] = {
      {good + "ACGT\n+\nIIII\n", "5: a FASTQ record must begin with a header line (\"@\")"},
      {good + "\n>b_2\nACGT\n", "6: a FASTQ record must begin with a header line (\"@\")"},
      {good + "@b_2\nACGT\n@c_2\nACGT\n+\nIIII\n", "5: FASTQ record \"@b_2\" has no \"+\" line"},
      {good + "@b_2\nACGT\n", "5: FASTQ record \"@b_2\" has no \"+\" line"},
      {good + "@b_2\n", "5: FASTQ record \"@b_2\" has no \"+\" line"},
      {good + "@b_2 x\nACGT\n+b_2\nIIII\n", "7: the \"+\" line of \"@b_2\" must be empty or repeat its header line"},
      {good + "@b_2\nACGT\n+\nIIIII\n",
       "5: FASTQ record \"@b_2\" has a quality of length 5 for a sequence of length 4"},
      {good + "@b_2\nACGT\n+\nII\nIII\n",
       "5: FASTQ record \"@b_2\" has a quality of length 5 for a sequence of length 4"},
      // Too short a quality takes the next header for quality.
      {good + "@b_2\nACGT\n+\nIII\n@c_2\nACGT\n+\nIIII\n",
       "5: FASTQ record \"@b_2\" has a quality of length 7 for a sequence of length 4"},
      {good + "@b_2\nACGT\n+\nII",
       "5: FASTQ record \"@b_2\" is cut short: a quality of length 2 for a sequence of length 4"},
      {good + "@b_2\nACGT\n+\n",
       "5: FASTQ record \"@b_2\" is cut short: a quality of length 0 for a sequence of length 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fastq);
    writeboth("", c.fastq, {{"reads.uc", "H\t0\t4\t*\t*\t*\t*\t*\ta_2\t*\n"}});
    for (const std::string program : {"circlepack-uc", "circlepack-cluster"}) {
      RunResult result = program == "circlepack-uc"
                             ? run("fastq", program, {"reads", "reads.uc", "clusters.txt", "2", "1"})
                             : run("fastq", program, {"-cluster_fast", "reads", "-uc", "clusters.txt"});
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, program + ": reads:" + c.message + "\n");
      EXPECT_EQ(contents("fastq").size(), 1u) << program;  // the UC table
    }
  }
}

TEST_F(FastqTest, AFaultFarIntoALargeFileNamesItsLine) {
  // Chunks are parsed in any order; the error still names the line of the
  // first fault in the file, whether it lies inside a chunk or ends one (the
  // record that begins last in the first 256 kB ends the first chunk).
  std::mt19937 random(3);
  std::vector<Read> reads;
  for (std::size_t index = 0; index < 20000; ++index) {
    reads.push_back({std::string("r") + std::to_string(index) + "_2", randombases(random, 100)});
  }
  const std::string text = fastq(reads, {0, "\n", false, "", "I"});
  std::size_t endsfirstchunk = 0;
  for (std::size_t at = 0, index = 0; at < (std::size_t{256} << 10); ++index) {
    endsfirstchunk = index;
    for (int line = 0; line < 4; ++line) at = text.find('\n', at) + 1;
  }
  for (std::size_t faulty : {endsfirstchunk, std::size_t{17777}}) {
    std::string broken = text;
    // The quality of read FAULTY one character longer.
    std::size_t header = 0;
    for (std::size_t line = 0; line < 4 * faulty; ++line) header = broken.find('\n', header) + 1;
    std::size_t qualityend = header;
    for (int line = 0; line < 4; ++line) qualityend = broken.find('\n', qualityend) + 1;
    broken.insert(qualityend - 1, "I");
    writeboth("", broken, {{"reads.uc", uctable(reads, 10)}});
    RunResult result = run("fastq", "circlepack-uc", {"reads", "reads.uc", "clusters.txt", "2", "1"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "circlepack-uc: reads:" + std::to_string(4 * faulty + 1) + ": FASTQ record \"@r" +
                              std::to_string(faulty) +
                              "_2\" has a quality of length 101 for a sequence of length 100\n");
  }
}

}  // namespace
}  // namespace circlepack
