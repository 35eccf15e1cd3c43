// How every input file is opened. A compressed file (gzip, also of several
// members and BGZF; bzip2; xz; zstd), told by its first bytes and never by its
// name, is read as the bytes it holds: a thread of its own decompresses them
// ahead of the reader, a few blocks at a time, so that the two work at once.
// Such a source is read in order. Any other file is read as it stands (see
// FileSource). Compressed data that is damaged or cut short is an Error naming
// the file, met where the reader comes to it.
#pragma once

#include <memory>
#include <string>

#include "circlepack/io/bytesource.h"

namespace circlepack {

// The file at PATH opened for reading; an Error when it cannot be opened.
std::unique_ptr<ByteSource> openinput(std::string path);

// SOURCE, from where it stands, as the bytes it holds: SOURCE itself when they
// are not compressed (a positional source stays one), else a source of them
// decompressed.
std::unique_ptr<ByteSource> decompressed(std::unique_ptr<ByteSource> source);

}  // namespace circlepack
