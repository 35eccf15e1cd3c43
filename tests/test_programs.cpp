// What the programs that share the manual have in common.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support.h"

namespace circlepack {
namespace {

using testing::kManual;
using testing::runprogram;

class ProgramsTest : public testing::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // A clusterer started here would be the one at ./usearch.
    ::unsetenv("CIRCLEPACK_USEARCH");  // NOLINT(concurrency-mt-unsafe): the test runs on one thread
    testing::writeshellscript(path("usearch"), "touch clusterer-started\n");
  }
};

// Started without arguments, each prints the manual and does nothing else: no
// message, no file written, and no clusterer started though one is at hand.
TEST_F(ProgramsTest, WithoutArgumentsPrintsTheManualOnly) {
  for (const char* program : {"circlepack-list", "circlepack-uc", "circlepack-fasta"}) {
    SCOPED_TRACE(program);
    auto run = runprogram(program, {}, here());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kManual);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(files(), (std::vector<std::string>{"usearch"}));
  }
}

}  // namespace
}  // namespace circlepack
