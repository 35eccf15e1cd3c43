// An output file that appears whole or not at all. Bytes go to a temporary file
// in the target's folder; close() writes it out and syncs it to the disk,
// commit() puts it in place over the target (atomically, by a rename) and syncs
// the folder. A file that is never committed (an error, an exception, a signal)
// is removed, and the earlier file at the target stays as it was.
//
// The temporary file has no name where the file system allows (O_TMPFILE), so
// that a run ended by force (kill -9) leaves nothing behind. Only a rename
// replaces a file at once, so it is named for the moment of the rename,
// ".NAME.circlepack-linked" beside the target NAME, a name that the next run
// replaces if a run killed in that moment left it. Where the file system has no
// unnamed files it is named ".NAME.circlepack-XXXXXX" from the start and locked
// while its run lives; each new output to the same target then first removes
// those that no run holds any more.
//
// A replaced file keeps its mode (a private file stays private); a new one gets
// 0666 less the umask. A target that is a link keeps being one: the file at the
// end of its chain of links (finaltarget, in outputpaths.h) is replaced, or
// made when it is not there yet; links that loop are an Error. A target that is no regular file (a terminal, a pipe,
// /dev/stdout) has nothing to replace and is written directly.
//
// A full buffer is handed to a writer thread while the caller fills the next
// one, so that producing the output and the system's copying of it overlap
// (when the system will not start the thread, the caller writes it); the
// system is asked to write the file back to the disk in steps as it grows, so
// that the sync at the end waits for little.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "circlepack/io/textsink.h"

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

  // Writes what is buffered and syncs the temporary file to the disk: what can
  // fail has then happened, and commit() only puts it in place. For outputs
  // that appear together. Once closed, closing again does nothing.
  void close();
  // Closes the file (unless close() did), puts it in place over the target and
  // syncs the folder, so that the new file is there after a power loss too.
  void commit();
  // A path at which what was written can be read back, in this process, before
  // it is put in place (once close() has written it out): the temporary file's.
  std::string pathforreading() const;
  // Leaves the file to another program that takes a path to write to (an
  // outside clusterer): gives it a name beside the target, at which nothing is
  // yet, for the program to create its file. What the program leaves there is
  // what close() syncs (with the mode this file would have had) and commit()
  // puts in place; it is removed, as this file would be, when not committed.
  // Returns that name.
  std::string leavetoprogram();
  const std::string& target() const { return target_; }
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
  void createtemporary(mode_t mode);
  void linkunnamed();
  void syncfolder();
  void adoptprogramfile();
  int writeout(std::string_view bytes);
  void writenow(std::string_view bytes);
  void flush();
  void waitforwriter();
  void writerloop();
  void stopwriter() noexcept;
  void discard() noexcept;

  std::string target_;
  std::string replaced_;   // the file replaced: the target, or where its link leads; empty when written directly
  std::string folder_;     // the folder of replaced_, with its final "/" ("" for the current folder)
  std::string prefix_;     // the start of the names of the target's temporary files, in folder_
  std::string temporary_;  // the temporary file's path, once it has a name
  int fd_ = -1;
  bool closed_ = false;
  bool preallocated_ = false;
  bool byprogram_ = false;  // the file at temporary_ is another program's (leavetoprogram)
  std::size_t buffersize_;
  std::uint64_t written_ = 0;    // bytes written to the file
  std::uint64_t writeback_ = 0;  // bytes whose write-back to the disk has been started

  ByteBuffer handed_;  // being written by the writer thread
  std::size_t handedsize_ = 0;
  bool writing_ = false;  // handed_ holds bytes not yet written
  bool stopping_ = false;
  int writeerror_ = 0;  // errno of a failed write, reported by the next flush
  std::mutex mutex_;
  std::condition_variable changed_;
  // Started at the first full buffer, it writes each buffer handed to it for
  // as long as the file is open: it serves the file, apart from any work
  // shared out on threads.
  std::jthread writer_;
  std::jthread dropper_;  // drops the replaced file's cached pages (see droppages)
};

}  // namespace circlepack
