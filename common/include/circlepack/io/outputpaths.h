// The check that keeps an output from landing on an input: made before any
// output is created, by every program that writes files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace circlepack {

// An Error when OUTPUT is an existing folder, or names one of INPUTS: the same
// file under the same name, another name or through a link, or (when either
// does not exist yet) the same place once links are resolved; an input "-"
// is the file on standard input. The message is "OUTPUT: is the input file
// INPUT; name another output file".
void checkoutputisnoinput(const std::string& output, const std::vector<std::string>& inputs);

// An input as a program's message names it when an output would land on it.
struct NamedInput {
  std::string path;  // "-": the file on standard input
  std::string name;  // "the document itself"
};

// checkoutputisnoinput in the program's own words: "OUTPUT: is NAME; ADVICE",
// NAME being that of the input that OUTPUT names.
void checkoutputisnoinput(const std::string& output, const std::vector<NamedInput>& inputs, std::string_view advice);

// An Error when the outputs ONE and OTHER of a run name the same file, as
// checkoutputisnoinput tells: "OTHER: is also the output ONE; name another output file".
void checkoutputsdiffer(const std::string& one, const std::string& other);

}  // namespace circlepack
