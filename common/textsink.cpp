/*
 * Collects text and numbers in a buffer, calling overflow() to make space when it runs out.
 */
#include "circlepack/textsink.h"

#include <algorithm>
#include <charconv>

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

void TextSink::writenumber(std::int64_t value) {
  // Enough for the longest value, the lowest 64-bit integer, with 19 digits and a sign.
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  write(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

char* TextSink::room(std::size_t size) {
  if (size > buffer_.size() - used_) {
    overflow();
    // Grows the buffer only if overflow() did not free enough.
    if (size > buffer_.size() - used_) buffer_.resize(used_ + size);
  }
  return buffer_.data() + used_;
}

}  // namespace circlepack
