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

struct Parsed {
  std::string taken;                  // each option's name and value, in the order taken
  std::vector<std::string> operands;  // or, after a usage error, its message
};

Parsed parse(OptionPlace place, const std::vector<std::string>& arguments) {
  Parsed parsed;
  auto record = [&](const char* name) {
    return
        [&parsed, name](std::string_view value) { parsed.taken += std::string(name) + "=" + std::string(value) + ";"; };
  };
  const CommandLine line{.program = "prog",
                         .operands = place == OptionPlace::kFirst ? "FILE LIMIT" : "",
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

TEST(CommandLine, OptionsBeforeTheOperands) {
  struct Case {
    std::vector<std::string> arguments;
    Parsed parsed;
  };
  const std::string usage = "; usage: prog [--id F] [--fast] [--uc UC] FILE LIMIT";
  const Case cases[] = {
      {{"f", "2"}, {"", {"f", "2"}}},
      {{"-id", "0.9", "--fast", "--uc=a=b", "f"}, {"id=0.9;fast=;uc=a=b;", {"f"}}},
      {{"--id", "1", "-id", "2", "f"}, {"id=1;id=2;", {"f"}}},
      // The first argument that is no option is the first operand, and so are all after it.
      {{"-3", "--id", "2"}, {"", {"-3", "--id", "2"}}},
      {{"--id", "1", "-", "f"}, {"id=1;", {"-", "f"}}},
      {{"--", "--fast", "-h"}, {"", {"--fast", "-h"}}},
      {{"--unknown", "x"}, {"", {"--unknown", "x"}}},
      {{"--id=", "f"}, {"id=;", {"f"}}},
      {{"--id"}, {"", {"option \"--id\" needs a value" + usage}}},
      {{"--fast=1", "f"}, {"", {"option \"--fast=1\" takes no value" + usage}}},
  };
  for (const Case& c : cases) {
    Parsed parsed = parse(OptionPlace::kFirst, c.arguments);
    EXPECT_EQ(parsed.taken, c.parsed.taken) << c.arguments[0];
    EXPECT_EQ(parsed.operands, c.parsed.operands) << c.arguments[0];
  }
}

TEST(CommandLine, OptionsAnywhereInAProgramWithoutOperands) {
  struct Case {
    std::vector<std::string> arguments;
    Parsed parsed;
  };
  const std::string usage = "; usage: prog [--id F] [--fast] --uc UC";
  const Case cases[] = {
      {{"--uc", "u", "-id", "1"}, {"uc=u;id=1;", {}}},
      {{"-uc", "-id"}, {"uc=-id;", {}}},  // a value may look like an option
      {{"-id", "1"}, {"id=1;", {"--uc UC is missing" + usage}}},
      {{"--uc", "u", "-strand", "x"}, {"", {"unknown option \"-strand\"" + usage}}},
      {{"f", "--unknown"}, {"", {"unexpected argument \"f\"" + usage}}},
      {{"--uc", "u", "--", "-"}, {"", {"unexpected argument \"-\"" + usage}}},
  };
  for (const Case& c : cases) {
    Parsed parsed = parse(OptionPlace::kAnywhere, c.arguments);
    EXPECT_EQ(parsed.taken, c.parsed.taken) << c.arguments[0];
    EXPECT_EQ(parsed.operands, c.parsed.operands) << c.arguments[0];
  }
}

// The help lists every option with its description, the lines after the
// first in the same column.
TEST(CommandLine, TheHelpComesFromTheTable) {
  const CommandLine line{.program = "prog",
                         .operands = "FILE",
                         .about = "Does things\nwell.",
                         .options = {{"identity", "F", "the identity,\nabove 0", [](std::string_view) {}},
                                     {"uc", "UC", "where it goes", [](std::string_view) {}, true}},
                         .place = OptionPlace::kAnywhere,
                         .dashes = "-"};
  EXPECT_EQ(line.help(),
            "usage: prog [-identity F] -uc UC FILE\n"
            "\n"
            "Does things\n"
            "well.\n"
            "\n"
            "Options (one dash or two):\n"
            "  -identity F  the identity,\n"
            "               above 0\n"
            "  -uc UC       where it goes\n"
            "  -h, --help   print this help and exit\n"
            "  --version    print the program's name and version and exit\n");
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
