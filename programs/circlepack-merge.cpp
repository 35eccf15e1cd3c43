// circlepack-merge: the read pairs of R1 and R2 FASTQ files merged into one
// read each, for dereplication:
//   circlepack-merge [options] R1 R2 [R1 R2]... --fastqout OUT.fq
#include <optional>
#include <string>
#include <vector>

#include "circlepack/base/error.h"
#include "circlepack/base/textscan.h"
#include "circlepack/io/linereader.h"
#include "circlepack/mergepairs.h"
#include "circlepack/program/options.h"
#include "circlepack/program/program.h"

namespace {

// Turns the command line into one MergeParameters value and merges the pairs it lists. Option
// callbacks write into the parameters or into local strings while the line is parsed; the checks
// that weigh options and operands against each other come after that. The file pairs come from one
// of two sources, the sample table or the operands, and are kept in the order given. When parsing
// yields no parameters, nothing is merged.
constexpr const char* kProgram = "circlepack-merge";

// vsearch's options of the merging that this program does not have.
constexpr std::string_view kVsearchOptions =
    "eeout eetabbedout fastaout_notmerged_fwd fastaout_notmerged_rev fastq_eeout fastq_nostagger fastq_qmin "
    "fastq_qmaxout fastq_qminout fastq_truncqual label_suffix log quiet";

// A sample's name: no white space, ";" or "=", which would end it in a header.
std::string samplename(std::string_view name, std::string_view where) {
  // WHERE opens the message, so one check serves both --sample and a table line, given as
  // "samples.tsv:3". Emptiness is tested apart, since the search finds no forbidden character in
  // an empty name.
  if (name.empty() || name.find_first_of(" \t;=") != std::string_view::npos) {
    throw circlepack::UsageError(std::string(where) + ": the sample name " + circlepack::quotedinput(name) +
                                 " is empty or holds white space, \";\" or \"=\"");
  }
  return std::string(name);
}

// The sample table: a line "R1<TAB>R2<TAB>SAMPLE" for each sample; blank
// lines and lines that begin with "#" are passed over.
std::vector<circlepack::PairFiles> readsamples(const std::string& path) {
  circlepack::LineReader input(path);
  std::vector<circlepack::PairFiles> files;
  std::string_view line;
  while (input.readline(line)) {
    // Drops the carriage return of a CRLF line. Left on, it would become part of the sample name,
    // as samplename does not refuse it, and a line holding nothing else would not count as blank.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string_view> fields = circlepack::split(line, '\t');
    std::string where = path + ":" + std::to_string(input.linenumber());
    // An empty third field is left to samplename, which refuses it below.
    if (fields.size() != 3 || fields[0].empty() || fields[1].empty()) {
      throw circlepack::lineerror(path, input.linenumber(), "a sample is \"R1<TAB>R2<TAB>SAMPLE\"");
    }
    try {
      // The fields are views, so they are copied into strings before the next readline replaces
      // the line.
      files.push_back({std::string(fields[0]), std::string(fields[1]), samplename(fields[2], where)});
    } catch (const circlepack::UsageError& error) {
      // The bad name stands in the table, not on the command line, so the usage error becomes a
      // plain Error with the same text.
      throw circlepack::Error(error.what());
    }
  }
  if (files.empty()) throw circlepack::fileerror(path, "names no sample");
  return files;
}

// The name of the sample of an R1 file: its file name without folders, its
// compression and FASTQ endings and its read suffix ("S1_R1_001.fastq.gz": "S1").
std::string samplefrompath(std::string_view path) {
  // Without a "/" rfind gives npos, and npos + 1 wraps round to 0, so the whole path is the name.
  std::string_view name = path.substr(path.rfind('/') + 1);
  // Each ending is tried once, in this order, so the compression endings must stand before the
  // FASTQ ones: "S1.fastq.gz" loses ".gz", then ".fastq". The match is case-sensitive.
  for (std::string_view ending : {".gz", ".bz2", ".xz", ".zst", ".fastq", ".fq"}) {
    if (name.ends_with(ending)) name.remove_suffix(ending.size());
  }
  // At most one suffix goes: "S1_1_R1" becomes "S1_1", not "S1". The size test keeps a name that
  // is nothing but a suffix, such as "_R1", from becoming empty.
  for (std::string_view suffix : {"_R1_001", "_R1", "_1"}) {
    if (name.ends_with(suffix) && name.size() > suffix.size()) {
      name.remove_suffix(suffix.size());
      break;
    }
  }
  std::string sample(name);
  // These are the characters samplename refuses; a name taken from a path is mended instead, so
  // "gut 2" becomes "gut_2".
  for (char& c : sample) {
    if (c == ' ' || c == '\t' || c == ';' || c == '=') c = '_';
  }
  return sample;
}

// The callbacks hold references to the locals declared here, so parsing has to happen inside this
// function, and REVERSE, SAMPLE and SAMPLES mean something only once it is done.
std::optional<circlepack::MergeParameters> parsearguments(int argc, char** argv) {
  circlepack::MergeParameters parameters;
  std::string reverse, sample, samples;
  auto path = [](std::string& target) { return [&target](std::string_view value) { target = value; }; };
  auto number = [](std::string_view name, std::size_t& target, std::size_t lowest) {
    return
        [name, &target, lowest](std::string_view value) { target = circlepack::wholenumbervalue(name, value, lowest); };
  };
  // An alias, so the callbacks change the parameters that are returned. The defaults quoted in the
  // help texts are not set here: an option not given leaves the value MergeRules starts with, and
  // the two must be kept in step.
  circlepack::MergeRules& rules = parameters.rules;
  std::vector<circlepack::Option> options = {
      {"fastqout", "OUT.fq", "write the merged reads to this FASTQ file (Phred+33)", path(parameters.fastqout)},
      {"fastaout", "OUT.fa", "write the merged reads to this FASTA file", path(parameters.fastaout)},
      {"fastqout_notmerged_fwd", "PATH", "write the R1 reads of the pairs not merged to\nthis FASTQ file",
       path(parameters.notmergedforward)},
      {"fastqout_notmerged_rev", "PATH", "write the R2 reads of the pairs not merged to\nthis FASTQ file",
       path(parameters.notmergedreverse)},
      {"reverse", "R2", "the R2 file of the one R1 operand", path(reverse)},
      {"samples", "FILE", "the samples' files: a line \"R1<TAB>R2<TAB>SAMPLE\" each", path(samples)},
      {"sample", "NAME", "add \";sample=NAME;\" to each merged read's header\n(one pair of files)",
       [&](std::string_view value) { sample = samplename(value, "--sample"); }},
      {"relabel", "PREFIX", "label the merged reads PREFIX1, PREFIX2, ... in order",
       [&](std::string_view value) {
         // firstspace gives the value's size when it finds no white space: for "run 1" it gives 3
         // against a size of 5, and the prefix is refused.
         if (value.empty() || circlepack::firstspace(value) != value.size()) {
           throw circlepack::UsageError("the label prefix " + circlepack::quotedinput(value) +
                                        " is empty or holds white space");
         }
         parameters.relabel = value;
       }},
      {"fastq_minovlen", "N", "the shortest overlap, 5 at least (default 10)",
       number("fastq_minovlen", rules.minovlen, 5)},
      {"fastq_maxdiffs", "N", "the most differences in the overlap (default 10)",
       number("fastq_maxdiffs", rules.maxdiffs, 0)},
      {"fastq_maxdiffpct", "F", "the highest share of differences in the overlap,\nin percent (default 100)",
       [&](std::string_view value) {
         rules.maxdiffpct = circlepack::numbervalue("fastq_maxdiffpct", value, 0.0, 100.0);
       }},
      {"fastq_minmergelen", "N", "the shortest merged read (default 1)",
       number("fastq_minmergelen", rules.minmergelen, 1)},
      {"fastq_maxmergelen", "N", "the longest merged read (default none)",
       [&](std::string_view value) {
         rules.maxmergelen = circlepack::wholenumbervalue("fastq_maxmergelen", value, 1);
       }},
      {"fastq_allowmergestagger", "",
       "merge a pair whose R2 reaches beyond the start of\nR1 (what lies beyond is left out)",
       [&](std::string_view) { rules.allowstagger = true; }}};
  std::vector<circlepack::Option> encoding = circlepack::qualityencodingoptions(parameters.encoding);
  std::vector<circlepack::Option> filter = circlepack::qualityfilteroptions(parameters.filter, "the merged reads");
  options.insert(options.end(), encoding.begin(), encoding.end());
  options.insert(options.end(), filter.begin(), filter.end());
  options.push_back(circlepack::threadsoption(parameters.threads, "merging"));
  // OPTIONS is moved into the command line here, so every option has to be added above.
  const circlepack::CommandLine line{
      .program = kProgram,
      .operands = "[FASTQ...]",
      .about =
          "Merges the read pairs of R1 and R2, a sample's two FASTQ files, into one read a\n"
          "pair: R1 laid over the reverse complement of R2 where they overlap, each base of\n"
          "the overlap and its quality computed from both reads'. FASTQ is R1 and R2, then\n"
          "the next sample's R1 and R2, and so on (or the files of --samples). Pairs are\n"
          "matched in order, and their names must agree but for /1 and /2. The merged\n"
          "reads are written in input order, and a summary of the pairs merged and\n"
          "refused, by reason, goes to standard error.",
      .options = std::move(options),
      .place = circlepack::OptionPlace::kAnywhere,
      .foreign = {.program = "vsearch", .names = kVsearchOptions}};
  std::optional<std::vector<std::string>> operands = line.parse(argc, argv);
  if (!operands) return std::nullopt;
  // One of the two outputs is enough and both may be given; the files for pairs not merged do not
  // count.
  if (parameters.fastqout.empty() && parameters.fastaout.empty())
    line.usageerror("--fastqout or --fastaout is missing");
  if (!samples.empty()) {
    if (!operands->empty() || !reverse.empty() || !sample.empty()) {
      line.usageerror("--samples names every file: give no R1 or R2 file, --reverse or --sample beside it");
    }
    // Returns early because each table line already names both files and the sample, so the
    // pairing checks below have nothing to add.
    parameters.files = readsamples(samples);
    return parameters;
  }
  if (!reverse.empty()) {
    if (operands->size() != 1) line.usageerror("--reverse R2 goes with one R1 file");
    // From here on R2 is an ordinary second operand, so "R1 --reverse R2" takes the same path as
    // "R1 R2".
    operands->push_back(reverse);
  }
  // Zero is even, so the pairing check below would let an empty list through.
  if (operands->empty()) line.usageerror("FASTQ is missing: give R1 and R2");
  if (operands->size() % 2 != 0)
    line.usageerror("the files come in pairs, R1 then R2: " + operands->back() + " has no R2");
  if (!sample.empty() && operands->size() > 2) line.usageerror("--sample names one pair of files' sample");
  // The even count checked above keeps at + 1 in range. Without --sample, names are taken from the
  // R1 files only when there are several pairs: A_R1.fq A_R2.fq B_R1.fq B_R2.fq gives "A" and "B",
  // while the first two alone get an empty name.
  for (std::size_t at = 0; at < operands->size(); at += 2) {
    std::string name = !sample.empty() ? sample : operands->size() > 2 ? samplefrompath((*operands)[at]) : "";
    parameters.files.push_back({(*operands)[at], (*operands)[at + 1], name});
  }
  return parameters;
}

}  // namespace

int main(int argc, char** argv) {
  // Parsing runs inside the callable too, so what it throws reaches runprogram just as an error of
  // the merging does.
  return circlepack::runprogram(kProgram, [&] {
    if (std::optional<circlepack::MergeParameters> parameters = parsearguments(argc, argv)) {
      circlepack::mergepairs(*parameters);
    }
  });
}
