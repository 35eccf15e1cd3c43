/*
 * Lets one input be opened repeatedly, spooling it first when mustkeep() asks, and gives other
 * programs a path to its decompressed bytes.
 */
#include "circlepack/io/keptinput.h"

#include "circlepack/io/inputfile.h"

namespace circlepack {

KeptInput::KeptInput(const std::string& path) : KeptInput(path, std::make_unique<FileSource>(path)) {}

KeptInput::KeptInput(const std::string& path, std::unique_ptr<FileSource> file) : path_(path), file_(std::move(file)) {
  if (mustkeep(*file_)) {
    file_ = FileSource::spool(*file_);
    kept_ = true;
  }
}

std::unique_ptr<ByteSource> KeptInput::open() const { return decompressed(file_->another()); }

std::string KeptInput::pathforprograms() {
  std::unique_ptr<ByteSource> bytes = open();
  // A kept input goes by its copy's path, since spooling has already read the original.
  if (bytes->positional()) return kept_ ? file_->descriptorpath() : systempath(path_);  // not compressed
  // Decompressed on the first call only; later calls reuse the member's copy.
  if (!decompressed_) decompressed_ = FileSource::spool(*bytes);
  return decompressed_->descriptorpath();
}

}  // namespace circlepack
