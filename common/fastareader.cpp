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

// What a sequence line holds: no base, bases alone, or bases and white space.
enum class LineKind { kBlank, kPlain, kSpaced };

LineKind kindof(std::string_view line) {
  if (firstspace(line) == line.size()) return line.empty() ? LineKind::kBlank : LineKind::kPlain;
  return isblank(line) ? LineKind::kBlank : LineKind::kSpaced;
}

}  // namespace

FastaReader::FastaReader(std::string path) : input_(std::move(path)) {}

FastaReader::FastaReader(std::unique_ptr<ByteSource> source) : input_(std::move(source)) {}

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
  if (stable_) {
    spanlines(record);
  } else {
    joinlines(record);
  }
  return true;
}

bool FastaReader::sequenceline(std::string_view& line) {
  if (!input_.readline(line)) return false;
  if (line.empty() || line[0] != '>') return true;
  // The header that ends this entry begins the next one.
  pendingheader_ = keep(line, pendingstore_);
  pendingline_ = input_.linenumber();
  haspending_ = true;
  return false;
}

// A sequence of one line without white space is held where the line reader
// read it (never copied); any other is joined in the reader's own string.
void FastaReader::joinlines(FastaRecord& record) {
  input_.release();  // the previous entry's
  bool held = false;
  sequence_.clear();
  std::string_view line;
  while (sequenceline(line)) {
    LineKind kind = kindof(line);
    if (kind == LineKind::kBlank) continue;
    if (kind == LineKind::kPlain && !held && sequence_.empty()) {
      input_.hold(line);
      held = true;
      continue;
    }
    if (held) sequence_.assign(input_.held());
    held = false;
    forwords(line, [&](std::string_view word) { sequence_.append(word); });
  }
  record.sequence = held ? input_.held() : std::string_view(sequence_);
  record.spaced = false;
}

// The lines of text that stays where it is are one run of it: the sequence is
// that run, blank lines before and after it left out.
void FastaReader::spanlines(FastaRecord& record) {
  const char* first = nullptr;
  const char* last = nullptr;
  record.spaced = false;
  std::string_view line;
  while (sequenceline(line)) {
    LineKind kind = kindof(line);
    if (kind == LineKind::kBlank) continue;
    record.spaced = record.spaced || first != nullptr || kind == LineKind::kSpaced;
    if (first == nullptr) first = line.data();
    last = line.data() + line.size();
  }
  record.sequence = first == nullptr ? std::string_view()
                                     : std::string_view(first, static_cast<std::size_t>(last - first));
}

}  // namespace circlepack
