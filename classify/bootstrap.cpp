#include "circlepack/classify/bootstrap.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "circlepack/base/bitsliced.h"

namespace circlepack::classify {

namespace {

// The sequences of a reference are taken in groups of this many blocks of
// 64, so that the bits of a group's holders of every word stay in the cache
// while the rounds run over them.
constexpr std::size_t kGroupBlocks = 64;

// splitmix64's step: a well mixed 64-bit value of X.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9;
  x = (x ^ (x >> 27)) * 0x94d049bb133111eb;
  return x ^ (x >> 31);
}

// Adds the bits of 16 ROWS at BLOCK, 64 lanes, to the counts ONES + 2 TWOS
// + 4 FOURS + 8 EIGHTS and returns what carries over to the sixteens.
inline std::uint64_t addsixteen(const std::uint64_t* const* rows, std::size_t block, std::uint64_t& ones,
                                std::uint64_t& twos, std::uint64_t& fours, std::uint64_t& eights) {
  return circlepack::addsixteen<std::uint64_t>([&](std::size_t row) { return rows[row][block]; }, ones, twos, fours,
                                               eights);
}

static_assert(kRoundWords == 32, "a round's rows are added as two sixteens");

// The sums of the 32 ROWS' bits at BLOCK, 64 lanes: their six binary digits,
// lowest first.
inline void sumrows(const std::uint64_t* const* rows, std::size_t block, std::uint64_t digits[6]) {
  std::uint64_t ones = 0, twos = 0, fours = 0, eights = 0;
  std::uint64_t first = addsixteen(rows, block, ones, twos, fours, eights);
  std::uint64_t second = addsixteen(rows + 16, block, ones, twos, fours, eights);
  digits[0] = ones;
  digits[1] = twos;
  digits[2] = fours;
  digits[3] = eights;
  digits[4] = first ^ second;
  digits[5] = first & second;
}

// The highest of the counts of 64 lanes, given as DIGITS binary digits
// (highest last, at DIGIT[d * STRIDE]), and the lanes that have it.
inline std::pair<unsigned, std::uint64_t> highestcount(const std::uint64_t* digits, unsigned count,
                                                       std::size_t stride) {
  std::uint64_t lanes = ~std::uint64_t{0};
  unsigned highest = 0;
  for (unsigned digit = count; digit-- > 0;) {
    if (std::uint64_t with = lanes & digits[digit * stride]) {
      lanes = with;
      highest |= 1u << digit;
    }
  }
  return {highest, lanes};
}

}  // namespace

// A round's best so far (or the top hit's): the count, the sequence, its tie key.
struct Classifier::Best {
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
  // Offers the sequences of LANES of block BLOCK, whose count is COUNT.
  void offer(unsigned candidate, std::uint64_t lanes, std::size_t block, const Reference& reference) {
    if (candidate < count) return;
    for (; lanes != 0; lanes &= lanes - 1) {
      offer(candidate, static_cast<std::uint32_t>(64 * block + static_cast<unsigned>(std::countr_zero(lanes))),
            reference);
    }
  }
};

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
      stride_(std::min(kGroupBlocks, (reference.size() + 63) / 64)),
      empty_(stride_, 0) {}

void Classifier::fillrows(const std::vector<std::uint16_t>& words, std::size_t firstblock, std::size_t blocks,
                          std::size_t* cursors) {
  // Room for the rows of the words whose holders are listed alone (the
  // words that no sequence holds have the row of none).
  std::size_t listed = 0;
  for (std::uint16_t word : words) listed += reference_.held(word) && reference_.listed(word);
  rows_.resize(std::max(rows_.size(), listed * stride_));
  rowat_.resize(words.size());
  std::uint64_t* room = rows_.data();
  for (std::size_t word = 0; word < words.size(); ++word) {
    if (!reference_.held(words[word])) {
      rowat_[word] = empty_.data();
      continue;
    }
    rowat_[word] = reference_.holders(words[word], firstblock, blocks, room, cursors[word]);
    if (rowat_[word] == room) room += stride_;
  }
}

namespace {

// Adds the bits of 16 ROWS to the counts of BLOCKS blocks, kept in DIGITS
// binary digits (digit d of block b at d * STRIDE + b; the counts stay below
// 2 to the DIGITS): a loop of vector instructions, as roundcounts below.
__attribute__((target_clones("avx2", "default"))) void addrows(const std::uint64_t* const* rows, std::size_t blocks,
                                                               std::uint64_t* __restrict counts, unsigned digits,
                                                               std::size_t stride) {
  for (std::size_t block = 0; block < blocks; ++block) {
    std::uint64_t sum[5] = {0, 0, 0, 0, 0};
    sum[4] = addsixteen(rows, block, sum[0], sum[1], sum[2], sum[3]);
    std::uint64_t carry = 0;
    for (unsigned digit = 0; digit < digits; ++digit) {
      std::uint64_t& place = counts[digit * stride + block];
      std::uint64_t add = digit < 5 ? sum[digit] : 0;
      std::uint64_t either = place ^ add;
      std::uint64_t next = (place & add) | (either & carry);
      place = either ^ carry;
      carry = next;
    }
  }
}

}  // namespace

void Classifier::offertop(std::size_t words, std::size_t firstblock, std::size_t blocks, Best& best) {
  // The counts of the words held, in binary digits, each a block of 64
  // lanes: sixteen rows at a time added up by carry-save adders, and the sum
  // added to the digits.
  const unsigned digits = std::max(5u, static_cast<unsigned>(std::bit_width(words)));
  digits_.assign(digits * stride_, 0);
  const std::uint64_t* rows[16];
  for (std::size_t word = 0; word < words; word += 16) {
    for (std::size_t row = 0; row < 16; ++row) rows[row] = word + row < words ? rowat_[word + row] : empty_.data();
    addrows(rows, blocks, digits_.data(), digits, stride_);
  }
  for (std::size_t block = 0; block < blocks; ++block) {
    auto [highest, lanes] = highestcount(digits_.data() + block, digits, stride_);
    best.offer(highest, lanes, firstblock + block, reference_);
  }
}

namespace {

// The six binary digits of each count of BLOCKS blocks of the 32 ROWS into
// DIGITS (digit d of block b at d * BLOCKS + b): a loop that the compiler
// makes one of vector instructions, of the widest that the processor has.
__attribute__((target_clones("avx2", "default"))) void roundcounts(const std::uint64_t* const* rows, std::size_t blocks,
                                                                   std::uint64_t* __restrict digits) {
  for (std::size_t block = 0; block < blocks; ++block) {
    std::uint64_t sum[6];
    sumrows(rows, block, sum);
    for (unsigned digit = 0; digit < 6; ++digit) digits[digit * blocks + block] = sum[digit];
  }
}

}  // namespace

void Classifier::offerrounds(std::size_t firstblock, std::size_t blocks, Best* rounds) {
  const std::uint64_t* rows[kRoundWords];
  digits_.resize(std::max(digits_.size(), 6 * blocks));
  for (unsigned round = 0; round < kRounds; ++round) {
    const std::uint32_t* drawn = draws_.data() + std::size_t{round} * kRoundWords;
    for (std::size_t row = 0; row < kRoundWords; ++row) {
      rows[row] = row < drawn_[round] ? rowat_[drawn[row]] : empty_.data();
    }
    roundcounts(rows, blocks, digits_.data());
    Best& best = rounds[round];
    for (std::size_t block = 0; block < blocks; ++block) {
      // Most blocks hold no sequence that reaches the round's best.
      if (atleast(digits_.data() + block, 6, best.count, blocks) == 0) continue;
      auto [highest, lanes] = highestcount(digits_.data() + block, 6, blocks);
      best.offer(highest, lanes, firstblock + block, reference_);
    }
  }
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
  assignment.outcome = Outcome::kUnclassified;
  const std::size_t words = plus_.size();
  drawwords(queryseed(seed_, query), words, draws_);
  // Each round's distinct words to its front, told by the round that last drew each.
  lastround_.assign(words, kRounds);
  for (unsigned round = 0; round < kRounds; ++round) {
    std::uint32_t* first = draws_.data() + std::size_t{round} * kRoundWords;
    unsigned distinct = 0;
    for (unsigned draw = 0; draw < kRoundWords; ++draw) {
      if (lastround_[first[draw]] == round) continue;
      lastround_[first[draw]] = round;
      first[distinct++] = first[draw];
    }
    drawn_[round] = distinct;
  }
  Best top, othertop, rounds[kRounds];
  top.count = othertop.count = 1;
  const std::size_t allblocks = (reference_.size() + 63) / 64;
  auto forgroups = [&](auto work) {
    for (std::size_t first = 0; first < allblocks; first += stride_) work(first, std::min(stride_, allblocks - first));
  };
  if (bothstrands_) {
    // The strand first, and then the rounds on it alone.
    minus_.resize(words);
    std::transform(plus_.begin(), plus_.end(), minus_.begin(), reversecomplement);
    cursors_.assign(2 * words, 0);
    forgroups([&](std::size_t first, std::size_t blocks) {
      fillrows(plus_, first, blocks, cursors_.data());
      offertop(words, first, blocks, top);
      fillrows(minus_, first, blocks, cursors_.data() + words);
      offertop(words, first, blocks, othertop);
    });
    assignment.minus = othertop.sequence != kNoHit && othertop.count > top.count;
    if (assignment.minus) top = othertop;
    cursors_.assign(words, 0);
    forgroups([&](std::size_t first, std::size_t blocks) {
      fillrows(assignment.minus ? minus_ : plus_, first, blocks, cursors_.data());
      offerrounds(first, blocks, rounds);
    });
  } else {
    cursors_.assign(words, 0);
    forgroups([&](std::size_t first, std::size_t blocks) {
      fillrows(plus_, first, blocks, cursors_.data());
      offertop(words, first, blocks, top);
      offerrounds(first, blocks, rounds);
    });
  }
  if (top.sequence == kNoHit) return;
  assignment.top = top.sequence;
  assignment.hits.resize(kRounds);
  for (unsigned round = 0; round < kRounds; ++round) assignment.hits[round] = rounds[round].sequence;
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
