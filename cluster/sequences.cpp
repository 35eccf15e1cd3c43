#include "circlepack/cluster/sequences.h"

#include <algorithm>
#include <array>

#include "circlepack/formats/abundance.h"
#include "circlepack/formats/fastareader.h"

namespace circlepack::cluster {

namespace {

// The clusterer takes any byte that is no nucleotide letter as N.
constexpr std::array<std::uint8_t, 256> kCodes = [] {
  std::array<std::uint8_t, 256> codes = kNucleotideCodes;
  for (auto& code : codes) code = code == 0 ? kAny : code;
  return codes;
}();

}  // namespace

std::uint8_t basecode(char base) { return kCodes[static_cast<unsigned char>(base)]; }

void reversecomplement(const std::uint8_t* codes, std::size_t length, std::vector<std::uint8_t>& reversed) {
  reversed.resize(length);
  for (std::size_t at = 0; at < length; ++at) {
    reversed[at] = complementcode(codes[length - 1 - at]);
  }
}

void SequenceSet::add(std::string_view label, std::string_view bases, std::int32_t abundance, const Loading& loading) {
  if (bases.size() < loading.minimumlength) {
    ++tooshort_;
    return;
  }
  if (bases.size() > loading.maximumlength) {
    ++toolong_;
    return;
  }
  labels_.append(label);
  labelstarts_.push_back(labels_.size());
  codestarts_.push_back(codes_.size());
  for (char base : bases) codes_.push_back(basecode(base));
  if (loading.keepletters) letters_.append(bases);
  lengths_.push_back(static_cast<std::uint32_t>(bases.size()));
  abundances_.push_back(std::max(abundance, 1));
}

SequenceSet SequenceSet::load(std::unique_ptr<ByteSource> source, const Loading& loading, UnderscoreNumbers* numbers) {
  SequenceSet set;
  // Bases and labels together never exceed the file: reserving that much avoids
  // the copies of growth, and pages never touched cost no memory.
  set.codes_.reserve(source->size());
  set.labels_.reserve(source->size());
  if (loading.keepletters) set.letters_.reserve(source->size());
  FastaReader reader(std::move(source));
  FastaRecord record;
  while (reader.next(record)) {
    HeaderAbundance read = readabundance(record.header, loading.abundance);
    if (numbers) numbers->add(record.header, read);
    set.add(record.header.substr(1), record.sequence, entryabundance(read, record.header, reader.path(), record.line),
            loading);
  }
  return set;
}

std::vector<std::uint32_t> SequenceSet::clusteringorder(ClusteringOrder order) const {
  std::vector<std::uint32_t> indices(size());
  for (std::uint32_t index = 0; index < indices.size(); ++index) indices[index] = index;
  std::stable_sort(indices.begin(), indices.end(), [this, order](std::uint32_t left, std::uint32_t right) {
    if (order == ClusteringOrder::kLength && lengths_[left] != lengths_[right]) {
      return lengths_[left] > lengths_[right];
    }
    if (abundances_[left] != abundances_[right]) return abundances_[left] > abundances_[right];
    return label(left) < label(right);
  });
  return indices;
}

}  // namespace circlepack::cluster
