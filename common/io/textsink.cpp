/*
 * Collects text and numbers in a buffer and calls overflow() once it has no space left.
 */
#include "circlepack/io/textsink.h"

#include <algorithm>

#include "circlepack/base/numbers.h"

namespace circlepack {

void TextSink::writelarge(std::string_view text) {
  while (!text.empty()) {
    if (used_ == buffer_.size()) overflow();
    std::size_t part = std::min(text.size(), buffer_.size() - used_);
    text.copy(buffer_.data() + used_, part);
    used_ += part;
    text.remove_prefix(part);
  }
}

void TextSink::writenumber(std::int64_t value) { write(Decimal(value).text()); }

char* TextSink::room(std::size_t size) {
  if (size > buffer_.size() - used_) {
    overflow();
    // Grows only when emptying was not enough; the pointer returned is good until the buffer is
    // next emptied or resized.
    if (size > buffer_.size() - used_) buffer_.resize(used_ + size);
  }
  return buffer_.data() + used_;
}

}  // namespace circlepack
