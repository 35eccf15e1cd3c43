// circlepack-classify: a lineage with confidences for each sequence of a
// FASTA or FASTQ file, against a reference whose sequences carry lineages:
//   circlepack-classify [options] QUERIES --db REFERENCE.fa -o TABLE.tsv
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "circlepack/base/error.h"
#include "circlepack/classify.h"
#include "circlepack/program/options.h"
#include "circlepack/program/program.h"

namespace {

// Turns the command line into one Parameters value and hands it to classifyfile, which does the
// work. Each option's callback writes straight into that value while the command line is parsed;
// the numeric ones go through parsecutoff and parseseed, which throw a UsageError for text they
// cannot take whole. The operand is filled in last, once the parse has given its list. An empty
// result from parsearguments means there is nothing to classify, and main then ends without
// calling classifyfile.
constexpr const char* kProgram = "circlepack-classify";

// --cutoff F: a number from 0 to 1.
double parsecutoff(std::string_view value) {
  // strtod needs a terminating null, which a string_view does not promise, hence the copy.
  std::string text(value);
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old value would
  // make a good number look bad.
  errno = 0;
  double cutoff = std::strtod(text.c_str(), &end);
  // An empty text leaves end on the terminator just as a full parse does, so it has its own test;
  // "0.8x" stops at the x. The range is tested as a negated "inside" so that "nan", for which both
  // comparisons are false, is refused too.
  if (text.empty() || *end != '\0' || errno != 0 || !(cutoff >= 0.0 && cutoff <= 1.0)) {
    throw circlepack::UsageError("--cutoff takes a number from 0 to 1: " + circlepack::quotedinput(text));
  }
  return cutoff;
}

// --seed N: a whole number.
std::uint64_t parseseed(std::string_view value) {
  std::string text(value);
  char* end = nullptr;
  errno = 0;
  unsigned long long seed = std::strtoull(text.c_str(), &end, 10);
  // strtoull skips leading blanks and takes a sign, turning "-1" into 18446744073709551615 without
  // an error; asking for a digit first rules both out. 18446744073709551616 is one too large and
  // is caught by errno.
  if (text.empty() || text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0) {
    throw circlepack::UsageError("--seed takes a whole number: " + circlepack::quotedinput(text));
  }
  return seed;
}

std::optional<circlepack::classify::Parameters> parsearguments(int argc, char** argv) {
  circlepack::classify::Parameters parameters;
  // The callbacks hold parameters by reference, so they must run while this function does.
  const circlepack::CommandLine line{
      .program = kProgram,
      .operands = "QUERIES",
      .about =
          "Gives each sequence of QUERIES, a FASTA or FASTQ file (- for standard input),\n"
          "a lineage with a confidence for each rank, found against the reference's\n"
          "sequences and their lineages by bootstrap rounds over words of 8 bases\n"
          "(the SINTAX method), and writes a row for each to TABLE.tsv: the label,\n"
          "the lineage with confidences, the strand and the lineage down to the last\n"
          "rank whose confidence reaches the cutoff, as vsearch --sintax writes them.\n"
          "The reference's lineages are in its headers (\";tax=d:Bacteria,p:...;\",\n"
          "\"ID Root;Bacteria;...\" or \">Bacteria;Firmicutes;...;\"), or in a\n"
          "taxonomy table (QIIME 2's taxonomy.tsv).",
      .options =
          {{"db", "REFERENCE.fa", "the reference: sequences with lineages (FASTA or FASTQ)",
            [&](std::string_view value) { parameters.reference.fasta = value; }, true},
           {"output", "TABLE.tsv", "the table to write", [&](std::string_view value) { parameters.output = value; },
            true, "o"},
           {"taxonomy-table", "TAXONOMY.tsv",
            "the lineages of the reference's labels, a tab-separated table\n(\"Feature ID<tab>Taxon\", QIIME 2's "
            "taxonomy.tsv), instead of\nthe headers'",
            [&](std::string_view value) { parameters.reference.table = value; }},
           {"cutoff", "F", "the lowest confidence, from 0 to 1, of the ranks in the last\ncolumn (default 0.8)",
            [&](std::string_view value) { parameters.cutoff = parsecutoff(value); }},
           {"strand", "plus|both",
            "both: a sequence's reverse complement is classified too, and\nthe strand that matches better is "
            "kept (default plus)",
            [&](std::string_view value) {
              if (value != "plus" && value != "both") {
                throw circlepack::UsageError("--strand is plus or both: " + circlepack::quotedinput(value));
              }
              parameters.bothstrands = value == "both";
            }},
           {"seed", "N", "the seed of the rounds' random draws (default 1): the same\nseed gives the same table",
            [&](std::string_view value) { parameters.seed = parseseed(value); }},
           circlepack::threadsoption(parameters.threads, "classification")},
      .place = circlepack::OptionPlace::kAnywhere};
  std::optional<std::vector<std::string>> operands = line.parse(argc, argv);
  if (!operands) return std::nullopt;
  parameters.queries = operands->front();
  return parameters;
}

}  // namespace

int main(int argc, char** argv) {
  return circlepack::runprogram(kProgram, [&] {
    if (std::optional<circlepack::classify::Parameters> parameters = parsearguments(argc, argv)) {
      circlepack::classify::classifyfile(*parameters);
    }
  });
}
