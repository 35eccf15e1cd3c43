// The UC side of the builder: the UC table reader, the cluster table and loaduc.
#include <algorithm>
#include <optional>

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

// The record type: the line's first tab-separated field.
std::string_view recordtype(std::string_view line) { return line.substr(0, line.find('\t')); }

// Fields 2 and 9 of the C or H record LINE.
UcMember parsemember(std::string_view line, const UcReader& uc) {
  std::string_view fields[kFields];
  std::size_t count = 0;
  for (std::string_view rest = line; count < kFields;) {
    std::size_t tab = rest.find('\t');
    fields[count++] = rest.substr(0, tab);
    if (tab == std::string_view::npos) break;
    rest.remove_prefix(tab + 1);
  }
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

void ClusterTable::add(std::int64_t cluster, SequenceTable::Index member, std::int32_t abundance) {
  auto slot = slots_.try_emplace(cluster, slots_.size()).first;
  if (slot->second == totals_.size()) totals_.push_back(0);
  totals_[slot->second] += abundance;
  members_.push_back({slot->second, member});
}

ClusterTable::MemberLists ClusterTable::memberlists() const {
  std::vector<std::pair<std::int64_t, std::size_t>> clusters(slots_.begin(), slots_.end());
  std::sort(clusters.begin(), clusters.end());
  // A counting sort by slot, in the order of the sorted clusters, keeps each list in the order read.
  std::vector<std::size_t> start(slots_.size());
  std::vector<std::size_t> sizes(slots_.size());
  for (const Member& member : members_) ++sizes[member.slot];
  MemberLists lists;
  lists.ends.reserve(clusters.size());
  lists.totals.reserve(clusters.size());
  std::size_t end = 0;
  for (const auto& [cluster, slot] : clusters) {
    start[slot] = end;
    end += sizes[slot];
    lists.ends.push_back(end);
    lists.totals.push_back(totals_[slot]);
  }
  lists.members.resize(members_.size());
  for (const Member& member : members_) lists.members[start[member.slot]++] = member.member;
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

// A member of the UC table whose label the sequence table holds.
struct Admitted {
  std::int64_t cluster;
  SequenceTable::Index member;
  std::int32_t abundance;
};

// The admitted members among the C and H records of the lines of UC. The
// lookups (a wait for memory each, in a large table) run on the parsing threads.
std::vector<Admitted> admittedmembers(UcReader& uc, const SequenceTable& sequences) {
  std::vector<Admitted> admitted;
  std::string_view line;
  while (uc.readline(line)) {
    std::string_view type = recordtype(line);
    if (type != "C" && type != "H") continue;  // S records, blank lines, ...
    UcMember member = parsemember(line, uc);
    if (auto index = sequences.find(member.label)) {
      admitted.push_back({member.cluster, *index, sequences[*index].abundance});
    }
  }
  return admitted;
}

}  // namespace

void loaduc(UcReader& uc, const SequenceTable& sequences, ClusterTable& clusters, const ChunkPlan& plan) {
  std::vector<std::vector<Admitted>> parts = parsechunks<std::vector<Admitted>>(
      plan, uc.linenumber() + 1, uc, [&](std::string_view text, std::size_t firstline, std::uint64_t, std::size_t) {
        UcReader lines(uc.path(), text, firstline);
        return admittedmembers(lines, sequences);
      });
  // Filed in the order read.
  for (const std::vector<Admitted>& part : parts) {
    for (const Admitted& member : part) clusters.add(member.cluster, member.member, member.abundance);
  }
}

}  // namespace circlepack
