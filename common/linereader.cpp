/*
 * Hands out lines as views into one buffer, refilled from a byte source, or into text given by the
 * caller. A refill moves or reallocates the buffer, so a line from a source holds only until the
 * next readline.
 */
#include "circlepack/linereader.h"

#include <cstring>

namespace circlepack {

namespace {
constexpr std::size_t kBufferSize = std::size_t{1} << 20;
}  // namespace

LineReader::LineReader(std::string path) : LineReader(std::make_unique<FileSource>(std::move(path))) {}

LineReader::LineReader(std::unique_ptr<ByteSource> source)
    : path_(source->path()), source_(std::move(source)), buffer_(kBufferSize), text_(buffer_.data()) {}

// With eof_ set from the start, fill returns before touching the absent source. A firstline of 1
// stores 0, which the first readline raises to 1.
LineReader::LineReader(std::string path, std::string_view text, std::size_t firstline)
    : path_(std::move(path)), text_(text.data()), end_(text.size()), eof_(true), linenumber_(firstline - 1) {}

// Moves the unread bytes to the front and reads more behind them, growing the
// buffer when a single line fills it. False when the source has nothing more.
bool LineReader::fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  text_ = buffer_.data();
  std::size_t got = source_->read(buffer_.data() + end_, buffer_.size() - end_);
  if (got == 0) {
    eof_ = true;
    return false;
  }
  end_ += got;
  return true;
}

bool LineReader::readline(std::string_view& line) {
  std::size_t searched = begin_;
  for (;;) {
    const void* newline = std::memchr(text_ + searched, '\n', end_ - searched);
    if (newline != nullptr) {
      std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(newline) - text_);
      line = std::string_view(text_ + begin_, stop - begin_);
      linestart_ = begin_;
      begin_ = stop + 1;
      ++linenumber_;
      return true;
    }
    std::size_t pending = end_ - begin_;
    if (!fill()) {
      if (pending == 0) return false;
      // The failed fill may have moved these bytes to the front, so the view is built from begin_
      // as it is now.
      line = std::string_view(text_ + begin_, pending);
      linestart_ = begin_;
      begin_ = end_;
      ++linenumber_;
      return true;
    }
    // The pending bytes hold no newline, so only the new ones are searched.
    searched = begin_ + pending;
  }
}

// Steps back one line only, since linestart_ remembers just the last line read.
void LineReader::unreadline() {
  begin_ = linestart_;
  --linenumber_;
}

void LineReader::beginchunks(std::size_t size, std::string_view boundary) {
  chunks_ = std::make_unique<ChunkCutter>(*source_, std::string_view(text_ + begin_, end_ - begin_), size, boundary);
  begin_ = end_;
}

}  // namespace circlepack
