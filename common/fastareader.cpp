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
    : input_(std::move(path), text, firstline), stable_(true) {}

std::string_view FastaReader::keep(std::string_view line, std::string& store) const {
  if (stable_) return line;
  store.assign(line);
  return store;
}

bool FastaReader::next(FastaRecord& record) {
  std::string_view line;
  std::string_view headerline;
  if (haspending_) {
    headerline = pendingheader_;
    record.line = pendingline_;
    haspending_ = false;
  } else {
    for (;;) {
      if (!input_.readline(line)) return false;
      if (!line.empty() && line[0] == '>') break;
      if (!isblank(line)) throw lineerror(path(), input_.linenumber(), "text before the first FASTA header (\">\")");
    }
    headerline = line;
    record.line = input_.linenumber();
  }
  record.header = keep(headerline.substr(0, firstspace(headerline)), header_);
  // A sequence of one line without white space, in text that stays where it
  // is, is taken as it stands; any other is joined in the reader's own string.
  std::string_view single;
  bool joined = false;
  sequence_.clear();
  while (input_.readline(line)) {
    if (!line.empty() && line[0] == '>') {
      pendingheader_ = keep(line, pendingstore_);
      pendingline_ = input_.linenumber();
      haspending_ = true;
      break;
    }
    if (stable_ && !joined && single.empty() && firstspace(line) == line.size()) {
      single = line;
      continue;
    }
    if (!joined) sequence_.assign(single);
    joined = true;
    appendwithoutspace(sequence_, line);
  }
  record.sequence = joined ? std::string_view(sequence_) : single;
  return true;
}

}  // namespace circlepack
