#include "circlepack/cluster/dust.h"

#include <algorithm>
#include <array>

#include "circlepack/base/nucleotides.h"
#include "circlepack/cluster/sequences.h"

namespace circlepack::cluster {

namespace {

constexpr std::size_t kWindow = 64;
constexpr std::size_t kStep = kWindow / 2;
constexpr std::uint32_t kLevel = 20;

struct Stretch {
  std::uint32_t score = 0;
  std::size_t first = 0;  // first and last base, from the window's start
  std::size_t last = 0;
};

// The stretch of the highest score among the windows's TRIPLETS (each the
// code of the triplet that starts there), when that score is above kLevel;
// else a stretch of score 0.
Stretch beststretch(const std::uint8_t* triplets, std::size_t count) {
  // Pairs of equal triplets from each start to the window's end: no stretch
  // from there has more, which bounds the ends worth trying.
  std::array<std::uint32_t, kWindow> rest{};
  std::array<std::uint8_t, 64> counts{};
  for (std::size_t start = count; start-- > 0;) {
    rest[start] = (start + 1 < count ? rest[start + 1] : 0) + counts[triplets[start]]++;
  }
  Stretch best;
  std::uint32_t beats = kLevel + 1;
  counts.fill(0);
  for (std::size_t start = 0; start < count; ++start) {
    counts[triplets[start]] = 1;
    std::uint32_t sum = 0;
    // The score 10 sum / d (d = end - start + 2, one more than the stretch's
    // triplets) beats the best, in whole numbers, when 10 sum >= beats d:
    // no division but for a better stretch, and no end past the last where
    // all the pairs left could still do it: d <= 10 rest / beats, so the end
    // comes before start + 10 rest / beats - 1.
    auto ends = [&] {
      std::size_t reach = start + 10 * rest[start] / beats;
      return reach == 0 ? 0 : std::min(count, reach - 1);
    };
    std::size_t last = ends();
    std::size_t end = start + 1;
    for (; end < last; ++end) {
      sum += counts[triplets[end]]++;
      auto divisor = static_cast<std::uint32_t>(end - start + 2);
      if (10 * sum < beats * divisor) continue;
      best = {10 * sum / divisor, start, end + 2};
      beats = best.score + 1;
      last = ends();
    }
    for (std::size_t at = start; at < end; ++at) counts[triplets[at]] = 0;
  }
  return best;
}

}  // namespace

void dustmask(const std::uint8_t* codes, std::size_t length, std::vector<std::uint8_t>& masked) {
  masked.assign(length, 0);
  if (length < 3) return;
  // A, C, G, T as their 2-bit codes, anything else as A.
  auto bits = [&](std::size_t at) {
    return isnucleotide(codes[at]) ? static_cast<std::uint8_t>(twobitcode(codes[at])) : std::uint8_t{0};
  };
  std::vector<std::uint8_t> triplets(length - 2);
  for (std::size_t at = 0; at + 2 < length; ++at) {
    triplets[at] = static_cast<std::uint8_t>((bits(at) << 4) | (bits(at + 1) << 2) | bits(at + 2));
  }
  for (std::size_t start = 0; start < length; start += kStep) {
    std::size_t window = std::min(kWindow, length - start);
    if (window < 3) break;
    Stretch stretch = beststretch(triplets.data() + start, window - 2);
    if (stretch.score <= kLevel) continue;
    std::fill(masked.begin() + static_cast<std::ptrdiff_t>(start + stretch.first),
              masked.begin() + static_cast<std::ptrdiff_t>(start + stretch.last + 1), 1);
    if (stretch.last < kStep) start += kStep - stretch.last;
  }
}

}  // namespace circlepack::cluster
