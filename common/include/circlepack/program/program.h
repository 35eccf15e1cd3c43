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
// (or a failed write to standard output), 2 after a UsageError. Messages go to
// standard error as "PROGRAM: MESSAGE". SIGXFSZ is ignored, so that a write
// past the file-size limit fails and is reported as any failed write.
int runprogram(const char* program, const std::function<void()>& body);

// Writes TEXT to standard output (buffered).
void print(const std::string& text);

}  // namespace circlepack
