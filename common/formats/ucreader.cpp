#include "circlepack/formats/ucreader.h"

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

}  // namespace

UcReader::UcReader(std::string path) : input_(std::move(path)) {}

UcReader::UcReader(std::string path, std::string_view text, std::size_t firstline)
    : input_(std::move(path), text, firstline) {}

bool UcReader::readline(std::string_view& line) {
  if (!input_.readline(line)) return false;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

namespace {

bool isuctype(std::string_view type) { return type == "S" || type == "H" || type == "C" || type == "N"; }

// What LINE, the first record of a UC table, looks like when it is no UC
// record; empty when it is one. A C or H record with too few fields is left
// to the error of its own.
std::optional<std::string> notucrecord(std::string_view line) {
  if (line.starts_with('>')) return "it looks like a FASTA file";
  if (line.starts_with('@')) return "it looks like a FASTQ file";
  std::string_view fields[kFields];
  std::size_t count = splitfields(line, '\t', fields, kFields);
  if (isuctype(fields[0])) {
    if (count >= kFields || fields[0] == "C" || fields[0] == "H") return std::nullopt;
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
  std::string_view line;
  bool header = true;  // in the leading lines that begin with "#"
  while (uc.readline(line)) {
    if (header && !line.empty() && line[0] == '#') continue;
    header = false;
    if (line.empty()) continue;  // as the records' parser skips them
    if (std::optional<std::string> what = notucrecord(line)) {
      throw lineerror(uc.path(), uc.linenumber(), "is no UC table: " + *what);
    }
    uc.unread();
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
