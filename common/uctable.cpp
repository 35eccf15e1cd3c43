// The UC side of the builder: the UC table reader, its C and H records, and
// the member lists of the admitted ones.
#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <optional>
#include <thread>

#include "circlepack/builder.h"
#include "circlepack/error.h"
#include "circlepack/numbers.h"
#include "circlepack/textscan.h"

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
    throw lineerror(uc.path(), uc.linenumber(), "cluster number \"" + std::string(fields[1]) + "\" is not a number");
  }
  member.cluster = *cluster;
  std::string_view label = fields[8];
  member.label = label.substr(0, firstspace(label));
  return member;
}

}  // namespace

MemberLists groupmembers(const std::vector<std::vector<AdmittedMember>>& members) {
  std::size_t count = 0;
  std::int64_t low = std::numeric_limits<std::int64_t>::max();
  std::int64_t high = std::numeric_limits<std::int64_t>::min();
  for (const auto& part : members) {
    count += part.size();
    for (const AdmittedMember& member : part) {
      low = std::min(low, member.cluster);
      high = std::max(high, member.cluster);
    }
  }
  // Each cluster's rank, in ascending cluster number (ranks without members
  // may lie between). Clusterers number their clusters 0, 1, 2, ...: such
  // numbers are their own ranks; numbers far apart are ranked through a map.
  const std::uint64_t span = count == 0 ? 0 : static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
  const bool close = span < 2 * std::uint64_t{count} + 1024;
  absl::flat_hash_map<std::int64_t, std::size_t> ranked;
  if (!close) {
    for (const auto& part : members) {
      for (const AdmittedMember& member : part) ranked.try_emplace(member.cluster, 0);
    }
    std::vector<std::int64_t> clusters;
    clusters.reserve(ranked.size());
    for (const auto& [cluster, rank] : ranked) clusters.push_back(cluster);
    std::sort(clusters.begin(), clusters.end());
    for (std::size_t rank = 0; rank < clusters.size(); ++rank) ranked[clusters[rank]] = rank;
  }
  auto rankof = [&](std::int64_t cluster) {
    return close ? static_cast<std::size_t>(static_cast<std::uint64_t>(cluster) - static_cast<std::uint64_t>(low))
                 : ranked.find(cluster)->second;
  };
  const std::size_t ranks = count == 0 ? 0 : close ? static_cast<std::size_t>(span) + 1 : ranked.size();

  // A counting sort by rank, which keeps each list in the order read.
  std::vector<std::size_t> place(ranks);  // first the sizes, then where each list goes
  std::vector<std::int64_t> totals(ranks);
  for (const auto& part : members) {
    for (const AdmittedMember& member : part) {
      std::size_t rank = rankof(member.cluster);
      ++place[rank];
      totals[rank] += member.abundance;
    }
  }
  MemberLists lists;
  std::size_t end = 0;
  for (std::size_t rank = 0; rank < ranks; ++rank) {
    if (place[rank] == 0) continue;
    std::size_t start = end;
    end += place[rank];
    place[rank] = start;
    lists.ends.push_back(end);
    lists.totals.push_back(totals[rank]);
  }
  lists.members.resize(count);
  for (const auto& part : members) {
    for (const AdmittedMember& member : part) lists.members[place[rankof(member.cluster)]++] = member.member;
  }
  return lists;
}

UcReader::UcReader(std::string path) : input_(std::move(path)) {}

UcReader::UcReader(std::string path, std::string_view text, std::size_t firstline)
    : input_(std::move(path), text, firstline) {}

bool UcReader::readline(std::string_view& line) {
  if (!input_.readline(line)) return false;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

void skipucheader(UcReader& uc) {
  std::string_view line;
  while (uc.readline(line)) {
    if (line.empty() || line[0] != '#') {
      uc.unread();
      return;
    }
  }
}

namespace {

// The C and H records of the lines of UC whose label may name a kept entry.
UcMembers::Part parseucmembers(UcReader& uc, std::int32_t countlimit) {
  UcMembers::Part part;
  std::string_view line;
  while (uc.readline(line)) {
    std::string_view fields[kFields];
    std::size_t count = splitfields(line, '\t', fields, kFields);
    if (fields[0] != "C" && fields[0] != "H") continue;  // S records, blank lines, ...
    UcMember member = parsemember(fields, count, uc);
    // A label holds the abundance of the entry it names: one the count limit
    // drops is never in the sequence table, and needs no lookup.
    std::optional<std::int32_t> abundance = headerabundance(member.label);
    if (abundance && !kept(*abundance, countlimit)) continue;
    // Labels are placed with 32 bits: a chunk holds no more than that, unless
    // a line alone is longer.
    if (part.labels.size() + member.label.size() > std::numeric_limits<std::uint32_t>::max()) {
      throw lineerror(uc.path(), uc.linenumber(), "line is too long");
    }
    part.members.push_back({member.cluster, static_cast<std::uint32_t>(part.labels.size()),
                            static_cast<std::uint32_t>(member.label.size())});
    part.labels.append(member.label);
  }
  return part;
}

// The members of PART whose label SEQUENCES holds. Each lookup waits for
// memory twice, in a large table: for the label's place, then for the entry
// there. So each label's place is asked for sixteen lookups ahead, and the
// entry there eight ahead: several waits go on at once.
std::vector<AdmittedMember> admittedmembers(const UcMembers::Part& part, const SequenceTable& sequences,
                                            OutputBytes& bytes) {
  constexpr std::size_t kPlaceAhead = 16;
  constexpr std::size_t kEntryAhead = 8;
  std::array<SequenceTable::Key, kPlaceAhead> keys;
  auto ask = [&](std::size_t at) {
    keys[at % kPlaceAhead] = SequenceTable::key(part.label(part.members[at]));
    sequences.prefetch(keys[at % kPlaceAhead]);
  };
  const std::size_t count = part.members.size();
  for (std::size_t at = 0; at < std::min(count, kPlaceAhead); ++at) ask(at);
  for (std::size_t at = 0; at < std::min(count, kEntryAhead); ++at) sequences.prefetchentry(keys[at]);
  std::vector<AdmittedMember> admitted;
  admitted.reserve(count);  // most are admitted: the others were passed over when read
  std::string scratch;
  for (std::size_t at = 0; at < count; ++at) {
    const SequenceTable::Entry* entry = sequences.find(keys[at % kPlaceAhead]);
    if (entry) {
      admitted.push_back({part.members[at].cluster, entry, entry->abundance});
      bytes += memberbytes(*entry, scratch);  // while the entry is at hand
    }
    if (at + kPlaceAhead < count) ask(at + kPlaceAhead);
    if (at + kEntryAhead < count) sequences.prefetchentry(keys[(at + kEntryAhead) % kPlaceAhead]);
  }
  return admitted;
}

}  // namespace

UcMembers::Part UcMemberParser::operator()(std::string_view text, std::size_t firstline, std::uint64_t,
                                           std::size_t) const {
  UcReader lines(path_, text, firstline);
  return parseucmembers(lines, countlimit_);
}

MemberLists admitmembers(const UcMembers& uc, const SequenceTable& sequences, std::size_t workers) {
  std::vector<std::vector<AdmittedMember>> admitted(uc.parts.size());
  std::vector<OutputBytes> bytes(uc.parts.size());
  std::atomic<std::size_t> next = 0;
  {
    std::vector<std::jthread> threads(std::min(uc.parts.size(), std::max<std::size_t>(workers, 1)));
    for (std::jthread& thread : threads) {
      thread = std::jthread([&] {
        for (std::size_t at; (at = next++) < uc.parts.size();) {
          admitted[at] = admittedmembers(uc.parts[at], sequences, bytes[at]);
        }
      });
    }
  }
  MemberLists lists = groupmembers(admitted);
  for (const OutputBytes& part : bytes) lists.memberbytes += part;
  return lists;
}

}  // namespace circlepack
