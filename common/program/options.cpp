#include "circlepack/program/options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "circlepack/base/error.h"
#include "circlepack/base/numbers.h"
#include "circlepack/base/textscan.h"
#include "circlepack/program/program.h"
#include "circlepack/version.h"

namespace circlepack {

namespace {

// An argument that spells an option: its name, and the value given after "=".
struct Spelled {
  std::string_view name;
  std::optional<std::string_view> value;
};

// "-id", "--id" and "--id=0.97" spell the option "id"; "-", "--" and
// "reads.fa" spell none.
std::optional<Spelled> spelled(std::string_view argument) {
  if (argument.size() < 2 || argument[0] != '-') return std::nullopt;
  std::string_view name = argument.substr(argument[1] == '-' ? 2 : 1);
  if (name.empty()) return std::nullopt;
  std::size_t equals = name.find('=');
  if (equals == std::string_view::npos) return Spelled{name, std::nullopt};
  return Spelled{name.substr(0, equals), name.substr(equals + 1)};
}

bool ishelp(std::string_view name) { return name == "h" || name == "help"; }
bool isversion(std::string_view name) { return name == "version"; }

const Option* findoption(const std::vector<Option>& options, std::string_view name) {
  for (const Option& option : options) {
    if (option.name == name || (!option.letter.empty() && option.letter == name)) return &option;
  }
  return nullptr;
}

// What every program has besides its own options, as the help shows them.
struct Shown {
  std::string spelling;
  std::string description;
};
const Shown kHelpRow{"-h, --help", "print this help and exit"};
const Shown kVersionRow{"--version", "print the program's name and version and exit"};

// An optional sign and at least one digit, nothing else but white space before
// them: what atoi reads whole.
bool iswholenumber(std::string_view text) {
  while (!text.empty() && isspacechar(text[0])) text.remove_prefix(1);
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), isdigitchar);
}

// "--id F"; with LETTER, by the option's letter if it has one ("-o PATH").
std::string spelling(std::string_view dashes, const Option& option, bool letter = false) {
  const bool byletter = letter && !option.letter.empty();
  std::string text(byletter ? "-" : dashes);
  text += byletter ? option.letter : option.name;
  if (!option.value.empty()) {
    text += ' ';
    text += option.value;
  }
  return text;
}

// How the help names the option: "-o, --output PATH".
std::string helpspelling(std::string_view dashes, const Option& option) {
  if (option.letter.empty()) return spelling(dashes, option);
  std::string text = "-";
  text += option.letter;
  text += ", ";
  text += spelling(dashes, option);
  return text;
}

constexpr std::size_t kColumns = 80;  // the width of the help

// START followed by PIECES, each after a blank (but the first after START's
// padding blanks), as lines of at most kColumns: a line is broken before a
// piece that would pass the end, and the next one begun with INDENT blanks.
// Text that fits stays as it is; a piece longer than a line stands alone.
std::string fitted(const std::string& start, const std::vector<std::string_view>& pieces, std::size_t indent) {
  std::string text;
  std::string line = start;
  bool separate = !start.empty() && start.back() != ' ';
  for (std::string_view piece : pieces) {
    const bool holdstext = line.find_first_not_of(' ') != std::string::npos;
    if (holdstext && line.size() + (separate ? 1 : 0) + piece.size() > kColumns) {
      text += line + "\n";
      line.assign(indent, ' ');
      separate = false;
    }
    if (separate) line += ' ';
    line += piece;
    separate = true;
  }
  return text + line + "\n";
}

// The operands that the usage names, as the parser counts them.
struct OperandNames {
  std::vector<std::string> names;  // without brackets or dots: "COUNT-LIMIT", "PAGE.html", "READS"
  std::size_t required = 0;        // those that cannot be left out, the first ones
  bool repeated = false;           // the last one may come again and again ("READS...")
};

OperandNames operandnames(std::string_view operands) {
  OperandNames named;
  if (operands.empty()) return named;
  for (std::string_view word : split(operands, ' ')) {
    const bool optional = word.starts_with('[') && word.ends_with(']');
    if (optional) word = word.substr(1, word.size() - 2);
    named.repeated = word.ends_with("...");
    if (named.repeated) word.remove_suffix(3);
    named.names.emplace_back(word);
    if (!optional) ++named.required;
  }
  return named;
}

// "usage: PROGRAM", then each option ("[--id F]") and each operand as the
// usage shows them.
std::vector<std::string> usagepieces(const CommandLine& line) {
  std::vector<std::string> pieces = {"usage: " + line.program};
  for (const Option& option : line.options) {
    std::string text = spelling(line.dashes, option, true);
    pieces.push_back(option.required ? text : "[" + text + "]");
  }
  if (!line.operands.empty()) {
    for (std::string_view operand : split(line.operands, ' ')) pieces.emplace_back(operand);
  }
  return pieces;
}

}  // namespace

std::string CommandLine::usage() const {
  std::string text;
  for (const std::string& piece : usagepieces(*this)) text += (text.empty() ? "" : " ") + piece;
  return text;
}

std::string CommandLine::help() const {
  std::vector<std::string> pieces = usagepieces(*this);
  const std::size_t indent = pieces.front().size() + 1;  // under the first argument
  std::string text = fitted(pieces.front(), {pieces.begin() + 1, pieces.end()}, indent) + "\n";
  for (std::string_view line : split(about, '\n')) text += fitted("", split(line, ' '), 0);
  text += place == OptionPlace::kAround ? "\nOptions, before the other arguments or after them all (one dash or two):\n"
                                        : "\nOptions (one dash or two):\n";
  std::vector<Shown> shown;
  for (const Option& option : options) shown.push_back({helpspelling(dashes, option), option.description});
  shown.push_back(kHelpRow);
  shown.push_back(kVersionRow);
  // The descriptions begin in one column, two blanks after the longest
  // spelling; one longer than kBeside stands on a line of its own instead, so
  // that it does not push every description to the right.
  constexpr std::size_t kBeside = 24;
  std::size_t column = 0;
  for (const Shown& row : shown) {
    if (row.spelling.size() <= kBeside) column = std::max(column, row.spelling.size());
  }
  column += 4;  // two blanks before the option, two after the longest
  for (const Shown& row : shown) {
    std::string start = "  " + row.spelling;
    if (row.spelling.size() > kBeside) {
      text += start + "\n";
      start.clear();
    }
    start.resize(column, ' ');
    for (std::string_view line : split(row.description, '\n')) {
      text += fitted(start, split(line, ' '), column);
      start.assign(column, ' ');
    }
  }
  return text;
}

void CommandLine::usageerror(const std::string& problem) const {
  throw UsageError(problem.empty() ? usage() : problem + "; " + usage());
}

namespace {

// What a command line gives, before any option is taken.
struct Scanned {
  std::vector<std::pair<const Option*, std::string>> taken;  // the options, with their values
  std::vector<std::string> operands;
  bool help = false;
  bool version = false;
  std::string problem;  // the first fault found
  void fault(const std::string& text) {
    if (problem.empty()) problem = text;
  }
  // ARGUMENT as the next operand, of those NAMED; one more than they name is a fault.
  void operand(std::string_view argument, const OperandNames& named) {
    if (!named.repeated && operands.size() == named.names.size()) {
      fault("unexpected argument " + quotedinput(argument) +
            (named.names.empty() ? "" : " after " + named.names.back()));
    }
    operands.emplace_back(argument);
  }
};

// The fault of ARGUMENT, which spells the option NAME that the program does not have.
std::string unknownoption(const CommandLine& line, std::string_view name, std::string_view argument) {
  bool foreign = false;
  forwords(line.foreign.names, [&](std::string_view word) { foreign = foreign || word == name; });
  if (!foreign) return "unknown option " + quotedinput(argument);
  return std::string(argument.substr(0, argument.find('='))) + " is a " + std::string(line.foreign.program) +
         " option " + line.program + " does not have";
}

Scanned scan(const CommandLine& line, const OperandNames& named, int argc, char** argv) {
  Scanned scanned;
  int at = 1;
  for (; at < argc; ++at) {
    std::string_view argument = argv[at];
    if (argument == "--") {
      ++at;
      break;
    }
    std::optional<Spelled> option = spelled(argument);
    if (option && (ishelp(option->name) || isversion(option->name))) {
      (ishelp(option->name) ? scanned.help : scanned.version) = true;
      continue;
    }
    const Option* known = option ? findoption(line.options, option->name) : nullptr;
    const bool dashedoperand = line.place == OptionPlace::kAround && !argument.starts_with("--");
    if (!option || (!known && dashedoperand)) {
      scanned.operand(argument, named);
      continue;
    }
    if (!known) {
      scanned.fault(unknownoption(line, option->name, argument));
      continue;
    }
    std::string value;
    if (known->value.empty()) {
      if (option->value) scanned.fault("option " + quotedinput(argument) + " takes no value");
    } else if (option->value) {
      value = *option->value;
    } else if (at + 1 < argc) {
      value = argv[++at];
    } else {
      scanned.fault("option " + quotedinput(argument) + " needs a value");
    }
    scanned.taken.emplace_back(known, std::move(value));
  }
  for (; at < argc; ++at) scanned.operand(argv[at], named);
  return scanned;
}

}  // namespace

std::optional<std::vector<std::string>> CommandLine::parse(int argc, char** argv) const {
  if (argc == 1 && withoutarguments == WithoutArguments::kManual) {
    printmanual();
    // The manual is kept as it has always been printed, old options and all.
    warn("see " + program + " --help for the options as they are");
    return std::nullopt;
  }
  if (argc == 1 && withoutarguments == WithoutArguments::kUsage) usageerror("");
  // The options are taken only once the whole command line is read: --help
  // and --version go before any fault of the others.
  const OperandNames named = operandnames(operands);
  Scanned scanned = scan(*this, named, argc, argv);
  if (scanned.help) {
    print(help());
    return std::nullopt;
  }
  if (scanned.version) {
    print(versiontext(program) + "\n");
    return std::nullopt;
  }
  if (!scanned.problem.empty()) usageerror(scanned.problem);
  for (const auto& [option, value] : scanned.taken) {
    try {
      option->take(value);
    } catch (const UsageError& refused) {
      usageerror(refused.what());
    }
  }
  for (const Option& option : options) {
    auto given = [&](const auto& taken) { return taken.first == &option; };
    if (option.required && std::none_of(scanned.taken.begin(), scanned.taken.end(), given)) {
      usageerror(spelling(dashes, option, true) + " is missing");
    }
  }
  if (scanned.operands.size() < named.required) usageerror(named.names[scanned.operands.size()] + " is missing");
  return std::move(scanned.operands);
}

std::int32_t CommandLine::limit(std::string_view name, std::string_view text) const {
  std::int32_t value = parselimit(text);
  if (!iswholenumber(text)) {
    warn(std::string(name) + " " + quotedinput(text) + " is not a whole number: taken as " + std::to_string(value));
  }
  return value;
}

Option threadsoption(unsigned& threads, std::string_view work) {
  return {"threads", "N", "the threads of the " + std::string(work) + ", 0 to 1024\n(default 0: every core)",
          [&threads](std::string_view value) {
            std::string text(value);
            char* end = nullptr;
            errno = 0;
            unsigned long number = std::strtoul(text.c_str(), &end, 10);
            if (text.empty() || text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || number > 1024) {
              throw UsageError("threads must be a whole number from 0 (every core) to 1024: " + quotedinput(text));
            }
            threads = static_cast<unsigned>(number);
          }};
}

namespace {

// A bound as the messages give it: "100", "0.5".
std::string numbertext(double number) {
  std::string text = std::to_string(number);
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

std::size_t wholenumbervalue(std::string_view option, std::string_view value, std::size_t lowest, std::size_t highest) {
  std::string text(value);
  char* end = nullptr;
  errno = 0;
  unsigned long long number = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || number < lowest ||
      number > highest) {
    throw UsageError("--" + std::string(option) + " takes a whole number from " + std::to_string(lowest) +
                     (highest == SIZE_MAX ? " on" : " to " + std::to_string(highest)) + ": " + quotedinput(text));
  }
  return number;
}

double numbervalue(std::string_view option, std::string_view value, double lowest, double highest) {
  std::string text(value);
  char* end = nullptr;
  errno = 0;
  double number = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0 || !(number >= lowest && number <= highest)) {
    std::string range = std::isinf(highest) ? "from " + numbertext(lowest) + " on"
                                            : "from " + numbertext(lowest) + " to " + numbertext(highest);
    throw UsageError("--" + std::string(option) + " takes a number " + range + ": " + quotedinput(text));
  }
  return number;
}

std::string versiontext(std::string_view program) {
  std::string text = std::string(program) + " " + kVersion;
  if (*kGitDescription != '\0') text += " (git " + std::string(kGitDescription) + ")";
  return text + "\nLicense: MIT";
}

}  // namespace circlepack
