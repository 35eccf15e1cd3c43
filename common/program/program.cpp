#include "circlepack/program/program.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <new>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "circlepack/base/error.h"
#include "circlepack/base/workers.h"

namespace circlepack {

namespace {

// The errno of the first write to standard output that failed; 0 while none has.
int printerror = 0;

void noteprinterror() {
  if (printerror == 0) printerror = errno;
}

}  // namespace

void print(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) noteprinterror();
}

void flushprinted() {
  if (std::fflush(stdout) != 0) noteprinterror();
}

namespace {

void report(const char* program, const char* message) { std::fprintf(stderr, "%s: %s\n", program, message); }

// The allocator grows and trims its heaps in steps of 16 MB, not by what each
// request needs: every change to a heap's size changes the process's memory
// map, which stops every thread's page faults until it is done. With many
// threads filling fresh memory at once, small steps cost a fifth of a run.
void growheapsinlargesteps() {
#ifdef __GLIBC__
  mallopt(M_TOP_PAD, 16 << 20);  // NOLINT(concurrency-mt-unsafe): before any other thread starts
#endif
}

// A write past the file-size limit fails with EFBIG, and one to a pipe whose
// reader has gone with EPIPE, each reported as any failed write ("PATH: cannot
// write: File too large", "standard output: cannot write: Broken pipe"),
// instead of ending the program by SIGXFSZ or SIGPIPE without a word: before
// its outputs were in place, when standard output was the pipe.
void ignorewritesignals() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int runprogram(const char* program, const std::function<void()>& body) {
  setwarningprogram(program);
  setthreadwarning(warn);
  growheapsinlargesteps();
  ignorewritesignals();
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
  // The outputs are in place by now: a standard output that failed alone
  // costs only what it carried, and the status says so.
  flushprinted();
  if (printerror != 0 && status == 0) {
    errno = printerror;
    report(program, systemerror("standard output", "cannot write").what());
    status = 1;
  }
  return status;
}

}  // namespace circlepack
