#include "circlepack/classify/bootstrap.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace circlepack::classify {

namespace {

// The sequences of a reference are taken in groups of this many blocks of
// 64, so that the bits of a group's holders of every word stay in the cache
// while the rounds run over them.
constexpr std::size_t kGroupBlocks = 64;
constexpr std::size_t kGroupSize = 64 * kGroupBlocks;

// splitmix64's step: a well mixed 64-bit value of X.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9;
  x = (x ^ (x >> 27)) * 0x94d049bb133111eb;
  return x ^ (x >> 31);
}

// A carry-save adder: A + B + C = 2 HIGH + LOW, in each of 64 lanes.
inline void addthree(std::uint64_t& high, std::uint64_t& low, std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  std::uint64_t either = a ^ b;
  high = (a & b) | (either & c);
  low = either ^ c;
}

static_assert(kRoundWords == 32, "the adders below sum 32 rows");

// The sums of the 32 ROWS' bits at BLOCK, 64 lanes: their six binary digits,
// lowest first.
inline void sumrows(const std::uint64_t* const* rows, std::size_t block, std::uint64_t digits[6]) {
  std::uint64_t ones = 0, twos = 0, fours = 0, eights = 0, sixteens[2];
  for (unsigned half = 0; half < 2; ++half) {
    const std::uint64_t* const* x = rows + 16 * half;
    std::uint64_t twosa, twosb, foursa, foursb, eightsa, eightsb;
    addthree(twosa, ones, ones, x[0][block], x[1][block]);
    addthree(twosb, ones, ones, x[2][block], x[3][block]);
    addthree(foursa, twos, twos, twosa, twosb);
    addthree(twosa, ones, ones, x[4][block], x[5][block]);
    addthree(twosb, ones, ones, x[6][block], x[7][block]);
    addthree(foursb, twos, twos, twosa, twosb);
    addthree(eightsa, fours, fours, foursa, foursb);
    addthree(twosa, ones, ones, x[8][block], x[9][block]);
    addthree(twosb, ones, ones, x[10][block], x[11][block]);
    addthree(foursa, twos, twos, twosa, twosb);
    addthree(twosa, ones, ones, x[12][block], x[13][block]);
    addthree(twosb, ones, ones, x[14][block], x[15][block]);
    addthree(foursb, twos, twos, twosa, twosb);
    addthree(eightsb, fours, fours, foursa, foursb);
    addthree(sixteens[half], eights, eights, eightsa, eightsb);
  }
  digits[0] = ones;
  digits[1] = twos;
  digits[2] = fours;
  digits[3] = eights;
  digits[4] = sixteens[0] ^ sixteens[1];
  digits[5] = sixteens[0] & sixteens[1];
}

// A round's best so far: the count, the sequence, its tie key.
struct Best {
  unsigned count = kLeastShared;
  std::uint32_t sequence = kNoHit;
  std::uint64_t key = 0;

  void offer(unsigned candidate, std::uint32_t which, const Reference& reference) {
    if (candidate < count) return;
    std::uint64_t candidatekey = reference.tiekey(which);
    if (candidate > count || sequence == kNoHit || candidatekey < key) {
      count = candidate;
      sequence = which;
      key = candidatekey;
    }
  }
};

}  // namespace

std::uint64_t queryseed(std::uint64_t seed, std::uint64_t query) { return mix(mix(seed) ^ query); }

void drawwords(std::uint64_t queryseed, std::size_t words, std::vector<std::uint32_t>& draws) {
  draws.resize(std::size_t{kRounds} * kRoundWords);
  std::uint64_t state = queryseed;
  for (std::uint32_t& draw : draws) {
    state += 0x9e3779b97f4a7c15;
    draw = static_cast<std::uint32_t>((static_cast<unsigned __int128>(mix(state)) * words) >> 64);
  }
}

Classifier::Classifier(const Reference& reference, bool bothstrands, std::uint64_t seed)
    : reference_(reference),
      bothstrands_(bothstrands),
      seed_(seed),
      shared_(reference.size(), 0),
      empty_(kGroupBlocks, 0) {}

std::pair<std::uint32_t, unsigned> Classifier::tophit(const std::vector<std::uint16_t>& words) {
  for (std::uint16_t word : words) {
    for (std::uint32_t sequence : reference_.holders(word)) ++shared_[sequence];
  }
  Best best;
  best.count = 1;
  for (std::uint32_t sequence = 0; sequence < shared_.size(); ++sequence) {
    if (shared_[sequence] >= best.count) best.offer(shared_[sequence], sequence, reference_);
  }
  std::fill(shared_.begin(), shared_.end(), 0);
  return {best.sequence, best.sequence == kNoHit ? 0 : best.count};
}

void Classifier::runrounds(const std::vector<std::uint16_t>& words, std::uint64_t seed,
                           std::vector<std::uint32_t>& hits) {
  drawwords(seed, words.size(), draws_);
  for (unsigned round = 0; round < kRounds; ++round) {
    std::uint32_t* first = draws_.data() + std::size_t{round} * kRoundWords;
    std::sort(first, first + kRoundWords);
    drawn_[round] = static_cast<unsigned>(std::unique(first, first + kRoundWords) - first);
  }
  std::vector<Best> best(kRounds);
  cursors_.assign(words.size(), 0);
  bits_.resize(words.size() * kGroupBlocks);
  const std::uint64_t* rows[kRoundWords];
  for (std::size_t start = 0; start < reference_.size(); start += kGroupSize) {
    const std::size_t end = std::min(reference_.size(), start + kGroupSize);
    const std::size_t blocks = (end - start + 63) / 64;
    std::fill(bits_.begin(), bits_.end(), 0);
    for (std::size_t word = 0; word < words.size(); ++word) {
      std::span<const std::uint32_t> holders = reference_.holders(words[word]);
      std::uint64_t* row = bits_.data() + word * kGroupBlocks;
      std::size_t at = cursors_[word];
      for (; at < holders.size() && holders[at] < end; ++at) {
        std::size_t lane = holders[at] - start;
        row[lane / 64] |= std::uint64_t{1} << (lane % 64);
      }
      cursors_[word] = at;
    }
    for (unsigned round = 0; round < kRounds; ++round) {
      drawnrows(round, rows);
      Best& mine = best[round];
      for (std::size_t block = 0; block < blocks; ++block) {
        std::uint64_t digits[6];
        sumrows(rows, block, digits);
        // The lanes of the highest sum, digit by digit from the top.
        std::uint64_t lanes = ~std::uint64_t{0};
        unsigned highest = 0;
        for (unsigned digit = 6; digit-- > 0;) {
          if (std::uint64_t with = lanes & digits[digit]) {
            lanes = with;
            highest |= 1u << digit;
          }
        }
        if (highest < mine.count) continue;
        for (; lanes != 0; lanes &= lanes - 1) {
          auto sequence = static_cast<std::uint32_t>(start + block * 64 + static_cast<unsigned>(std::countr_zero(lanes)));
          mine.offer(highest, sequence, reference_);
        }
      }
    }
  }
  hits.resize(kRounds);
  for (unsigned round = 0; round < kRounds; ++round) hits[round] = best[round].sequence;
}

void Classifier::drawnrows(unsigned round, const std::uint64_t* rows[]) {
  const std::uint32_t* first = draws_.data() + std::size_t{round} * kRoundWords;
  std::size_t row = 0;
  for (; row < drawn_[round]; ++row) rows[row] = bits_.data() + first[row] * kGroupBlocks;
  for (; row < kRoundWords; ++row) rows[row] = empty_.data();
}

void Classifier::agree(Assignment& assignment) const {
  const Taxonomy& taxonomy = reference_.taxonomy();
  std::vector<std::uint32_t> lineage = taxonomy.path(reference_.leaf(assignment.top));
  assignment.agreeing.assign(lineage.size(), 0);
  for (std::uint32_t hit : assignment.hits) {
    if (hit == kNoHit) continue;
    std::uint32_t node = reference_.leaf(hit);
    while (taxonomy.depth(node) > lineage.size()) node = taxonomy.parent(node);
    while (node != 0 && node != lineage[taxonomy.depth(node) - 1]) node = taxonomy.parent(node);
    for (unsigned rank = 0; rank < taxonomy.depth(node); ++rank) ++assignment.agreeing[rank];
  }
}

void Classifier::classify(std::string_view sequence, std::uint64_t query, Assignment& assignment) {
  assignment = Assignment{};
  distinctwords(sequence, plus_);
  if (plus_.empty()) return;
  const std::uint64_t seed = queryseed(seed_, query);
  auto [top, shared] = tophit(plus_);
  if (bothstrands_) {
    minus_.resize(plus_.size());
    std::transform(plus_.begin(), plus_.end(), minus_.begin(), reversecomplement);
    auto [othertop, othershared] = tophit(minus_);
    if (othershared > shared) {
      top = othertop;
      assignment.minus = true;
    }
  }
  assignment.outcome = Outcome::kUnclassified;
  if (top == kNoHit) return;
  assignment.top = top;
  runrounds(assignment.minus ? minus_ : plus_, seed, assignment.hits);
  assignment.counted = static_cast<unsigned>(
      std::count_if(assignment.hits.begin(), assignment.hits.end(), [](std::uint32_t hit) { return hit != kNoHit; }));
  if (assignment.counted < kLeastRounds) return;
  assignment.outcome = Outcome::kClassified;
  agree(assignment);
}

void writerow(TextSink& out, std::string_view label, const Assignment& assignment, const Reference& reference,
              double cutoff) {
  out.write(label);
  if (assignment.outcome != Outcome::kClassified) {
    out.write("\t\t\t\n");
    return;
  }
  const Taxonomy& taxonomy = reference.taxonomy();
  std::vector<std::uint32_t> lineage = taxonomy.path(reference.leaf(assignment.top));
  std::size_t confident = 0;
  out.put('\t');
  for (std::size_t rank = 0; rank < lineage.size(); ++rank) {
    const Taxon& taxon = taxonomy.taxon(lineage[rank]);
    double confidence = static_cast<double>(assignment.agreeing[rank]) / assignment.counted;
    if (confidence >= cutoff && confident == rank) ++confident;
    char number[16];
    std::snprintf(number, sizeof number, "(%.2f)", confidence);
    if (rank > 0) out.put(',');
    out.put(taxon.rank);
    out.put(':');
    out.write(taxon.name);
    out.write(number);
  }
  out.put('\t');
  out.put(assignment.minus ? '-' : '+');
  out.put('\t');
  for (std::size_t rank = 0; rank < confident; ++rank) {
    const Taxon& taxon = taxonomy.taxon(lineage[rank]);
    if (rank > 0) out.put(',');
    out.put(taxon.rank);
    out.put(':');
    out.write(taxon.name);
  }
  out.put('\n');
}

}  // namespace circlepack::classify
