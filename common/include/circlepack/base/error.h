// The one error type of circlepack: a message for the user, already naming the
// file (and line) it concerns. Programs catch it in main and exit with status 1.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace circlepack {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// "PATH: MESSAGE"
Error fileerror(std::string_view path, std::string_view message);
// "PATH:LINE: MESSAGE"
Error lineerror(std::string_view path, std::size_t line, std::string_view message);
// "PATH: WHAT: strerror(errno)", for a failed system call on PATH.
Error systemerror(std::string_view path, std::string_view what);

// TEXT as a message may show it on a terminal: printable ASCII and valid UTF-8
// stand as they are; tab, carriage return and line feed are \t, \r and \n;
// any other byte (a control byte, one that is no valid UTF-8) is \xNN. Cut
// after at most LONGEST bytes of TEXT, with "...".
std::string printable(std::string_view text, std::size_t longest);
// A piece of input quoted in a message: "TEXT", printable, with '\' and '"'
// escaped too (\\ and \"), cut after 40 bytes.
std::string quotedinput(std::string_view text);

// Writes "PROGRAM: MESSAGE" to standard error, PROGRAM being the one that
// runprogram runs (see program.h): for a warning, on a run that goes on.
void warn(const std::string& message);
// The program that warn() names; runprogram sets it.
void setwarningprogram(const char* program);

}  // namespace circlepack
