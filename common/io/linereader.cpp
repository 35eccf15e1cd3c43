#include "circlepack/io/linereader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "circlepack/base/textscan.h"
#include "circlepack/io/inputfile.h"

namespace circlepack {

namespace {
// The first read of a source asks for no more than this: what a reader of
// chunks (see beginchunks) reads before it cuts the file is read again at its
// place, and a program that reads thousands of files reads that of each.
constexpr std::size_t kFirstRead = std::size_t{64} << 10;
}  // namespace

LineReader::LineReader(std::string path, std::size_t buffersize) : LineReader(openinput(std::move(path)), buffersize) {}

LineReader::LineReader(std::unique_ptr<ByteSource> source, std::size_t buffersize)
    : path_(source->path()),
      source_(std::move(source)),
      buffersize_(buffersize),
      buffer_(buffersize),
      text_(buffer_.data()) {}

LineReader::LineReader(std::string path, std::string_view text, std::size_t firstline)
    : path_(std::move(path)), text_(text.data()), end_(text.size()), eof_(true), linenumber_(firstline - 1) {}

// Moves the bytes still needed to the front of the buffer: the text held, then
// the unread bytes (the lines between them are done with). A buffer that grew
// for a long line is made small again once that line is passed.
void LineReader::compact() {
  std::size_t kept = 0;
  if (heldsize_ > 0) {
    std::memmove(buffer_.data(), text_ + heldstart_, heldsize_);
    heldstart_ = 0;
    kept = heldsize_;
  }
  std::size_t unread = end_ - begin_;
  if (begin_ != kept) std::memmove(buffer_.data() + kept, buffer_.data() + begin_, unread);
  begin_ = kept;
  end_ = kept + unread;
  if (buffer_.size() > 2 * buffersize_ && end_ < buffersize_) buffer_.resize(buffersize_);
}

// Reads more behind the bytes still needed, growing the buffer when they fill
// it. Each read asks for no more than the first buffer holds: a buffer grown
// for a long line then holds that line and little more. False when the source
// has nothing more.
bool LineReader::fill() {
  if (eof_) return false;
  compact();
  if (end_ == buffer_.size()) buffer_.reserve(end_ + buffersize_);
  text_ = buffer_.data();
  const std::size_t most = std::exchange(firstread_, false) ? std::min(kFirstRead, buffersize_) : buffersize_;
  std::size_t got = source_->read(buffer_.data() + end_, std::min(buffer_.size() - end_, most));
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
    // (An empty text in memory may have no bytes at all to search.)
    const void* newline = searched < end_ ? std::memchr(text_ + searched, '\n', end_ - searched) : nullptr;
    if (newline != nullptr) {
      std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(newline) - text_);
      line = std::string_view(text_ + begin_, stop - begin_);
      begin_ = stop + 1;
      ++linenumber_;
      linefeed_ = true;
      return true;
    }
    std::size_t pending = end_ - begin_;
    if (!fill()) {
      if (pending == 0) return false;
      line = std::string_view(text_ + begin_, pending);
      begin_ = end_;
      ++linenumber_;
      linefeed_ = false;
      return true;
    }
    searched = begin_ + pending;
  }
}

bool LineReader::peek(char& byte) {
  if (begin_ == end_ && !fill()) return false;
  byte = text_[begin_];
  return true;
}

std::string_view LineReader::peekbytes(std::size_t count) {
  while (end_ - begin_ < count && fill()) {
  }
  return {text_ + begin_, std::min(count, end_ - begin_)};
}

bool LineReader::skipspace(bool& startsline) {
  startsline = true;
  for (;;) {
    for (; begin_ < end_; ++begin_) {
      const char byte = text_[begin_];
      if (!isspacechar(byte)) return true;
      startsline = byte == '\n';
      if (startsline) ++linenumber_;
    }
    if (!fill()) return false;
  }
}

void LineReader::skipline() {
  bool passed = false;  // some of the line: a last line without a line feed is still one
  for (;;) {
    const void* newline = begin_ < end_ ? std::memchr(text_ + begin_, '\n', end_ - begin_) : nullptr;
    if (newline != nullptr) {
      begin_ = static_cast<std::size_t>(static_cast<const char*>(newline) - text_) + 1;
      ++linenumber_;
      return;
    }
    passed = passed || begin_ < end_;
    begin_ = end_;
    if (!fill()) {
      if (passed) ++linenumber_;
      return;
    }
  }
}

void LineReader::hold(std::string_view text) {
  heldstart_ = static_cast<std::size_t>(text.data() - text_);
  heldsize_ = text.size();
}

void LineReader::beginchunks(std::size_t size, std::string_view boundary, RecordNeeds needs) {
  chunks_ = std::make_unique<ChunkCutter>(*source_, std::string_view(text_ + begin_, end_ - begin_), size, boundary,
                                          needs);
  begin_ = end_;
}

void LineReader::beginchunks(std::size_t size, RecordWalk walk) {
  chunks_ = std::make_unique<ChunkCutter>(*source_, std::string_view(text_ + begin_, end_ - begin_), size, walk);
  begin_ = end_;
}

}  // namespace circlepack
