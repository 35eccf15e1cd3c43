// The FASTA side of the builder: abundances of header tokens, the sequence
// table and loadfasta.
#include <cstring>

#include "circlepack/builder.h"
#include "circlepack/error.h"
#include "circlepack/numbers.h"

namespace circlepack {

namespace {

// Reads FASTA records one at a time into a table that maps each label to a sequence and an
// abundance. The loading loop takes the abundance from the header token, then either drops the
// label or stores the record. The table copies labels and sequences into blocks it owns, so its
// views stay valid after the caller's text is gone.
constexpr std::size_t kBlockSize = std::size_t{4} << 20;

bool isdigit(char c) { return c >= '0' && c <= '9'; }

// TEXT read as atoi reads it; empty when its number lies outside the signed 32-bit range.
std::optional<std::int32_t> atoivalue(std::string_view text) {
  std::size_t used = 0;
  if (auto number = leadingnumber<std::int32_t>(text, used)) return number;
  // No number came back: a digit after the optional sign means it was out of range, otherwise
  // there was none. So "-99999999999" gives empty and "-x" gives 0.
  std::size_t sign = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (text.size() > sign && isdigit(text[sign])) return std::nullopt;
  return 0;
}

// The N of a ";size=N" annotation, N ending the token or followed by ";".
std::optional<std::int32_t> sizeannotation(std::string_view header) {
  constexpr std::string_view kSize = ";size=";
  std::size_t at = header.find(kSize);
  if (at == std::string_view::npos) return 0;
  std::string_view rest = header.substr(at + kSize.size());
  std::size_t digits = 0;
  while (digits < rest.size() && isdigit(rest[digits])) ++digits;
  if (digits == 0 || (digits < rest.size() && rest[digits] != ';')) return 0;
  return atoivalue(rest.substr(0, digits));
}

}  // namespace

std::optional<std::int32_t> headerabundance(std::string_view header) {
  std::size_t underscore = header.find('_');
  if (underscore == std::string_view::npos) return sizeannotation(header);
  return atoivalue(header.substr(underscore + 1));
}

SequenceTable::SequenceTable() : index_(10) {}

char* SequenceTable::keep(std::string_view text) {
  // At most half a block is packed, so moving on to a new block abandons less than 2 MiB of the
  // old one.
  if (text.size() > kBlockSize / 2) {
    // A long text gets a block of its own; the current block stays in use.
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
    std::memcpy(blocks_.back().get(), text.data(), text.size());
    return blocks_.back().get();
  }
  if (text.size() > freesize_) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
    free_ = blocks_.back().get();
    freesize_ = kBlockSize;
  }
  char* kept = free_;
  std::memcpy(kept, text.data(), text.size());
  free_ += text.size();
  freesize_ -= text.size();
  return kept;
}

void SequenceTable::store(std::string_view label, std::string_view sequence, std::int32_t abundance) {
  Entry entry{keep(sequence), sequence.size(), abundance};
  auto found = index_.find(label);
  if (found != index_.end()) {
    // A repeated label keeps its index and takes the later sequence and abundance.
    entries_[found->second] = entry;
    return;
  }
  // The key must view the kept copy, not the caller's text. The size before push_back is the new
  // entry's index.
  index_.emplace(std::string_view(keep(label), label.size()), entries_.size());
  entries_.push_back(entry);
}

// The entry stays in entries_, so other labels' indices still hold; storing this label again
// appends a new entry.
void SequenceTable::remove(std::string_view label) { index_.erase(label); }

std::optional<SequenceTable::Index> SequenceTable::find(std::string_view label) const {
  auto found = index_.find(label);
  if (found == index_.end()) return std::nullopt;
  return found->second;
}

void loadfasta(FastaReader& fasta, std::int32_t countlimit, SequenceTable& sequences) {
  FastaRecord record;
  while (fasta.next(record)) {
    std::optional<std::int32_t> abundance = headerabundance(record.header);
    if (!abundance) {
      throw lineerror(fasta.path(), record.line,
                      "the abundance of " + std::string(record.header) +
                          " is outside the range -2147483648 to 2147483647");
    }
    std::string_view label = record.header.substr(1);  // the header token without its ">"
    if (*abundance <= countlimit || *abundance <= 0) {
      // The last record of a label decides: with limit 5, abundance 9 and then 5 leaves the label
      // out.
      sequences.remove(label);
      continue;
    }
    // Tested after the limit, so a dropped record may lack a sequence.
    if (record.sequence.empty()) {
      throw lineerror(fasta.path(), record.line, "entry " + std::string(record.header) + " has no sequence");
    }
    sequences.store(label, record.sequence, *abundance);
  }
}

}  // namespace circlepack
