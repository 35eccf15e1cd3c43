// An output file that appears whole or not at all. Bytes go to a temporary file
// beside the target; commit() flushes it and renames it over the target. A file
// that is never committed (an error, an exception, a signal) is removed, and the
// earlier file at the target stays as it was. A target that is a link keeps
// being one: the file it leads to is replaced. A target that is no regular file
// (a terminal, a pipe, /dev/stdout) has nothing to replace and is written directly.
//
// A full buffer is handed to a writer thread while the caller fills the next
// one, so that producing the output and the system's copying of it overlap.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "circlepack/textsink.h"

namespace circlepack {

class OutputFile final : public TextSink {
 public:
  // Creates the temporary file; an Error when the target's folder cannot take it.
  // BUFFERSIZE bytes are gathered before each write to the file (0: the default).
  explicit OutputFile(std::string target, std::size_t buffersize = 0);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes the bytes of TEXT to the file straight from its buffer, on the
  // calling thread: for text made apart (by other threads) and written in large pieces.
  void write(const TextBuffer& text);
  using TextSink::write;

  // Writes what is buffered and closes the temporary file: what can fail has
  // then happened, and commit() only renames it. For outputs that appear together.
  void close();
  // Closes the file (unless close() did) and renames it over the target.
  void commit();
  // Takes room on the disk for BYTES of output at once, when the system can
  // (within the file-size limit): the system then writes the file's pages
  // faster. What is left of it is given back when the file is closed.
  void preallocate(std::uint64_t bytes);

 private:
  // The buffer is made on first use: outputs written as text made apart need none.
  void overflow() override {
    if (buffer_.empty()) {
      buffer_.resize(buffersize_);
    } else {
      flush();
    }
  }
  void flush();
  void waitforwriter();
  void writerloop();
  void stopwriter() noexcept;
  void discard() noexcept;

  std::string target_;
  std::string replaced_;   // the file renamed over: the target, or where its link leads
  std::string temporary_;  // empty when the target is written directly
  int fd_ = -1;
  bool preallocated_ = false;
  std::size_t buffersize_;

  ByteBuffer handed_;  // being written by the writer thread
  std::size_t handedsize_ = 0;
  bool writing_ = false;  // handed_ holds bytes not yet written
  bool stopping_ = false;
  int writeerror_ = 0;  // errno of a failed write, reported by the next flush
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread writer_;
};

}  // namespace circlepack
