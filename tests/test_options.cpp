// The command line's parser and help, on a program of each kind: one whose
// options come before its operands, and one whose options stand anywhere; and
// the clustering options, as an outside clusterer is asked for what they chose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "circlepack/clustering.h"
#include "circlepack/program/options.h"
#include "circlepack/program/program.h"

namespace circlepack {
namespace {

// The outcome of one run in a form that compares easily. Options taken before a usage error stay
// in the first field, so a case can tell how far the parser got.
struct Parsed {
  std::string taken;                  // each option's name and value, in the order taken
  std::vector<std::string> operands;  // or, after a usage error, its message
};

// ARGUMENTS parsed by "prog", of the options --id F, --fast and --uc UC
// (required where options stand anywhere) and the operands OPERANDS.
Parsed parse(OptionPlace place, const std::string& operands, const std::vector<std::string>& arguments) {
  Parsed parsed;
  auto record = [&](const char* name) {
    return
        [&parsed, name](std::string_view value) { parsed.taken += std::string(name) + "=" + std::string(value) + ";"; };
  };
  const CommandLine line{.program = "prog",
                         .operands = operands,
                         .about = "Does things.",
                         .options = {{"id", "F", "the identity", record("id")},
                                     {"fast", "", "no value", record("fast")},
                                     {"uc", "UC", "a required one", record("uc"), place == OptionPlace::kAnywhere}},
                         .place = place};
  std::vector<std::string> words = {"prog"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  try {
    parsed.operands = line.parse(static_cast<int>(argv.size()), argv.data()).value();
  } catch (const UsageError& error) {
    parsed.operands = {error.what()};
  }
  return parsed;
}

struct ParseCase {
  std::vector<std::string> arguments;
  Parsed parsed;
};

TEST(CommandLine, OptionsAroundTheOperands) {
  const std::string usage = "; usage: prog [--id F] [--fast] [--uc UC] FILE LIMIT";
  const ParseCase cases[] = {
      {{"f", "2"}, {"", {"f", "2"}}},
      {{"-id", "0.9", "--fast", "--uc=a=b", "f", "2"}, {"id=0.9;fast=;uc=a=b;", {"f", "2"}}},
      {{"--id", "1", "-id", "2", "f", "2"}, {"id=1;id=2;", {"f", "2"}}},
      // Options after the operands, and among them: an argument that names one is no operand.
      {{"f", "2", "--fast", "-id", "3"}, {"fast=;id=3;", {"f", "2"}}},
      {{"f", "--id", "3", "2"}, {"id=3;", {"f", "2"}}},
      // An argument of one dash that names no option is an operand, wherever it stands.
      {{"-3", "-i", "--id", "2"}, {"id=2;", {"-3", "-i"}}},
      {{"--id", "1", "-", "f"}, {"id=1;", {"-", "f"}}},
      {{"--", "--fast", "-h"}, {"", {"--fast", "-h"}}},
      {{"--id=", "f", "2"}, {"id=;", {"f", "2"}}},
      // One of two dashes that names none is a usage error, also after the operands.
      {{"--unknown", "x"}, {"", {"unknown option \"--unknown\"" + usage}}},
      {{"f", "2", "--fast", "--idd=3"}, {"", {"unknown option \"--idd=3\"" + usage}}},
      {{"f", "2", "x"}, {"", {"unexpected argument \"x\" after LIMIT" + usage}}},
      {{"f", "2", "--", "--fast"}, {"", {"unexpected argument \"--fast\" after LIMIT" + usage}}},
      {{"f"}, {"", {"LIMIT is missing" + usage}}},
      {{"--fast"}, {"fast=;", {"FILE is missing" + usage}}},
      {{"--id"}, {"", {"option \"--id\" needs a value" + usage}}},
      {{"--fast=1", "f", "2"}, {"", {"option \"--fast=1\" takes no value" + usage}}},
  };
  for (const ParseCase& c : cases) {
    Parsed parsed = parse(OptionPlace::kAround, "FILE LIMIT", c.arguments);
    EXPECT_EQ(parsed.taken, c.parsed.taken) << c.arguments[0];
    EXPECT_EQ(parsed.operands, c.parsed.operands) << c.arguments[0];
  }
}

TEST(CommandLine, OptionsAnywhereInAProgramWithoutOperands) {
  const std::string usage = "; usage: prog [--id F] [--fast] --uc UC";
  const ParseCase cases[] = {
      {{"--uc", "u", "-id", "1"}, {"uc=u;id=1;", {}}},
      {{"-uc", "-id"}, {"uc=-id;", {}}},  // a value may look like an option
      {{"-id", "1"}, {"id=1;", {"--uc UC is missing" + usage}}},
      {{"--uc", "u", "-strand", "x"}, {"", {"unknown option \"-strand\"" + usage}}},
      {{"f", "--unknown"}, {"", {"unexpected argument \"f\"" + usage}}},
      {{"--uc", "u", "--", "-"}, {"", {"unexpected argument \"-\"" + usage}}},
  };
  for (const ParseCase& c : cases) {
    Parsed parsed = parse(OptionPlace::kAnywhere, "", c.arguments);
    EXPECT_EQ(parsed.taken, c.parsed.taken) << c.arguments[0];
    EXPECT_EQ(parsed.operands, c.parsed.operands) << c.arguments[0];
  }
}

// An operand in brackets may be left out; one named "NAME..." may come again
// and again, but must come once.
TEST(CommandLine, TheOperandsAreCountedAsTheUsageNamesThem) {
  struct Case {
    std::string operands;
    std::vector<std::string> arguments;
    std::vector<std::string> given;  // the operands returned
    std::string problem;             // or the usage error's
  };
  const Case cases[] = {
      {"FILE [PAGE]", {"f"}, {"f"}, ""},
      {"FILE [PAGE]", {"f", "p"}, {"f", "p"}, ""},
      {"FILE [PAGE]", {"f", "p", "q"}, {}, "unexpected argument \"q\" after PAGE"},
      {"FILE [PAGE]", {}, {}, "FILE is missing"},
      {"READS...", {"a", "-", "b", "--fast"}, {"a", "-", "b"}, ""},
      {"READS...", {"--fast"}, {}, "READS is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operands + " " + std::to_string(c.arguments.size()));
    std::vector<std::string> expected = c.given;
    if (!c.problem.empty()) expected = {c.problem + "; usage: prog [--id F] [--fast] [--uc UC] " + c.operands};
    EXPECT_EQ(parse(OptionPlace::kAround, c.operands, c.arguments).operands, expected);
  }
}

// The help lists every option with its description, the lines after the
// first in the same column; an option spelt longer than most stands on a
// line of its own, its description below in that column.
TEST(CommandLine, TheHelpComesFromTheTable) {
  const CommandLine line{
      .program = "prog",
      .operands = "FILE",
      .about = "Does things\nwell.",
      .options = {{"identity", "F", "the identity,\nabove 0", [](std::string_view) {}},
                  {"uc", "UC", "where it goes", [](std::string_view) {}, true},
                  {"rule", "first|second|third|fourth", "which rule,\nof four", [](std::string_view) {}}},
      .place = OptionPlace::kAnywhere,
      .dashes = "-"};
  EXPECT_EQ(line.help(),
            "usage: prog [-identity F] -uc UC [-rule first|second|third|fourth] FILE\n"
            "\n"
            "Does things\n"
            "well.\n"
            "\n"
            "Options (one dash or two):\n"
            "  -identity F  the identity,\n"
            "               above 0\n"
            "  -uc UC       where it goes\n"
            "  -rule first|second|third|fourth\n"
            "               which rule,\n"
            "               of four\n"
            "  -h, --help   print this help and exit\n"
            "  --version    print the program's name and version and exit\n");
}

// A line longer than 80 columns is broken at blanks: the usage's under its
// first argument, a description's under the descriptions.
TEST(CommandLine, TheHelpFitsEightyColumns) {
  auto ignored = [](std::string_view) {};
  const CommandLine line{
      .program = "program",
      .operands = "FASTA-FILE CLUSTERED-FILE IGNORE-LIMIT COUNT-LIMIT",
      .about =
          "Does things with FASTA-FILE and CLUSTERED-FILE, and leaves out the circles that reach no limit.\n"
          "  program a.fa c.txt 2 1",
      .options = {
          {"identity", "F", "the identity threshold of the clustering, above 0 and at most 1 (default 0.90)", ignored},
          {"threads", "N", "the threads", ignored},
          {"output", "PATH", "where it goes", ignored}}};
  EXPECT_EQ(line.help(),
            "usage: program [--identity F] [--threads N] [--output PATH] FASTA-FILE\n"
            "               CLUSTERED-FILE IGNORE-LIMIT COUNT-LIMIT\n"
            "\n"
            "Does things with FASTA-FILE and CLUSTERED-FILE, and leaves out the circles that\n"
            "reach no limit.\n"
            "  program a.fa c.txt 2 1\n"
            "\n"
            "Options, before the other arguments or after them all (one dash or two):\n"
            "  --identity F   the identity threshold of the clustering, above 0 and at most 1\n"
            "                 (default 0.90)\n"
            "  --threads N    the threads\n"
            "  --output PATH  where it goes\n"
            "  -h, --help     print this help and exit\n"
            "  --version      print the program's name and version and exit\n");
}

TEST(CommandLine, TheClusteringChosenIsTheOneAnOutsideClustererIsAskedFor) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> command;  // after "usearch"
  };
  const Case cases[] = {
      {{"-threads", "2"}, {"-cluster_fast", "r.fa", "-uc", "r.uc", "-id", "0.90", "-threads", "2"}},
      {{"--id=.970", "-strand", "both", "--cluster_size", "-threads", "3", "-strand", "plus"},
       {"-cluster_size", "r.fa", "-uc", "r.uc", "-id", ".970", "-threads", "3"}},
      {{"-strand", "both", "-threads", "1"},
       {"-cluster_fast", "r.fa", "-uc", "r.uc", "-id", "0.90", "-threads", "1", "-strand", "both"}},
  };
  for (const Case& c : cases) {
    ClusteringChoice choice;
    const CommandLine line{
        .program = "prog",
        .operands = "",
        .about = "Clusters.",
        .options = {identityoption(choice), strandoption(choice), threadsoption(choice), sizeorderoption(choice)},
        .place = OptionPlace::kAnywhere};
    std::vector<std::string> words = {"prog"};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    ASSERT_TRUE(line.parse(static_cast<int>(argv.size()), argv.data()));
    std::vector<std::string> command = {"usearch"};
    command.insert(command.end(), c.command.begin(), c.command.end());
    EXPECT_EQ(outsideclusterercommand("usearch", "r.fa", "r.uc", choice), command) << c.arguments.front();
  }
}

}  // namespace
}  // namespace circlepack
