// The UC table of the built-in clusterer, record by record.
#include <gtest/gtest.h>

#include "circlepack/cluster/ucwriter.h"
#include "support.h"

namespace {

using circlepack::cluster::Alignment;
using circlepack::cluster::UcWriter;
using circlepack::testing::readfile;

class UcWriterTest : public circlepack::testing::ScratchTest {};

TEST_F(UcWriterTest, TenTabSeparatedColumns) {
  UcWriter uc(path("out.uc"));
  uc.centroid(0, 253, "Uniq1_90");
  Alignment alignment;
  alignment.matches = 287;
  alignment.columns = 288;  // 99.65...: rounds to 99.7
  alignment.cigar = "9I150MD129M";
  uc.member(0, 279, alignment, false, "Uniq7_3", "Uniq1_90");
  alignment.matches = alignment.columns = 250;
  alignment.identical = true;
  uc.member(0, 250, alignment, true, "Uniq8_2", "Uniq1_90");  // its reverse complement
  alignment.matches = 2099;
  alignment.columns = 2100;  // 99.95...: one decimal shows 100.0, the CIGAR stays
  alignment.identical = false;
  alignment.cigar = "2100M";
  uc.member(1, 2100, alignment, false, "long_1", "centroid_1");
  uc.cluster(0, 3, "Uniq1_90");
  uc.commit();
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
  UcWriter uc(path("out.uc"), circlepack::cluster::EqualSign::whole);
  Alignment alignment;
  alignment.matches = alignment.columns = 197;
  alignment.identical = true;
  alignment.cigar = "3I197M3D";
  uc.member(0, 200, alignment, false, "shifted_1", "c_2");
  alignment.matches = alignment.columns = 200;
  alignment.cigar = "200M";
  uc.member(0, 200, alignment, false, "same_1", "c_2");
  uc.commit();
  EXPECT_EQ(readfile(path("out.uc")),
            "H\t0\t200\t100.0\t+\t0\t0\t3I197M3D\tshifted_1\tc_2\n"
            "H\t0\t200\t100.0\t+\t0\t0\t=\tsame_1\tc_2\n");
}

TEST_F(UcWriterTest, NothingWithoutCommit) {
  {
    UcWriter uc(path("out.uc"));
    uc.centroid(0, 100, "a");
  }
  EXPECT_TRUE(files().empty());
}

}  // namespace
