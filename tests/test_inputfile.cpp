// Opening an input: compressed files of every format read as the bytes they
// hold, from a file and from a pipe; damaged or cut-short data is an Error
// naming the file; files too short to be compressed are read as they stand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>

#include "circlepack/base/error.h"
#include "circlepack/io/inputfile.h"
#include "support.h"

namespace circlepack {
namespace {

using testing::Compression;
using testing::compressions;
using testing::errorof;
using testing::readfile;
using testing::writefile;

class InputFileTest : public testing::ScratchTest {
 protected:
  static std::string readall(ByteSource& source, std::size_t step = 100000) { return testing::readall(source, step); }
  // Lines of random bases: several of the decompressor's blocks, and of BGZF's.
  static std::string sometext() {
    std::mt19937 random(7);
    std::string text;
    for (int line = 0; text.size() < (std::size_t{1200} << 10); ++line) {
      text += ">read" + std::to_string(line) + "_" + std::to_string(random() % 100) + "\n";
      for (int base = 0; base < 400; ++base) text += "ACGT"[random() % 4];
      text += '\n';
    }
    return text;
  }
};

TEST_F(InputFileTest, EveryFormatReadsAsTheBytesItHolds) {
  const std::string text = sometext();
  for (const Compression& compression : compressions()) {
    SCOPED_TRACE(compression.name);
    const std::string name = path("input").string();
    const std::string bytes = compression.compress(text);
    writefile(name, bytes);
    std::unique_ptr<ByteSource> file = openinput(name);
    EXPECT_EQ(file->path(), name);
    EXPECT_EQ(file->positional(), compression.name == "plain");  // a plain file is still read at any place
    EXPECT_EQ(readall(*file), text);
    char byte = 0;
    EXPECT_EQ(file->read(&byte, 1), 0u);  // and stays at its end

    // From a pipe, whose first bytes are read to tell the format.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::jthread writer([&] {
      writefile("/dev/fd/" + std::to_string(ends[1]), bytes);
      ::close(ends[1]);
    });
    std::unique_ptr<ByteSource> pipe = openinput("/dev/fd/" + std::to_string(ends[0]));
    ::close(ends[0]);
    EXPECT_FALSE(pipe->positional());
    EXPECT_EQ(readall(*pipe, 7), text);
  }
}

TEST_F(InputFileTest, DamagedOrCutShortDataIsAnErrorNamingTheFile) {
  const std::string text = sometext();
  auto compressed = [&](const std::string& name) { return testing::compressed(name, text); };
  const std::string gzip = compressed("gzip");
  std::string wrongchecksum = gzip;
  wrongchecksum[gzip.size() - 6] ^= 1;  // the trailer's CRC-32
  std::string wrongsize = gzip;
  wrongsize[gzip.size() - 3] ^= 1;  // the trailer's size
  std::string badblock = gzip;
  badblock[10] = '\xff';  // the first block's header: a block type that does not exist
  struct Case {
    std::string what;
    std::string bytes;
    std::string message;
  };
  const std::string name = path("input.gz").string();
  const Case cases[] = {
      {"gzip without its last byte", gzip.substr(0, gzip.size() - 1), "the gzip data is cut short"},
      {"gzip cut in the middle", gzip.substr(0, gzip.size() / 2), "the gzip data is cut short"},
      {"gzip cut in its header", gzip.substr(0, 5), "the gzip data is cut short"},
      {"gzip with a wrong checksum", wrongchecksum, "the gzip data is damaged (wrong checksum)"},
      {"gzip with a wrong size", wrongsize, "the gzip data is damaged (wrong checksum)"},
      {"gzip with a block that does not exist", badblock, "the gzip data is damaged (invalid block)"},
      {"gzip followed by other bytes", gzip + "more", "the gzip data is damaged (other bytes follow its end)"},
      {"bzip2 cut short", compressed("bzip2").substr(0, 100000), "the bzip2 data is cut short"},
      {"xz cut short", compressed("xz").substr(0, 100000), "the xz data is cut short"},
      {"zstd cut short", compressed("zstd").substr(0, 100000), "the zstd data is cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writefile(name, c.bytes);
    std::unique_ptr<ByteSource> source = openinput(name);
    EXPECT_EQ(errorof([&] { readall(*source); }), name + ": cannot read: " + c.message);
    EXPECT_EQ(errorof([&] { readall(*source); }), name + ": cannot read: " + c.message);  // and again
  }
}

// What each format may begin with, and what it may ask for: a zstd file may
// begin with a skippable frame of any of its sixteen magic numbers; xz data
// whose dictionary asks for more than the memory limit is refused.
TEST_F(InputFileTest, TheEdgesOfTheFormats) {
  const std::string text = ">a_1\nACGT\n";
  auto skippable = [&](char last) {
    const std::string magic = std::string(1, last) + "\x2a\x4d\x18";
    return magic + std::string("\x03\0\0\0", 4) + "pad" + testing::compressed("zstd", text);
  };
  testing::RunOptions options;
  options.input = text;
  testing::RunResult largedictionary = testing::runprogram("/usr/bin/xz", {"-c", "--lzma2=dict=1536MiB"}, options);
  ASSERT_EQ(largedictionary.status, 0) << largedictionary.err;
  struct Case {
    std::string what;
    std::string bytes;
    std::string text;   // what it reads as
    std::string error;  // else why it is refused
  };
  const Case cases[] = {
      {"zstd after a skippable frame of the first magic", skippable('\x50'), text, ""},
      {"zstd after a skippable frame of the last magic", skippable('\x5f'), text, ""},
      {"xz whose dictionary asks for 1.5 GB", largedictionary.out, "",
       "the xz data needs more than 1 GB of memory to be decompressed"},
  };
  const std::string name = path("input").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writefile(name, c.bytes);
    std::unique_ptr<ByteSource> source = openinput(name);
    std::string read;
    EXPECT_EQ(errorof([&] { read = readall(*source); }),
              c.error.empty() ? "no error" : name + ": cannot read: " + c.error);
    EXPECT_EQ(read, c.text);
  }
}

TEST_F(InputFileTest, FilesTooShortToBeCompressedAreReadAsTheyStand) {
  const std::string name = path("input").string();
  for (const std::string text : {"", "\x1f", ">", "BZh9", "BZh91AY&S"}) {
    SCOPED_TRACE(text);
    writefile(name, text);
    std::unique_ptr<ByteSource> source = openinput(name);
    EXPECT_EQ(readall(*source, 1), text);
  }
}

TEST_F(InputFileTest, AReaderThatStopsEarlyStopsTheDecompression) {
  const std::string text = sometext();
  writefile(path("input.gz"), compressions()[1].compress(text));
  for (std::size_t bytes : {0, 1000, 500000}) {
    std::unique_ptr<ByteSource> source = openinput(path("input.gz").string());
    std::string read;
    std::string block(1000, '\0');
    while (read.size() < bytes) {
      std::size_t got = source->read(block.data(), block.size());
      ASSERT_GT(got, 0u);
      read.append(block, 0, got);
    }
    EXPECT_EQ(read, text.substr(0, read.size()));
  }  // each source goes while its thread still has data to decompress: it must not hang
}

}  // namespace
}  // namespace circlepack
