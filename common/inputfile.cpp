#include "circlepack/inputfile.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include "circlepack/bytebuffer.h"
#include "circlepack/error.h"
#include "circlepack/handoff.h"
#include "decoders.h"

namespace circlepack {

namespace {

using decoding::Format;

// Decompressed bytes go from the decompressing thread to the reader in blocks:
// large enough that handing one over costs little next to decoding it, few
// enough that those waiting take little memory (the reader's chunks are of the
// same order).
constexpr std::size_t kBlockSize = std::size_t{256} << 10;
constexpr std::size_t kBlocksAhead = 4;
// Compressed bytes read at once.
constexpr std::size_t kReadSize = std::size_t{128} << 10;

// A source read in order whose first bytes were read already (to tell its
// format): they come first again.
class ReplayedSource final : public ByteSource {
 public:
  ReplayedSource(std::unique_ptr<ByteSource> source, std::string first)
      : ByteSource(source->path()), source_(std::move(source)), first_(std::move(first)) {}

  std::size_t read(char* data, std::size_t size) override {
    if (given_ == first_.size()) return source_->read(data, size);
    std::size_t count = std::min(size, first_.size() - given_);
    std::memcpy(data, first_.data() + given_, count);
    given_ += count;
    return count;
  }

 private:
  std::unique_ptr<ByteSource> source_;
  std::string first_;
  std::size_t given_ = 0;
};

class DecompressingSource final : public ByteSource {
 public:
  DecompressingSource(std::unique_ptr<ByteSource> compressed, Format format)
      : ByteSource(compressed->path()),
        compressed_(std::move(compressed)),
        format_(format),
        decoder_(decoding::makedecoder(format, path())),
        blocks_(kBlocksAhead),
        decoding_([this] { decodeall(); }) {}
  // The decompressing thread is stopped (and joined, as its member goes).
  ~DecompressingSource() override { blocks_.cancel(); }
  DecompressingSource(const DecompressingSource&) = delete;
  DecompressingSource& operator=(const DecompressingSource&) = delete;

  std::size_t read(char* data, std::size_t size) override {
    while (taken_ == current_.size) {
      if (ended_) return 0;
      std::optional<Block> next = blocks_.pop();  // rethrows the thread's Error, after the blocks before it
      if (!next) {
        ended_ = true;
        return 0;
      }
      current_ = std::move(*next);
      taken_ = 0;
    }
    std::size_t count = std::min(size, current_.size - taken_);
    std::memcpy(data, current_.data.data() + taken_, count);
    taken_ += count;
    return count;
  }

 private:
  struct Block {
    ByteBuffer data;
    std::size_t size = 0;
  };

  Error faulty(std::string_view what) const {
    return fileerror(path(), "cannot read: the " + std::string(decoding::nameof(format_)) + " data " + std::string(what));
  }

  // The decompressing thread: decodes the compressed bytes into blocks and
  // hands them to the reader, until the data ends, the reader wants no more,
  // or the data is found faulty (the Error then goes to the reader).
  void decodeall() {
    try {
      ByteBuffer input(kReadSize);
      std::size_t begin = 0;  // the compressed bytes at hand
      std::size_t end = 0;
      bool ended = false;  // no compressed bytes follow them
      auto readmore = [&] {
        std::memmove(input.data(), input.data() + begin, end - begin);
        end -= begin;
        begin = 0;
        std::size_t got = compressed_->read(input.data() + end, input.size() - end);
        ended = got == 0;
        end += got;
      };
      Block block{ByteBuffer(kBlockSize)};
      for (;;) {
        if (begin == end && !ended) readmore();
        std::span<const char> bytes(input.data() + begin, end - begin);
        std::span<char> room(block.data.data() + block.size, kBlockSize - block.size);
        const bool streamended = decoder_->decode(bytes, room, ended);
        begin = end - bytes.size();
        block.size = kBlockSize - room.size();
        const bool full = room.empty();
        if (full) {
          if (!blocks_.push(std::move(block))) return;
          block = Block{ByteBuffer(kBlockSize)};
        }
        if (streamended) {
          // Another stream of the format may follow (another gzip member, say), and nothing else.
          while (end - begin < decoding::kMagicBytes && !ended) readmore();
          if (begin == end) break;
          if (decoding::formatof({input.data() + begin, end - begin}) != format_) {
            throw faulty("is damaged (other bytes follow its end)");
          }
          decoder_->restart();
        } else if (begin == end && ended && !full) {
          throw faulty("is cut short");
        }
      }
      if (block.size > 0 && !blocks_.push(std::move(block))) return;
      blocks_.finish();
    } catch (...) {
      blocks_.finish(std::current_exception());
    }
  }

  std::unique_ptr<ByteSource> compressed_;
  Format format_;
  std::unique_ptr<decoding::Decoder> decoder_;
  Handoff<Block> blocks_;
  Block current_;  // the block being read
  std::size_t taken_ = 0;
  bool ended_ = false;
  std::jthread decoding_;  // last: it starts once the rest is there, and is joined first
};

}  // namespace

std::unique_ptr<ByteSource> openinput(std::string path) {
  return decompressed(std::make_unique<FileSource>(std::move(path)));
}

std::unique_ptr<ByteSource> decompressed(std::unique_ptr<ByteSource> source) {
  std::string first(decoding::kMagicBytes, '\0');
  std::size_t got = 0;
  if (source->positional()) {
    got = source->readat(first.data(), first.size(), source->position());
  } else {
    while (got < first.size()) {
      std::size_t more = source->read(first.data() + got, first.size() - got);
      if (more == 0) break;
      got += more;
    }
  }
  first.resize(got);
  const Format format = decoding::formatof(first);
  if (!source->positional()) source = std::make_unique<ReplayedSource>(std::move(source), std::move(first));
  if (format == Format::kPlain) return source;
  return std::make_unique<DecompressingSource>(std::move(source), format);
}

}  // namespace circlepack
