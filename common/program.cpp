/*
 * Runs a program's body and turns what it throws into one line on standard error and an exit
 * status: 2 for a usage error, 1 for other failures caught here.
 */
#include "circlepack/program.h"

#include <cstdio>
#include <new>

#include "circlepack/error.h"

namespace circlepack {

void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

namespace {
void report(const char* program, const char* message) { std::fprintf(stderr, "%s: %s\n", program, message); }
}  // namespace

int runprogram(const char* program, const std::function<void()>& body) {
  int status = 0;
  try {
    body();
  } catch (const UsageError& usage) {
    report(program, usage.what());
    status = 2;
  } catch (const Error& error) {
    report(program, error.what());
    status = 1;
  } catch (const std::bad_alloc&) {
    report(program, "out of memory");
    status = 1;
  }
  // Flushed even after a failure, but an earlier error keeps its own message and status.
  if (std::fflush(stdout) != 0 && status == 0) {
    report(program, "cannot write to standard output");
    status = 1;
  }
  return status;
}

// With argc 1, no arguments were given, so the manual replaces BODY, which never runs.
int runwithmanual(const char* program, int argc, const std::function<void()>& body) {
  return runprogram(program, argc == 1 ? std::function<void()>(printmanual) : body);
}

}  // namespace circlepack
