/*
 * Writes files through OutputFile in a scratch folder and checks what stands there before and
 * after commit. Text is written piece by piece or gathered in a TextBuffer and handed over; the
 * target keeps its earlier content until commit, and an object destroyed without one leaves that
 * content in place. Further cases cover modes, links, a target written by another program, and the
 * checks that keep outputs apart from each other and from inputs.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "circlepack/base/error.h"
#include "circlepack/io/outputfile.h"
#include "circlepack/io/outputpaths.h"
#include "support.h"

namespace circlepack {
namespace {

using testing::readfile;
using testing::writefile;

class OutputFileTest : public testing::ScratchTest {
 protected:
  // Support for unnamed files depends on the file system, so the scratch folder itself is tried
  // with O_TMPFILE. Closing the probe leaves nothing behind, as it never had a name.
  bool unnamedfiles() const {
    int probe = ::open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe >= 0) ::close(probe);
    return probe >= 0;
  }
};

TEST_F(OutputFileTest, CommitReplacesTheTargetWhole) {
  writefile(path("out"), "earlier text that is longer");
  {
    OutputFile out(path("out").string());
    out.write("new ");
    out.writenumber(-42);
    out.put('\n');
    EXPECT_EQ(readfile(path("out")), "earlier text that is longer");  // untouched until commit
    out.commit();
  }
  EXPECT_EQ(readfile(path("out")), "new -42\n");
  EXPECT_EQ(files(), std::vector<std::string>{"out"});
}

TEST_F(OutputFileTest, WritesMoreThanTheBufferHolds) {
  std::string large(5 << 20, 'x');
  OutputFile out(path("out").string());
  out.write("<");
  out.write(large);
  // Single bytes after one piece of 5 MiB: the file must hold 1 + 5242880 + 3000000 = 8242881
  // bytes, with nothing lost between the two ways of writing.
  for (int i = 0; i < 3000000; ++i) out.put('y');
  out.commit();
  std::string text = readfile(path("out"));
  EXPECT_EQ(text.size(), 1 + large.size() + 3000000);
  EXPECT_EQ(text.substr(0, 2), "<x");
  EXPECT_EQ(text.back(), 'y');
}

TEST_F(OutputFileTest, TextMadeApartGoesInBetweenInOrder) {
  // Text buffers grow past their first size; the file's own buffer is written before them.
  TextBuffer apart;
  for (int i = 0; i < 100000; ++i) apart.writenumber(i % 10);
  std::memcpy(apart.room(3), "end", 3);
  apart.advance(3);
  OutputFile out(path("out").string(), 16);
  out.write("before ");
  out.write(apart);
  out.put(' ');
  // The buffer is emptied and filled anew before commit, so the file must not depend on its
  // content once write has returned, or the digits would be lost.
  apart.clear();
  apart.write("again");
  out.write(apart);
  out.commit();
  std::string text = readfile(path("out"));
  ASSERT_EQ(text.size(), 7 + 100000 + 3 + 1 + 5);
  EXPECT_EQ(text.substr(0, 10), "before 012");
  EXPECT_EQ(text.substr(text.size() - 12), "789end again");
}

TEST_F(OutputFileTest, RoomTakenAtOnceLeavesTheFileAsWritten) {
  // More room than the text takes, and less; text made apart and buffered text.
  for (std::uint64_t room : {std::uint64_t{1} << 20, std::uint64_t{3}}) {
    OutputFile out(path("out").string());
    // The text takes 12 + 13 = 25 bytes, so 1 MiB is too much and 3 too little. Room left over
    // must not show in the file's length, or the comparison below would find extra bytes.
    out.preallocate(room);
    TextBuffer apart;
    apart.write("made apart, ");
    out.write(apart);
    out.write("then buffered");
    out.commit();
    EXPECT_EQ(readfile(path("out")), "made apart, then buffered") << room;
  }
  EXPECT_EQ(files(), std::vector<std::string>{"out"});
}

TEST_F(OutputFileTest, AFileNeverCommittedLeavesNothingBehind) {
  writefile(path("out"), "earlier");
  {
    OutputFile out(path("out").string());
    out.write(std::string(3 << 20, 'z'));  // some of it reached the temporary file
  }
  EXPECT_EQ(readfile(path("out")), "earlier");
  EXPECT_EQ(files(), std::vector<std::string>{"out"});
}

TEST_F(OutputFileTest, NoNamedFileWhileWriting) {
  if (!unnamedfiles()) GTEST_SKIP() << "the scratch folder's file system has no unnamed files";
  writefile(path("out"), "earlier");
  OutputFile out(path("out").string());
  out.write(std::string(3 << 20, 'z'));
  out.close();  // written out and synced, not yet in place
  EXPECT_EQ(files(), std::vector<std::string>{"out"});
  out.commit();
  EXPECT_EQ(readfile(path("out")).size(), std::size_t{3} << 20);
  EXPECT_EQ(files(), std::vector<std::string>{"out"});
}

// The unnamed file gets a name for a moment at commit, the same for every run:
// one that a killed run left is replaced, one that a run holds is left to it.
TEST_F(OutputFileTest, TheNameOfAMomentAtCommitIsLeftToTheRunThatHoldsIt) {
  if (!unnamedfiles()) GTEST_SKIP() << "the scratch folder's file system has no unnamed files";
  const std::string shared = ".out.circlepack-linked";
  for (bool held : {false, true}) {
    writefile(path(shared), "left by a run killed as it committed");
    // A flock lock belongs to the open file, not to the process, so this descriptor stands in the
    // way of a lock taken through another one even within this test. It stays open past the commit
    // because closing it gives the lock up.
    int holder = ::open(path(shared).c_str(), O_RDONLY | O_CLOEXEC);
    if (held) {
      ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    }
    {
      OutputFile out(path("out").string());
      out.write("new");
      out.commit();
    }
    ::close(holder);
    EXPECT_EQ(readfile(path("out")), "new");
    std::vector<std::string> left = {"out"};
    // A held file outlives the commit and is listed before out, as a dot sorts before letters;
    // without a holder it is gone.
    if (held) left.insert(left.begin(), shared);
    EXPECT_EQ(files(), left) << "held: " << held;
  }
}

mode_t modeof(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // The mask keeps the permission, set-id and sticky bits and drops the file type, so results
  // compare with plain modes such as 0644.
  return info.st_mode & 07777;
}

TEST_F(OutputFileTest, ANewFileGetsItsModeFromTheUmask) {
  struct Case {
    mode_t umask;
    mode_t mode;
  };
  // Each mode is 0666 without the umask's bits: 022 leaves 0644, 077 leaves 0600.
  for (Case c : {Case{022, 0644}, Case{002, 0664}, Case{0, 0666}, Case{077, 0600}}) {
    std::filesystem::remove(path("out"));
    // The umask belongs to the whole process, so it is changed just around the making of the file
    // and put back before the check.
    mode_t previous = ::umask(c.umask);
    {
      OutputFile out(path("out").string());
      out.commit();
    }
    ::umask(previous);
    EXPECT_EQ(modeof(path("out")), c.mode) << "umask " << std::oct << c.umask;
  }
}

TEST_F(OutputFileTest, AReplacedFileKeepsItsMode) {
  // Narrower and wider than the umask leaves, and through a link.
  struct Case {
    std::string target;
    std::string replaced;
    mode_t mode;
  };
  std::filesystem::create_symlink("real", path("link"));
  // Under umask 022 a new file would get 0644, so 0666 shows that the old mode wins. The row with
  // 0400 is the last for out: one after it would have to write its earlier text to a file that its
  // owner may only read.
  const Case cases[] = {{"out", "out", 0600}, {"out", "out", 0666}, {"out", "out", 0400}, {"link", "real", 0640}};
  mode_t previous = ::umask(022);
  for (const Case& c : cases) {
    writefile(path(c.replaced), "earlier");
    ::chmod(path(c.replaced).c_str(), c.mode);
    OutputFile out(path(c.target).string());
    out.write("new");
    out.commit();
    EXPECT_EQ(readfile(path(c.replaced)), "new");
    EXPECT_EQ(modeof(path(c.replaced)), c.mode) << c.target << " " << std::oct << c.mode;
  }
  ::umask(previous);
}

// What is written can be read back before it is put in place; a file left to
// another program is that program's, put in place with the mode of the file it
// replaces, or removed when it is not committed.
TEST_F(OutputFileTest, AFileReadBackOrLeftToAnotherProgram) {
  writefile(path("out"), "earlier");
  ::chmod(path("out").c_str(), 0640);
  {
    OutputFile out(path("out").string());
    out.write("written here");
    // Closing comes before reading back, since text may still wait in the buffer until then.
    out.close();
    EXPECT_EQ(readfile(out.pathforreading()), "written here");
    out.commit();
  }
  EXPECT_EQ(readfile(path("out")), "written here");
  // The uncommitted round goes first, so that it finds the text of the block above still in place;
  // the committed round then replaces it.
  for (bool committed : {false, true}) {
    {
      OutputFile out(path("out").string());
      std::string name = out.leavetoprogram();
      EXPECT_FALSE(std::filesystem::exists(name)) << name;  // free for the program to create
      EXPECT_EQ(std::filesystem::path(name).parent_path(), dir_);
      writefile(name, "the program's");
      ::chmod(name.c_str(), 0666);
      if (committed) out.commit();
    }
    EXPECT_EQ(readfile(path("out")), committed ? "the program's" : "written here");
    // 0640 is the mode of the file replaced; the 0666 set on the program's file must not come
    // through.
    EXPECT_EQ(modeof(path("out")), 0640u);
    EXPECT_EQ(files(), std::vector<std::string>{"out"});
  }
}

TEST_F(OutputFileTest, ALinkStaysALinkToTheNewFile) {
  writefile(path("real"), "earlier");
  std::filesystem::create_symlink("real", path("link"));
  {
    OutputFile out(path("link").string());
    out.write("new");
    out.commit();
  }
  EXPECT_TRUE(std::filesystem::is_symlink(path("link")));
  EXPECT_EQ(readfile(path("real")), "new");
  EXPECT_EQ(files(), (std::vector<std::string>{"link", "real"}));
}

// Links to a file that is not there yet: the file at the end of the chain is
// made, and every link stays a link.
class LinkedTargetTest : public OutputFileTest {
 protected:
  // Relative links are read from the folder that holds them: chain leads over xlink to x.fa,
  // updown goes into sub and back up to xlink, and sub/rel ends at sub/x.fa. Neither x.fa nor
  // sub/x.fa is made here, and loop1 and loop2 lead to each other without end. The base set-up
  // runs first, as the paths lie in its scratch folder.
  void SetUp() override {
    OutputFileTest::SetUp();
    std::filesystem::create_directory(path("sub"));
    std::filesystem::create_symlink("x.fa", path("xlink"));
    std::filesystem::create_symlink("xlink", path("chain"));
    std::filesystem::create_symlink("x.fa", path("sub/rel"));  // sub/x.fa, read from the link's folder
    std::filesystem::create_symlink("sub/../xlink", path("updown"));
    std::filesystem::create_symlink("loop2", path("loop1"));
    std::filesystem::create_symlink("loop1", path("loop2"));
  }
};

TEST_F(LinkedTargetTest, ALinkToAFileNotThereYetStaysALinkToTheNewFile) {
  struct Case {
    std::string target;
    std::string written;
  };
  const Case cases[] = {{"xlink", "x.fa"}, {"chain", "x.fa"}, {"sub/rel", "sub/x.fa"}, {"updown", "x.fa"}};
  for (const Case& c : cases) {
    // Both possible ends are removed, so that each row starts from links that lead to no file. The
    // last row writes x.fa, which is why the listing after the loop holds it.
    std::filesystem::remove(path("x.fa"));
    std::filesystem::remove(path("sub/x.fa"));
    {
      OutputFile out(path(c.target).string());
      out.write("new");
      out.commit();
    }
    EXPECT_TRUE(std::filesystem::is_symlink(path(c.target))) << c.target;
    EXPECT_EQ(readfile(path(c.written)), "new") << c.target;
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"chain", "loop1", "loop2", "sub", "updown", "x.fa", "xlink"}));
}

TEST_F(LinkedTargetTest, OutputsAreComparedWhereTheirLinksEnd) {
  writefile(path("in.fa"), ">a\nACGT\n");
  std::filesystem::create_symlink("in.fa", path("inlink"));
  enum class Verdict { kDiffer, kSame, kLoop };
  struct Case {
    std::string one;
    std::string other;
    Verdict verdict;
  };
  // The links xlink and sub/rel hold the same text, x.fa, but in different folders, so x.fa and
  // sub/rel differ. A loop is an error whichever side it stands on.
  const Case cases[] = {
      {"x.fa", "xlink", Verdict::kSame},   {"x.fa", "chain", Verdict::kSame},
      {"xlink", "chain", Verdict::kSame},  {"sub/x.fa", "sub/rel", Verdict::kSame},
      {"x.fa", "updown", Verdict::kSame},  {"x.fa", "sub/rel", Verdict::kDiffer},
      {"out.fa", "loop1", Verdict::kLoop}, {"loop1", "out.fa", Verdict::kLoop},
  };
  for (const Case& c : cases) {
    std::string one = path(c.one).string(), other = path(c.other).string();
    std::string expected = "no error";
    if (c.verdict == Verdict::kSame) expected = other + ": is also the output " + one + "; name another output file";
    if (c.verdict == Verdict::kLoop)
      expected = path("loop1").string() + ": cannot write: Too many levels of symbolic links";
    EXPECT_EQ(testing::errorof([&] { checkoutputsdiffer(one, other); }), expected) << c.one << " " << c.other;
  }
  // An output that leads to an input, or to the place of one, as links end.
  const std::string inlink = path("inlink").string();
  EXPECT_EQ(testing::errorof([&] { checkoutputisnoinput(path("in.fa").string(), {inlink}); }),
            path("in.fa").string() + ": is the input file " + inlink + "; name another output file");
  // No x.fa exists in this test, so the two can be matched just by where the link leads.
  EXPECT_EQ(testing::errorof([&] { checkoutputisnoinput(path("chain").string(), {path("x.fa").string()}); }),
            path("chain").string() + ": is the input file " + path("x.fa").string() + "; name another output file");
  // A loop among the inputs raises nothing in this check, unlike one among the outputs above.
  EXPECT_EQ(testing::errorof([&] { checkoutputisnoinput(path("out.fa").string(), {path("loop1").string()}); }),
            "no error");
}

TEST_F(OutputFileTest, ASpecialFileIsWrittenDirectly) {
  std::filesystem::create_symlink("/dev/null", path("sink"));
  {
    OutputFile out(path("sink").string());
    out.write("discarded");
    out.commit();
  }
  // Putting a new file in place would leave a regular file where the link or the device stood, so
  // both are checked to be what they were.
  EXPECT_TRUE(std::filesystem::is_symlink(path("sink")));
  EXPECT_EQ(std::filesystem::read_symlink(path("sink")), "/dev/null");
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  EXPECT_EQ(files(), std::vector<std::string>{"sink"});
}

TEST_F(OutputFileTest, MissingFolderAndFolderAreErrors) {
  struct Case {
    std::string target;
    std::string message;
  };
  std::filesystem::create_directory(path("folder"));
  const Case cases[] = {
      {path("nowhere/out").string(), ": cannot create: No such file or directory"},
      {path("folder").string(), ": cannot write: is a folder"},
  };
  for (const Case& c : cases) {
    try {
      // Both errors come from the constructor, before any text is written, and the listing at the
      // end shows that nothing was left in the folder.
      OutputFile out(c.target);
      FAIL() << "no error for " << c.target;
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), c.target + c.message);
    }
  }
  EXPECT_EQ(files(), std::vector<std::string>{"folder"});
}

}  // namespace
}  // namespace circlepack
