#include "circlepack/program/program.h"

namespace circlepack {

// Kept byte for byte as the programs have always printed it, odd options and all: scripts compare it.
void printmanual() {
  print(
      "Welcome to the manual:-\n"
      "The options possible -\n"
      "1) -1 -> Default option. Give two filenames. First one for fasta. Second for output file.\n"
      "2) -2 -> Give three filenames. First one for fasta. Second for uc file. Third for output file.\n"
      "3) -3 -> Give one filename the clustered file in the format \n"
      "4) -i -> For ignoring cluster. Give the limit\n"
      "5) -c -> For limiting the count. Give the limit\n");
}

}  // namespace circlepack
