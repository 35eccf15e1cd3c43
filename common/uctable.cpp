// The UC side of the builder: the UC table reader, the cluster table and loaduc.
#include <algorithm>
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

void ClusterTable::add(std::int64_t cluster, SequenceTable::Index member) {
  auto slot = slots_.try_emplace(cluster, slots_.size()).first;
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
  std::size_t end = 0;
  for (const auto& [cluster, slot] : clusters) {
    start[slot] = end;
    end += sizes[slot];
    lists.ends.push_back(end);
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

// The C and H records of the lines of UC.
UcMembers parseucmembers(UcReader& uc) {
  UcMembers members;
  std::string_view line;
  while (uc.readline(line)) {
    std::string_view type = recordtype(line);
    if (type != "C" && type != "H") continue;  // S records, blank lines, ...
    UcMember member = parsemember(line, uc);
    members.members.push_back({member.cluster, members.labels.size(), member.label.size()});
    members.labels.append(member.label);
  }
  return members;
}

}  // namespace

UcMembers readucmembers(UcReader& uc, const ChunkPlan& plan) {
  UcMembers members;
  parsechunks<UcMembers>(
      plan, uc.linenumber() + 1, [&](TextChunk& chunk, std::size_t size) { return uc.readchunk(chunk, size); },
      [&](std::string_view text, std::size_t firstline) {
        UcReader lines(uc.path(), text, firstline);
        return parseucmembers(lines);
      },
      [&](UcMembers& part) {
        std::size_t shift = members.labels.size();
        members.labels.append(part.labels);
        for (UcMembers::Member& member : part.members) member.labelstart += shift;
        members.members.insert(members.members.end(), part.members.begin(), part.members.end());
      });
  return members;
}

void loaduc(const UcMembers& uc, const SequenceTable& sequences, ClusterTable& clusters) {
  // The lookups (a wait for memory each, in a large table) run in slices on
  // several threads; the members are then filed in the order read.
  constexpr std::size_t kSliceMinimum = 65536;
  std::size_t count = uc.members.size();
  std::size_t threads = std::clamp<std::size_t>(count / kSliceMinimum, 1, std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::optional<SequenceTable::Index>> found(count);
  {
    std::vector<std::jthread> slices;
    for (std::size_t slice = 0; slice < threads; ++slice) {
      slices.emplace_back([&, slice] {
        for (std::size_t at = count * slice / threads; at < count * (slice + 1) / threads; ++at) {
          found[at] = sequences.find(uc.label(uc.members[at]));
        }
      });
    }
  }
  for (std::size_t at = 0; at < count; ++at) {
    if (found[at]) clusters.add(uc.members[at].cluster, *found[at]);  // else not an admitted member
  }
}

}  // namespace circlepack
