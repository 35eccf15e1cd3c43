/*
 * Turns clusters into ten-field, tab-separated UC rows: UcWriter's methods choose the record type
 * and format the match, and two free functions lay out the fields straight into the sink.
 */
#include "circlepack/formats/ucwriter.h"

#include <cstdio>

namespace circlepack {

void writeucsummary(TextSink& out, char type, std::uint64_t cluster, std::uint64_t number, std::string_view label) {
  out.put(type);
  out.put('\t');
  out.writenumber(static_cast<std::int64_t>(cluster));
  out.put('\t');
  out.writenumber(static_cast<std::int64_t>(number));
  // Five stars fill fields 4 to 8, so the label lands in field 9, where the UC parser looks for it
  // in C and H records.
  out.write("\t*\t*\t*\t*\t*\t");
  out.write(label);
  out.write("\t*\n");
}

void writeuchit(TextSink& out, std::uint64_t cluster, std::uint64_t length, std::string_view identity, char strand,
                std::string_view cigar, std::string_view label, std::string_view centroidlabel) {
  out.write("H\t");
  out.writenumber(static_cast<std::int64_t>(cluster));
  out.put('\t');
  out.writenumber(static_cast<std::int64_t>(length));
  out.put('\t');
  out.write(identity);
  out.put('\t');
  out.put(strand);
  out.write("\t0\t0\t");
  out.write(cigar);
  out.put('\t');
  out.write(label);
  out.put('\t');
  out.write(centroidlabel);
  out.put('\n');
}

void UcWriter::centroid(std::uint64_t cluster, std::uint64_t length, std::string_view label) {
  writeucsummary(out_, 'S', cluster, length, label);
}

// Field 3 holds the cluster's size here, but a sequence length in S and H records.
void UcWriter::cluster(std::uint64_t cluster, std::uint64_t size, std::string_view centroidlabel) {
  writeucsummary(out_, 'C', cluster, size, centroidlabel);
}

void UcWriter::member(std::uint64_t cluster, std::uint64_t length, const UcMatch& match, std::string_view label,
                      std::string_view centroidlabel) {
  char identity[32];
  // Identity is a fraction: 0.975 is written as "97.5".
  int written = std::snprintf(identity, sizeof identity, "%.1f", 100.0 * match.identity);
  // Every column matching leaves gaps only at the ends.
  bool equal = match.identical &&
               (equalsign_ == EqualSign::kOverlap || match.cigar.find_first_of("ID") == std::string_view::npos);
  // An identical match with CIGAR "2D98M" is written as "=" under kOverlap, otherwise with its
  // CIGAR.
  writeuchit(out_, cluster, length, std::string_view(identity, static_cast<std::size_t>(written)),
             match.reversed ? '-' : '+', equal ? std::string_view("=") : match.cigar, label, centroidlabel);
}

}  // namespace circlepack
