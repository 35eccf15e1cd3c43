// An input file that is read more than once, by more than one reader (the
// clusterer, then the builder): kept as it is where it can be read again, else
// read once into an unnamed temporary file that every reader then reads. A
// compressed file is kept compressed: each reader decompresses it.
#pragma once

#include <memory>
#include <string>

#include "circlepack/io/bytesource.h"

namespace circlepack {

// Whether the bytes of SOURCE must be kept to be read again: those of a pipe,
// a FIFO, standard input that is no regular file (any source read in order).
inline bool mustkeep(const ByteSource& source) { return !source.positional(); }

class KeptInput {
 public:
  // Opens the file at PATH ("-": standard input), and copies what must be
  // kept into an unnamed file in TMPDIR (else /tmp), which nothing outlives:
  // not even a run ended by force. An Error when it cannot be read or copied.
  explicit KeptInput(const std::string& path);
  // The same for the file at PATH that the caller opened already as FILE:
  // for a reader that has something to do between opening its input and
  // reading it (a pipe is read only here).
  KeptInput(const std::string& path, std::unique_ptr<FileSource> file);

  // A reader of its bytes from their start (decompressed when they are
  // compressed: see openinput), named as the file is in messages.
  std::unique_ptr<ByteSource> open() const;
  // A path by which another program may read the same bytes, decompressed,
  // while this lives: the file's own, or a copy's (/proc/PID/fd/N). A
  // compressed file is decompressed into a copy of its own for it, as the
  // copy of a pipe is made; an Error when its data is damaged.
  std::string pathforprograms();

 private:
  std::string path_;
  std::unique_ptr<FileSource> file_;
  bool kept_ = false;
  std::unique_ptr<FileSource> decompressed_;  // the copy for other programs of a compressed file
};

}  // namespace circlepack
