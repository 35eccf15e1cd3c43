#include "circlepack/formats/ucreader.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "circlepack/base/error.h"
#include "circlepack/base/numbers.h"
#include "circlepack/base/textscan.h"
#include "circlepack/formats/abundance.h"

namespace circlepack {

namespace {

constexpr std::size_t kFields = 9;  // a C or H record needs fields 1 to 9

struct UcMember {
  std::int64_t cluster = 0;
  std::string_view label;
};

// Fields 2 and 9 of the C or H record whose first FIELDS (COUNT of them) the
// line gives.
UcMember parsemember(const std::string_view* fields, std::size_t count, const UcReader& uc) {
  if (count < kFields) {
    throw lineerror(uc.path(), uc.linenumber(),
                    "a " + std::string(fields[0]) + " record needs at least 9 tab-separated fields, this one has " +
                        std::to_string(count));
  }
  UcMember member;
  std::size_t used = 0;
  auto cluster = leadingnumber<std::int64_t>(fields[1], used);
  if (!cluster || used != fields[1].size()) {
    throw lineerror(uc.path(), uc.linenumber(), "cluster number " + quotedinput(fields[1]) + " is not a number");
  }
  member.cluster = *cluster;
  std::string_view label = fields[8];
  member.label = label.substr(0, firstspace(label));
  return member;
}

// The first field of a C or H record is "C" or "H" alone: of a line that is
// none, the record type's first bytes tell it. Three are kept: "C\r" then a
// line feed would be a C record, "C\rX" is none.
std::size_t ucrecordneeds(std::string_view line) {
  constexpr std::size_t kTypeBytes = 3;
  const bool member = (line[0] == 'C' || line[0] == 'H') && (line.size() < 2 || line[1] == '\t');
  return member ? line.size() : std::min(line.size(), kTypeBytes);
}

}  // namespace

UcReader::UcReader(std::string path) : input_(std::move(path)) {}

UcReader::UcReader(std::unique_ptr<ByteSource> source) : input_(std::move(source)) {}

UcReader::UcReader(std::string path, std::string_view text, std::size_t firstline)
    : input_(std::move(path), text, firstline) {}

void UcReader::beginchunks(std::size_t size) { input_.beginchunks(size, "\n", &ucrecordneeds); }

bool UcReader::readline(std::string_view& line) {
  if (!input_.readline(line)) return false;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

namespace {

// Enough of a UC table's first record to judge it by: its type and the
// fields before its labels, which are short.
constexpr std::size_t kTelling = 4096;

bool isuctype(std::string_view type) { return type == "S" || type == "H" || type == "C" || type == "N"; }

// What FIRST, the first bytes of a UC table's first record (a line of any
// length, so not read whole), looks like when it is no UC record; empty when
// it is one, or may be: a line that runs past FIRST with fewer than 9 fields
// in it. ENDED: FIRST is all that is left of the table, so its line ends
// there. A C or H record with too few fields is left to the error of its own.
std::optional<std::string> notucrecord(std::string_view first, bool ended) {
  if (first.starts_with('>')) return "it looks like a FASTA file";
  if (first.starts_with('@')) return "it looks like a FASTQ file";
  std::size_t end = first.find('\n');
  const bool whole = end != std::string_view::npos || ended;
  std::string_view line = first.substr(0, end);
  if (whole && line.ends_with('\r')) line.remove_suffix(1);
  std::string_view fields[kFields];
  std::size_t count = splitfields(line, '\t', fields, kFields);
  if (isuctype(fields[0])) {
    if (count >= kFields || !whole || fields[0] == "C" || fields[0] == "H") return std::nullopt;
    return "its first record has " + std::to_string(count) + " tab-separated fields, where a UC record has 10";
  }
  std::size_t word = firstspace(fields[0]);
  if (word < fields[0].size() && isuctype(fields[0].substr(0, word))) {
    return "its fields are separated by blanks, not tabs";
  }
  return "its first record is no S, H, C or N record";
}

}  // namespace

void skipucheader(UcReader& uc) {
  bool header = true;  // in the leading lines that begin with "#"
  for (;;) {
    std::string_view first = uc.peekbytes(kTelling);
    if (first.empty()) return;
    const bool blank = first[0] == '\n' || first.starts_with("\r\n") || first == "\r";
    if ((header && first[0] == '#') || blank) {
      header = header && !blank;
      uc.skipline();  // as the records' parser passes blank lines over
      continue;
    }
    if (std::optional<std::string> what = notucrecord(first, first.size() < kTelling)) {
      throw lineerror(uc.path(), uc.linenumber() + 1, "is no UC table: " + *what);
    }
    return;
  }
}

namespace {

// The C and H records of the lines of UC whose label may name a kept entry,
// its abundance read by RULE.
UcMembers::Part parseucmembers(UcReader& uc, std::int32_t countlimit, AbundanceRule rule) {
  UcMembers::Part part;
  std::string_view line;
  while (uc.readline(line)) {
    std::string_view fields[kFields];
    if (line.empty()) continue;
    ++part.records;
    std::size_t count = splitfields(line, '\t', fields, kFields);
    if (fields[0] != "C" && fields[0] != "H") continue;  // S records, ...
    ++part.memberrecords;
    UcMember member = parsemember(fields, count, uc);
    // A label holds the abundance of the entry it names: one the count limit
    // drops is never in the sequence table, and needs no lookup. The centroid
    // names its cluster all the same.
    std::optional<std::int32_t> abundance = headerabundance(member.label, rule);
    bool admissible = !abundance || kept(*abundance, countlimit);
    bool centroid = fields[0] == "C";
    if (!admissible && !centroid) continue;
    // Labels are placed with 32 bits: a chunk holds no more than that, unless
    // a line alone is longer.
    if (part.labels.size() + member.label.size() > std::numeric_limits<std::uint32_t>::max()) {
      throw lineerror(uc.path(), uc.linenumber(), "line is too long");
    }
    UcMembers::Member placed{member.cluster, static_cast<std::uint32_t>(part.labels.size()),
                             static_cast<std::uint32_t>(member.label.size())};
    part.labels.append(member.label);
    if (admissible) part.members.push_back(placed);
    if (centroid) part.centroids.push_back(placed);
  }
  return part;
}

}  // namespace

bool UcMembers::holdsnomemberrecords() const {
  std::size_t records = 0;
  for (const Part& part : parts) {
    if (part.memberrecords > 0) return false;
    records += part.records;
  }
  return records > 0;
}

UcMembers::Part UcMemberParser::operator()(std::string_view text, std::size_t firstline, std::uint64_t,
                                           std::size_t) const {
  UcReader lines(path_, text, firstline);
  return parseucmembers(lines, countlimit_, rule_);
}

}  // namespace circlepack
