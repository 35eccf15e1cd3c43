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

void UcWriter::hit(std::uint64_t cluster, std::uint64_t length, std::string_view identity, char strand,
                   std::string_view cigar, std::string_view label, std::string_view centroidlabel) {
  out_.write("H\t");
  out_.writenumber(static_cast<std::int64_t>(cluster));
  out_.put('\t');
  out_.writenumber(static_cast<std::int64_t>(length));
  out_.put('\t');
  out_.write(identity);
  out_.put('\t');
  out_.put(strand);
  out_.write("\t0\t0\t");
  out_.write(cigar);
  out_.put('\t');
  out_.write(label);
  out_.put('\t');
  out_.write(centroidlabel);
  out_.put('\n');
}

void UcWriter::member(std::uint64_t cluster, std::uint64_t length, const Alignment& alignment, std::string_view label,
                      std::string_view centroidlabel) {
  char identity[32];
  int written = std::snprintf(identity, sizeof identity, "%.1f", 100.0 * alignment.identity());
  hit(cluster, length, std::string_view(identity, static_cast<std::size_t>(written)), '+',
      alignment.identical ? std::string_view("=") : std::string_view(alignment.cigar), label, centroidlabel);
}

void UcWriter::copy(std::uint64_t cluster, std::uint64_t length, char strand, std::string_view label,
                    std::string_view centroidlabel) {
  hit(cluster, length, "100.0", strand, "*", label, centroidlabel);
}

}  // namespace circlepack::cluster
