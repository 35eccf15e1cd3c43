// The compressed formats an input may come in, told by their first bytes, and
// a decoder for each, fed the compressed bytes in order (see inputfile.h).
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace circlepack::decoding {

enum class Format { kPlain, kGzip, kBzip2, kXz, kZstd };

// How many of the first bytes formatof() looks at, at most.
inline constexpr std::size_t kMagicBytes = 10;

// The format whose streams begin with BYTES (a gzip member, a zstd frame, ...),
// from the first kMagicBytes of them (fewer at the end of the data); kPlain
// for any other bytes.
Format formatof(std::string_view bytes);
// The format's name in messages: "gzip", "bzip2", "xz", "zstd".
const char* nameof(Format format);

class Decoder {
 public:
  virtual ~Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Decodes the bytes at the front of INPUT into OUTPUT: INPUT loses the bytes
  // it used from its front, OUTPUT the room it filled. ENDED tells that no
  // bytes follow INPUT. True when a stream ended (its last byte used): a
  // stream of the same format may follow, for which restart() makes ready.
  // Returns with room left in OUTPUT only when INPUT is used up (or a stream
  // ended). An Error naming the path for damaged data.
  virtual bool decode(std::span<const char>& input, std::span<char>& output, bool ended) = 0;
  virtual void restart() {}

 protected:
  Decoder() = default;
};

// A decoder of FORMAT (not kPlain) whose Errors name PATH (which must outlive it).
std::unique_ptr<Decoder> makedecoder(Format format, const std::string& path);

}  // namespace circlepack::decoding
