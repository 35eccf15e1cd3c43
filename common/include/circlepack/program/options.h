// A program's command line: its options in one table, from which both the
// parser and the help come, and the operands (files and limits) that the
// usage names, so that a missing one or one too many is named too.
// Every option may be given with one dash or two (-id, --id), its value as the
// next argument or after "=" (--id=0.97), and some by a letter too (-o for
// --output); "--" ends the options. Before it, an argument of two dashes
// that names no option is a usage error, never a file. Every program also has
// -h/--help (the help on standard output) and --version, and says in its
// table what it does when started without arguments.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace circlepack {

struct Option {
  std::string_view name;    // without its dashes
  std::string_view value;   // what the help calls its value ("F", "PATH"); empty: it takes none
  std::string description;  // for the help; "\n" begins another line
  // Called with its value ("" when it takes none); throws UsageError(PROBLEM)
  // for a value it refuses, which the parser gives with the usage.
  std::function<void(std::string_view value)> take;
  bool required = false;
  std::string_view letter = {};  // another name of one letter, spelled with one dash ("o" for -o); empty: none
};

// Where the options stand among the operands.
enum class OptionPlace {
  // Before the operands or after the last of them, as the help says (one
  // given among them is taken all the same: an argument that names an option
  // is never an operand). An argument of one dash that names none of the
  // program's options ("-3", "-i") is an operand, as the programs of files
  // and limits have always read it.
  kAround,
  // Anywhere: every argument that begins with "-" (but "-" alone) is an
  // option, and one the program does not have is a usage error.
  kAnywhere,
};

// What a program started without arguments does.
enum class WithoutArguments {
  kParse,   // what any command line does that lacks its operands and required options
  kUsage,   // the usage error of the usage alone
  kManual,  // prints the manual (see printmanual), and the program does nothing else
};

// The options of another program that people who know it may type and this
// one does not have: each is refused by name ("--consout is a vsearch option
// circlepack-cluster does not have") rather than as an unknown option.
struct ForeignOptions {
  std::string_view program = {};  // "vsearch"
  std::string_view names = {};    // without their dashes, blank separated
};

struct CommandLine {
  std::string program;
  // As the usage shows them after the options, in order: "FASTA-FILE
  // CLUSTERED-FILE ...", "[PAGE.html]" one that may be left out (after those
  // that may not), "READS..." one or more.
  std::string operands;
  std::string about;  // what the program does, for the help; "\n" begins another line
  std::vector<Option> options;
  OptionPlace place = OptionPlace::kAround;
  std::string_view dashes = "--";  // how the usage and the help spell the program's options
  WithoutArguments withoutarguments = WithoutArguments::kParse;
  ForeignOptions foreign = {};

  // "usage: PROGRAM [--id F] ... OPERANDS": the program's own options (not
  // --help and --version), the required ones without brackets.
  std::string usage() const;
  // The usage, the about text and every option with its description, each
  // line broken at blanks to fit 80 columns (the usage's lines after the first
  // indented under its arguments, a description's under the descriptions).
  std::string help() const;
  // A UsageError "PROBLEM; usage: ...".
  [[noreturn]] void usageerror(const std::string& problem) const;

  // Takes the options of ARGV (calling each one's take() in the order given)
  // and returns the operands. With --help or --version anywhere among the
  // options, prints the help or the version and returns nothing, taking no
  // option. Without arguments, does what withoutarguments says: the manual
  // (and nothing returned), the UsageError of the usage alone, or what it
  // does for any command line. A UsageError for an unknown option or a
  // foreign one, a missing value, a missing required option, a missing operand
  // ("COUNT-LIMIT is missing") or one more than the usage names ("unexpected
  // argument \"x\" after COUNT-LIMIT").
  std::optional<std::vector<std::string>> parse(int argc, char** argv) const;

  // The limit NAME ("IGNORE-LIMIT") from the operand TEXT, read as atoi reads
  // it (see parselimit). Text that is not a whole number (an optional sign
  // and digits, white space before them) is warned of on standard error, with
  // the value taken.
  std::int32_t limit(std::string_view name, std::string_view text) const;
};

// The option --threads N (0 to 1024; 0, the default: every core this process
// may run on) of a program whose WORK ("clustering") runs on threads; it
// fills THREADS. A value of another kind is a usage error.
Option threadsoption(unsigned& threads, std::string_view work);

// The value of the option named OPTION ("fastq_minovlen") read as a whole
// number from LOWEST to HIGHEST, or as a number; a UsageError "--OPTION takes
// a whole number from 5 on: \"4\"" for a value of another kind.
std::size_t wholenumbervalue(std::string_view option, std::string_view value, std::size_t lowest,
                             std::size_t highest = SIZE_MAX);
double numbervalue(std::string_view option, std::string_view value, double lowest, double highest);

// "PROGRAM VERSION", and "(git DESCRIPTION)" when built from a git checkout;
// then a line with the licence.
std::string versiontext(std::string_view program);

}  // namespace circlepack
