// Dereplication: the reads of FASTA (or FASTQ) files merged into their
// distinct sequences, each written once to a FASTA file with its abundance,
// the most abundant first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "circlepack/io/chunkparse.h"
#include "circlepack/qualityfilter.h"

namespace circlepack::derep {

// Labels are PREFIX, the rank (from 1) and the abundance: "PREFIX7_57", or
// in the usearch style "PREFIX7;size=57".
inline constexpr const char* kDefaultPrefix = "Uniq";

struct Parameters {
  std::vector<std::string> inputs;
  std::string output;
  std::string ucpath;       // empty: no UC table
  std::string samplespath;  // the file that names each input's sample; empty: the file names do
  std::string prefix = kDefaultPrefix;
  bool sizein = false;   // a read counts as the abundance its header carries, else as 1
  bool sizeout = false;  // ";size=N" labels, else "_N"
  bool bothstrands = false;
  std::uint64_t minuniquesize = 1;  // fewer reads (abundance) than this: left out
  // The rules by which FASTQ reads are left out before they are counted, and
  // the encoding of their qualities, then decoded and checked; none when no
  // --fastq_ option is given (a FASTA input is then an error).
  std::optional<QualityFilter> filter;
  QualityEncoding encoding;
  unsigned threads = 0;                           // 0: every core this process may run on
  std::size_t chunksize = ChunkPlan{}.chunksize;  // the inputs are read in chunks of about this many bytes
  std::string program = "circlepack-derep";
};

// What a run found, for its summary.
struct Summary {
  std::uint64_t reads = 0;
  std::uint64_t distinct = 0;
  std::uint64_t singletons = 0;  // distinct sequences of abundance 1
  std::uint64_t written = 0;
  FilterCounts filtered;  // of the reads, by the filter's outcome (with a filter)
};

// An Error when PREFIX cannot begin labels that circlepack reads back: one
// with an underscore (the abundance follows the first one), ";" or "=" (an
// annotation may carry the abundance), ">" or white space.
void checkprefix(const std::string& prefix);

// Dereplicates the inputs into the output FASTA file (and the UC table),
// each an atomic output file; prints the summary line on standard error.
// Throws circlepack::Error on unreadable or malformed input or an unwritable
// output, which leaves the earlier outputs as they were.
Summary dereplicate(const Parameters& parameters);

}  // namespace circlepack::derep
