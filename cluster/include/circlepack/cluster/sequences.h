// The sequences to cluster, held compactly: labels and bases each in one block,
// each base as the 4-bit code of its nucleotide letter (see nucleotides.h), in
// either case; any other character counts as N. A sequence of A, C, G and T
// alone is packed at two bits a base, any other at four: the bases were the
// most of the memory of a clustering of few centroids, and are unpacked only
// to be read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "circlepack/base/nucleotides.h"
#include "circlepack/clustering.h"
#include "circlepack/formats/abundance.h"
#include "circlepack/io/bytesource.h"

namespace circlepack::cluster {

std::uint8_t basecode(char base);
// The reverse complement of the base codes CODES[0, LENGTH) into REVERSED.
void reversecomplement(const std::uint8_t* codes, std::size_t length, std::vector<std::uint8_t>& reversed);

// Which entries a SequenceSet keeps, and what of them.
struct Loading {
  std::size_t minimumlength = kDefaultMinimumLength;
  std::size_t maximumlength = kDefaultMaximumLength;
  bool keepletters = false;  // the letters of the bases as the file has them, besides their codes
  AbundanceRule abundance = AbundanceRule::kUnderscore;  // where the headers carry the abundances
};

class SequenceSet {
 public:
  // Reads every entry of the FASTA (or FASTQ) file that SOURCE reads; entries
  // shorter than the minimum length or longer than the maximum length are
  // counted in tooshort() or toolong() and not kept. Their abundances are read
  // by the loading's rule, and tallied in NUMBERS when it is set. An Error for
  // an abundance beyond 32 bits.
  static SequenceSet load(std::unique_ptr<ByteSource> source, const Loading& loading = {},
                          UnderscoreNumbers* numbers = nullptr);

  std::size_t size() const { return lengths_.size(); }
  std::string_view label(std::size_t index) const {
    return {labels_.data() + labelstarts_[index], labelstarts_[index + 1] - labelstarts_[index]};
  }
  // The base codes of sequence INDEX, unpacked into CODES (its length);
  // returns CODES.data().
  const std::uint8_t* codes(std::size_t index, std::vector<std::uint8_t>& codes) const;
  std::uint32_t length(std::size_t index) const { return lengths_[index]; }
  // The letters of its bases, as the file has them, when loaded with keepletters.
  std::string_view letters(std::size_t index) const {
    return {letters_.data() + letterstarts_[index], lengths_[index]};
  }
  std::int32_t abundance(std::size_t index) const { return abundances_[index]; }
  std::size_t tooshort() const { return tooshort_; }
  std::size_t toolong() const { return toolong_; }

  // Indices in clustering order: decreasing length, then decreasing
  // abundance (by ClusteringOrder::kLength), or decreasing abundance alone;
  // then increasing label (byte order), then file order.
  std::vector<std::uint32_t> clusteringorder(ClusteringOrder order) const;

 private:
  void add(std::string_view label, std::string_view bases, std::int32_t abundance, const Loading& loading);

  std::string labels_;
  std::vector<std::size_t> labelstarts_{0};
  std::vector<std::uint8_t> packed_;
  std::vector<std::size_t> packedstarts_;
  std::vector<bool> twobits_;  // whether each is packed at two bits a base, else at four
  std::string letters_;        // when kept
  std::vector<std::size_t> letterstarts_;
  std::vector<std::uint32_t> lengths_;
  // As the header carries it (see abundance.h); one without an abundance
  // above 0 counts as 1, as vsearch counts it: the order needs a count for
  // every sequence it clusters, where the builder leaves such a sequence out.
  std::vector<std::int32_t> abundances_;
  std::size_t tooshort_ = 0;
  std::size_t toolong_ = 0;
};

}  // namespace circlepack::cluster
