// Helpers for the tests: a scratch folder per test, files in and out, and
// running a program of ours with its standard streams captured.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace circlepack::testing {

// What every program prints when started without arguments.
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

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

struct RunOptions {
  std::filesystem::path workdir;                // empty: the current folder
  std::vector<std::string> environment;         // "NAME=value" entries added to ours
  std::function<void()> inchild;                // runs in the child before exec (setrlimit, ...)
};

// Runs PROGRAM (a program of ours by name, from the build folder) with ARGUMENTS.
RunResult runprogram(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options = {});
// Full path of a program of ours in the build folder.
std::string programpath(const std::string& program);

// Parses TEXT as JSON and fails the test when it is not well-formed.
void expectvalidjson(const std::string& text);

// A fresh folder for each test, removed afterwards.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path path(const std::string& name) const { return dir_ / name; }
  // Names of the files in the scratch folder, sorted (to show no temporary file stayed).
  std::vector<std::string> files() const;
  std::filesystem::path dir_;
};

}  // namespace circlepack::testing
