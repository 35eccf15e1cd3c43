#include "circlepack/fastareader.h"

#include "circlepack/error.h"
#include "circlepack/textscan.h"

namespace circlepack {

namespace {

bool isblank(std::string_view line) {
  for (char c : line) {
    if (!isspacechar(c)) return false;
  }
  return true;
}

void appendwithoutspace(std::string& sequence, std::string_view line) {
  while (!line.empty()) {
    std::size_t run = firstspace(line);
    sequence.append(line.data(), run);
    line.remove_prefix(run == line.size() ? run : run + 1);
  }
}

}  // namespace

FastaReader::FastaReader(std::string path) : input_(std::move(path)) {}

FastaReader::FastaReader(std::string path, std::string_view text, std::size_t firstline)
    : input_(std::move(path), text, firstline) {}

void FastaReader::startentry(std::string_view headerline) {
  header_.assign(headerline.data(), firstspace(headerline));
  sequence_.clear();
}

bool FastaReader::next(FastaRecord& record) {
  std::string_view line;
  if (haspending_) {
    startentry(pendingheader_);
    record.line = pendingline_;
    haspending_ = false;
  } else {
    for (;;) {
      if (!input_.readline(line)) return false;
      if (!line.empty() && line[0] == '>') break;
      if (!isblank(line)) throw lineerror(path(), input_.linenumber(), "text before the first FASTA header (\">\")");
    }
    startentry(line);
    record.line = input_.linenumber();
  }
  while (input_.readline(line)) {
    if (!line.empty() && line[0] == '>') {
      pendingheader_.assign(line);
      pendingline_ = input_.linenumber();
      haspending_ = true;
      break;
    }
    appendwithoutspace(sequence_, line);
  }
  record.header = header_;
  record.sequence = sequence_;
  return true;
}

}  // namespace circlepack
