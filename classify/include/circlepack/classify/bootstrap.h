// The classification of one sequence against the reference by bootstrap
// rounds over its words (the published SINTAX method):
//   - the sequence's words are its distinct words of 8 bases (see
//     distinctwords); on both strands when asked, the strand kept being the
//     one whose top hit (the reference sequence sharing the most of all the
//     words) shares more, the plus strand when they share as many;
//   - its lineage is that of the top hit on that strand;
//   - each of kRounds rounds draws kRoundWords of the words at random (with
//     replacement: a word drawn twice counts once), and its hit is the
//     reference sequence that holds the most of the words drawn, when it
//     holds kLeastShared at least;
//   - of reference sequences that hold as many words, the hit (or the top
//     hit) is the shortest, then the first in the file;
//   - with fewer than kLeastRounds rounds that have a hit, the sequence is
//     not classified; else a rank's confidence is the share of those rounds
//     whose hit has the same lineage down to that rank.
// The draws follow from the seed and the sequence's place in its file, so
// that a sequence's classification does not depend on which thread made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "circlepack/classify/reference.h"
#include "circlepack/io/textsink.h"

namespace circlepack::classify {

inline constexpr unsigned kRounds = 100;
inline constexpr unsigned kRoundWords = 32;
inline constexpr unsigned kLeastShared = 12;
inline constexpr unsigned kLeastRounds = kRounds / 2;
inline constexpr std::uint32_t kNoHit = UINT32_MAX;
inline constexpr double kDefaultCutoff = 0.8;
inline constexpr std::uint64_t kDefaultSeed = 1;

// The seed of the draws of the sequence at place QUERY (from 0) of its file.
std::uint64_t queryseed(std::uint64_t seed, std::uint64_t query);
// The words drawn for the rounds into DRAWS: kRounds * kRoundWords places
// below WORDS, round by round.
void drawwords(std::uint64_t queryseed, std::size_t words, std::vector<std::uint32_t>& draws);

enum class Outcome { kClassified, kUnclassified, kNoWord };

struct Assignment {
  Outcome outcome = Outcome::kNoWord;
  bool minus = false;               // the words of the other strand were taken
  std::uint32_t top = kNoHit;       // the top hit, whose lineage is given
  std::vector<std::uint32_t> hits;  // each round's hit, or kNoHit
  unsigned counted = 0;             // the rounds with a hit
  // For each rank of the top hit's lineage, the rounds whose hit has the
  // same lineage down to it.
  std::vector<unsigned> agreeing;
};

// Classifies sequences against a reference; one a thread, as it holds the
// room that a classification works in.
class Classifier {
 public:
  Classifier(const Reference& reference, bool bothstrands, std::uint64_t seed);
  // Classifies SEQUENCE, the one at place QUERY of its file.
  void classify(std::string_view sequence, std::uint64_t query, Assignment& assignment);

 private:
  struct Best;
  // The rows of WORDS for the group of BLOCKS blocks from FIRSTBLOCK (see
  // Reference::holders), CURSORS where each word's holders go on.
  void fillrows(const std::vector<std::uint16_t>& words, std::size_t firstblock, std::size_t blocks,
                std::size_t* cursors);
  // The group's sequence that holds the most of the rows' words, offered to BEST.
  void offertop(std::size_t words, std::size_t firstblock, std::size_t blocks, Best& best);
  // The group's hit of each round, offered to ROUNDS.
  void offerrounds(std::size_t firstblock, std::size_t blocks, Best* rounds);
  void agree(Assignment& assignment) const;

  const Reference& reference_;
  bool bothstrands_;
  std::uint64_t seed_;
  std::size_t stride_;  // the blocks of a group: of a row, and of each digit
  std::vector<std::uint16_t> plus_, minus_;
  std::vector<std::uint32_t> draws_;         // each round's distinct words first
  std::vector<unsigned> lastround_;          // by word: the last round that drew it
  unsigned drawn_[kRounds] = {};             // how many distinct words each round drew
  std::vector<std::uint64_t> rows_;          // room for the rows of the words whose holders are listed
  std::vector<const std::uint64_t*> rowat_;  // by word: its row, which sequences of a group hold it
  std::vector<std::uint64_t> digits_;        // by binary digit: the group's sequences' counts of words held
  std::vector<std::uint64_t> empty_;         // a row of no sequence
  std::vector<std::size_t> cursors_;
};

// One row of the table of classifications: LABEL; the lineage with each
// rank's confidence, "d:Bacteria(1.00),p:Firmicutes(0.97)"; the strand, +
// or -; the lineage down to the last rank whose confidence reaches CUTOFF.
// A sequence not classified has the three fields empty.
void writerow(TextSink& out, std::string_view label, const Assignment& assignment, const Reference& reference,
              double cutoff);

}  // namespace circlepack::classify
