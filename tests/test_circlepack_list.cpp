#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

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
  auto run = runprogram("circlepack-list", {"-3", "2", "1", "extra"}, here());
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
      {{"c.txt"}, 2, "", "circlepack-list: usage: circlepack-list CLUSTERED-FILE IGNORE-LIMIT [COUNT-LIMIT]\n"},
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

TEST_F(FileSizeLimitTest, EndedBySignalLeavesNoTemporaryFile) {
  auto run = runprogram("circlepack-list", {"c.txt", "2"}, limited(PastTheLimit::kSignal));
  EXPECT_EQ(run.status, 128 + SIGXFSZ);
  expectearlierdocument();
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

}  // namespace
}  // namespace circlepack
