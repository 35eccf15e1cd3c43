#include "support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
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
        if (fd >= 0) feed(fd, text);
      }) {}

FifoFeeder::~FifoFeeder() {
  // A reader that comes and goes wakes a writer still waiting for one; its
  // writes then fail, as no reader is left.
  int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (reader >= 0) ::close(reader);
  writer_.join();
}

RunResult runprogram(const std::string& program, const std::vector<std::string>& arguments, const RunOptions& options) {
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
  std::thread errreader([&] { result.err = drain(errpipe[0]); });
  result.out = drain(outpipe[0]);
  errreader.join();
  int status = 0;
  ::waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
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

}  // namespace circlepack::testing
