#include "circlepack/fastareader.h"

#include "circlepack/error.h"

namespace circlepack {

namespace {

bool isspace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isblank(std::string_view line) {
  for (char c : line) {
    if (!isspace(c)) return false;
  }
  return true;
}

void appendwithoutspace(std::string& sequence, std::string_view line) {
  std::size_t start = 0;
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (!isspace(line[at])) continue;
    sequence.append(line.data() + start, at - start);
    start = at + 1;
  }
  sequence.append(line.data() + start, line.size() - start);
}

}  // namespace

FastaReader::FastaReader(std::string path) : input_(std::move(path)) {}

void FastaReader::startentry(std::string_view headerline) {
  std::size_t end = 0;
  while (end < headerline.size() && !isspace(headerline[end])) ++end;
  header_.assign(headerline.data(), end);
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
