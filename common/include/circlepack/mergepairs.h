// The merging of paired reads: the pairs of R1 and R2 FASTQ files (a sample's
// two files, of one or several samples) merged one by one (see pairmerge.h),
// the merged reads filtered by their qualities (see qualityfilter.h) and
// written in input order, whatever the number of threads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "circlepack/pairmerge.h"
#include "circlepack/qualityfilter.h"

namespace circlepack {

// A sample's two files; an empty SAMPLE names none in the headers.
struct PairFiles {
  std::string forward;
  std::string reverse;
  std::string sample;
};

struct MergeParameters {
  std::vector<PairFiles> files;
  MergeRules rules;
  QualityEncoding encoding;
  QualityFilter filter;            // on the merged reads
  std::string fastqout, fastaout;  // empty: not written
  std::string notmergedforward, notmergedreverse;
  std::string relabel;      // labels PREFIX1, PREFIX2, ... in output order; empty: R1's label
  unsigned threads = 0;     // 0: every core this process may run on
  std::size_t batch = 256;  // pairs merged at a time by one thread
  std::string program = "circlepack-merge";
};

struct MergeSummary {
  std::uint64_t pairs = 0;
  std::uint64_t merged = 0;  // and kept by the filter
  std::array<std::uint64_t, kMergeOutcomes> outcomes{};
  FilterCounts filtered;  // of the merged pairs
};

// Merges every pair of every sample into the outputs, each an atomic output
// file; prints the summary line on standard error. An Error on unreadable or
// malformed input (R1 and R2 of different lengths, names that do not pair, a
// quality outside the encoding) or an unwritable output, which leaves every
// earlier output as it was.
MergeSummary mergepairs(const MergeParameters& parameters);

}  // namespace circlepack
