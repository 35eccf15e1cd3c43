/*
 * Turns FASTQ quality characters into scores, trims and judges reads by them, and tallies what
 * became of each read. decodequality() comes first, since expectederrors() and filterread() take
 * plain scores, not characters. The two option builders return handlers that write into the
 * caller's settings by reference, so those settings must outlive the options.
 */
#include "circlepack/qualityfilter.h"

#include <algorithm>
#include <cmath>

#include "circlepack/base/error.h"
#include "circlepack/program/program.h"

namespace circlepack {

namespace {

// Worked out once, so that summing over a read costs a lookup per base. Score 20 gives 10^-2 =
// 0.01, and score 0 gives 1.
const std::array<double, kHighestScore + 1> kErrorProbabilities = [] {
  std::array<double, kHighestScore + 1> probabilities{};
  for (int score = 0; score <= kHighestScore; ++score) probabilities[score] = std::pow(10.0, -score / 10.0);
  return probabilities;
}();

// Indexed by the number of a FilterOutcome, so the order here must follow that of the enumerators.
const char* const kOutcomeNames[kFilterOutcomes] = {"kept", "shorter than --fastq_trunclen", "below --fastq_minlen",
                                                    "above --fastq_maxns", "above --fastq_maxee"};

}  // namespace

double errorprobability(int score) { return kErrorProbabilities[score]; }

// Scores 10, 20 and 30 add up to 0.1 + 0.01 + 0.001 = 0.111. A score above kHighestScore would
// read past the table.
double expectederrors(std::string_view scores) {
  double expected = 0.0;
  for (char score : scores) expected += kErrorProbabilities[static_cast<unsigned char>(score)];
  return expected;
}

void decodequality(const QualityEncoding& encoding, std::string_view quality, std::string& scores,
                   std::string_view path, std::size_t line, std::string_view header) {
  // With offset 33 and scores 0 to 41, the characters from 33 ('!') to 74 ('J') pass.
  const unsigned char lowest = static_cast<unsigned char>(encoding.offset + encoding.lowest);
  const unsigned char highest = static_cast<unsigned char>(encoding.offset + encoding.highest);
  // The range is checked over the whole line first: a loop that the compiler
  // makes run on many characters at once.
  unsigned char least = 255, most = 0;
  for (char c : quality) {
    least = std::min(least, static_cast<unsigned char>(c));
    most = std::max(most, static_cast<unsigned char>(c));
  }
  if (!quality.empty() && (least < lowest || most > highest)) {
    std::size_t at = 0;
    // Needs no end test: the check above has shown that some character is out of range, and the
    // first such one is reported.
    while (static_cast<unsigned char>(quality[at]) >= lowest && static_cast<unsigned char>(quality[at]) <= highest)
      ++at;
    int score = static_cast<unsigned char>(quality[at]) - encoding.offset;
    throw lineerror(path, line,
                    "FASTQ record " + quotedinput(header) + " has a quality " + quotedinput(quality.substr(at, 1)) +
                        " (score " + std::to_string(score) + ") outside " + std::to_string(encoding.lowest) + " to " +
                        std::to_string(encoding.highest) + " of Phred+" + std::to_string(encoding.offset) +
                        " (see --fastq_ascii and --fastq_qmax)");
  }
  scores.resize(quality.size());
  const char offset = static_cast<char>(encoding.offset);
  for (std::size_t at = 0; at < quality.size(); ++at) scores[at] = static_cast<char>(quality[at] - offset);
}

void FilterCounts::add(const FilterCounts& other) {
  for (std::size_t at = 0; at < kFilterOutcomes; ++at) counts[at] += other.counts[at];
}

std::string FilterCounts::described() const {
  std::string text;
  // Starts at 1 because place 0 counts the kept reads; the text stays empty when no read was left
  // out.
  for (std::size_t at = 1; at < kFilterOutcomes; ++at) {
    if (counts[at] == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(counts[at]) + " " + kOutcomeNames[at];
  }
  return text;
}

// Narrows the caller's two views in place, even for a read that is then rejected. Both must have
// the same length on entry, as every cut is made to both alike.
FilterOutcome filterread(const QualityFilter& filter, std::string_view& sequence, std::string_view& scores,
                         FilterCounts& counts) {
  auto outcome = [&] {
    // Capped at the read's length, since removing more than a view holds is undefined: a read of 5
    // bases with stripleft 10 becomes empty.
    std::size_t strip = std::min(filter.stripleft, sequence.size());
    sequence.remove_prefix(strip);
    scores.remove_prefix(strip);
    if (filter.trunclen) {
      // Measured after the strip: with stripleft 10 and trunclen 100, a read of 105 bases has 95
      // left and is dropped.
      if (sequence.size() < *filter.trunclen) return FilterOutcome::kShorterThanTrunclen;
      sequence = sequence.substr(0, *filter.trunclen);
      scores = scores.substr(0, *filter.trunclen);
    }
    if (sequence.size() < filter.minlen) return FilterOutcome::kTooShort;
    if (filter.maxns) {
      std::size_t ns = 0;
      for (char base : sequence) ns += base == 'N' || base == 'n';
      if (ns > *filter.maxns) return FilterOutcome::kTooManyNs;
    }
    // Judges only the bases left after both cuts, so a poor tail that was cut off does not count.
    // A sum equal to the limit passes.
    if (filter.maxee && expectederrors(scores) > *filter.maxee) return FilterOutcome::kTooManyErrors;
    return FilterOutcome::kKept;
  }();
  // The lambda's early returns all arrive here, so each read is counted once, under the first test
  // it fails.
  ++counts.counts[static_cast<std::size_t>(outcome)];
  return outcome;
}

std::vector<Option> qualityencodingoptions(QualityEncoding& encoding) {
  return {{"fastq_ascii", "33|64", "the qualities are Phred+33 (default) or Phred+64",
           [&encoding](std::string_view value) {
             if (value != "33" && value != "64") {
               throw UsageError("--fastq_ascii is 33 or 64: " + quotedinput(value));
             }
             encoding.offset = value == "33" ? 33 : 64;
           }},
          {"fastq_qmax", "N", "the highest quality score accepted (default 41)", [&encoding](std::string_view value) {
             // The upper bound keeps every decoded score inside the table of error probabilities.
             encoding.highest = static_cast<int>(wholenumbervalue("fastq_qmax", value, 0, kHighestScore));
           }}};
}

// A limit that is not given stays unset and its test is skipped, which differs from zero:
// --fastq_maxns 0 rejects a read with a single N.
std::vector<Option> qualityfilteroptions(QualityFilter& filter, std::string_view what) {
  const std::string of(what);
  return {
      {"fastq_stripleft", "N", "take the first N bases off " + of,
       [&filter](std::string_view value) {
         filter.stripleft = wholenumbervalue("fastq_stripleft", value, 0, SIZE_MAX);
       }},
      {"fastq_trunclen", "N", "cut " + of + " to N bases, and leave out those shorter",
       [&filter](std::string_view value) { filter.trunclen = wholenumbervalue("fastq_trunclen", value, 1, SIZE_MAX); }},
      {"fastq_minlen", "N", "leave out " + of + " shorter than N bases (default 1)",
       [&filter](std::string_view value) { filter.minlen = wholenumbervalue("fastq_minlen", value, 1, SIZE_MAX); }},
      {"fastq_maxns", "N", "leave out " + of + " with more than N N bases",
       [&filter](std::string_view value) { filter.maxns = wholenumbervalue("fastq_maxns", value, 0, SIZE_MAX); }},
      {"fastq_maxee", "E",
       "leave out " + of + " whose expected errors (the sum of the bases' error probabilities) are above E",
       [&filter](std::string_view value) { filter.maxee = numbervalue("fastq_maxee", value, 0.0, HUGE_VAL); }}};
}

}  // namespace circlepack
