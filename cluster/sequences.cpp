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

// The codes of the bases of each packed byte: four at two bits (the first in
// the low bits, A 0, C 1, G 2, T 3, as twobitcode gives them) or two at four.
constexpr std::array<std::array<std::uint8_t, 4>, 256> kTwoBitBytes = [] {
  std::array<std::array<std::uint8_t, 4>, 256> bytes{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (unsigned at = 0; at < 4; ++at) bytes[byte][at] = static_cast<std::uint8_t>(1u << ((byte >> (2 * at)) & 3));
  }
  return bytes;
}();
constexpr std::array<std::array<std::uint8_t, 2>, 256> kFourBitBytes = [] {
  std::array<std::array<std::uint8_t, 2>, 256> bytes{};
  for (unsigned byte = 0; byte < 256; ++byte)
    bytes[byte] = {static_cast<std::uint8_t>(byte & 15), static_cast<std::uint8_t>(byte >> 4)};
  return bytes;
}();

// Packs BASES at BITS bits a base (2 or 4) onto the end of PACKED.
void pack(std::string_view bases, unsigned bits, std::vector<std::uint8_t>& packed) {
  const unsigned perbyte = 8 / bits;
  for (std::size_t at = 0; at < bases.size(); at += perbyte) {
    unsigned byte = 0;
    for (unsigned in = 0; in < perbyte && at + in < bases.size(); ++in) {
      const std::uint8_t code = basecode(bases[at + in]);
      byte |= (bits == 2 ? twobitcode(code) : code) << (bits * in);
    }
    packed.push_back(static_cast<std::uint8_t>(byte));
  }
}

// The LENGTH codes of the bytes PACKED, PERBYTE to a byte as BYTES gives them, into OUT.
template <std::size_t kPerByte>
void unpack(const std::uint8_t* packed, std::size_t length,
            const std::array<std::array<std::uint8_t, kPerByte>, 256>& bytes, std::uint8_t* out) {
  const std::size_t whole = length / kPerByte;
  for (std::size_t at = 0; at < whole; ++at) std::copy_n(bytes[packed[at]].data(), kPerByte, out + at * kPerByte);
  for (std::size_t at = whole * kPerByte; at < length; ++at) out[at] = bytes[packed[whole]][at % kPerByte];
}

}  // namespace

// The cast matters where char is signed: a byte above 127 would otherwise index before the table.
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
  packedstarts_.push_back(packed_.size());
  const bool twobits = std::all_of(bases.begin(), bases.end(), [](char base) { return isnucleotide(basecode(base)); });
  twobits_.push_back(twobits);
  pack(bases, twobits ? 2 : 4, packed_);
  if (loading.keepletters) {
    letterstarts_.push_back(letters_.size());
    letters_.append(bases);
  }
  lengths_.push_back(static_cast<std::uint32_t>(bases.size()));
  abundances_.push_back(std::max(abundance, 1));
}

SequenceSet SequenceSet::load(std::unique_ptr<ByteSource> source, const Loading& loading, UnderscoreNumbers* numbers) {
  SequenceSet set;
  // Bases and labels together never exceed the file: reserving that much avoids
  // the copies of growth, and pages never touched cost no memory.
  set.packed_.reserve(source->size() / 2);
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

const std::uint8_t* SequenceSet::codes(std::size_t index, std::vector<std::uint8_t>& codes) const {
  codes.resize(lengths_[index]);
  const std::uint8_t* packed = packed_.data() + packedstarts_[index];
  if (twobits_[index]) {
    unpack(packed, codes.size(), kTwoBitBytes, codes.data());
  } else {
    unpack(packed, codes.size(), kFourBitBytes, codes.data());
  }
  return codes.data();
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
