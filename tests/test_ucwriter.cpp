// The UC table that the built-in clusterer and the dereplication write, record by record.
#include <gtest/gtest.h>

#include "circlepack/formats/ucwriter.h"
#include "circlepack/io/outputfile.h"
#include "support.h"

namespace {

using circlepack::EqualSign;
using circlepack::OutputFile;
using circlepack::UcWriter;
using circlepack::testing::readfile;

class UcWriterTest : public circlepack::testing::ScratchTest {};

TEST_F(UcWriterTest, TenTabSeparatedColumns) {
  OutputFile out(path("out.uc"));
  UcWriter uc(out);
  uc.centroid(0, 253, "Uniq1_90");
  uc.member(0, 279, {.identity = 287.0 / 288, .cigar = "9I150MD129M"}, "Uniq7_3",
            "Uniq1_90");  // 99.65...: rounds to 99.7
  uc.member(0, 250, {.identity = 1.0, .cigar = "250M", .identical = true, .reversed = true}, "Uniq8_2",
            "Uniq1_90");  // its reverse complement
  // 99.95...: one decimal shows 100.0, the CIGAR stays
  uc.member(1, 2100, {.identity = 2099.0 / 2100, .cigar = "2100M"}, "long_1", "centroid_1");
  uc.cluster(0, 3, "Uniq1_90");
  out.commit();
  EXPECT_EQ(readfile(path("out.uc")),
            "S\t0\t253\t*\t*\t*\t*\t*\tUniq1_90\t*\n"
            "H\t0\t279\t99.7\t+\t0\t0\t9I150MD129M\tUniq7_3\tUniq1_90\n"
            "H\t0\t250\t100.0\t-\t0\t0\t=\tUniq8_2\tUniq1_90\n"
            "H\t1\t2100\t100.0\t+\t0\t0\t2100M\tlong_1\tcentroid_1\n"
            "C\t0\t3\t*\t*\t*\t*\t*\tUniq1_90\t*\n");
}

// As -cluster_size writes it, "=" only for a member that is the centroid's
// sequence itself: one that matches it where they overlap has its CIGAR.
TEST_F(UcWriterTest, EqualSignForWholeSequencesOnly) {
  OutputFile out(path("out.uc"));
  UcWriter uc(out, EqualSign::kWhole);
  uc.member(0, 200, {.identity = 1.0, .cigar = "3I197M3D", .identical = true}, "shifted_1", "c_2");
  uc.member(0, 200, {.identity = 1.0, .cigar = "200M", .identical = true}, "same_1", "c_2");
  out.commit();
  EXPECT_EQ(readfile(path("out.uc")),
            "H\t0\t200\t100.0\t+\t0\t0\t3I197M3D\tshifted_1\tc_2\n"
            "H\t0\t200\t100.0\t+\t0\t0\t=\tsame_1\tc_2\n");
}

TEST_F(UcWriterTest, NothingWithoutCommit) {
  {
    OutputFile out(path("out.uc"));
    UcWriter uc(out);
    uc.centroid(0, 100, "a");
  }
  EXPECT_TRUE(files().empty());
}

}  // namespace
