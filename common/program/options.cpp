#include "circlepack/program/options.h"

#include <algorithm>
#include <cerrno>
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

}  // namespace

std::string CommandLine::usage() const {
  std::string text = "usage: " + program;
  for (const Option& option : options) {
    text += option.required ? " " : " [";
    text += spelling(dashes, option, true);
    if (!option.required) text += "]";
  }
  if (!operands.empty()) text += " " + operands;
  return text;
}

std::string CommandLine::help() const {
  std::vector<Shown> shown;
  for (const Option& option : options) shown.push_back({helpspelling(dashes, option), option.description});
  shown.push_back(kHelpRow);
  shown.push_back(kVersionRow);
  std::size_t column = 0;
  for (const Shown& row : shown) column = std::max(column, row.spelling.size());
  column += 4;  // two blanks before the option, two after the longest
  std::string text = usage() + "\n\n" + about + "\n\n";
  text += place == OptionPlace::kFirst ? "Options, before the other arguments (one dash or two):\n"
                                       : "Options (one dash or two):\n";
  for (const Shown& row : shown) {
    std::string line = "  " + row.spelling;
    line.resize(column, ' ');
    std::string_view description = row.description;
    for (std::size_t end; (end = description.find('\n')) != std::string_view::npos;) {
      text += line + std::string(description.substr(0, end)) + "\n";
      description.remove_prefix(end + 1);
      line.assign(column, ' ');
    }
    text += line + std::string(description) + "\n";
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
};

// The fault of ARGUMENT, which spells the option NAME that the program does not have.
std::string unknownoption(const CommandLine& line, std::string_view name, std::string_view argument) {
  bool foreign = false;
  forwords(line.foreign.names, [&](std::string_view word) { foreign = foreign || word == name; });
  if (!foreign) return "unknown option " + quotedinput(argument);
  return std::string(argument.substr(0, argument.find('='))) + " is a " + std::string(line.foreign.program) +
         " option " + line.program + " does not have";
}

Scanned scan(const CommandLine& line, int argc, char** argv) {
  Scanned scanned;
  const bool takesoperands = !line.operands.empty();
  int at = 1;
  for (; at < argc; ++at) {
    std::string_view argument = argv[at];
    if (argument == "--") {
      ++at;
      break;
    }
    std::optional<Spelled> option = spelled(argument);
    const Option* known = option ? findoption(line.options, option->name) : nullptr;
    if (option && (ishelp(option->name) || isversion(option->name))) {
      (ishelp(option->name) ? scanned.help : scanned.version) = true;
      continue;
    }
    if (!known && line.place == OptionPlace::kFirst) break;  // the first operand
    if (!option) {
      if (!takesoperands) scanned.fault("unexpected argument " + quotedinput(argument));
      scanned.operands.emplace_back(argument);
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
  for (; at < argc; ++at) scanned.operands.emplace_back(argv[at]);
  if (!takesoperands && !scanned.operands.empty()) {  // after "--"
    scanned.fault("unexpected argument " + quotedinput(scanned.operands.front()));
  }
  return scanned;
}

}  // namespace

std::optional<std::vector<std::string>> CommandLine::parse(int argc, char** argv) const {
  if (argc == 1 && withoutarguments == WithoutArguments::kManual) {
    printmanual();
    return std::nullopt;
  }
  if (argc == 1 && withoutarguments == WithoutArguments::kUsage) usageerror("");
  // The options are taken only once the whole command line is read: --help
  // and --version go before any fault of the others.
  Scanned scanned = scan(*this, argc, argv);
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
  return std::move(scanned.operands);
}

std::int32_t CommandLine::limit(std::string_view name, std::string_view text) const {
  std::int32_t value = parselimit(text);
  if (!iswholenumber(text)) {
    std::string message = std::string(name) + " " + quotedinput(text) + " is not a whole number: taken as " +
                          std::to_string(value);
    std::optional<Spelled> option = spelled(text);
    if (option && (findoption(options, option->name) || ishelp(option->name) || isversion(option->name))) {
      message += " (options go before the other arguments)";
    }
    warn(message);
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

std::string versiontext(std::string_view program) {
  std::string text = std::string(program) + " " + kVersion;
  if (*kGitDescription != '\0') text += " (git " + std::string(kGitDescription) + ")";
  return text;
}

}  // namespace circlepack
