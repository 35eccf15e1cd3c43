// The AVX2 loop of the packing of bases (see packedbases.h). Only plain
// pointers cross this boundary, so that no library code is compiled for an
// instruction set the processor may lack.
#pragma once

#include <cstddef>

namespace circlepack {

// Packs the bases of TEXT (of SIZE bytes), 32 at a time, into OUT, a byte for
// each four (the bits of the last one beyond the last base 0); with CHECK,
// only as long as the 32 are all bases (U among them with URACIL). Returns
// how many it packed: SIZE, or the multiple of 32 where it stopped.
std::size_t packbasesavx2(const char* text, std::size_t size, unsigned char* out, bool check, bool uracil);

}  // namespace circlepack
