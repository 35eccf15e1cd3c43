// Where an output lands, and the checks that keep it from landing on an input
// or on another output: made before any output is created, by every program
// that writes files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace circlepack {

// Where a write to PATH lands: PATH, or where its chain of links leads at its
// end (a relative link read from the link's folder), which need not exist yet.
// An Error "PATH: cannot write: Too many levels of symbolic links" when the
// links loop.
std::string finaltarget(const std::string& path);

// An Error when OUTPUT is an existing folder, or names one of INPUTS: the same
// file, pipe or FIFO (by its device and inode) under the same name, another
// name, through links, /dev/stdin or /proc/self/fd/N, or (when either does not
// exist yet) the same place once links are followed to their end; an input
// "-" is what standard input reads. The message is "OUTPUT: is the input file
// INPUT; name another output file".
void checkoutputisnoinput(const std::string& output, const std::vector<std::string>& inputs);

// Whether the inputs ONE and OTHER are one file, as checkoutputisnoinput tells
// ("-" being what standard input reads).
bool sameinput(const std::string& one, const std::string& other);

// An input as a program's message names it when an output would land on it.
struct NamedInput {
  std::string path;  // "-": the file on standard input
  std::string name;  // "the document itself"
};

// checkoutputisnoinput in the program's own words: "OUTPUT: is NAME; ADVICE",
// NAME being that of the input that OUTPUT names.
void checkoutputisnoinput(const std::string& output, const std::vector<NamedInput>& inputs, std::string_view advice);

// An Error when the outputs ONE and OTHER of a run name the same file, as
// checkoutputisnoinput tells (a link to a file not there yet too): "OTHER: is also the output ONE; name another output
// file".
void checkoutputsdiffer(const std::string& one, const std::string& other);

}  // namespace circlepack
