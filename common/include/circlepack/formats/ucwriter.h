// The UC table of a clustering, ten tab-separated columns per record: an S
// record for each new centroid and an H record for each member, in the order
// the sequences were clustered, then a C record for each cluster with its size.
// A dereplication writes the same records, its clusters the identical reads,
// and makes its table in pieces apart: so the records can go to any sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "circlepack/io/textsink.h"

namespace circlepack {

// "TYPE  CLUSTER  NUMBER  *  *  *  *  *  LABEL  *": an S record (NUMBER the
// length) or a C record (NUMBER the size).
void writeucsummary(TextSink& out, char type, std::uint64_t cluster, std::uint64_t number, std::string_view label);
// "H  CLUSTER  LENGTH  IDENTITY  STRAND  0  0  CIGAR  LABEL  CENTROID"
void writeuchit(TextSink& out, std::uint64_t cluster, std::uint64_t length, std::string_view identity, char strand,
                std::string_view cigar, std::string_view label, std::string_view centroidlabel);

// When an H record's CIGAR is "=": when every column of the alignment matches,
// terminal gaps aside (as vsearch's -cluster_fast writes it), or only when the
// member is the centroid's sequence itself (as its -cluster_size writes it).
enum class EqualSign { kOverlap, kWhole };

// How a member's alignment with its centroid came out, as its H record tells it.
struct UcMatch {
  double identity = 0.0;  // of the columns, terminal gaps left out, the share that match
  // Runs of M, D (a member's base against a gap) and I (a centroid's base
  // against a gap), a run of one written without its length.
  std::string_view cigar;
  bool identical = false;  // every column a match, terminal gaps aside
  bool reversed = false;   // the member's reverse complement aligned
};

// The buffer of a clusterer's table as an OutputFile: a small one, as the
// table grows slowly while the clustering runs, and a large one would weigh on
// the peak memory.
inline constexpr std::size_t kUcBufferSize = std::size_t{64} << 10;

// A clusterer's records, written to OUT (an OutputFile that its owner puts in place).
class UcWriter {
 public:
  explicit UcWriter(TextSink& out, EqualSign equalsign = EqualSign::kOverlap) : out_(out), equalsign_(equalsign) {}
  // "S  CLUSTER  LENGTH  *  *  *  *  *  LABEL  *"
  void centroid(std::uint64_t cluster, std::uint64_t length, std::string_view label);
  // "H  CLUSTER  LENGTH  IDENTITY  STRAND  0  0  CIGAR  LABEL  CENTROID",
  // identity as a percentage with one decimal, strand "+", or "-" for a
  // reversed member, "=" for the CIGAR as EqualSign says.
  void member(std::uint64_t cluster, std::uint64_t length, const UcMatch& match, std::string_view label,
              std::string_view centroidlabel);
  // "C  CLUSTER  SIZE  *  *  *  *  *  CENTROID  *"
  void cluster(std::uint64_t cluster, std::uint64_t size, std::string_view centroidlabel);

 private:
  TextSink& out_;
  EqualSign equalsign_;
};

}  // namespace circlepack
