// Taxonomic classification: each sequence of a FASTA (or FASTQ) file given a
// lineage with confidences against a reference whose sequences carry
// lineages (see classify/bootstrap.h for the method, formats/lineage.h for
// the layouts of the reference), written as a tab-separated table.
#pragma once

#include <cstdint>
#include <string>

#include "circlepack/classify/bootstrap.h"
#include "circlepack/classify/reference.h"

namespace circlepack::classify {

struct Parameters {
  std::string queries;  // "-": standard input
  ReferenceFiles reference;
  std::string output;
  double cutoff = kDefaultCutoff;
  bool bothstrands = false;
  std::uint64_t seed = kDefaultSeed;
  unsigned threads = 0;  // 0: every core this process may run on
  std::string program = "circlepack-classify";
};

struct Summary {
  std::uint64_t queries = 0;
  std::uint64_t classified = 0;
  std::uint64_t wordless = 0;  // shorter than a word, or without a word of bases alone
};

// Classifies the queries into the output table (an atomic output file), a
// row for each in the order of the file; prints the summary line on
// standard error. Throws circlepack::Error on unreadable or malformed input
// or an unwritable output, which leaves an earlier output as it was.
Summary classifyfile(const Parameters& parameters);

}  // namespace circlepack::classify
