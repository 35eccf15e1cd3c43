// Global alignment of a query against a target with the best score: match 2,
// mismatch -4, 0 where either base is an ambiguity code; a gap of L columns
// costs 20 + 2 (L - 1) inside and 2 + (L - 1) at either end of either sequence.
// A column matches when its two bases can stand for the same nucleotide. The result is exact: a narrow band around
// the main diagonals is widened until no alignment outside it can score as
// well, which for similar sequences is after one narrow pass. Its memory is
// bounded whatever the lengths: a band whose directions would take more than
// a set number of cells is traced back in blocks of rows, each filled again
// from scores kept at the start of its block, which gives the same alignment.
//
// Given an identity threshold, the widening may stop early for an alignment
// that falls short of it: once no alignment outside the band can both reach
// the threshold and score as well, the best one falls short too (it is either
// the band's own or one of those), so the band's is returned in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace circlepack::cluster {

struct Alignment {
  std::int32_t score = 0;
  std::uint32_t matches = 0;
  std::uint32_t columns = 0;  // alignment columns, terminal gaps left out
  // Runs of M (query base against target base), D (query base against a gap)
  // and I (target base against a gap), a run of one written without its length.
  std::string cigar;
  bool identical = false;  // every column a match, terminal gaps aside

  double identity() const { return columns == 0 ? 0.0 : static_cast<double>(matches) / columns; }
};

// The fewest errors (pairs whose bases cannot match and gap columns, terminal
// ones aside) of any alignment of QUERY[0, N) and TARGET[0, M) that keeps
// within the diagonals j - i of [LOWEST, HIGHEST] (LOWEST <= min(0, M - N),
// HIGHEST >= max(0, M - N)); at most, for it counts some that leave them
// too: only its terminal gaps are bound, as many leading target bases as any
// and at most -LOWEST leading query bases left out, and trailing ones that
// end within the diagonals. Bit-parallel, 64 query bases to a word; SCRATCH
// holds the bits.
std::int64_t fewesterrors(const std::uint8_t* query, std::size_t n, const std::uint8_t* target, std::size_t m,
                          std::int64_t lowest, std::int64_t highest, std::vector<std::uint64_t>& scratch);

class Aligner;
struct BandFill;

// Aligns QUERY[0, N) with TARGET[0, M) as FIRST.align would, its result in
// FIRST.result(), and starts SECOND on SECONDTARGET[0, SECONDM): the first
// bands of both filled together where the kernel can, one hiding the other's
// waits (else SECOND's when it is finished). SECOND.finish() then gives what SECOND.align would have; a caller
// that finds it needs no more leaves it.
void alignpair(Aligner& first, Aligner& second, const std::uint8_t* query, std::size_t n, const std::uint8_t* target,
               std::size_t m, const std::uint8_t* secondtarget, std::size_t secondm, double threshold);

class Aligner {
 public:
  // The vector kernel (16-bit lanes) serves sequences up to this length, where
  // no score of the band can leave its range; longer ones take the scalar one.
  static constexpr std::size_t kVectorLength = 6000;
  // Directions are kept for at most this many cells (a byte each) at once; a
  // band beyond is traced back in blocks of rows. Every band of the vector
  // kernel fits.
  static constexpr std::size_t kDirectionCells = std::size_t{1} << 28;
  // automatic: the widest vector kernel the processor has (AVX-512, AVX2 or
  // SSE2); the others name one (AVX2 where the processor has it, else SSE2).
  enum class Kernel { kAutomatic, kAvx2, kSse2, kScalar };

  explicit Aligner(Kernel kernel = Kernel::kAutomatic, std::size_t directioncells = kDirectionCells)
      : kernel_(kernel), directioncells_(directioncells) {}
  // Aligns the base codes QUERY[0, N) and TARGET[0, M). The result stays valid
  // until the next call. With a THRESHOLD, the result is the best alignment
  // whenever its identity reaches it; otherwise it may be another whose
  // identity lies below it too.
  const Alignment& align(const std::uint8_t* query, std::size_t n, const std::uint8_t* target, std::size_t m,
                         double threshold = 0.0);
  const Alignment& result() const { return result_; }
  // Whether alignpair fills the first bands of a query of N bases against
  // targets of M and SECONDM bases at THRESHOLD together (one vector of
  // AVX-512 each); where it does not, aligning the two apart costs less.
  bool pairs(std::size_t n, std::size_t m, std::size_t secondm, double threshold) const;
  // The rest of an alignment that alignpair started.
  const Alignment& finish();
  // The same, but any band after the first filled in SPARE, an aligner done
  // with its own alignment, whose result it is then: two aligners hold the
  // memory of one for the bands that grow wide.
  const Alignment& finish(Aligner& spare);

 private:
  friend void alignpair(Aligner& first, Aligner& second, const std::uint8_t* query, std::size_t n,
                        const std::uint8_t* target, std::size_t m, const std::uint8_t* secondtarget,
                        std::size_t secondm, double threshold);
  void start(const std::uint8_t* query, std::size_t n, const std::uint8_t* target, std::size_t m, double threshold);
  static void firstband(std::int64_t n, std::int64_t m, double threshold, std::int64_t& lowest, std::int64_t& highest,
                        std::int64_t& gaps);
  void bandaround(std::int64_t width, std::int64_t& lowest, std::int64_t& highest) const;
  static void bandaround(std::int64_t n, std::int64_t m, std::int64_t width, std::int64_t& lowest,
                         std::int64_t& highest);
  bool servesvector(std::size_t n, std::size_t m) const;
  bool directionsfit(std::int64_t n, std::int64_t lowest, std::int64_t highest) const;
  bool fitsvector() const;
  bool vectorband();
  void fill();
  bool advance();
  bool finished();
  void fillvectorpair(Aligner& other);
  BandFill vectorfill(std::int64_t lowest, std::int64_t highest);
  // Both fill the band of diagonals [LOWEST, HIGHEST] (at least) and return the score.
  std::int32_t fillscalar(std::int64_t lowest, std::int64_t highest);
  std::int32_t fillvector(std::int64_t lowest, std::int64_t highest);
  void layout(std::int64_t lowest, std::int64_t stride);
  void startrow();
  void fillrow(std::int64_t i);
  void refill(std::int64_t start);
  std::uint8_t directionat(std::int64_t i, std::int64_t j);
  void buildprofiles();
  void traceback();
  void countwordhits();
  std::int64_t ambiguousinside(std::int64_t start, std::int64_t gaps) const;
  std::int64_t scoringpairs(std::int64_t start, std::int32_t score, std::int64_t errors) const;
  std::int64_t mostpairs(std::int64_t start) const;
  bool outsidecanreach(std::int64_t start, std::int32_t score, std::int64_t gaps, std::int64_t quiet) const;
  void countexactwords(double threshold, std::int64_t columns);
  void rejectionband(std::int32_t score, double threshold, std::int64_t& lowest, std::int64_t& highest);

  Kernel kernel_;
  std::size_t directioncells_;

  const std::uint8_t* query_ = nullptr;
  const std::uint8_t* target_ = nullptr;
  std::int64_t n_ = 0;
  std::int64_t m_ = 0;
  double threshold_ = 0.0;
  bool vector_ = false;     // the vector kernel serves the pair
  bool rejecting_ = false;  // a rejection may be proven before the best alignment is found
  bool profiled_ = false;   // the vector kernel's profiles are built for the pair
  bool filled_ = false;     // the band [lowest_, highest_] is filled
  bool counted_ = false;    // the word hits are counted
  bool bounded_ = false;    // the fewest errors were tried
  std::int64_t gaps_ = 0;   // the most errors of an alignment that reaches the threshold
  // The band to fill next, or filled: [lowest_, highest_].
  std::int64_t highest_ = 0;
  // Cell (i, j) of the band is lane j - i - lowest_ of row i, rows stride_
  // apart. The directions are held for the block of blockrows_ rows from row
  // blockstart_ on (blocks start at multiples of blockrows_).
  std::int64_t lowest_ = 0;
  std::int64_t stride_ = 0;
  std::int64_t blockrows_ = 0;
  std::int64_t blockstart_ = 0;
  // The scalar kernel's scores of the row above, by column: the best ending
  // in any way (h_) and in a vertical gap (f_).
  std::vector<std::int32_t> h_;
  std::vector<std::int32_t> f_;
  // h_ and then f_ as they stood before the first row of each block but the first.
  std::vector<std::int32_t> checkpoints_;
  std::vector<std::int16_t> rows_;      // vector kernel: its rows
  std::vector<std::int16_t> profiles_;  // vector kernel: score of each code against each target base
  std::vector<int> profileslot_ = std::vector<int>(256, -1);
  std::vector<const std::int16_t*> profilebases_ = std::vector<const std::int16_t*>(256, nullptr);
  std::vector<const std::int16_t*> profilestarts_ = std::vector<const std::int16_t*>(256, nullptr);
  std::vector<std::uint8_t> profilecodes_;
  std::vector<std::uint8_t> directions_;
  std::vector<char> operations_;
  std::vector<std::uint64_t> errorbits_;  // fewesterrors' scratch
  std::int64_t wordlength_ = 0;
  // The words of wordlength_ nucleotides that the query and the target share,
  // counted by diagonal: wordhits_[j - i + n_] for the word at query base i and
  // target base j, summed up to each diagonal (a leading 0 first).
  std::vector<std::int32_t> wordhits_;
  std::int64_t ambiguous_ = 0;  // ambiguity codes in the query and the target
  // The ambiguity codes before each base of the query and of the target.
  std::vector<std::int32_t> queryambiguity_;
  std::vector<std::int32_t> targetambiguity_;
  // The query's words by bucket, for the query indexedquery_ and words of indexedlength_.
  std::vector<std::uint8_t> indexedquery_;
  std::int64_t indexedlength_ = 0;
  std::vector<std::uint32_t> wordbuckets_;  // the last query base of each bucket's chain, plus 1
  std::vector<std::uint32_t> wordchains_;   // by query base, the one before it in its bucket's chain, plus 1
  std::vector<std::uint32_t> querywords_;   // by query base, the word starting there
  int wordshift_ = 0;                       // a word's bucket: the top bits of its product with a constant
  // By the number of aligned pairs c, the fewest exact words that an
  // alignment of c or more pairs reaching exactthreshold_ holds, ambiguity
  // codes aside: c - wordlength_ + 1 - wordlength_ (errors it may have).
  std::vector<std::int64_t> exactwords_;
  // By a number of errors e, the fewest pairs whose alignment may have e
  // errors and reach exactthreshold_.
  std::vector<std::int64_t> leastpairs_;
  double exactthreshold_ = -1;
  Alignment result_;
};

}  // namespace circlepack::cluster
