/*
 * Redraws a single status line on standard error, but only if that is a terminal and the caller
 * wants it; finish() ends the line once something was shown.
 */
#include "circlepack/program/progress.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace circlepack {

Progress::Progress(std::string program, std::string what, bool wanted)
    : program_(std::move(program)), what_(std::move(what)), terminal_(wanted && ::isatty(2) == 1) {}

void Progress::show(const std::string& figure) {
  std::fprintf(stderr, "\r%s: %s %s", program_.c_str(), what_.c_str(), figure.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void Progress::percent(std::uint64_t done, std::uint64_t total) {
  if (!terminal_ || total == 0) return;
  // Rounds down, so 199 of 200 gives 99; an unchanged figure is not drawn again.
  int now = static_cast<int>(done * 100 / total);
  if (now == percent_) return;
  percent_ = now;
  show(std::to_string(now) + "%");
}

void Progress::count(std::uint64_t count, const char* unit) {
  if (!terminal_) return;
  auto now = std::chrono::steady_clock::now();
  // The first figure after finish() appears at once, later ones at least 200 ms apart.
  if (shown_ && now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  show(std::to_string(count) + " " + unit);
}

void Progress::finish() {
  if (!shown_) return;
  std::fputc('\n', stderr);
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace circlepack
