// Where writers put their bytes: a buffer filled piece by piece. What happens
// when it is full is the owner's business: an output file hands the bytes to
// the file, a text buffer grows. Writers that take a TextSink& serve both, so
// a piece of an output can be made apart from the file and handed over whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "circlepack/base/bytebuffer.h"

namespace circlepack {

class TextSink {
 public:
  void write(std::string_view text) {
    if (text.size() > buffer_.size() - used_) {
      writelarge(text);
      return;
    }
    text.copy(buffer_.data() + used_, text.size());
    used_ += text.size();
  }
  void put(char c) {
    if (used_ == buffer_.size()) overflow();
    buffer_[used_++] = c;
  }
  void writenumber(std::int64_t value);
  // Room for SIZE bytes at the end of the buffer, to be filled by the caller
  // and then claimed with advance(SIZE). For hot paths that write many pieces.
  char* room(std::size_t size);
  void advance(std::size_t size) { used_ += size; }

 protected:
  explicit TextSink(std::size_t buffersize) : buffer_(buffersize) {}
  ~TextSink() = default;
  // Makes room in a full buffer: empties it, or makes it larger.
  virtual void overflow() = 0;

  ByteBuffer buffer_;
  std::size_t used_ = 0;

 private:
  void writelarge(std::string_view text);
};

// Text gathered in memory; the buffer grows as needed and keeps its size when
// cleared, so that a buffer used again costs no new memory.
class TextBuffer final : public TextSink {
 public:
  TextBuffer() : TextSink(kInitialSize) {}
  std::string_view text() const { return {buffer_.data(), used_}; }
  void clear() { used_ = 0; }

 private:
  void overflow() override { buffer_.resize(std::max(2 * buffer_.size(), kInitialSize)); }
  static constexpr std::size_t kInitialSize = std::size_t{64} << 10;
};

}  // namespace circlepack
