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
  uc.member(0, 279, alignment, "Uniq7_3", "Uniq1_90");
  alignment.matches = alignment.columns = 250;
  alignment.identical = true;
  uc.member(0, 250, alignment, "Uniq8_2", "Uniq1_90");
  alignment.matches = 2099;
  alignment.columns = 2100;  // 99.95...: one decimal shows 100.0, the CIGAR stays
  alignment.identical = false;
  alignment.cigar = "2100M";
  uc.member(1, 2100, alignment, "long_1", "centroid_1");
  uc.cluster(0, 3, "Uniq1_90");
  uc.commit();
  EXPECT_EQ(readfile(path("out.uc")),
            "S\t0\t253\t*\t*\t*\t*\t*\tUniq1_90\t*\n"
            "H\t0\t279\t99.7\t+\t0\t0\t9I150MD129M\tUniq7_3\tUniq1_90\n"
            "H\t0\t250\t100.0\t+\t0\t0\t=\tUniq8_2\tUniq1_90\n"
            "H\t1\t2100\t100.0\t+\t0\t0\t2100M\tlong_1\tcentroid_1\n"
            "C\t0\t3\t*\t*\t*\t*\t*\tUniq1_90\t*\n");
}

TEST_F(UcWriterTest, NothingWithoutCommit) {
  {
    UcWriter uc(path("out.uc"));
    uc.centroid(0, 100, "a");
  }
  EXPECT_TRUE(files().empty());
}

}  // namespace
