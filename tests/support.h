// Helpers for the tests: a scratch folder per test, files in and out,
// running a program of ours with its standard streams captured, and the
// documents the programs must write.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "circlepack/base/error.h"
#include "circlepack/io/bytesource.h"

namespace circlepack::testing {

// What every program prints when started without arguments: spelled out here
// apart from the programs' own copy, so that the tests hold the programs to it.
inline constexpr const char* kManual =
    "Welcome to the manual:-\n"
    "The options possible -\n"
    "1) -1 -> Default option. Give two filenames. First one for fasta. Second for output file.\n"
    "2) -2 -> Give three filenames. First one for fasta. Second for uc file. Third for output file.\n"
    "3) -3 -> Give one filename the clustered file in the format \n"
    "4) -i -> For ignoring cluster. Give the limit\n"
    "5) -c -> For limiting the count. Give the limit\n";

std::string readfile(const std::filesystem::path& path);
void writefile(const std::filesystem::path& path, const std::string& text);
// Writes BODY as a shell script at PATH that its owner may run.
void writeshellscript(const std::filesystem::path& path, const std::string& body);

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

struct RunOptions {
  std::filesystem::path workdir;         // empty: the current folder
  std::vector<std::string> environment;  // "NAME=value" entries added to ours
  std::function<void()> inchild;         // runs in the child before exec (setrlimit, ...)
  std::optional<std::string> input;      // fed to its standard input through a pipe; else /dev/null
};

// Writes TEXT into the FIFO at PATH from a thread of its own, once a program
// opens it for reading. When it goes, a writer that no program came for, or
// that lost its reader, is let go rather than left waiting.
class FifoFeeder {
 public:
  FifoFeeder(std::filesystem::path path, std::string text);
  ~FifoFeeder();
  FifoFeeder(const FifoFeeder&) = delete;
  FifoFeeder& operator=(const FifoFeeder&) = delete;

 private:
  std::filesystem::path path_;
  std::atomic<bool> done_ = false;  // the writer is past its wait for a reader
  std::thread writer_;
};

// How the child gets SIGXFSZ from its caller: at its default, which ends a
// program that writes past the file-size limit unless it ignores the signal
// itself, or ignored, so that the write fails with "File too large".
enum class PastTheLimit { kSignal, kWriteFails };
// OPTIONS, with the child limited to files of at most BYTES bytes.
RunOptions filesizelimited(RunOptions options, std::uint64_t bytes, PastTheLimit what);

// OPTIONS, with the child's system refusing unnamed files (open with O_TMPFILE
// fails with EOPNOTSUPP), as a file system without them does.
RunOptions withoutunnamedfiles(RunOptions options);

// OPTIONS, with the child's standard output a pipe whose reader has gone (as
// that of a program piped into `head` once head has ended): every write to it fails.
RunOptions withclosedoutput(RunOptions options);

// Runs PROGRAM (a program of ours by name, from the build folder) with ARGUMENTS.
RunResult runprogram(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options = {});
// Runs PROGRAM as runprogram does, and kills it (SIGKILL) as soon as
// KILLWHEN(its process id) holds, which is asked about every millisecond.
RunResult runprogramkilledwhen(const std::string& program, const std::vector<std::string>& arguments,
                               const RunOptions& options, const std::function<bool(pid_t)>& killwhen);
// Full path of a program of ours in the build folder.
std::string programpath(const std::string& program);

// A way an input may be compressed: NAME for messages, and COMPRESS(text),
// the text as the usual tool writes it (gzip, bgzip, bzip2, xz, zstd).
struct Compression {
  std::string name;
  std::function<std::string(const std::string&)> compress;
};
// Every way an input may be compressed (gzip also in two members, and BGZF),
// and as the first one, none.
std::vector<Compression> compressions();
// TEXT compressed in the way called NAME among those.
std::string compressed(const std::string& name, const std::string& text);

// Parses TEXT as JSON and fails the test when it is not well-formed.
void expectvalidjson(const std::string& text);

struct ExpectedMember {
  std::string name;  // as it stands between the quotes, escapes and all
  std::int64_t size;
};

struct ExpectedCircle {
  int number;
  std::int64_t total;
  std::vector<ExpectedMember> members;
};

// The document the programs write for CIRCLES, spelled out here rather than
// taken from the writer, so that the tests hold the writer to its layout.
std::string expecteddocument(const std::vector<ExpectedCircle>& circles);

// A fresh folder for each test, removed afterwards.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path path(const std::string& name) const { return dir_ / name; }
  // Options that run a program in the scratch folder.
  RunOptions here() const {
    RunOptions options;
    options.workdir = dir_;
    return options;
  }
  // Names of the files in the scratch folder, sorted (to show no temporary file stayed).
  std::vector<std::string> files() const;
  std::filesystem::path dir_;
};

// Where vsearch is installed (found on PATH), else empty.
std::string vsearchpath();

// LENGTH bases drawn from A, C, G and T by RANDOM.
std::string randombases(std::mt19937& random, std::size_t length);

// Everything SOURCE gives in order, in reads of STEP bytes.
std::string readall(ByteSource& source, std::size_t step);

// The message of the Error that CALL throws, or "no error".
template <typename Call>
std::string errorof(Call call) {
  try {
    call();
  } catch (const Error& error) {
    return error.what();
  }
  return "no error";
}

}  // namespace circlepack::testing
