// Sequences of A, C, G and T held at two bits a base, four bases a byte, the
// first in the low bits: A 0, C 1, T 2, G 3. A sequence takes a quarter of its
// text, and its complement is its codes with the high bit flipped.
#pragma once

#include <cstddef>
#include <string_view>

namespace circlepack {

// Whether every byte of SEQUENCE is A, C, G or T, in either case; with
// URACIL, U too (packed as T).
bool isbases(std::string_view sequence, bool uracil);

// The bytes that BASES bases take packed.
inline std::size_t packedsize(std::size_t bases) { return (bases + 3) / 4; }

// Packs SEQUENCE (bases that isbases takes) into DATA as its bases FIRST,
// FIRST + 1, ... (those before are kept); the bits of the last byte beyond
// the last base are 0.
void packbases(std::string_view sequence, unsigned char* data, std::size_t first);
// Packs SEQUENCE as packbases does, in one pass with the check of isbases:
// false when a byte of SEQUENCE is no base (DATA then holds a part of it).
bool packifbases(std::string_view sequence, bool uracil, unsigned char* data, std::size_t first);

// The bases of BYTES packed bytes into OUT, four a byte, in upper case.
void unpackbases(const unsigned char* packed, std::size_t bytes, char* out);

// The reverse complement of the LENGTH packed bases of DATA into OUT (which
// takes packedsize(LENGTH) bytes), packed the same way.
void reversecomplementbases(const unsigned char* data, std::size_t length, unsigned char* out);

}  // namespace circlepack
