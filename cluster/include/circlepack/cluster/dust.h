// Low-complexity stretches of a sequence (repeats of one base, two, three...),
// found by the DUST measure of Tatusov and Lipman: a stretch whose triplets
// repeat too often. Their words say little about likeness, so the clusterer's
// words leave them out (the alignment does not).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace circlepack::cluster {

// Sets MASKED[i] (resized to LENGTH) to 1 for each base of the base codes
// CODES[0, LENGTH) that lies in a low-complexity stretch, else 0.
//
// The sequence is looked at in windows of 64 bases, 32 apart. In each, the
// stretch of the highest score is found, the score of a stretch being
// 10 * sum(c (c - 1) / 2) / (n + 1) in whole numbers, c the count of each
// distinct triplet and n the number of triplets (the first stretch of the
// highest score, by start and then by end). A score above 20 masks the
// stretch; when it ends within the window's first half, the next window
// starts that much later (at 64 bases past the window's start less the
// stretch's end). An ambiguity code counts as A in a triplet.
void dustmask(const std::uint8_t* codes, std::size_t length, std::vector<std::uint8_t>& masked);

}  // namespace circlepack::cluster
