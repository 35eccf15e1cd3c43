// Opening an input (openinput): any bytes read as what they hold or fail with
// an Error, and bytes that begin like no compressed format read as they stand.
// The input as a text, compressed in each format by the format's own library,
// reads back as that text, from a file and from a FIFO, also as two streams
// one after the other (two gzip members, two zstd frames, ...) and repeated
// past the reader's blocks; cut short, it is an Error; with a bit flipped
// behind its first bytes, a format with a checksum (gzip, bzip2, xz) is an
// Error or the same text.
#include <bzlib.h>
#include <isa-l/igzip_lib.h>
#include <lzma.h>
#include <zstd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "circlepack/io/inputfile.h"
#include "support.h"

namespace {

using circlepack::fuzz::Reading;

// As many first bytes as tell a format (a bzip2 stream's take the most).
constexpr std::size_t kMagicBytes = 10;

std::string gzip(std::string_view text) {
  isal_zstream stream{};
  isal_deflate_init(&stream);
  stream.gzip_flag = IGZIP_GZIP;
  stream.end_of_stream = 1;
  std::string out(text.size() + text.size() / 2 + 1024, '\0');
  stream.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<std::uint32_t>(text.size());
  stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
  stream.avail_out = static_cast<std::uint32_t>(out.size());
  if (isal_deflate(&stream) != COMP_OK || stream.internal_state.state != ZSTATE_END) {
    circlepack::fuzz::fail("ISA-L could not compress");
  }
  out.resize(stream.total_out);
  return out;
}

std::string bzip2(std::string_view text) {
  unsigned size = static_cast<unsigned>(text.size() + text.size() / 100 + 600);
  std::string out(size, '\0');
  if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()), static_cast<unsigned>(text.size()), 1,
                               0, 0) != BZ_OK) {
    circlepack::fuzz::fail("libbz2 could not compress");
  }
  out.resize(size);
  return out;
}

std::string xz(std::string_view text) {
  std::string out(lzma_stream_buffer_bound(text.size()), '\0');
  std::size_t size = 0;
  if (lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(text.data()),
                              text.size(), reinterpret_cast<std::uint8_t*>(out.data()), &size, out.size()) != LZMA_OK) {
    circlepack::fuzz::fail("liblzma could not compress");
  }
  out.resize(size);
  return out;
}

std::string zstd(std::string_view text) {
  std::string out(ZSTD_compressBound(text.size()), '\0');
  std::size_t size = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 1);
  if (ZSTD_isError(size) != 0) circlepack::fuzz::fail("libzstd could not compress");
  out.resize(size);
  return out;
}

struct Format {
  const char* name;
  std::string (*compress)(std::string_view);
  bool checked;  // every byte behind its first ones is covered by a checksum
};
constexpr Format kFormats[] = {{"gzip", gzip, true}, {"bzip2", bzip2, true}, {"xz", xz, true}, {"zstd", zstd, false}};

// What the reader gives of the file at PATH, in reads of STEP bytes.
Reading readinput(const std::string& path, std::size_t step) {
  return circlepack::fuzz::attempt([&] {
    std::unique_ptr<circlepack::ByteSource> source = circlepack::openinput(path);
    std::string text;
    std::vector<char> block(step);
    while (std::size_t got = source->read(block.data(), block.size())) text.append(block.data(), got);
    circlepack::fuzz::expect(source->read(block.data(), block.size()) == 0, "a source at its end stays there");
    return text;
  });
}

void expecttext(const Reading& reading, std::string_view text, std::string_view what) {
  circlepack::fuzz::expect(reading.ok, std::string(what) + " reads without an error: " + reading.text);
  circlepack::fuzz::expectsame(text, reading.text, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const circlepack::fuzz::Scratch scratch;
  scratch.clear();
  const std::string text(circlepack::fuzz::inputtext(data, size));  // never at nullptr, as the libraries want
  const std::size_t step = 1 + size % 13;
  // Each file has a name of its own: a file written again in place would wait
  // for the system to write the one before to the disk.

  // As it stands: an Error or any bytes. Behind a '>' (no format begins so), as it stands.
  readinput(scratch.write("raw", text), step);
  const std::string plain = ">" + text;
  expecttext(readinput(scratch.write("plain", plain), step), plain, "a plain file");

  // Where the two streams meet, where a cut ends, which bit is flipped: from the input.
  const std::size_t half = size / 2;
  for (const Format& format : kFormats) {
    const std::string name = format.name;
    const std::string compressed = format.compress(text);
    expecttext(readinput(scratch.write(name, compressed), step), text, name);
    {
      circlepack::fuzz::FifoInput fifo(scratch.path("fifo"), compressed);
      expecttext(readinput(scratch.path("fifo"), step), text, name + " from a FIFO");
    }
    const std::string twostreams = format.compress(text.substr(0, half)) + format.compress(text.substr(half));
    expecttext(readinput(scratch.write(name + ".two", twostreams), step), text, name + " in two streams");
    if (compressed.size() > kMagicBytes) {
      const std::size_t cut = kMagicBytes + size % (compressed.size() - kMagicBytes);
      Reading cutshort = readinput(scratch.write(name + ".cut", compressed.substr(0, cut)), step);
      circlepack::fuzz::expect(!cutshort.ok, name + " cut after " + std::to_string(cut) + " bytes is an Error");
      if (format.checked) {
        std::string flipped = compressed;
        flipped[cut] = static_cast<char>(flipped[cut] ^ (1 << (size % 8)));
        Reading damaged = readinput(scratch.write(name + ".flipped", flipped), step);
        if (damaged.ok) circlepack::fuzz::expectsame(text, damaged.text, name + " with a bit flipped");
      }
    }
  }
  // Decompressed past the reader's blocks of 256 kB, handed over one after the other.
  if (!text.empty()) {
    std::string repeated;
    while (repeated.size() < (std::size_t{300} << 10)) repeated += text;
    expecttext(readinput(scratch.write("repeated", gzip(repeated)), step * 4096), repeated,
               "gzip of the text repeated");
  }
  return 0;
}
