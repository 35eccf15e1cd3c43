// Where the readers' bytes come from: a file read in order or at any place,
// another reader of the same open file, a pipe kept for a second reading, a
// file that shrinks while it is read, and standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "circlepack/base/error.h"
#include "circlepack/io/bytesource.h"
#include "circlepack/io/keptinput.h"
#include "circlepack/io/linereader.h"
#include "support.h"

namespace circlepack {
namespace {

using testing::errorof;
using testing::writefile;

class ByteSourceTest : public testing::ScratchTest {
 protected:
  static std::string readall(ByteSource& source, std::size_t step = 7) { return testing::readall(source, step); }
};

TEST_F(ByteSourceTest, ReadersOfOneOpenFileReadAtPlacesOfTheirOwn) {
  writefile(path("f.txt"), "0123456789abcdef");
  FileSource first(path("f.txt").string());
  ASSERT_TRUE(first.positional());
  char byte = 0;
  ASSERT_EQ(first.read(&byte, 1), 1u);
  std::unique_ptr<FileSource> second = first.another();
  EXPECT_EQ(second->path(), first.path());
  EXPECT_EQ(readall(*second), "0123456789abcdef");
  EXPECT_EQ(readall(first), "123456789abcdef");
  char part[4] = {};
  EXPECT_EQ(first.readat(part, 4, 14), 2u);
  EXPECT_EQ(std::string(part, 2), "ef");
}

TEST_F(ByteSourceTest, AFileHoldsTheBytesItHadWhenOpened) {
  writefile(path("f.txt"), "circle 1\n");
  FileSource source(path("f.txt").string());
  writefile(path("f.txt"), "circle 1\nACGT 5\n");  // written behind them later: not read
  EXPECT_EQ(source.size(), 9u);
  EXPECT_EQ(readall(source), "circle 1\n");
}

TEST_F(ByteSourceTest, AFileThatShrinksWhileItIsReadIsAnError) {
  const std::string name = path("f.txt").string();
  const std::string shrank = name + ": cannot read: the file shrank while it was read";
  writefile(name, std::string(100000, 'A'));
  FileSource inorder(name);
  FileSource atplace(name);
  LineReader lines(name);
  std::string_view line;
  ASSERT_EQ(::truncate(name.c_str(), 50000), 0);
  EXPECT_EQ(errorof([&] { readall(inorder, 4096); }), shrank);
  std::string block(70000, '\0');
  EXPECT_EQ(errorof([&] { atplace.readat(block.data(), block.size(), 0); }), shrank);
  EXPECT_EQ(atplace.readat(block.data(), 100, 49900), 100u);  // what is still there reads as before
  EXPECT_EQ(errorof([&] { lines.readline(line); }), shrank);
}

TEST_F(ByteSourceTest, APipeIsKeptInAFileOfItsOwnToBeReadAgain) {
  const std::string text = std::string(3 << 20, 'G') + "\nend";
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::jthread writer([&] {
    writefile("/dev/fd/" + std::to_string(ends[1]), text);
    ::close(ends[1]);
  });
  FileSource pipe("/dev/fd/" + std::to_string(ends[0]));
  ::close(ends[0]);
  EXPECT_FALSE(pipe.positional());
  std::unique_ptr<FileSource> kept = FileSource::spool(pipe);
  ASSERT_TRUE(kept->positional());
  EXPECT_EQ(kept->path(), pipe.path());
  EXPECT_EQ(kept->size(), text.size());
  std::unique_ptr<FileSource> again = kept->another();
  EXPECT_EQ(readall(*kept, 65536), text);
  EXPECT_EQ(readall(*again, 65536), text);
  EXPECT_EQ(files(), std::vector<std::string>{});  // nothing of the copy has a name
}

TEST_F(ByteSourceTest, FilesThatCannotBeOpened) {
  std::filesystem::create_directory(path("folder"));
  EXPECT_EQ(errorof([&] { FileSource(path("absent").string()); }),
            path("absent").string() + ": cannot open: No such file or directory");
  EXPECT_EQ(errorof([&] { FileSource(path("folder").string()); }),
            path("folder").string() + ": cannot open: is a folder");
}

// Standard input made the file at PATH (or none, for an empty path) while it
// lives; then the test's own again.
class StandardInput {
 public:
  explicit StandardInput(const std::string& path) : saved_(::dup(0)) {
    if (path.empty()) {
      ::close(0);
    } else {
      int fd = ::open(path.c_str(), O_RDONLY);
      ::dup2(fd, 0);
      ::close(fd);
    }
  }
  ~StandardInput() {
    ::dup2(saved_, 0);
    ::close(saved_);
  }
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;

 private:
  int saved_;
};

// "-" is standard input, by that name: a regular file there is read at any
// place, unless a program before us has read some of it; a pipe in order.
TEST_F(ByteSourceTest, DashIsStandardInput) {
  writefile(path("f.txt"), "0123456789");
  {
    StandardInput file(path("f.txt").string());
    FileSource whole("-");
    EXPECT_EQ(whole.path(), "standard input");
    EXPECT_TRUE(whole.positional());
    EXPECT_EQ(whole.size(), 10u);
    EXPECT_EQ(readall(whole), "0123456789");
    char read[3];
    ASSERT_EQ(::read(0, read, 3), 3);
    FileSource rest("-");
    EXPECT_FALSE(rest.positional());
    EXPECT_EQ(readall(rest), "3456789");
  }
  {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    testing::FifoFeeder feeder(path("fifo"), "from a pipe");
    StandardInput pipe(path("fifo").string());
    FileSource source("-");
    EXPECT_FALSE(source.positional());
    EXPECT_EQ(readall(source), "from a pipe");
  }
  StandardInput closed("");
  EXPECT_EQ(errorof([] { FileSource("-"); }), "standard input: cannot open: Bad file descriptor");
}

// An input read more than once: a pipe is read once into an unnamed file,
// which every reader and another program read whole; a regular file is read
// where it is.
TEST_F(ByteSourceTest, AKeptInputIsReadWholeByEveryReader) {
  const std::string text = std::string(3 << 20, 'A') + "\nend";
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  {
    testing::FifoFeeder feeder(path("fifo"), text);
    KeptInput kept(path("fifo").string());
    std::unique_ptr<ByteSource> first = kept.open();
    std::unique_ptr<ByteSource> second = kept.open();
    EXPECT_EQ(first->path(), path("fifo").string());
    EXPECT_EQ(readall(*first, 65536), text);
    EXPECT_EQ(readall(*second, 65536), text);
    EXPECT_TRUE(kept.pathforprograms().starts_with("/proc/")) << kept.pathforprograms();
    EXPECT_EQ(testing::readfile(kept.pathforprograms()), text);
  }
  EXPECT_EQ(files(), std::vector<std::string>{"fifo"});
  writefile(path("f.txt"), text);
  KeptInput file(path("f.txt").string());
  EXPECT_EQ(file.pathforprograms(), path("f.txt").string());
  EXPECT_EQ(readall(*file.open(), 65536), text);
  StandardInput input(path("f.txt").string());
  EXPECT_EQ(KeptInput("-").pathforprograms(), "/dev/stdin");
}

}  // namespace
}  // namespace circlepack
