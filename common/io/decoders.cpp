#include "decoders.h"

#include <bzlib.h>
#include <isa-l/igzip_lib.h>
#include <lzma.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <new>

#include "circlepack/base/error.h"

namespace circlepack::decoding {

namespace {

using namespace std::string_view_literals;

Error damaged(const std::string& path, Format format, std::string_view reason) {
  return fileerror(path, "cannot read: the " + std::string(nameof(format)) + " data is damaged (" +
                             std::string(reason) + ")");
}

// Data that asks for more memory than this is refused: a damaged header may
// ask for any amount, and real data of these formats asks for far less.
Error toolarge(const std::string& path, Format format, std::string_view limit) {
  return fileerror(path, "cannot read: the " + std::string(nameof(format)) + " data needs more than " +
                             std::string(limit) + " of memory to be decompressed");
}

// The libraries count their buffers in 32 bits.
std::uint32_t size32(std::size_t size) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(size, std::numeric_limits<std::uint32_t>::max()));
}

unsigned char* bytes(char* data) { return reinterpret_cast<unsigned char*>(data); }
unsigned char* bytes(const char* data) {
  return const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(data));  // the libraries only read it
}

// gzip with ISA-L's igzip, which reads each member's header and checks its
// trailer (CRC-32 and size).
class GzipDecoder final : public Decoder {
 public:
  explicit GzipDecoder(const std::string& path) : path_(path), state_(std::make_unique<inflate_state>()) {
    GzipDecoder::restart();
  }

  bool decode(std::span<const char>& input, std::span<char>& output, bool /*ended*/) override {
    inflate_state& state = *state_;
    const std::uint32_t insize = size32(input.size());
    const std::uint32_t outsize = size32(output.size());
    state.next_in = bytes(input.data());
    state.avail_in = insize;
    state.next_out = bytes(output.data());
    state.avail_out = outsize;
    const int status = isal_inflate(&state);
    input = input.subspan(insize - state.avail_in);
    output = output.subspan(outsize - state.avail_out);
    if (status < 0) throw damaged(path_, Format::kGzip, reason(status));
    return state.block_state == ISAL_BLOCK_FINISH;
  }

  void restart() override {
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_GZIP;
  }

 private:
  static std::string_view reason(int status) {
    switch (status) {
      case ISAL_INVALID_BLOCK: return "invalid block";
      case ISAL_INVALID_SYMBOL: return "invalid code";
      case ISAL_INVALID_LOOKBACK: return "invalid distance";
      case ISAL_INVALID_WRAPPER: return "invalid header";
      case ISAL_UNSUPPORTED_METHOD: return "unknown compression method";
      case ISAL_INCORRECT_CHECKSUM: return "wrong checksum";
      default: return "unknown error";
    }
  }

  const std::string& path_;
  std::unique_ptr<inflate_state> state_;  // large: its tables take some 30 kB
};

class Bzip2Decoder final : public Decoder {
 public:
  explicit Bzip2Decoder(const std::string& path) : path_(path) { open(); }
  ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&stream_); }
  Bzip2Decoder(const Bzip2Decoder&) = delete;
  Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

  bool decode(std::span<const char>& input, std::span<char>& output, bool /*ended*/) override {
    const std::uint32_t insize = size32(input.size());
    const std::uint32_t outsize = size32(output.size());
    stream_.next_in = const_cast<char*>(input.data());  // only read
    stream_.avail_in = insize;
    stream_.next_out = output.data();
    stream_.avail_out = outsize;
    const int status = BZ2_bzDecompress(&stream_);
    input = input.subspan(insize - stream_.avail_in);
    output = output.subspan(outsize - stream_.avail_out);
    if (status == BZ_STREAM_END) return true;
    if (status == BZ_OK) return false;
    if (status == BZ_MEM_ERROR) throw std::bad_alloc();
    throw damaged(path_, Format::kBzip2, status == BZ_DATA_ERROR ? "wrong checksum or invalid data" : "invalid header");
  }

  void restart() override {
    BZ2_bzDecompressEnd(&stream_);
    open();
  }

 private:
  void open() {
    stream_ = bz_stream{};
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) throw std::bad_alloc();
  }

  const std::string& path_;
  bz_stream stream_{};
};

// xz with liblzma, which reads the streams of a file one after the other
// (and the padding between them) by itself: only the end of the file ends it.
class XzDecoder final : public Decoder {
 public:
  explicit XzDecoder(const std::string& path) : path_(path) {
    if (lzma_stream_decoder(&stream_, kMemoryLimit, LZMA_CONCATENATED) != LZMA_OK) {
      throw std::bad_alloc();
    }
  }
  ~XzDecoder() override { lzma_end(&stream_); }
  XzDecoder(const XzDecoder&) = delete;
  XzDecoder& operator=(const XzDecoder&) = delete;

  bool decode(std::span<const char>& input, std::span<char>& output, bool ended) override {
    stream_.next_in = bytes(input.data());
    stream_.avail_in = input.size();
    stream_.next_out = bytes(output.data());
    stream_.avail_out = output.size();
    const lzma_ret status = lzma_code(&stream_, ended ? LZMA_FINISH : LZMA_RUN);
    input = input.subspan(input.size() - stream_.avail_in);
    output = output.subspan(output.size() - stream_.avail_out);
    switch (status) {
      case LZMA_STREAM_END: return true;
      case LZMA_OK:
      case LZMA_BUF_ERROR: return false;  // no progress: the data is cut short, as the caller sees
      case LZMA_MEM_ERROR: throw std::bad_alloc();
      case LZMA_MEMLIMIT_ERROR: throw toolarge(path_, Format::kXz, "1 GB");
      case LZMA_FORMAT_ERROR: throw damaged(path_, Format::kXz, "invalid header");
      case LZMA_OPTIONS_ERROR: throw damaged(path_, Format::kXz, "unsupported options");
      default: throw damaged(path_, Format::kXz, "wrong checksum or invalid data");
    }
  }

 private:
  static constexpr std::uint64_t kMemoryLimit = std::uint64_t{1} << 30;  // xz -9 asks for 65 MB

  const std::string& path_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

// zstd with libzstd, which goes on from one frame to the next by itself
// (skippable frames passed over).
class ZstdDecoder final : public Decoder {
 public:
  explicit ZstdDecoder(const std::string& path) : path_(path), context_(ZSTD_createDCtx()) {
    if (context_ == nullptr) throw std::bad_alloc();
  }
  ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

  bool decode(std::span<const char>& input, std::span<char>& output, bool /*ended*/) override {
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    ZSTD_outBuffer out{output.data(), output.size(), 0};
    const std::size_t status = ZSTD_decompressStream(context_, &out, &in);
    input = input.subspan(in.pos);
    output = output.subspan(out.pos);
    if (ZSTD_isError(status) != 0) {
      if (ZSTD_getErrorCode(status) == ZSTD_error_memory_allocation) throw std::bad_alloc();
      if (ZSTD_getErrorCode(status) == ZSTD_error_frameParameter_windowTooLarge) {
        throw toolarge(path_, Format::kZstd, "128 MB");  // the library's limit, as the zstd tool's
      }
      std::string reason = ZSTD_getErrorName(status);  // "Data corruption detected", ...
      if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
      throw damaged(path_, Format::kZstd, reason);
    }
    return status == 0;  // a frame has ended
  }

 private:
  const std::string& path_;
  ZSTD_DCtx* context_;
};

}  // namespace

Format formatof(std::string_view bytes) {
  auto begins = [&](std::string_view magic) { return bytes.substr(0, magic.size()) == magic; };
  if (begins("\x1f\x8b"sv)) return Format::kGzip;
  if (begins("\xfd"
             "7zXZ\0"sv))
    return Format::kXz;
  if (begins("\x28\xb5\x2f\xfd"sv)) return Format::kZstd;
  // A skippable frame, which a zstd file may begin with: 0x184D2A50 to 0x184D2A5F.
  if (bytes.size() >= 4 && (static_cast<unsigned char>(bytes[0]) & 0xf0) == 0x50 &&
      bytes.substr(1, 3) == "\x2a\x4d\x18"sv) {
    return Format::kZstd;
  }
  // "BZh", the block size (1 to 9), then the magic of a block or of the stream's end.
  if (begins("BZh"sv) && bytes.size() >= kMagicBytes && bytes[3] >= '1' && bytes[3] <= '9') {
    std::string_view next = bytes.substr(4, 6);
    if (next == "\x31\x41\x59\x26\x53\x59"sv || next == "\x17\x72\x45\x38\x50\x90"sv) return Format::kBzip2;
  }
  return Format::kPlain;
}

const char* nameof(Format format) {
  switch (format) {
    case Format::kGzip: return "gzip";
    case Format::kBzip2: return "bzip2";
    case Format::kXz: return "xz";
    case Format::kZstd: return "zstd";
    case Format::kPlain: break;
  }
  return "plain";
}

std::unique_ptr<Decoder> makedecoder(Format format, const std::string& path) {
  switch (format) {
    case Format::kGzip: return std::make_unique<GzipDecoder>(path);
    case Format::kBzip2: return std::make_unique<Bzip2Decoder>(path);
    case Format::kXz: return std::make_unique<XzDecoder>(path);
    case Format::kZstd: return std::make_unique<ZstdDecoder>(path);
    case Format::kPlain: break;
  }
  return nullptr;
}

}  // namespace circlepack::decoding
