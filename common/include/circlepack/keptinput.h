// An input file that is read more than once, by more than one reader (the
// clusterer, then the builder): kept as it is where it can be read again, else
// read once into an unnamed temporary file that every reader then reads.
#pragma once

#include <memory>
#include <string>

#include "circlepack/bytesource.h"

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

  // A reader of its bytes from their start, named as the file is in messages.
  std::unique_ptr<ByteSource> open() const;
  // A path by which another program may read the same bytes while this lives:
  // the file's own, or the copy's (/proc/PID/fd/N).
  std::string pathforprograms() const;

 private:
  std::string path_;
  std::unique_ptr<FileSource> file_;
  bool kept_ = false;
};

}  // namespace circlepack
