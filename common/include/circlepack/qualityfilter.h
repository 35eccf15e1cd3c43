// Reads' qualities: their encoding in FASTQ (Phred scores as characters from
// an offset, Phred+33 or Phred+64), the errors they let one expect, and the
// filter of reads by them, with the options that set both, shared by the
// programs that read FASTQ.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "circlepack/program/options.h"

namespace circlepack {

inline constexpr int kHighestScore = 93;  // the highest a FASTQ character can tell from offset 33

struct QualityEncoding {
  int offset = 33;   // --fastq_ascii: 33 or 64
  int lowest = 0;    // the lowest score accepted
  int highest = 41;  // --fastq_qmax: the highest score accepted
};

// The probability that a base of score Q is wrong, 10^(-Q/10), for Q from 0
// to kHighestScore.
double errorprobability(int score);

// The expected errors of a read: the sum of its bases' error probabilities,
// added in order.
double expectederrors(std::string_view scores);

// Decodes the quality characters QUALITY into SCORES (one byte a base, the
// Phred score). A character outside what ENCODING accepts is an Error naming
// PATH, LINE (the record's) and the record HEADER, with the score it tells.
void decodequality(const QualityEncoding& encoding, std::string_view quality, std::string& scores,
                   std::string_view path, std::size_t line, std::string_view header);

// The rules by which reads are kept, applied in this order: the first
// STRIPLEFT bases taken off; the read cut to TRUNCLEN bases, and left out when
// shorter; left out when shorter than MINLEN, when it holds more than MAXNS
// N bases, or when its expected errors are above MAXEE.
struct QualityFilter {
  std::size_t stripleft = 0;
  std::optional<std::size_t> trunclen;
  std::size_t minlen = 1;
  std::optional<std::size_t> maxns;
  std::optional<double> maxee;
};

// Why a read was left out, or that it was kept.
enum class FilterOutcome { kKept, kShorterThanTrunclen, kTooShort, kTooManyNs, kTooManyErrors };
inline constexpr std::size_t kFilterOutcomes = 5;

// The counts of a run's reads by outcome, for its summary.
struct FilterCounts {
  std::array<std::uint64_t, kFilterOutcomes> counts{};
  void add(const FilterCounts& other);
  std::uint64_t operator[](FilterOutcome outcome) const { return counts[static_cast<std::size_t>(outcome)]; }
  // "N shorter than --fastq_trunclen, N below --fastq_minlen, ..." for the
  // rules that left reads out; empty when none did.
  std::string described() const;
};

// Trims SEQUENCE and SCORES (the same length) as FILTER says and tells
// whether the read is kept, counted in COUNTS.
FilterOutcome filterread(const QualityFilter& filter, std::string_view& sequence, std::string_view& scores,
                         FilterCounts& counts);

// --fastq_ascii 33|64 and --fastq_qmax N (0 to 93 less the offset's excess;
// default 41), which fill ENCODING.
std::vector<Option> qualityencodingoptions(QualityEncoding& encoding);

// --fastq_stripleft, --fastq_trunclen, --fastq_minlen, --fastq_maxns and
// --fastq_maxee, which fill FILTER; WHAT names what they apply to ("the merged
// reads").
std::vector<Option> qualityfilteroptions(QualityFilter& filter, std::string_view what);

}  // namespace circlepack
