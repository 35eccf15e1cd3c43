// The UC table of a clustering, ten tab-separated columns per record: an S
// record for each new centroid and an H record for each member, in the order
// the sequences were clustered, then a C record for each cluster with its size.
// A dereplication writes the same records, its clusters the identical reads,
// and makes its table in pieces apart: so the records can go to any sink.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "circlepack/cluster/alignment.h"
#include "circlepack/outputfile.h"
#include "circlepack/textsink.h"

namespace circlepack::cluster {

// "TYPE  CLUSTER  NUMBER  *  *  *  *  *  LABEL  *": an S record (NUMBER the
// length) or a C record (NUMBER the size).
void writeucsummary(TextSink& out, char type, std::uint64_t cluster, std::uint64_t number, std::string_view label);
// "H  CLUSTER  LENGTH  IDENTITY  STRAND  0  0  CIGAR  LABEL  CENTROID"
void writeuchit(TextSink& out, std::uint64_t cluster, std::uint64_t length, std::string_view identity, char strand,
                std::string_view cigar, std::string_view label, std::string_view centroidlabel);

class UcWriter {
 public:
  // A small buffer: the table grows slowly while the clustering runs, and a
  // large one would weigh on the peak memory.
  explicit UcWriter(std::string path) : out_(std::move(path), std::size_t{64} << 10) {}
  // "S  CLUSTER  LENGTH  *  *  *  *  *  LABEL  *"
  void centroid(std::uint64_t cluster, std::uint64_t length, std::string_view label);
  // "H  CLUSTER  LENGTH  IDENTITY  +  0  0  CIGAR  LABEL  CENTROID", identity
  // as a percentage with one decimal, "=" for the CIGAR when every column matches (terminal gaps aside).
  void member(std::uint64_t cluster, std::uint64_t length, const Alignment& alignment, std::string_view label,
              std::string_view centroidlabel);
  // "C  CLUSTER  SIZE  *  *  *  *  *  CENTROID  *"
  void cluster(std::uint64_t cluster, std::uint64_t size, std::string_view centroidlabel);
  void commit() { out_.commit(); }

 private:
  OutputFile out_;
};

}  // namespace circlepack::cluster
