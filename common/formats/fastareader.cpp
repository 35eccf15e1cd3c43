#include "circlepack/formats/fastareader.h"

#include <string>

#include "circlepack/base/error.h"
#include "circlepack/base/textscan.h"

namespace circlepack {

namespace {

constexpr const char* kTextBeforeHeader = "text before the first FASTA header (\">\")";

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

// The number of characters of TEXT that are not white space.
std::size_t nonspacecount(std::string_view text) {
  if (firstspace(text) == text.size()) return text.size();
  std::size_t count = 0;
  forwords(text, [&](std::string_view word) { count += word.size(); });
  return count;
}

// The size of the start of TEXT that holds records of four plain lines
// alone: a header, one line of a sequence with no white space, "+" alone, and
// a quality of one line as long with none. The parser reads such a record
// from its header to its quality's line end, whatever it holds, and so would
// find records where these end.
std::size_t plainfastqrecords(std::string_view text) {
  std::size_t at = 0;
  for (;;) {
    if (at == text.size() || text[at] != '@') return at;
    const std::size_t sequence = text.find('\n', at) + 1;  // 0 without a line end
    const std::size_t plus = sequence == 0 ? 0 : text.find('\n', sequence) + 1;
    if (plus == 0 || plus + 1 >= text.size() || text[plus] != '+' || text[plus + 1] != '\n') return at;
    const std::size_t bases = plus - 1 - sequence;
    const std::size_t quality = plus + 2;
    if (bases == 0 || text[sequence] == '+' || text[sequence] == '@' || quality + bases >= text.size() ||
        text[quality + bases] != '\n' || firstspace(text.substr(sequence, bases)) != bases ||
        firstspace(text.substr(quality, bases)) != bases) {
      return at;
    }
    at = quality + bases + 1;
  }
}

std::string_view withouttrailingspace(std::string_view text) {
  while (!text.empty() && isspacechar(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

FastaReader::FastaReader(std::string path, std::size_t buffersize) : input_(std::move(path), buffersize) {}

FastaReader::FastaReader(std::unique_ptr<ByteSource> source) : input_(std::move(source)) {}

FastaReader::FastaReader(std::string path, std::string_view text, std::size_t firstline, SequenceFormat format)
    : input_(std::move(path), text, firstline), stable_(true), detected_(true), format_(format) {}

// Before a FASTA file's first header only blank lines may stand: they are
// passed over without being held, and the first byte that is no white space
// tells whether the header is there. So a file that is no FASTA fails at
// once, whatever the length of its first line.
void FastaReader::detectformat() {
  detected_ = true;
  char first = 0;
  format_ = input_.peek(first) && first == '@' ? SequenceFormat::kFastq : SequenceFormat::kFasta;
  if (format_ == SequenceFormat::kFastq) return;
  bool startsline = true;
  if (input_.skipspace(startsline) && !(startsline && input_.peek(first) && first == '>')) {
    throw lineerror(path(), input_.linenumber() + 1, kTextBeforeHeader);
  }
}

void FastaReader::beginchunks(std::size_t size) {
  if (!detected_) detectformat();
  if (format_ == SequenceFormat::kFastq) {
    input_.beginchunks(size, RecordWalk{&FastaReader::wholefastqrecords, &FastaReader::likelyfastqstart});
  } else {
    input_.beginchunks(size, "\n>");
  }
}

// The records of TEXT are read as a chunk's parser reads them, those of four
// plain lines at its start found faster. A fault found at the end of TEXT
// may be a record that goes on beyond it.
std::size_t FastaReader::wholefastqrecords(std::string_view text) {
  const std::size_t plain = plainfastqrecords(text);
  if (plain == text.size()) return plain;
  return plain + parsedfastqrecords(text.substr(plain));
}

std::size_t FastaReader::parsedfastqrecords(std::string_view text) {
  FastaReader reader({}, text, 1, SequenceFormat::kFastq);
  FastaRecord record;
  std::size_t whole = 0;
  try {
    while (reader.next(record)) whole = reader.input_.consumed();
  } catch (const Error&) {
    return reader.input_.consumed() == text.size() ? whole : text.size();
  }
  return text.size();
}

// A line that begins with "@" two lines above one that begins with "+". In a
// file of four-line records, only their headers are such lines: a quality line
// that begins with "@" is followed by a header and then by a sequence line,
// which cannot begin with "+" (it would be the "+" line).
std::size_t FastaReader::likelyfastqstart(std::string_view text, std::size_t& at, bool ended) {
  for (;;) {
    std::size_t candidate = text.find("\n@", at);
    if (candidate == std::string_view::npos) {
      if (ended) return candidate;
      at = text.empty() ? 0 : text.size() - 1;
      return RecordWalk::kMoreBytes;
    }
    std::size_t next = text.find('\n', candidate + 1);
    std::size_t after = next == std::string_view::npos ? next : text.find('\n', next + 1);
    if (after == std::string_view::npos || after + 1 == text.size()) {
      // No line two below in the bytes at hand: there is none when they are all.
      if (ended) return std::string_view::npos;
      at = candidate;
      return RecordWalk::kMoreBytes;
    }
    if (text[after + 1] == '+') return candidate;
    at = candidate + 1;
  }
}

std::string_view FastaReader::keep(std::string_view line, std::string& store) const {
  if (stable_) return line;
  store.assign(line);
  return store;
}

bool FastaReader::next(FastaRecord& record) {
  if (!detected_) detectformat();
  if (format_ == SequenceFormat::kFastq) return nextfastq(record);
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
      if (!isblank(line)) throw lineerror(path(), input_.linenumber(), kTextBeforeHeader);
    }
    headerline = line;
    record.line = input_.linenumber();
  }
  record.headerline = withouttrailingspace(keep(headerline, header_));
  record.header = record.headerline.substr(0, firstspace(record.headerline));
  record.quality = {};
  record.comment = {};
  if (stable_) {
    spanlines(record);
  } else {
    joinlines(record);
  }
  return true;
}

bool FastaReader::nextfastq(FastaRecord& record) {
  std::string_view line;
  do {
    if (!input_.readline(line)) return false;
  } while (isblank(line));
  if (line[0] != '@') {
    throw lineerror(path(), input_.linenumber(), "a FASTQ record must begin with a header line (\"@\")");
  }
  record.line = input_.linenumber();
  std::string_view headerline = keep(line, header_);
  record.headerline = withouttrailingspace(headerline);
  record.header = headerline.substr(0, firstspace(headerline));
  record.comment = withouttrailingspace(headerline.substr(record.header.size()));
  while (!record.comment.empty() && isspacechar(record.comment.front())) record.comment.remove_prefix(1);
  if (stable_) {
    spanlines(record);
  } else {
    joinlines(record);
  }
  if (!hasplus_) {
    throw lineerror(path(), record.line, "FASTQ record " + quotedinput(record.header) + " has no \"+\" line");
  }
  std::string_view repeated = withouttrailingspace(plusline_.substr(1));
  if (!repeated.empty() && repeated != withouttrailingspace(headerline.substr(1))) {
    throw lineerror(path(), input_.linenumber(),
                    "the \"+\" line of " + quotedinput(record.header) + " must be empty or repeat its header line");
  }
  readquality(record, record.spaced ? nonspacecount(record.sequence) : record.sequence.size());
  // The quality lines may have moved a sequence held where it was read.
  if (sequenceheld_) record.sequence = input_.held();
  return true;
}

// A quality of one line without white space is given where the line reader
// read it; any other is joined in the reader's own string.
void FastaReader::readquality(FastaRecord& record, std::size_t bases) {
  std::size_t quality = 0;
  std::string_view line;
  record.quality = {};
  quality_.clear();
  while (quality < bases && input_.readline(line)) {
    std::size_t count = nonspacecount(line);
    if (quality == 0 && count == line.size() && count >= bases) {
      record.quality = line;
    } else {
      forwords(line, [&](std::string_view word) { quality_.append(word); });
      record.quality = quality_;
    }
    quality += count;
  }
  if (quality == bases) return;
  throw lineerror(path(), record.line,
                  "FASTQ record " + quotedinput(record.header) + (quality < bases ? " is cut short: " : " has ") +
                      "a quality of length " + std::to_string(quality) + " for a sequence of length " +
                      std::to_string(bases));
}

bool FastaReader::sequenceline(std::string_view& line) {
  hasplus_ = false;
  if (!input_.readline(line)) return false;
  if (line.empty()) return true;
  if (format_ == SequenceFormat::kFastq) {
    if (line[0] != '+' && line[0] != '@') return true;
    // A header before any "+" line: the record has none.
    hasplus_ = line[0] == '+';
    plusline_ = line;
    return false;
  }
  if (line[0] != '>') return true;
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
  sequenceheld_ = false;
  sequence_.clear();
  std::string_view line;
  while (sequenceline(line)) {
    LineKind kind = kindof(line);
    if (kind == LineKind::kBlank) continue;
    if (kind == LineKind::kPlain && !sequenceheld_ && sequence_.empty()) {
      input_.hold(line);
      sequenceheld_ = true;
      continue;
    }
    if (sequenceheld_) sequence_.assign(input_.held());
    sequenceheld_ = false;
    forwords(line, [&](std::string_view word) { sequence_.append(word); });
  }
  record.sequence = sequenceheld_ ? input_.held() : std::string_view(sequence_);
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
