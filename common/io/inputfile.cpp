#include "circlepack/io/inputfile.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "circlepack/base/error.h"
#include "circlepack/base/handoff.h"
#include "circlepack/base/workers.h"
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
// Bytes enough for a stream's header in any of the formats, but for a gzip
// header with a long name or comment.
constexpr std::size_t kWholeHeaders = std::size_t{4} << 10;

// Memory for the decompressing thread's buffers, mapped on its own: the
// allocator would take it from the thread's heap, which keeps what is freed
// (holding room for the thread to grow into) long after the thread is done,
// while a mapping goes back to the system as soon as it goes.
class Mapping {
 public:
  Mapping() = default;
  explicit Mapping(std::size_t size)
      : data_(static_cast<char*>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))),
        size_(size) {
    if (data_ == MAP_FAILED) {
      data_ = nullptr;
      throw std::bad_alloc();
    }
  }
  ~Mapping() {
    if (data_ != nullptr) ::munmap(data_, size_);
  }
  Mapping(Mapping&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  Mapping& operator=(Mapping&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  char* data() const { return data_; }
  bool empty() const { return data_ == nullptr; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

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
        blocks_(kBlocksAhead),
        decoding_(startthread([this] { decodeall(); })) {}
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
        current_ = Block{};
        taken_ = 0;
        std::lock_guard lock(spareslock_);
        spares_.clear();
        return 0;
      }
      givespare(std::move(current_.data));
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
    Mapping data;
    std::size_t size = 0;
  };

  // The compressed bytes at hand, read in order from the source.
  class Input {
   public:
    explicit Input(ByteSource& source) : source_(source), buffer_(kReadSize) {}
    std::span<const char> bytes() const { return {buffer_.data() + begin_, end_ - begin_}; }
    // Keeps REST, the end of the bytes at hand that a decoder left.
    void keep(std::span<const char> rest) { begin_ = end_ - rest.size(); }
    // No more bytes follow those at hand.
    bool ended() const { return ended_; }
    // Reads more behind the bytes at hand, until there are at least COUNT or none follow.
    void readupto(std::size_t count) {
      while (end_ - begin_ < count && !ended_) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        std::size_t got = source_.read(buffer_.data() + end_, kReadSize - end_);
        ended_ = got == 0;
        end_ += got;
      }
    }

   private:
    ByteSource& source_;
    Mapping buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
  };

  Error faulty(std::string_view what) const {
    return fileerror(path(),
                     "cannot read: the " + std::string(decoding::nameof(format_)) + " data " + std::string(what));
  }
  Error followed() const { return faulty("is damaged (other bytes follow its end)"); }

  // Passes over the zero bytes from the front of INPUT to the end of the
  // data, as a tape or a block device pads a file (and as gzip, bzip2 and
  // zstdcat read it), with a warning; an Error when any other byte follows
  // them. (The xz decoder reads the padding of its format by itself.)
  void passpadding(Input& input) {
    std::uint64_t zeros = 0;
    for (;;) {
      std::span<const char> bytes = input.bytes();
      const auto nonzero = std::find_if(bytes.begin(), bytes.end(), [](char byte) { return byte != '\0'; });
      if (nonzero != bytes.end()) throw followed();
      zeros += bytes.size();
      input.keep({});
      if (input.ended()) break;
      input.readupto(1);
    }
    warnonce(path() + ": " + std::to_string(zeros) + (zeros == 1 ? " zero byte" : " zero bytes") +
             " after the compressed data, passed over");
  }

  // A file read more than once (by both passes of a conversion, by the
  // clusterer and the builder) is warned of once.
  void warnonce(const std::string& message) const {
    static std::mutex lock;
    static std::set<std::string> warned;
    std::lock_guard guard(lock);
    if (warned.insert(path()).second) warn(message);
  }

  // The blocks are made once and go from the thread to the reader and back,
  // until the data ends and they all go.
  Block spareblock() {
    std::lock_guard lock(spareslock_);
    if (spares_.empty()) return Block{Mapping(kBlockSize)};
    Block block{std::move(spares_.back())};
    spares_.pop_back();
    return block;
  }
  void givespare(Mapping data) {
    if (data.empty()) return;
    std::lock_guard lock(spareslock_);
    spares_.push_back(std::move(data));
  }

  // The decompressing thread: hands the blocks to the reader, then the end of
  // the data or the Error that stopped it.
  void decodeall() {
    try {
      if (decodeblocks()) blocks_.finish();
    } catch (...) {
      blocks_.finish(std::current_exception());
    }
  }

  // Decodes the compressed bytes into blocks for the reader; false when the
  // reader wants no more. An Error when the data is damaged or cut short.
  // The decoder is made here, so that its memory is the thread's, and goes
  // when the thread is done.
  bool decodeblocks() {
    std::unique_ptr<decoding::Decoder> decoder = decoding::makedecoder(format_, path());
    Input input(*compressed_);
    Block block = spareblock();
    for (;;) {
      // A decoder is given a piece too small for a stream's header only at
      // the end of the data: igzip takes a BGZF header cut in two for damage.
      input.readupto(kWholeHeaders);
      std::span<const char> bytes = input.bytes();
      std::span<char> room(block.data.data() + block.size, kBlockSize - block.size);
      const bool streamended = decoder->decode(bytes, room, input.ended());
      input.keep(bytes);
      block.size = kBlockSize - room.size();
      const bool full = room.empty();
      if (full) {
        if (!blocks_.push(std::move(block))) return false;
        block = spareblock();
      }
      if (streamended) {
        // Another stream of the format may follow (another gzip member,
        // say), or zero bytes to the end, and nothing else.
        input.readupto(decoding::kMagicBytes);
        if (input.bytes().empty()) break;
        std::span<const char> next = input.bytes();
        if (next.front() == '\0') {
          passpadding(input);
          break;
        }
        if (decoding::formatof({next.data(), next.size()}) != format_) throw followed();
        decoder->restart();
      } else if (input.bytes().empty() && input.ended() && !full) {
        throw faulty("is cut short");
      }
    }
    return block.size == 0 || blocks_.push(std::move(block));
  }

  std::unique_ptr<ByteSource> compressed_;
  Format format_;
  Handoff<Block> blocks_;
  std::mutex spareslock_;
  std::vector<Mapping> spares_;
  Block current_;  // the block being read
  std::size_t taken_ = 0;
  bool ended_ = false;
  // Last: it starts once the rest is there, and is joined first. It decodes
  // for as long as the source is read, for whoever reads it: it serves the
  // source, apart from any work shared out on threads. When the system will
  // not start it, opening the source is an Error (its decoding runs ahead of
  // the reader, which could not do it in turns without being made anew).
  std::jthread decoding_;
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
