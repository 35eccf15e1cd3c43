/*
 * Opens an input and, when mustkeep asks for it, puts a spooled source in its place, which open
 * and pathforprograms then use.
 */
#include "circlepack/keptinput.h"

namespace circlepack {

KeptInput::KeptInput(const std::string& path) : path_(path), file_(std::make_unique<FileSource>(path)) {
  if (mustkeep(*file_)) {
    file_ = FileSource::spool(*file_);
    kept_ = true;
  }
}

std::unique_ptr<ByteSource> KeptInput::open() const { return file_->another(); }

std::string KeptInput::pathforprograms() const { return kept_ ? file_->descriptorpath() : systempath(path_); }

}  // namespace circlepack
