// What every circlepack program shares: the manual, the usage error and the
// frame of main that turns errors into a message and an exit status. Every
// main is the same: its program's parsearguments (a CommandLine, see
// options.h), then what the program runs with the parameters it gives, in
// runprogram's frame.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace circlepack {

// Too few arguments: main prints "PROGRAM: usage: ..." and exits with status 2.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& usage) : std::runtime_error(usage) {}
};

// The manual that the programs whose arguments are files and limits print
// when started without arguments (WithoutArguments::kManual).
void printmanual();

// Runs BODY and returns the exit status: 0 when it returns, 1 after an Error
// or when a write to standard output failed, 2 after a UsageError. Messages go
// to standard error as "PROGRAM: MESSAGE". SIGXFSZ and SIGPIPE are ignored, so
// that a write past the file-size limit or to a pipe whose reader has gone
// fails and is reported as any failed write. A failed write to standard output
// does not stop BODY, which puts its outputs in place; then it is reported,
// "PROGRAM: standard output: cannot write: REASON", unless an Error was.
int runprogram(const char* program, const std::function<void()>& body);

// Writes TEXT to standard output (buffered); a failure is kept for runprogram
// to report.
void print(const std::string& text);
// Writes out what print() has buffered, as before another program writes to
// the same standard output; a failure as for print().
void flushprinted();

}  // namespace circlepack
