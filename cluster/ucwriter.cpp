/*
 * Writes the records of a clustering as lines of one output file, field by field. S and C records
 * have one layout and share summary, while member puts an H record together from the alignment.
 * Nothing is sorted or held back for reordering here, so the order of the calls is the order of
 * the records.
 */
#include "circlepack/cluster/ucwriter.h"

#include <cstdio>

namespace circlepack::cluster {

void UcWriter::summary(char type, std::uint64_t cluster, std::uint64_t number, std::string_view label) {
  out_.put(type);
  out_.put('\t');
  out_.writenumber(static_cast<std::int64_t>(cluster));
  out_.put('\t');
  out_.writenumber(static_cast<std::int64_t>(number));
  out_.write("\t*\t*\t*\t*\t*\t");
  out_.write(label);
  out_.write("\t*\n");
}

void UcWriter::centroid(std::uint64_t cluster, std::uint64_t length, std::string_view label) {
  summary('S', cluster, length, label);
}

void UcWriter::cluster(std::uint64_t cluster, std::uint64_t size, std::string_view centroidlabel) {
  summary('C', cluster, size, centroidlabel);
}

void UcWriter::member(std::uint64_t cluster, std::uint64_t length, const Alignment& alignment, bool reversed,
                      std::string_view label, std::string_view centroidlabel) {
  char identity[32];
  // The identity is a fraction: 0.9876 is written as 98.8.
  int written = std::snprintf(identity, sizeof identity, "%.1f", 100.0 * alignment.identity());
  out_.write("H\t");
  out_.writenumber(static_cast<std::int64_t>(cluster));
  out_.put('\t');
  out_.writenumber(static_cast<std::int64_t>(length));
  out_.put('\t');
  out_.write(std::string_view(identity, static_cast<std::size_t>(written)));
  out_.write(reversed ? "\t-\t0\t0\t" : "\t+\t0\t0\t");
  // Every column matching leaves gaps only at the ends.
  bool equal = alignment.identical &&
               (equalsign_ == EqualSign::overlap || alignment.cigar.find_first_of("ID") == std::string::npos);
  out_.write(equal ? std::string_view("=") : std::string_view(alignment.cigar));
  out_.put('\t');
  out_.write(label);
  out_.put('\t');
  out_.write(centroidlabel);
  out_.put('\n');
}

}  // namespace circlepack::cluster
