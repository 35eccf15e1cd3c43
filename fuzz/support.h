// What the fuzzing harnesses share: a scratch folder for the files they read
// and write, a FIFO for readers of a source that is read in order only, and
// checks that stop the run with what was expected and what came, so that the
// fuzzer keeps the input that shows a fault.
//
// A reading is rendered as a transcript (one line for each thing read, tokens
// quoted and escaped): two ways of reading the same bytes agree when their
// transcripts (or their error messages) are the same text.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "circlepack/base/error.h"
#include "circlepack/base/textscan.h"
#include "circlepack/io/chunkparse.h"

namespace circlepack::fuzz {

// Once before the first input: standard output (the programs' count line) is
// not wanted, and a reader that stops early must not end the run by SIGPIPE.
void setup();

std::string_view inputtext(const std::uint8_t* data, std::size_t size);

// What a harness varies with the input's size, so that the fuzzer tries every
// choice on every kind of input: a count limit of -1 to 1, and the file parsed
// as one chunk on one thread, or in chunks of 1 to 16 bytes on 4 threads.
struct Variations {
  std::int32_t countlimit;
  ChunkPlan whole;
  ChunkPlan small;
};
Variations variationsof(std::size_t size);

// A folder of this process's own, removed when the process ends.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string path(std::string_view name) const { return folder_ + "/" + std::string(name); }
  // Writes TEXT to the file NAME; its path.
  std::string write(std::string_view name, std::string_view text) const;
  // Removes every file, for the next input.
  void clear() const;
  // The names of the files in the folder, sorted and blank-separated: to
  // show that no temporary file is left.
  std::string listing() const;

 private:
  std::string folder_;
};

std::string readfile(const std::string& path);

// A FIFO at PATH (in place of the file there) that a thread fills with TEXT
// once a reader opens it. While it stands, the calling thread (and the
// threads it starts) hold back SIGALRM, the fuzzer's timer: opening a FIFO
// waits for the other end, and the writer's open is not tried again after EINTR.
class FifoInput {
 public:
  FifoInput(const std::string& path, std::string text);
  ~FifoInput();
  FifoInput(const FifoInput&) = delete;
  FifoInput& operator=(const FifoInput&) = delete;

 private:
  std::string path_;
  std::string text_;
  sigset_t signals_;  // the calling thread's mask before
  std::atomic<bool> written_ = false;
  std::thread writer_;
};

// A reading's transcript, or the message of the Error it ended with.
struct Reading {
  bool ok = false;
  std::string text;
};

// Runs READ (which returns a transcript) and catches the Error that a
// malformed input gives; any other exception is a fault and ends the run.
template <typename Read>
Reading attempt(Read read) {
  try {
    return {true, read()};
  } catch (const Error& error) {
    return {false, error.what()};
  }
}

// For the models of the formats: white space as circlepack-formats(5) means it (blank,
// tab and the line breaks \n, \v, \f, \r); the first word of TEXT (TEXT cut
// at each separator is circlepack::split).
bool iswhite(char c);
std::string_view firstword(std::string_view text);
using circlepack::split;

// TEXT quoted, with every byte that is not printable ASCII escaped.
std::string shown(std::string_view text);

// Stops the run: WHAT failed, DETAIL shows how.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});
void expect(bool condition, std::string_view what);
void expectsame(std::string_view expected, std::string_view found, std::string_view what);
void expectsame(const Reading& expected, const Reading& found, std::string_view what);
// A reading that failed with an Error naming PATH and LINE.
void expecterrorat(const Reading& reading, const std::string& path, std::size_t line, std::string_view what);

}  // namespace circlepack::fuzz
