/*
 * Gives the harnesses their inputs as text, scratch files or FIFOs, and compares the results. The
 * checks all end in fail, which prints to standard error and aborts, so a check that returns has
 * passed. LLVMFuzzerInitialize must run before the first input, because the FIFO's writer relies
 * on SIGPIPE being ignored. A FifoInput replaces the file at its path and must outlive the
 * reading, since its destructor takes over the reading end and joins the writer.
 */
#include "support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace circlepack::fuzz {

namespace fs = std::filesystem;

void setup() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) fail("cannot send standard output to /dev/null");
  std::signal(SIGPIPE, SIG_IGN);  // NOLINT(concurrency-mt-unsafe): before any thread starts
}

std::string_view inputtext(const std::uint8_t* data, std::size_t size) {
  // With size 0 the data pointer is not used, so it may be null.
  return size == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size);
}

Scratch::Scratch() {
  std::string pattern = (fs::temp_directory_path() / "circlepack-fuzz.XXXXXX").string();
  // mkdtemp writes the real name over the X's in place, so pattern holds the folder's path
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a scratch folder", pattern);
  folder_ = pattern;
}

Scratch::~Scratch() {
  // The error_code form does not throw, which a destructor must not do. After fail the folder
  // stays, as abort runs no destructors.
  std::error_code error;
  fs::remove_all(folder_, error);
}

std::string Scratch::write(std::string_view name, std::string_view text) const {
  std::string file = path(name);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushing here brings out a failed write, which the stream's destructor would hide.
  if (!out.flush()) fail("cannot write a scratch file", file);
  return file;
}

void Scratch::clear() const {
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) fs::remove_all(entry.path());
}

std::string Scratch::listing() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting makes listings comparable.
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

Variations variationsof(std::size_t size) {
  // Size 20 gives count limit 1 (20 % 3 is 2), a whole plan of {21, 1} and a small one of {5, 4}.
  // The added 1 keeps chunk sizes above 0 for empty input.
  return {static_cast<std::int32_t>(size % 3) - 1, {size + 1, 1}, {1 + size % 16, 4}};
}

std::string readfile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

FifoInput::FifoInput(const std::string& path, std::string text) : path_(path), text_(std::move(text)) {
  sigset_t timer;
  sigemptyset(&timer);
  sigaddset(&timer, SIGALRM);
  // Must come before the writer starts, because a new thread inherits the mask.
  pthread_sigmask(SIG_BLOCK, &timer, &signals_);
  ::unlink(path_.c_str());
  if (::mkfifo(path_.c_str(), 0600) != 0) fail("cannot make a FIFO", path_);
  writer_ = std::thread([this] {
    int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the reader
    if (fd < 0) return;
    std::string_view rest = text_;
    while (!rest.empty()) {
      ssize_t done = ::write(fd, rest.data(), rest.size());
      if (done < 0 && errno == EINTR) continue;
      // With SIGPIPE ignored, a reader that has gone shows as a failed write instead of a signal.
      if (done <= 0) break;  // the reader has gone (it stopped at an error)
      rest.remove_prefix(static_cast<std::size_t>(done));
    }
    ::close(fd);
    // Set after a broken-off write as well, since the destructor's loop waits for it.
    written_ = true;
  });
}

FifoInput::~FifoInput() {
  // Takes the reader's place, for a reader that stopped early (at an error):
  // the writer then ends its open, or its write to a full pipe.
  int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  char drain[4096];
  // The reading end stays open until the writer is done. A read of 0 (no writer yet) or -1 (pipe
  // empty for now) does not end the loop, only written_ does.
  while (fd >= 0 && !written_) {
    if (::read(fd, drain, sizeof drain) <= 0) std::this_thread::yield();
  }
  if (fd >= 0) ::close(fd);
  // The thread uses path_, text_ and written_, so it must end before they are destroyed.
  writer_.join();
  pthread_sigmask(SIG_SETMASK, &signals_, nullptr);
}

// The range covers codes 9 to 13 and, unlike std::isspace, depends on no locale and takes negative
// char values.
bool iswhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Leading white space is not skipped: " a" gives an empty word.
std::string_view firstword(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && !iswhite(text[end])) ++end;
  return text.substr(0, end);
}

std::string shown(std::string_view text) {
  constexpr std::size_t kShown = 400;
  std::string out = "\"";
  for (char c : text.substr(0, kShown)) {
    // Plain char may be negative, which would spoil the range tests and the index into kHex.
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte >= 0x7f) {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  out += '"';
  // The dots stand outside the quotes, so a cut text differs from one that ends in dots. The limit
  // counts input bytes, not escaped ones.
  if (text.size() > kShown) out += "...";
  return out;
}

void fail(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "\nfuzz check failed: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::fflush(stderr);
  std::abort();
}

void expect(bool condition, std::string_view what) {
  if (!condition) fail(what);
}

void expectsame(std::string_view expected, std::string_view found, std::string_view what) {
  if (expected == found) return;
  // If one text is a prefix of the other, this is the shorter one's length, so both substr calls
  // below stay in range.
  std::size_t at = std::mismatch(expected.begin(), expected.end(), found.begin(), found.end()).first - expected.begin();
  // Starts up to 80 bytes before the difference, so that it falls within the 400 bytes that shown
  // prints: at 200 gives from 120.
  std::size_t from = at < 80 ? 0 : at - 80;
  fail(what, "they differ at byte " + std::to_string(at) + ":\n  expected " + shown(expected.substr(from)) +
                 "\n  found    " + shown(found.substr(from)));
}

void expectsame(const Reading& expected, const Reading& found, std::string_view what) {
  // The prefix keeps a transcript from matching an error message with the same text.
  auto describe = [](const Reading& reading) { return (reading.ok ? "read: " : "error: ") + reading.text; };
  expectsame(describe(expected), describe(found), what);
}

void expecterrorat(const Reading& reading, const std::string& path, std::size_t line, std::string_view what) {
  std::string where = path + ":" + std::to_string(line) + ":";
  if (reading.ok || !reading.text.starts_with(where)) {
    fail(what, "expected an error at " + where + "\n  found " + (reading.ok ? "no error: " : "") + shown(reading.text));
  }
}

}  // namespace circlepack::fuzz

// Every harness's, and the fuzzer's call before the first input.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  circlepack::fuzz::setup();
  return 0;
}
