#include "support.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace circlepack::testing {

std::string readfile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writefile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

void writeshellscript(const std::filesystem::path& path, const std::string& body) {
  writefile(path, "#!/bin/sh\n" + body);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

RunOptions filesizelimited(RunOptions options, std::uint64_t bytes, PastTheLimit what) {
  options.inchild = [bytes, what] {
    if (what == PastTheLimit::kWriteFails) std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  };
  return options;
}

namespace {

// A seccomp filter that fails open() and openat() with O_TMPFILE in their
// flags with EOPNOTSUPP; other calls pass. Made in place, without the heap:
// it runs in the child of a fork.
void refuseunnamedfiles() {
#if defined(__x86_64__)
  constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "the tests' seccomp filter knows x86-64 and AArch64 only"
#endif
  struct Call {
    long number;
    std::size_t flagsargument;  // an int: its low half, which comes first on these little-endian machines
  };
  constexpr Call kCalls[] = {
      {SYS_openat, 2},
#ifdef SYS_open
      {SYS_open, 1},
#endif
  };
  constexpr std::size_t kCallCount = sizeof kCalls / sizeof kCalls[0];
  // The check of the architecture, four steps for each call, then the two verdicts.
  constexpr auto kAllow = static_cast<unsigned char>(2 + 4 * kCallCount);
  constexpr auto kRefuse = static_cast<unsigned char>(kAllow + 1);
  std::array<sock_filter, 4 + 4 * kCallCount> filter{};
  std::size_t at = 0;
  filter[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
  filter[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 0, kAllow - 2);
  for (const Call& call : kCalls) {
    auto next = static_cast<unsigned char>(at + 4);
    auto flags = static_cast<std::uint32_t>(offsetof(seccomp_data, args[0]) +
                                            sizeof(std::uint64_t) * call.flagsargument);
    filter[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
    filter[at++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call.number), 0, 2);
    filter[at++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flags);
    filter[at++] = BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY,
                            static_cast<unsigned char>(kRefuse - next), static_cast<unsigned char>(kAllow - next));
  }
  filter[at++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  filter[at++] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP);
  sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    ::_exit(125);
  }
}

}  // namespace

RunOptions withoutunnamedfiles(RunOptions options) {
  options.inchild = [earlier = options.inchild] {
    if (earlier) earlier();
    refuseunnamedfiles();
  };
  return options;
}

RunOptions withclosedoutput(RunOptions options) {
  options.inchild = [earlier = options.inchild] {
    if (earlier) earlier();
    int ends[2];
    if (::pipe(ends) != 0 || ::dup2(ends[1], 1) != 1) ::_exit(125);
    ::close(ends[0]);
    ::close(ends[1]);
  };
  return options;
}

std::string programpath(const std::string& program) { return std::string(CIRCLEPACK_PROGRAM_DIR) + "/" + program; }

namespace {

std::string drain(int fd) {
  std::string text;
  char chunk[65536];
  ssize_t got;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

// Writes all of TEXT to FD and closes it. A reader that went away ends the
// writing quietly: SIGPIPE is blocked on this thread, so the write fails instead.
void feed(int fd, const std::string& text) {
  sigset_t pipesignal;
  sigemptyset(&pipesignal);
  sigaddset(&pipesignal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipesignal, nullptr);
  for (std::size_t done = 0; done < text.size();) {
    ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  ::close(fd);
}

}  // namespace

FifoFeeder::FifoFeeder(std::filesystem::path path, std::string text)
    : path_(std::move(path)), writer_([this, text = std::move(text)] {
        int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        done_ = true;
        if (fd >= 0) feed(fd, text);
      }) {}

FifoFeeder::~FifoFeeder() {
  // A reader that comes and goes wakes a writer still waiting for one; its
  // writes then fail, as no reader is left. Until the writer is past its
  // wait: under load its thread may reach the wait only after a first reader
  // came and went.
  while (!done_) {
    int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader >= 0) ::close(reader);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  writer_.join();
}

RunResult runprogramkilledwhen(const std::string& program, const std::vector<std::string>& arguments,
                               const RunOptions& options, const std::function<bool(pid_t)>& killwhen) {
  std::string executable = program.find('/') == std::string::npos ? programpath(program) : program;
  std::vector<std::string> words{executable};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int outpipe[2], errpipe[2], inpipe[2];
  if (::pipe2(outpipe, O_CLOEXEC) != 0 || ::pipe2(errpipe, O_CLOEXEC) != 0 || ::pipe2(inpipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(outpipe[1], 1);
    ::dup2(errpipe[1], 2);
    ::dup2(options.input ? inpipe[0] : ::open("/dev/null", O_RDONLY), 0);
    if (!options.workdir.empty() && ::chdir(options.workdir.c_str()) != 0) ::_exit(126);
    if (options.inchild) options.inchild();
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(outpipe[1]);
  ::close(errpipe[1]);
  ::close(inpipe[0]);
  std::jthread inputwriter([&] { feed(inpipe[1], options.input.value_or("")); });
  RunResult result;
  // Until the child has ended (its output is drained), it is not reaped, so
  // that its process id cannot be another's when the killer sends its signal.
  std::atomic<bool> ended = false;
  std::thread killer([&] {
    while (killwhen && !ended.load()) {
      if (killwhen(child)) {
        ::kill(child, SIGKILL);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::thread errreader([&] { result.err = drain(errpipe[0]); });
  result.out = drain(outpipe[0]);
  errreader.join();
  ended.store(true);
  killer.join();
  int status = 0;
  ::waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunResult runprogram(const std::string& program, const std::vector<std::string>& arguments, const RunOptions& options) {
  return runprogramkilledwhen(program, arguments, options, {});
}

namespace {

// TEXT through the compression tool whose command line is TOOL.
std::string compressedby(const std::vector<std::string>& tool, const std::string& text) {
  RunOptions options;
  options.input = text;
  RunResult result = runprogram(tool.front(), {tool.begin() + 1, tool.end()}, options);
  if (result.status != 0) throw std::runtime_error(tool.front() + " failed: " + result.err);
  return result.out;
}

}  // namespace

// (Where Debian installs each tool, with /usr merged or not.)
std::vector<Compression> compressions() {
  auto by = [](std::vector<std::string> tool) {
    return [tool = std::move(tool)](const std::string& text) { return compressedby(tool, text); };
  };
  return {
      {"plain", [](const std::string& text) { return text; }},
      {"gzip", by({"/bin/gzip", "-c"})},
      {"gzip of two members",
       [](const std::string& text) {
         const std::size_t half = text.size() / 2;
         return compressedby({"/bin/gzip", "-c"}, text.substr(0, half)) +
                compressedby({"/bin/gzip", "-c"}, text.substr(half));
       }},
      {"BGZF", by({"/usr/bin/bgzip", "-c"})},
      {"bzip2", by({"/bin/bzip2", "-c"})},
      {"xz", by({"/usr/bin/xz", "-c"})},
      {"zstd", by({"/usr/bin/zstd", "-q", "-c"})},
  };
}

std::string compressed(const std::string& name, const std::string& text) {
  for (const Compression& compression : compressions()) {
    if (compression.name == name) return compression.compress(text);
  }
  throw std::runtime_error("no compression " + name);
}

void expectvalidjson(const std::string& text) {
  EXPECT_TRUE(nlohmann::json::accept(text)) << "not valid JSON:\n" << text.substr(0, 2000);
}

// The layout, piece by piece (\n a line break):
//   document      `{\n "name": "k-mer",\n"children": [ ` circles `\n ]\n}]}`
//   no circles    `{\n "name": "k-mer",\n"children": [ \n]}`
//   circle        `{\n"name": "NUMBER","size": "TOTAL",\n"children": [\n` members
//   member        `{"name": "NAME", "size": SIZE,\n"children": [\n {"name": "NAME", "size": SIZE}\n]\n}`
// Members are joined by `,\n` and circles by `\n]\n},\n`, so a circle
// without members leaves an empty line before its close.
namespace {

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string text;
  for (std::size_t at = 0; at < parts.size(); ++at) text += (at == 0 ? "" : separator) + parts[at];
  return text;
}

std::string expectedmember(const ExpectedMember& member) {
  std::string leaf = "\"name\": \"" + member.name + "\", \"size\": " + std::to_string(member.size);
  return "{" + leaf + ",\n\"children\": [\n {" + leaf + "}\n]\n}";
}

std::string expectedcircle(const ExpectedCircle& circle) {
  std::vector<std::string> members;
  for (const ExpectedMember& member : circle.members) members.push_back(expectedmember(member));
  return "{\n\"name\": \"" + std::to_string(circle.number) + "\",\"size\": \"" + std::to_string(circle.total) +
         "\",\n\"children\": [\n" + joined(members, ",\n");
}

}  // namespace

std::string expecteddocument(const std::vector<ExpectedCircle>& circles) {
  const std::string opening = "{\n \"name\": \"k-mer\",\n\"children\": [ ";
  if (circles.empty()) return opening + "\n]}";
  std::vector<std::string> parts;
  for (const ExpectedCircle& circle : circles) parts.push_back(expectedcircle(circle));
  return opening + joined(parts, "\n]\n},\n") + "\n ]\n}]}";
}

void ScratchTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "circlepack-test.XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
}

void ScratchTest::TearDown() { std::filesystem::remove_all(dir_); }

std::vector<std::string> ScratchTest::files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string readall(ByteSource& source, std::size_t step) {
  std::string text;
  std::string block(step, '\0');
  while (std::size_t got = source.read(block.data(), step)) text.append(block, 0, got);
  return text;
}

std::string vsearchpath() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path == nullptr ? "" : path);
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::filesystem::path program = std::filesystem::path(folder.empty() ? "." : folder) / "vsearch";
    if (::access(program.c_str(), X_OK) == 0) return program;
  }
  return "";
}

std::string randombases(std::mt19937& random, std::size_t length) {
  std::string bases;
  for (std::size_t at = 0; at < length; ++at) bases += "ACGT"[random() % 4];
  return bases;
}

}  // namespace circlepack::testing
