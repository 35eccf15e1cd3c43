// The progress of a long step on standard error, "PROGRAM: WHAT 45%" (or
// "PROGRAM: WHAT 120000 reads" when the whole is not known), rewritten in
// place; shown only when standard error is a terminal, so that logs and pipes
// get none of it (nor a program told to be quiet).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace circlepack {

class Progress {
 public:
  Progress(std::string program, std::string what, bool wanted = true);
  ~Progress() { finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // DONE of TOTAL (above 0) as a percentage, shown when it has changed.
  void percent(std::uint64_t done, std::uint64_t total);
  // COUNT followed by UNIT, shown at most a few times a second.
  void count(std::uint64_t count, const char* unit);
  // Ends the line shown, if any.
  void finish();

 private:
  void show(const std::string& figure);

  std::string program_;
  std::string what_;
  bool terminal_;
  bool shown_ = false;
  int percent_ = -1;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace circlepack
