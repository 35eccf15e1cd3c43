// A FASTA file and its UC table, of two circles: a;size=5 with b;size=3, and
// d;size=9 with c;size=1 (below a count limit of 1). The fixture of the
// tests of what the programs add to the circles (samples, lineages).
#pragma once

namespace circlepack::testing::twocircles {

constexpr const char* kFasta =
    ">a;size=5\nACGTACGTACGTACGTACGTACGTACGTACGTACGTACGT\n>b;size=3\nACGTACGTACGTACGTACGTACGTACGTACGTACGTACGA\n"
    ">c;size=1\nTTTTGGGGCCCCAAAATTTTGGGGCCCCAAAATTTTGGGG\n>d;size=9\nTTTTGGGGCCCCAAAATTTTGGGGCCCCAAAATTTTGGGC\n";
constexpr const char* kUc =
    "S\t0\t40\t*\t*\t*\t*\t*\ta;size=5\t*\n"
    "H\t0\t40\t97.5\t+\t0\t0\t40M\tb;size=3\ta;size=5\n"
    "S\t1\t40\t*\t*\t*\t*\t*\td;size=9\t*\n"
    "H\t1\t40\t97.5\t+\t0\t0\t40M\tc;size=1\td;size=9\n"
    "C\t0\t2\t*\t*\t*\t*\t*\ta;size=5\t*\n"
    "C\t1\t2\t*\t*\t*\t*\t*\td;size=9\t*\n";

}  // namespace circlepack::testing::twocircles
