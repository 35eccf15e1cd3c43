// circlepack-derep: the reads of FASTA or FASTQ files merged into their
// distinct sequences, as an abundance FASTA file:
//   circlepack-derep [options] READS... -o OUT.fa
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "circlepack/base/error.h"
#include "circlepack/derep.h"
#include "circlepack/program/options.h"
#include "circlepack/program/program.h"

namespace {

// Merges identical reads into distinct sequences through one Parameters value that parsearguments
// fills and dereplicate works from. The filter's options write into a local QualityFilter instead,
// and wrappers around them record whether any was given; only then is the filter copied into the
// parameters. The encoding's options are wrapped alike but write into the parameters directly. The
// check for standard input named twice needs all the operands, so it follows the parse.
constexpr const char* kProgram = "circlepack-derep";

// --minuniquesize N: a whole number from 1 on.
std::uint64_t parseminimum(std::string_view value) {
  std::string text(value);
  char* end = nullptr;
  errno = 0;
  unsigned long long minimum = std::strtoull(text.c_str(), &end, 10);
  // A sign or a leading blank is refused by the digit test, since strtoull would turn "-1" into
  // the largest 64-bit number. 0 parses without error, so it needs its own test.
  if (text.empty() || text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || minimum == 0) {
    throw circlepack::UsageError("--minuniquesize takes a whole number from 1 on: " + circlepack::quotedinput(text));
  }
  return minimum;
}

// The options of the filter of FASTQ reads and of their qualities' encoding,
// which fill FILTER and ENCODING; any of them given sets FILTERING.
std::vector<circlepack::Option> filteroptions(circlepack::QualityFilter& filter, circlepack::QualityEncoding& encoding,
                                              bool& filtering) {
  std::vector<circlepack::Option> options = circlepack::qualityfilteroptions(filter, "the reads");
  std::vector<circlepack::Option> encodings = circlepack::qualityencodingoptions(encoding);
  options.insert(options.end(), encodings.begin(), encodings.end());
  for (circlepack::Option& option : options) {
    // Each callback is moved into a wrapper that calls it first and sets filtering after, so a
    // value that it refuses by throwing leaves the flag alone. The wrapper keeps a reference to
    // filtering, which must live until the parse is over.
    option.take = [take = std::move(option.take), &filtering](std::string_view value) {
      take(value);
      filtering = true;
    };
  }
  return options;
}

std::optional<circlepack::derep::Parameters> parsearguments(int argc, char** argv) {
  circlepack::derep::Parameters parameters;
  auto flag = [](bool& set) { return [&set](std::string_view) { set = true; }; };
  // Kept apart from the parameters so that no filter at all differs from a filter left at its
  // defaults.
  circlepack::QualityFilter filter;
  bool filtering = false;
  std::vector<circlepack::Option> options = {
      {"output", "OUT.fa", "the FASTA file to write", [&](std::string_view value) { parameters.output = value; }, true,
       "o"},
      {"relabel", "PREFIX", "labels begin with PREFIX instead of \"Uniq\"\n(no _ ; = > or white space)",
       [&](std::string_view value) {
         parameters.prefix = value;
         try {
           circlepack::derep::checkprefix(parameters.prefix);
         } catch (const circlepack::Error& error) {
           // An Error from checkprefix is thrown again as a UsageError with the same text, because
           // here the prefix came from the command line.
           throw circlepack::UsageError(error.what());
         }
       }},
      {"sizeout", "", "labels \">Uniq1;size=57\" instead of \">Uniq1_57\"", flag(parameters.sizeout)},
      {"sizein", "",
       "add up the abundances the headers carry\n(\";size=N\" or \"_N\") instead of counting each read as 1",
       flag(parameters.sizein)},
      {"minuniquesize", "N", "leave out the sequences seen fewer than N times",
       [&](std::string_view value) { parameters.minuniquesize = parseminimum(value); }},
      {"strand", "plus|both", "both: a sequence and its reverse complement are one\n(default plus)",
       [&](std::string_view value) {
         if (value != "plus" && value != "both") {
           throw circlepack::UsageError("--strand is plus or both: " + circlepack::quotedinput(value));
         }
         parameters.bothstrands = value == "both";
       }},
      {"samples", "FILE",
       "the sample of each of READS: lines PATH<TAB>SAMPLE\n(else each file is the sample its name gives)",
       [&](std::string_view value) { parameters.samplespath = value; }},
      {"uc", "PATH",
       "also write the UC table of the merging: an S record for\neach distinct sequence, an H record for each "
       "further read",
       [&](std::string_view value) { parameters.ucpath = value; }}};
  std::vector<circlepack::Option> filters = filteroptions(filter, parameters.encoding, filtering);
  // The copied callbacks still refer to filter, parameters.encoding and filtering, so it makes no
  // difference which vector's callbacks run.
  options.insert(options.end(), filters.begin(), filters.end());
  options.push_back(circlepack::threadsoption(parameters.threads, "dereplication"));
  const circlepack::CommandLine line{
      .program = kProgram,
      .operands = "READS...",
      .about =
          "Merges the identical sequences of READS, FASTA or FASTQ files (- for standard\n"
          "input), and writes each distinct sequence once to OUT.fa, the most abundant\n"
          "first: an abundance FASTA file, \">Uniq1_57\" the most abundant sequence, seen\n"
          "57 times; and beside it OUT.fa.samples.tsv, each sequence's count in each\n"
          "sample. With a --fastq_ option, FASTQ reads are filtered by their lengths, N\n"
          "bases and qualities before they are counted.",
      .options = std::move(options),
      .place = circlepack::OptionPlace::kAnywhere};
  std::optional<std::vector<std::string>> operands = line.parse(argc, argv);
  if (!operands) return std::nullopt;
  parameters.inputs = std::move(*operands);
  // An encoding option alone also sets filtering, and then the filter goes in with its default
  // values.
  if (filtering) parameters.filter = filter;
  // The first read uses standard input up, so a second - would find nothing left; "- a.fa -"
  // counts 2 and is refused, while one - among files passes.
  if (std::count(parameters.inputs.begin(), parameters.inputs.end(), "-") > 1) {
    line.usageerror("- (standard input) can be read once only");
  }
  return parameters;
}

}  // namespace

int main(int argc, char** argv) {
  return circlepack::runprogram(kProgram, [&] {
    if (std::optional<circlepack::derep::Parameters> parameters = parsearguments(argc, argv)) {
      circlepack::derep::dereplicate(*parameters);
    }
  });
}
