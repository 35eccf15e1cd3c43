#include "circlepack/clustersamples.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "circlepack/base/error.h"
#include "circlepack/base/numbers.h"
#include "circlepack/base/textscan.h"
#include "circlepack/io/linereader.h"

namespace circlepack {

namespace {

constexpr std::size_t kUcFields = 10;

// A sequence's count in a sample, in the cluster it joined.
struct Counted {
  std::uint64_t cluster;
  std::uint32_t sample;
  std::int64_t count;
};

// The samples met in the headers, numbered as they come.
class HeaderSamples {
 public:
  std::uint32_t number(std::string_view name) {
    auto [found, added] = numbers_.try_emplace(std::string(name), static_cast<std::uint32_t>(numbers_.size()));
    return found->second;
  }
  // The names in byte order, and each number's place among them.
  std::vector<std::string> names(std::vector<std::uint32_t>& rank) const {
    std::vector<std::string> names;
    rank.resize(numbers_.size());
    for (const auto& [name, number] : numbers_) {
      rank[number] = static_cast<std::uint32_t>(names.size());
      names.push_back(name);
    }
    return names;
  }

 private:
  std::map<std::string, std::uint32_t> numbers_;
};

// The cluster number and the label of the S or H record LINE (false: a
// record of another type).
bool clusterrecord(std::string_view line, std::uint64_t& cluster, std::string_view& label) {
  std::string_view fields[kUcFields + 1];
  if (splitfields(line, '\t', fields, kUcFields + 1) < kUcFields - 1) return false;
  if (fields[0] != "S" && fields[0] != "H") return false;
  std::size_t used = 0;
  std::optional<std::int64_t> number = leadingnumber<std::int64_t>(fields[1], used);
  if (!number || *number < 0) return false;
  cluster = static_cast<std::uint64_t>(*number);
  label = fields[8];
  return true;
}

// Adds the counts of the sequence LABEL, of CLUSTER, to COUNTED: its rows of
// the sample table when there is one, else its abundance in its header's sample.
void countsequence(const ClusterSamples& request, std::uint64_t cluster, std::string_view label, HeaderSamples& headers,
                   std::vector<Counted>& counted) {
  std::optional<std::int32_t> abundance = headerabundance(label, request.rule);
  if (request.samples == nullptr) {
    std::int64_t count = abundance && *abundance > 0 ? *abundance : 1;
    counted.push_back({cluster, headers.number(labelsample(label)), count});
    return;
  }
  const SampleTable& samples = *request.samples;
  const SampleTable::Sequence* sequence = samples.find(label);
  if (sequence == nullptr) throw fileerror(samples.path(), "has no rows for the sequence " + quotedinput(label));
  if (std::int64_t total = static_cast<std::int64_t>(sequence->total);
      abundance && *abundance > 0 && total != *abundance) {
    throw lineerror(samples.path(), sequence->line,
                    "the counts of " + quotedinput(label) + " add up to " + std::to_string(total) +
                        ", but its header carries " + std::to_string(*abundance));
  }
  const std::span<const SampleTable::Count> counts = samples.counts(*sequence);
  for (const SampleTable::Count& count : counts) {
    counted.push_back({cluster, count.sample, static_cast<std::int64_t>(count.count)});
  }
}

}  // namespace

OtuCounts clustercounts(const ClusterSamples& request) {
  LineReader uc(request.ucpath);
  HeaderSamples headers;
  std::vector<Counted> counted;
  std::map<std::uint64_t, std::string> ids;  // each cluster's OTU ID
  std::string_view line;
  while (uc.readline(line)) {
    std::uint64_t cluster = 0;
    std::string_view label;
    if (!clusterrecord(line, cluster, label)) continue;
    if (line[0] == 'S') {
      ids[cluster] = request.relabel ? *request.relabel + std::to_string(cluster + 1) : std::string(otuid(label));
    }
    countsequence(request, cluster, label, headers, counted);
  }
  // Each sequence's counts by OTU ID, then by sample, each (OTU, sample) summed.
  OtuCounts counts;
  std::vector<std::uint32_t> rank;
  counts.samples = request.samples ? request.samples->samples() : headers.names(rank);
  std::vector<std::pair<std::string_view, std::size_t>> order;  // OTU ID, place in counted
  for (std::size_t at = 0; at < counted.size(); ++at) {
    if (request.samples == nullptr) counted[at].sample = rank[counted[at].sample];
    order.emplace_back(ids[counted[at].cluster], at);
  }
  std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : counted[a.second].sample < counted[b.second].sample;
  });
  std::size_t rowstart = 0;  // where the last row's counts begin
  for (const auto& [id, place] : order) {
    if (counts.ids.empty() || counts.ids.back() != id) {
      counts.ids.emplace_back(id);
      rowstart = counts.counts.size();
      counts.ends.push_back(rowstart);
    }
    const Counted& sequence = counted[place];
    if (counts.counts.size() > rowstart && counts.counts.back().sample == sequence.sample) {
      counts.counts.back().count += sequence.count;
    } else {
      counts.counts.push_back({sequence.sample, sequence.count});
    }
    counts.ends.back() = counts.counts.size();
  }
  return counts;
}

}  // namespace circlepack
