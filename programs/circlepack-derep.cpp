// circlepack-derep: the reads of FASTA or FASTQ files merged into their
// distinct sequences, as an abundance FASTA file:
//   circlepack-derep [options] READS... -o OUT.fa
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "circlepack/derep.h"
#include "circlepack/error.h"
#include "circlepack/program.h"

namespace {

constexpr const char* kUsage = "usage: circlepack-derep [options] READS... -o OUT.fa";

constexpr const char* kHelp =
    "usage: circlepack-derep [options] READS... -o OUT.fa\n"
    "Merges the identical sequences of the reads (FASTA or FASTQ files) and writes\n"
    "each distinct sequence once, the most abundant first, as an abundance FASTA\n"
    "file: \">Uniq1_57\" is the most abundant sequence, seen 57 times.\n"
    "\n"
    "  -o, --output FILE      the FASTA file to write\n"
    "  --relabel PREFIX       labels begin with PREFIX instead of \"Uniq\" (no underscore)\n"
    "  --sizeout              labels \">Uniq1;size=57\" instead of \">Uniq1_57\"\n"
    "  --sizein               add up the abundances the input headers carry\n"
    "                         (\";size=N\" or \"_N\") instead of counting each read as 1\n"
    "  --minuniquesize N      leave out the sequences seen fewer than N times\n"
    "  --strand plus|both     both: a sequence and its reverse complement are one\n"
    "  --uc FILE              also write the UC table of the merging: an S record for\n"
    "                         each distinct sequence, an H record for each other read\n"
    "  --threads N            the threads to use (default, or 0: every core)\n"
    "  --help                 this text\n";

[[noreturn]] void usage(const std::string& problem) { throw circlepack::UsageError(problem + "; " + kUsage); }

// A whole number from MINIMUM on, as the option NAME takes it.
std::uint64_t parsenumber(const std::string& name, const std::string& text, std::uint64_t minimum) {
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || value < minimum) {
    usage(name + " takes a whole number from " + std::to_string(minimum) + " on: " + circlepack::quotedinput(text));
  }
  return value;
}

struct Arguments {
  circlepack::derep::Parameters parameters;
  bool help = false;
};

Arguments parsearguments(int argc, char** argv) {
  Arguments arguments;
  circlepack::derep::Parameters& parameters = arguments.parameters;
  bool options = true;  // until "--"
  for (int at = 1; at < argc; ++at) {
    const std::string argument = argv[at];
    if (!options || argument.empty() || argument[0] != '-') {
      parameters.inputs.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options = false;
      continue;
    }
    auto value = [&]() -> std::string {
      if (at + 1 == argc) usage("option " + argument + " needs a value");
      return argv[++at];
    };
    if (argument == "--help") {
      arguments.help = true;
    } else if (argument == "-o" || argument == "--output") {
      parameters.output = value();
    } else if (argument == "--uc") {
      parameters.ucpath = value();
    } else if (argument == "--relabel") {
      parameters.prefix = value();
    } else if (argument == "--sizein") {
      parameters.sizein = true;
    } else if (argument == "--sizeout") {
      parameters.sizeout = true;
    } else if (argument == "--minuniquesize") {
      parameters.minuniquesize = parsenumber(argument, value(), 1);
    } else if (argument == "--threads") {
      parameters.threads = static_cast<unsigned>(std::min<std::uint64_t>(parsenumber(argument, value(), 0), 1024));
    } else if (argument == "--strand") {
      std::string strand = value();
      if (strand != "plus" && strand != "both") usage("--strand is plus or both: " + circlepack::quotedinput(strand));
      parameters.bothstrands = strand == "both";
    } else {
      usage("unknown option " + circlepack::quotedinput(argument));
    }
  }
  if (arguments.help) return arguments;
  if (parameters.inputs.empty()) usage("no reads to dereplicate");
  if (parameters.output.empty()) usage("-o OUT.fa is missing");
  try {
    circlepack::derep::checkprefix(parameters.prefix);
  } catch (const circlepack::Error& error) {
    usage(error.what());
  }
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  return circlepack::runprogram("circlepack-derep", [&] {
    Arguments arguments = parsearguments(argc, argv);
    if (arguments.help) {
      circlepack::print(kHelp);
      return;
    }
    circlepack::derep::dereplicate(arguments.parameters);
  });
}
