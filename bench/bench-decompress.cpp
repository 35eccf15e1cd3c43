// The gzip decoder of compressed inputs, by measurement: the same gzip files
// decompressed into memory by zlib (streaming, as any gzip file needs), by
// libdeflate (whole members at once: a member must fit in memory, in and out,
// which suits BGZF's blocks of 64 kB but not a file of one member), and by
// circlepack's reader (ISA-L's igzip, streaming, on a thread of its own ahead
// of the reader, which takes copies of its blocks). Files of the other formats
// are read by circlepack's reader alone. Each result is checked against the
// plain file; the figure is the plain file's megabytes per second.
// Usage: bench-decompress PLAIN COMPRESSED... (each COMPRESSED holding PLAIN)
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "circlepack/base/error.h"
#include "circlepack/io/inputfile.h"

namespace {

constexpr int kRounds = 5;
constexpr std::size_t kStep = std::size_t{256} << 10;

std::string readfile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Decompresses one of the files into OUT (as large as the plain file).
using Decompressor =
    std::function<std::size_t(const std::string& path, const std::string& compressed, char* out, std::size_t room)>;

std::size_t withzlib(const std::string&, const std::string& compressed, char* out, std::size_t room) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("zlib: cannot start");
  std::size_t used = 0;
  std::size_t written = 0;
  for (;;) {
    const std::size_t in = std::min(kStep, compressed.size() - used);
    const std::size_t space = std::min(kStep, room - written);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + used));
    stream.avail_in = static_cast<uInt>(in);
    stream.next_out = reinterpret_cast<Bytef*>(out + written);
    stream.avail_out = static_cast<uInt>(space);
    const int status = inflate(&stream, Z_NO_FLUSH);
    used += in - stream.avail_in;
    written += space - stream.avail_out;
    if (status == Z_STREAM_END) {
      if (used == compressed.size()) break;
      inflateReset(&stream);  // the next member
    } else if (status != Z_OK || in == 0) {
      throw std::runtime_error("zlib: damaged or cut short");
    }
  }
  inflateEnd(&stream);
  return written;
}

std::size_t withlibdeflate(const std::string&, const std::string& compressed, char* out, std::size_t room) {
  std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  std::size_t used = 0;
  std::size_t written = 0;
  while (used < compressed.size()) {
    std::size_t in = 0;
    std::size_t made = 0;
    if (libdeflate_gzip_decompress_ex(decompressor.get(), compressed.data() + used, compressed.size() - used,
                                      out + written, room - written, &in, &made) != LIBDEFLATE_SUCCESS) {
      throw std::runtime_error("libdeflate: damaged data");
    }
    used += in;
    written += made;
  }
  return written;
}

std::size_t withcirclepack(const std::string& path, const std::string&, char* out, std::size_t room) {
  std::unique_ptr<circlepack::ByteSource> source = circlepack::openinput(path);
  std::size_t written = 0;
  while (std::size_t got = source->read(out + written, std::min(kStep, room - written))) written += got;
  return written;
}

struct Candidate {
  const char* name;
  Decompressor decompress;
  double best = 1e30;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench-decompress PLAIN COMPRESSED...\n");
    return 2;
  }
  const std::string plain = readfile(argv[1]);
  std::vector<char> out(plain.size() + 1);  // one byte more: a result too long is seen
  std::printf("decompressing into memory, %.1f MB, best of %d (plain MB per second)\n",
              static_cast<double>(plain.size()) / 1e6, kRounds);
  try {
    for (int file = 2; file < argc; ++file) {
      const std::string path = argv[file];
      const std::string compressed = readfile(path);
      std::vector<Candidate> candidates;
      if (compressed.rfind("\x1f\x8b", 0) == 0) {
        candidates.push_back({"zlib", withzlib});
        candidates.push_back({"libdeflate (whole members)", withlibdeflate});
        candidates.push_back({"circlepack's reader (ISA-L)", withcirclepack});
      } else {
        candidates.push_back({"circlepack's reader", withcirclepack});
      }
      for (int round = 0; round < kRounds; ++round) {
        for (Candidate& candidate : candidates) {  // in turns, so that the machine's moods fall on each
          auto start = std::chrono::steady_clock::now();
          std::size_t size = candidate.decompress(path, compressed, out.data(), out.size());
          std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
          if (size != plain.size() || std::memcmp(out.data(), plain.data(), size) != 0) {
            std::fprintf(stderr, "%s: %s gave other bytes than %s\n", path.c_str(), candidate.name, argv[1]);
            return 1;
          }
          candidate.best = std::min(candidate.best, took.count());
        }
      }
      std::printf("  %s (%.1f MB, ratio %.2f)\n", path.c_str(), static_cast<double>(compressed.size()) / 1e6,
                  static_cast<double>(plain.size()) / static_cast<double>(compressed.size()));
      for (const Candidate& candidate : candidates) {
        std::printf("    %-30s %7.0f MB/s\n", candidate.name, static_cast<double>(plain.size()) / 1e6 / candidate.best);
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench-decompress: %s\n", error.what());
    return 1;
  }
  return 0;
}
