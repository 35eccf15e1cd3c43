// The UC table of a clustering, ten tab-separated columns per record: an S
// record for each new centroid and an H record for each member, in the order
// the sequences were clustered, then a C record for each cluster with its size.
// A dereplication writes the same records, its clusters the identical reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "circlepack/cluster/alignment.h"
#include "circlepack/outputfile.h"

namespace circlepack::cluster {

class UcWriter {
 public:
  // BUFFERSIZE bytes are gathered before each write (0: the output file's
  // default). The clusterer's table grows slowly, so a large buffer would
  // only weigh on the peak memory.
  explicit UcWriter(std::string path, std::size_t buffersize = std::size_t{64} << 10)
      : out_(std::move(path), buffersize) {}
  // "S  CLUSTER  LENGTH  *  *  *  *  *  LABEL  *"
  void centroid(std::uint64_t cluster, std::uint64_t length, std::string_view label);
  // "H  CLUSTER  LENGTH  IDENTITY  +  0  0  CIGAR  LABEL  CENTROID", identity
  // as a percentage with one decimal, "=" for the CIGAR when every column matches (terminal gaps aside).
  void member(std::uint64_t cluster, std::uint64_t length, const Alignment& alignment, std::string_view label,
              std::string_view centroidlabel);
  // "H  CLUSTER  LENGTH  100.0  STRAND  0  0  *  LABEL  CENTROID": a copy of
  // the centroid, on the same strand (+) or the other (-).
  void copy(std::uint64_t cluster, std::uint64_t length, char strand, std::string_view label,
            std::string_view centroidlabel);
  // "C  CLUSTER  SIZE  *  *  *  *  *  CENTROID  *"
  void cluster(std::uint64_t cluster, std::uint64_t size, std::string_view centroidlabel);
  // See OutputFile: close() writes the table out, commit() puts it in place.
  void close() { out_.close(); }
  void commit() { out_.commit(); }

 private:
  void summary(char type, std::uint64_t cluster, std::uint64_t number, std::string_view label);
  void hit(std::uint64_t cluster, std::uint64_t length, std::string_view identity, char strand, std::string_view cigar,
           std::string_view label, std::string_view centroidlabel);
  OutputFile out_;
};

}  // namespace circlepack::cluster
