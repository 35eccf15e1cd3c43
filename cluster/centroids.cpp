/*
 * Writes the centroid of each cluster as a FASTA entry, in cluster order. For each one the header
 * goes out first, then the bases, recased to show the masking and wrapped into lines. The two
 * string and mask buffers are reused from one centroid to the next.
 */
#include "circlepack/cluster/centroids.h"

#include <cctype>

#include "circlepack/cluster/dust.h"
#include "circlepack/formats/abundance.h"

namespace circlepack::cluster {

namespace {

constexpr std::size_t kLineLength = 80;

void writeheader(TextSink& out, std::string_view label, std::size_t cluster, std::uint64_t size,
                 const Parameters& parameters) {
  out.put('>');
  if (parameters.relabel) {
    out.write(*parameters.relabel);
    // Clusters count from 0 but the names from 1: cluster 0 under the prefix "c" becomes "c1".
    out.writenumber(static_cast<std::int64_t>(cluster) + 1);
  } else {
    // An annotation already in the label goes, so that the entry doesn't carry two sizes.
    out.write(parameters.sizeout ? std::string_view(withoutsizeannotation(label)) : label);
  }
  if (parameters.sizeout) {
    out.write(";size=");
    out.writenumber(static_cast<std::int64_t>(size));
  }
  out.put('\n');
}

// The letters of the bases as the entry gives them: masking with dust, in
// capitals but those of low-complexity stretches, in small letters.
void casebymask(const SequenceSet& sequences, std::uint32_t sequence, Masking masking, std::string& bases,
                std::vector<std::uint8_t>& masked) {
  std::string_view letters = sequences.letters(sequence);
  bases.assign(letters);
  if (masking == Masking::kNone) return;
  std::vector<std::uint8_t> codes;
  dustmask(sequences.codes(sequence, codes), bases.size(), masked);
  for (std::size_t at = 0; at < bases.size(); ++at) {
    // A negative char passed to tolower or toupper would be undefined behaviour.
    const auto letter = static_cast<unsigned char>(bases[at]);
    bases[at] = static_cast<char>(masked[at] != 0 ? std::tolower(letter) : std::toupper(letter));
  }
}

}  // namespace

// SIZES runs parallel to CENTROIDS, so it must be at least as long.
void writecentroids(TextSink& out, const SequenceSet& sequences, const std::vector<std::uint32_t>& centroids,
                    const std::vector<std::uint64_t>& sizes, const Parameters& parameters) {
  std::string bases;
  std::vector<std::uint8_t> masked;
  for (std::size_t cluster = 0; cluster < centroids.size(); ++cluster) {
    const std::uint32_t sequence = centroids[cluster];
    writeheader(out, sequences.label(sequence), cluster, sizes[cluster], parameters);
    casebymask(sequences, sequence, parameters.clustering.masking, bases, masked);
    // 200 bases give lines of 80, 80 and 40; an empty sequence gives none.
    for (std::size_t at = 0; at < bases.size(); at += kLineLength) {
      out.write(std::string_view(bases).substr(at, kLineLength));
      out.put('\n');
    }
  }
}

}  // namespace circlepack::cluster
