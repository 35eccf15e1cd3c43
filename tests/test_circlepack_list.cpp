#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support.h"

namespace circlepack {
namespace {

using testing::expecteddocument;
using testing::expectvalidjson;
using testing::PastTheLimit;
using testing::readfile;
using testing::RunOptions;
using testing::runprogram;
using testing::writefile;

using CirclepackListTest = testing::ScratchTest;

TEST_F(CirclepackListTest, ConvertsAndReports) {
  writefile(path("-3"), "circle 1\nGATTACA 4\ncircle 2\nACGT 5\nACGA 3\n");
  auto run = runprogram("circlepack-list", {"-3", "2", "1"}, here());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "-3\nno. of circles = 2\nin flag");
  EXPECT_EQ(run.err, "");
  std::string document = readfile(path("-3.json"));
  expectvalidjson(document);
  EXPECT_NE(document.find("\"name\": \"2\",\"size\": \"8\""), std::string::npos);
  EXPECT_EQ(document.find("GATTACA"), std::string::npos);
}

TEST_F(CirclepackListTest, LimitsConvertLikeAtoiAndTheCountLimitChangesNothing) {
  writefile(path("c.txt"), "circle 1\nA 4\ncircle 2\nC 5\nG 3\n");
  std::string reference;
  const std::vector<std::vector<std::string>> same = {{"2", "1"}, {"2xyz", "-5"}, {"+2", "abc"}, {" 2", "99"}};
  for (const auto& limits : same) {
    auto run = runprogram("circlepack-list", {"c.txt", limits[0], limits[1]}, here());
    EXPECT_EQ(run.status, 0);
    std::string document = readfile(path("c.txt.json"));
    expectvalidjson(document);
    if (reference.empty()) reference = document;
    EXPECT_EQ(document, reference) << limits[0] << " " << limits[1];
  }
  runprogram("circlepack-list", {"c.txt", "letters"}, here());  // 0: every circle
  EXPECT_NE(readfile(path("c.txt.json")).find("\"name\": \"1\""), std::string::npos);
  runprogram("circlepack-list", {"c.txt", "99999999999"}, here());  // saturates: no circle
  EXPECT_EQ(readfile(path("c.txt.json")), expecteddocument({}));
}

TEST_F(CirclepackListTest, ErrorsGiveStatusAndOneLineMessage) {
  writefile(path("bad.txt"), "circle 1\nACGT 5\nGG\n");
  writefile(path("bad.txt.json"), "earlier");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"c.txt"},
       2,
       "",
       "circlepack-list: IGNORE-LIMIT is missing; usage: circlepack-list CLUSTERED-FILE IGNORE-LIMIT "
       "[COUNT-LIMIT]\n"},
      {{"-", "2"},
       2,
       "",
       "circlepack-list: CLUSTERED-FILE cannot be - (standard input): its document goes beside it; usage: "
       "circlepack-list CLUSTERED-FILE IGNORE-LIMIT [COUNT-LIMIT]\n"},
      {{"absent.txt", "2"}, 1, "absent.txt\n", "circlepack-list: absent.txt: cannot open: No such file or directory\n"},
      {{"bad.txt", "2"}, 1, "bad.txt\n", "circlepack-list: bad.txt:3: \"GG\" has no number after it\n"},
      {{".", "2"}, 1, ".\n", "circlepack-list: .: cannot open: is a folder\n"},
  };
  for (const Case& c : cases) {
    auto run = runprogram("circlepack-list", c.arguments, here());
    EXPECT_EQ(run.status, c.status) << c.arguments[0];
    EXPECT_EQ(run.out, c.out) << c.arguments[0];
    EXPECT_EQ(run.err, c.err) << c.arguments[0];
  }
  EXPECT_EQ(readfile(path("bad.txt.json")), "earlier");
  EXPECT_EQ(files(), (std::vector<std::string>{"bad.txt", "bad.txt.json"}));
}

// A clustered file of a few megabytes: more than a pipe holds, and more than
// one buffer of each pass.
std::string largeclustered() {
  std::string text;
  for (int circle = 1; circle <= 3000; ++circle) {
    text += "circle " + std::to_string(circle) + "\n";
    for (int member = 0; member < circle % 7; ++member) {
      text += std::string(static_cast<std::size_t>(200 + member), "ACGT"[member % 4]) + " " + std::to_string(member) +
              "\n";
    }
  }
  return text;
}

// Read from a pipe or a FIFO, which can be read only once, the file gives what
// it gives on the disk: the same standard output and the same document.
TEST_F(CirclepackListTest, PipesAndFifosConvertAsFilesOnTheDisk) {
  const std::string text = largeclustered();
  writefile(path("disk.txt"), text);
  auto ondisk = runprogram("circlepack-list", {"disk.txt", "3"}, here());
  ASSERT_EQ(ondisk.status, 0) << ondisk.err;
  const std::string document = readfile(path("disk.txt.json"));
  auto sameasondisk = [&](const testing::RunResult& run, const std::string& name) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, name + ondisk.out.substr(ondisk.out.find('\n')));
    EXPECT_EQ(readfile(path(name + ".json")), document) << name;
  };

  ASSERT_EQ(::mkfifo(path("fifo.txt").c_str(), 0600), 0);
  {
    testing::FifoFeeder feeder(path("fifo.txt"), text);
    RunOptions guarded = here();
    guarded.inchild = [] { ::alarm(120); };  // a second open of the FIFO would wait for ever
    sameasondisk(runprogram("circlepack-list", {"fifo.txt", "3"}, guarded), "fifo.txt");
  }
  // The standard input, through a name whose document lands here.
  std::filesystem::create_symlink("/dev/stdin", path("stdin.txt"));
  RunOptions piped = here();
  piped.input = text;
  sameasondisk(runprogram("circlepack-list", {"stdin.txt", "3"}, piped), "stdin.txt");
  EXPECT_EQ(files(), (std::vector<std::string>{"disk.txt", "disk.txt.json", "fifo.txt", "fifo.txt.json", "stdin.txt",
                                               "stdin.txt.json"}));
  // A malformed file in a pipe is an error as on the disk, and writes nothing.
  piped.input = text + "GGCC\n";
  auto bad = runprogram("circlepack-list", {"stdin.txt", "3"}, piped);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "circlepack-list: stdin.txt:" + std::to_string(std::count(text.begin(), text.end(), '\n') + 1) +
                         ": \"GGCC\" has no number after it\n");
  EXPECT_EQ(readfile(path("stdin.txt.json")), document);
}

TEST_F(CirclepackListTest, ADocumentThatLandsOnItsInputIsAnError) {
  const std::string clustered = "circle 1\nACGT 5\n";
  writefile(path("c"), clustered);
  std::filesystem::create_symlink("c", path("c.json"));  // the document's path leads to the input
  writefile(path("h"), clustered);
  std::filesystem::create_hard_link(path("h"), path("h.json"));  // another name of the input
  writefile(path("x.json"), clustered);
  std::filesystem::create_symlink("x.json", path("x"));  // the input leads to the document's path
  const std::vector<std::string> before = files();
  struct Case {
    std::string input;
    std::string err;
  };
  const Case cases[] = {
      {"c", "c.json: is the input file c; name another output file"},
      {"./c", "./c.json: is the input file ./c; name another output file"},
      {"h", "h.json: is the input file h; name another output file"},
      {"x", "x.json: is the input file x; name another output file"},
  };
  for (const Case& c : cases) {
    auto run = runprogram("circlepack-list", {c.input, "0"}, here());
    EXPECT_EQ(run.status, 1) << c.input;
    EXPECT_EQ(run.out, c.input + "\n");
    EXPECT_EQ(run.err, "circlepack-list: " + c.err + "\n");
  }
  for (const char* name : {"c", "h", "x.json"}) EXPECT_EQ(readfile(path(name)), clustered) << name;
  EXPECT_TRUE(std::filesystem::is_symlink(path("c.json")));
  EXPECT_EQ(files(), before);
}

class FileSizeLimitTest : public CirclepackListTest {
 protected:
  // A clustered file whose document is far larger than the file-size limit.
  void SetUp() override {
    CirclepackListTest::SetUp();
    std::string text;
    for (int circle = 1; circle <= 20000; ++circle) {
      text += "circle " + std::to_string(circle) + "\nACGTACGTACGT 3\nACGTACGTACGA 2\n";
    }
    writefile(path("c.txt"), text);
    writefile(path("c.txt.json"), "earlier document");
  }
  RunOptions limited(PastTheLimit what) const { return testing::filesizelimited(here(), 2000000, what); }
  void expectearlierdocument() {
    EXPECT_EQ(readfile(path("c.txt.json")), "earlier document");
    EXPECT_EQ(files(), (std::vector<std::string>{"c.txt", "c.txt.json"}));
  }
};

TEST_F(FileSizeLimitTest, FailedWriteIsAnErrorAndLeavesTheEarlierDocumentWhole) {
  auto run = runprogram("circlepack-list", {"c.txt", "2"}, limited(PastTheLimit::kWriteFails));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "c.txt\nno. of circles = 20000\n");  // no "in flag"
  EXPECT_EQ(run.err, "circlepack-list: c.txt.json: cannot write: File too large\n");
  expectearlierdocument();
}

// The caller leaves SIGXFSZ as it is by default, which ends a program without
// a word: the program ignores it, and the failed write is an error as above.
TEST_F(FileSizeLimitTest, TheLimitsSignalNotIgnoredByTheCallerIsAnErrorToo) {
  auto run = runprogram("circlepack-list", {"c.txt", "2"}, limited(PastTheLimit::kSignal));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "c.txt\nno. of circles = 20000\n");
  EXPECT_EQ(run.err, "circlepack-list: c.txt.json: cannot write: File too large\n");
  expectearlierdocument();
}

TEST_F(CirclepackListTest, TheDocumentKeepsTheModeOfTheOneItReplaces) {
  writefile(path("c.txt"), "circle 1\nACGT 5\n");
  struct Case {
    mode_t umask;
    std::optional<mode_t> earlier;  // none: no document yet
    mode_t mode;
  };
  for (Case c : {Case{022, 0600, 0600}, Case{077, 0644, 0644}, Case{002, std::nullopt, 0664}}) {
    std::filesystem::remove(path("c.txt.json"));
    if (c.earlier) {
      writefile(path("c.txt.json"), "earlier document");
      ::chmod(path("c.txt.json").c_str(), *c.earlier);
    }
    RunOptions options = here();
    options.inchild = [&c] { ::umask(c.umask); };
    auto run = runprogram("circlepack-list", {"c.txt", "0"}, options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readfile(path("c.txt.json")), expecteddocument({{1, 5, {{"ACGT", 5}}}}));
    struct stat info {};
    ASSERT_EQ(::stat(path("c.txt.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode) << "umask " << std::oct << c.umask;
  }
}

TEST_F(CirclepackListTest, UnwritableFolderIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  std::filesystem::create_directory(path("ro"));
  writefile(path("ro/c.txt"), "circle 1\n");
  std::filesystem::permissions(path("ro"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  auto run = runprogram("circlepack-list", {"ro/c.txt", "0"}, here());
  std::filesystem::permissions(path("ro"), std::filesystem::perms::owner_all);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "circlepack-list: ro/c.txt.json: cannot create: Permission denied\n");
}

namespace fs = std::filesystem;

// Whether process PID holds open a file in FOLDER other than INPUT that has
// bytes in it: its output, being written.
bool writesanoutput(pid_t pid, const fs::path& folder, const fs::path& input) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    fs::path file = fs::read_symlink(entry.path(), error);
    if (error || file == input || file.parent_path() != folder) continue;
    if (fs::file_size(entry.path(), error) > 0 && !error) return true;
  }
  return false;
}

// Fault injection: a run killed (SIGKILL) while it writes its document, then
// a run to the end; where the file system has unnamed files and where not.
class KilledRunTest : public testing::ScratchTest {
 protected:
  static constexpr int kCircles = 30000;
  // A clustered file of about 30 MB, whose document takes some time to write.
  void SetUp() override {
    ScratchTest::SetUp();
    std::string text;
    for (int circle = 1; circle <= kCircles; ++circle) {
      text += "circle " + std::to_string(circle) + "\n" + sequence(circle, 'A') + " 3\n" + sequence(circle, 'C') +
              " 2\n";
    }
    writefile(path("c.txt"), text);
  }
  static std::string sequence(int circle, char base) { return std::string(500, base) + std::to_string(circle); }
  static std::string document() {
    std::vector<testing::ExpectedCircle> circles;
    for (int circle = 1; circle <= kCircles; ++circle) {
      circles.push_back({circle, 5, {{sequence(circle, 'A'), 3}, {sequence(circle, 'C'), 2}}});
    }
    return expecteddocument(circles);
  }
};

TEST_F(KilledRunTest, NothingOutlivesTheRunAndTheNextOneEndsWhole) {
  struct Case {
    const char* filesystem;
    RunOptions options;
    bool leavesnamedfile;  // the temporary file that the next run removes
  };
  const Case cases[] = {
      {"with unnamed files", here(), false},
      {"without unnamed files", testing::withoutunnamedfiles(here()), true},
  };
  const fs::path folder = fs::canonical(dir_);
  const std::string whole = document();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filesystem);
    writefile(path("c.txt.json"), "earlier document");
    auto killed = testing::runprogramkilledwhen("circlepack-list", {"c.txt", "0"}, c.options, [&](pid_t pid) {
      return writesanoutput(pid, folder, folder / "c.txt");
    });
    ASSERT_EQ(killed.status, 128 + SIGKILL) << "not killed while writing: " << killed.err;
    EXPECT_EQ(readfile(path("c.txt.json")), "earlier document");
    std::vector<std::string> left = files();
    if (c.leavesnamedfile) {
      ASSERT_EQ(left.size(), 3u);
      EXPECT_TRUE(left[0].starts_with(".c.txt.json.circlepack-")) << left[0];
    } else {
      EXPECT_EQ(left, (std::vector<std::string>{"c.txt", "c.txt.json"}));
    }
    auto run = runprogram("circlepack-list", {"c.txt", "0"}, c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "c.txt\nno. of circles = " + std::to_string(kCircles) + "\nin flag");
    EXPECT_EQ(files(), (std::vector<std::string>{"c.txt", "c.txt.json"}));
    EXPECT_TRUE(readfile(path("c.txt.json")) == whole);
  }
}

// Where the file system has no unnamed files, runs ended by force leave named
// temporary files; the next output to the same target removes those of its own
// that no run holds (locks) any more, and nothing else.
TEST_F(CirclepackListTest, TheNextRunRemovesTheTemporaryFilesThatNoRunHolds) {
  writefile(path("c.txt"), "circle 1\nACGT 5\n");
  const std::vector<std::string> stale = {".c.txt.json.circlepack-AbC123", ".c.txt.json.circlepack-linked"};
  std::vector<std::string> kept = {
      ".c.txt.json.circlepack-L0cked",   // held by a run still writing it
      ".c.txt.json.circlepack-AbC12",    // not of the pattern
      ".c.txt.json.circlepack-AbC1234",  //
      ".c.txt.json.circlepack-AbC12-",   //
      ".c.txt.json.AbC123",              // could be the user's
      "c.txt.json.circlepack-AbC123",    //
      ".c.txt.circlepack-AbC123",        // another target's
      ".c.txt.json.circlepack-F0lder",   // no file
      ".c.txt.json.circlepack-L1nked",   // a link
  };
  for (const std::string& name : stale) writefile(path(name), "left by a killed run");
  for (const std::string& name : kept) writefile(path(name), "kept");
  fs::remove(path(".c.txt.json.circlepack-F0lder"));
  fs::create_directory(path(".c.txt.json.circlepack-F0lder"));
  fs::remove(path(".c.txt.json.circlepack-L1nked"));
  fs::create_symlink(".c.txt.json.AbC123", path(".c.txt.json.circlepack-L1nked"));
  if (::geteuid() == 0) {
    kept.emplace_back(".c.txt.json.circlepack-0thers");  // another user's
    writefile(path(kept.back()), "kept");
    ASSERT_EQ(::chown(path(kept.back()).c_str(), 65534, 65534), 0);
  }
  int holder = ::open(path(".c.txt.json.circlepack-L0cked").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  auto run = runprogram("circlepack-list", {"c.txt", "0"}, testing::withoutunnamedfiles(here()));
  ::close(holder);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {"c.txt", "c.txt.json"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files(), expected);
  EXPECT_EQ(readfile(path("c.txt.json")), expecteddocument({{1, 5, {{"ACGT", 5}}}}));
}

}  // namespace
}  // namespace circlepack
