// The greedy clustering. Sequences are taken in clustering order, in batches.
// In rounds, all threads rank each open sequence's candidates and align them;
// then one thread settles the sequences in order for as long as the alignments
// done suffice, merging in the centroids made earlier in the batch.
// The outcome is the one of taking the sequences one by one, whatever the
// number of threads.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "circlepack/cluster.h"
#include "circlepack/cluster/alignment.h"
#include "circlepack/cluster/kmers.h"
#include "circlepack/cluster/sequences.h"
#include "circlepack/cluster/ucwriter.h"
#include "circlepack/cluster/workers.h"
#include "circlepack/cores.h"
#include "circlepack/error.h"
#include "circlepack/inputfile.h"
#include "circlepack/outputpaths.h"
#include "circlepack/progress.h"

namespace circlepack::cluster {

namespace {

constexpr std::size_t kMaximumAccepts = 1;
// Rejects per strand of a sequence: vsearch's output at its defaults is the
// one of --maxrejects 8 for -cluster_fast, and of 32 for -cluster_size.
constexpr std::size_t kMaximumRejects = 8;
constexpr std::size_t kMaximumRejectsBySize = 32;
// Sequences per batch and thread: a centroid made in a batch may make the
// alignments done for the later sequences of the batch useless, so batches stay
// small (measured: 4 beat 2, 8 and 16 at 15 threads).
constexpr std::size_t kBatchPerThread = 4;
// Alignments a walk does in one go before its other candidates are spread
// over the threads (measured: of 42,043 generated reads, 39,068 joined their
// first candidate, 1,340 the second, 441 the third, 32 a later one).
constexpr std::size_t kFirstAlignments = 3;

// A sequence's walk along its candidates, kept across the rounds of a batch:
// each alignment done stays known, and centroids made since are merged in.
struct Step {
  Candidate candidate;
  enum State : std::uint8_t { unknown, rejected, accepted } state = unknown;
  Alignment alignment;  // when accepted
};

// The walk of one strand: the sequence as it is, or its reverse complement.
// Each strand has candidates and rejects of its own.
struct Strand {
  std::vector<Word> words;
  std::vector<Step> steps;  // the best candidates among the centroids known, in candidate order
};

enum Orientation : std::size_t { plus, minus };

struct Walk {
  bool started = false;
  std::vector<std::uint8_t> reversed;  // the reverse complement's base codes, when both strands are walked
  std::array<Strand, 2> strands;       // plus, and minus when both are walked
  std::uint32_t known = 0;             // centroids taken into account
};

// One alignment of a walk's step, done apart from the rest of the walk.
struct StepTask {
  std::size_t walk;
  Orientation strand;
  std::size_t step;
};

// The step a sequence joins by, and on which strand.
struct Match {
  const Step* step = nullptr;
  Orientation strand = plus;
};

enum class Verdict { open, joins, founds };

// Each thread's own scratch space.
struct Scratch {
  Aligner aligner;
  std::vector<std::uint16_t> counts;
  std::vector<Candidate> candidates;
};

class Clusterer {
 public:
  Clusterer(const SequenceSet& sequences, const Parameters& parameters, UcWriter& uc)
      : sequences_(sequences),
        parameters_(parameters),
        uc_(uc),
        pool_(threadcount(parameters)),
        scratch_(pool_.threads()) {}

  void run();

 private:
  static unsigned threadcount(const Parameters& parameters) {
    return parameters.threads == 0 ? availablecores() : parameters.threads;
  }
  std::size_t strands() const { return parameters_.bothstrands ? 2 : 1; }
  std::size_t maximumrejects() const {
    return parameters_.order == ClusteringOrder::abundance ? kMaximumRejectsBySize : kMaximumRejects;
  }
  std::size_t candidatelimit() const { return kMaximumAccepts + maximumrejects(); }
  const std::uint8_t* codes(std::uint32_t query, const Walk& walk, Orientation strand) const {
    return strand == plus ? sequences_.codes(query) : walk.reversed.data();
  }
  void start(Scratch& scratch, std::uint32_t query, Walk& walk);
  void update(Scratch& scratch, std::uint32_t query, Walk& walk);
  void alignstep(Scratch& scratch, std::uint32_t query, const Walk& walk, Orientation strand, Step& step);
  Verdict advance(Scratch& scratch, std::uint32_t query, Walk& walk, std::size_t budget, Match& match);
  Verdict advancestrand(Scratch& scratch, std::uint32_t query, Walk& walk, Orientation strand, std::size_t& budget,
                        const Step*& accepted);
  void round(std::size_t start, std::size_t first, std::size_t count);
  std::size_t resolve(std::size_t start, std::size_t first, std::size_t count);
  void join(std::uint32_t query, const Match& match);
  void found(std::uint32_t query, Walk& walk);

  const SequenceSet& sequences_;
  const Parameters& parameters_;
  UcWriter& uc_;
  WorkerPool pool_;
  std::vector<Scratch> scratch_;
  std::vector<std::uint32_t> order_;
  std::vector<Walk> walks_;
  std::vector<StepTask> tasks_;
  WordIndex index_;                          // the centroids made before this batch
  std::uint32_t batchcentroids_ = 0;         // their number
  std::vector<std::vector<Word>> newwords_;  // words of the centroids made in this batch
  std::vector<std::uint32_t> centroids_;     // sequence of each centroid
  std::vector<std::uint64_t> clustersizes_;
};

// The walk's words and first candidates, among the centroids made before the batch.
void Clusterer::start(Scratch& scratch, std::uint32_t query, Walk& walk) {
  walk.started = true;
  if (parameters_.bothstrands) reversecomplement(sequences_.codes(query), sequences_.length(query), walk.reversed);
  for (std::size_t strand = plus; strand < strands(); ++strand) {
    Strand& walked = walk.strands[strand];
    distinctwords(codes(query, walk, static_cast<Orientation>(strand)), sequences_.length(query), walked.words);
    index_.rank(walked.words, candidatelimit(), scratch.counts, scratch.candidates);
    walked.steps.clear();
    for (const Candidate& candidate : scratch.candidates) walked.steps.push_back({candidate, Step::unknown, {}});
  }
  walk.known = batchcentroids_;
}

// Brings the walk's candidates up to the centroids known now.
void Clusterer::update(Scratch& scratch, std::uint32_t query, Walk& walk) {
  if (!walk.started) start(scratch, query, walk);
  const auto known = static_cast<std::uint32_t>(centroids_.size());
  if (walk.known == known) return;
  for (std::size_t strand = plus; strand < strands(); ++strand) {
    Strand& walked = walk.strands[strand];
    std::uint32_t minimum = minimumshared(walked.words.size());
    bool added = false;
    for (std::uint32_t centroid = walk.known; centroid < known; ++centroid) {
      std::uint32_t shared = sharedwords(walked.words, newwords_[centroid - batchcentroids_]);
      if (shared < minimum) continue;
      walked.steps.push_back({{centroid, shared, sequences_.length(centroids_[centroid])}, Step::unknown, {}});
      added = true;
    }
    if (!added) continue;
    auto order = [](const Step& left, const Step& right) { return ranksbefore(left.candidate, right.candidate); };
    std::stable_sort(walked.steps.begin(), walked.steps.end(), order);
    if (walked.steps.size() > candidatelimit()) walked.steps.resize(candidatelimit());
  }
  walk.known = known;
}

// Follows the walk of one strand until a candidate is accepted, the rejects
// run out or the candidates do; aligns at most BUDGET candidates not aligned
// before (counting them off), and leaves the verdict open when it needs more.
Verdict Clusterer::advancestrand(Scratch& scratch, std::uint32_t query, Walk& walk, Orientation strand,
                                 std::size_t& budget, const Step*& accepted) {
  std::size_t rejects = 0;
  for (Step& step : walk.strands[strand].steps) {
    if (step.state == Step::unknown) {
      if (budget == 0) return Verdict::open;
      --budget;
      alignstep(scratch, query, walk, strand, step);
    }
    if (step.state == Step::accepted) {
      accepted = &step;
      return Verdict::joins;
    }
    if (++rejects == maximumrejects()) break;
  }
  return Verdict::founds;
}

// Follows the walks of every strand. A sequence whose two strands each find a
// match joins the more alike centroid (of two as alike, the older; the plus
// strand's when it is the same).
Verdict Clusterer::advance(Scratch& scratch, std::uint32_t query, Walk& walk, std::size_t budget, Match& match) {
  Verdict verdict = Verdict::founds;
  for (std::size_t strand = plus; strand < strands(); ++strand) {
    const Step* accepted = nullptr;
    Verdict found = advancestrand(scratch, query, walk, static_cast<Orientation>(strand), budget, accepted);
    if (found == Verdict::open) verdict = Verdict::open;
    if (found != Verdict::joins || verdict == Verdict::open) continue;
    verdict = Verdict::joins;
    if (match.step != nullptr) {
      double identity = accepted->alignment.identity(), best = match.step->alignment.identity();
      if (identity < best || (identity == best && accepted->candidate.centroid >= match.step->candidate.centroid)) {
        continue;
      }
    }
    match = {accepted, static_cast<Orientation>(strand)};
  }
  return verdict;
}

void Clusterer::alignstep(Scratch& scratch, std::uint32_t query, const Walk& walk, Orientation strand, Step& step) {
  std::uint32_t target = centroids_[step.candidate.centroid];
  const Alignment& alignment = scratch.aligner.align(codes(query, walk, strand), sequences_.length(query),
                                                     sequences_.codes(target), sequences_.length(target),
                                                     parameters_.identity);
  step.state = alignment.identity() >= parameters_.identity ? Step::accepted : Step::rejected;
  if (step.state == Step::accepted) step.alignment = alignment;
}

// One parallel pass over the open sequences of the batch, each walking its
// candidates among the centroids known now. The first of them is then settled
// (everything before it is); for the others, later rounds reuse what was
// aligned. With more than one thread a walk first aligns a few candidates
// (nearly every sequence that joins a cluster does so by the third); the
// candidates of the walks still open then are aligned each on its own, so
// that the long walks of the sequences that become centroids share the threads.
void Clusterer::round(std::size_t start, std::size_t first, std::size_t count) {
  const bool split = pool_.threads() > 1;
  pool_.run(count - first, [&](unsigned worker, std::size_t item) {
    std::size_t at = first + item;
    std::uint32_t query = order_[start + at];
    Walk& walk = walks_[at];
    update(scratch_[worker], query, walk);
    Match match;
    advance(scratch_[worker], query, walk, split ? kFirstAlignments : strands() * candidatelimit(), match);
  });
  if (!split) return;
  tasks_.clear();
  for (std::size_t at = first; at < count; ++at) {
    Match match;
    if (advance(scratch_[0], order_[start + at], walks_[at], 0, match) != Verdict::open) continue;
    for (std::size_t strand = plus; strand < strands(); ++strand) {
      const std::vector<Step>& steps = walks_[at].strands[strand].steps;
      for (std::size_t step = 0; step < steps.size(); ++step) {
        if (steps[step].state == Step::unknown) tasks_.push_back({at, static_cast<Orientation>(strand), step});
      }
    }
  }
  pool_.run(tasks_.size(), [&](unsigned worker, std::size_t item) {
    const StepTask& task = tasks_[item];
    Walk& walk = walks_[task.walk];
    alignstep(scratch_[worker], order_[start + task.walk], walk, task.strand,
              walk.strands[task.strand].steps[task.step]);
  });
}

// Settles the batch's sequences in order for as long as their verdicts need no
// alignment not yet done; returns the first one still open.
std::size_t Clusterer::resolve(std::size_t start, std::size_t first, std::size_t count) {
  for (; first < count; ++first) {
    std::uint32_t query = order_[start + first];
    Walk& walk = walks_[first];
    update(scratch_[0], query, walk);
    Match match;
    Verdict verdict = advance(scratch_[0], query, walk, 0, match);
    if (verdict == Verdict::open) break;
    if (verdict == Verdict::joins) {
      join(query, match);
    } else {
      found(query, walk);
    }
  }
  return first;
}

void Clusterer::join(std::uint32_t query, const Match& match) {
  std::uint32_t centroid = match.step->candidate.centroid;
  ++clustersizes_[centroid];
  uc_.member(centroid, sequences_.length(query), match.step->alignment, match.strand == minus, sequences_.label(query),
             sequences_.label(centroids_[centroid]));
}

// A sequence that joined no cluster is the centroid of a new one.
void Clusterer::found(std::uint32_t query, Walk& walk) {
  std::uint32_t centroid = static_cast<std::uint32_t>(centroids_.size());
  centroids_.push_back(query);
  clustersizes_.push_back(1);
  newwords_.push_back(std::move(walk.strands[plus].words));
  uc_.centroid(centroid, sequences_.length(query), sequences_.label(query));
}

void Clusterer::run() {
  order_ = sequences_.clusteringorder(parameters_.order);
  Progress progress(parameters_.program, "clustering");
  const std::size_t batchsize = pool_.threads() == 1 ? 1 : pool_.threads() * kBatchPerThread;
  for (std::size_t start = 0; start < order_.size();) {
    std::size_t count = std::min(batchsize, order_.size() - start);
    if (walks_.size() < count) walks_.resize(count);
    for (std::size_t at = 0; at < count; ++at) walks_[at].started = false;
    batchcentroids_ = static_cast<std::uint32_t>(centroids_.size());
    newwords_.clear();
    for (std::size_t first = 0; first < count;) {
      round(start, first, count);
      first = resolve(start, first, count);
    }
    for (std::size_t made = 0; made < newwords_.size(); ++made) {
      std::uint32_t centroid = batchcentroids_ + static_cast<std::uint32_t>(made);
      index_.add(centroid, newwords_[made], sequences_.length(centroids_[centroid]));
    }
    start += count;
    progress.percent(start, order_.size());
  }
  progress.finish();
  for (std::size_t cluster = 0; cluster < centroids_.size(); ++cluster) {
    uc_.cluster(cluster, clustersizes_[cluster], sequences_.label(centroids_[cluster]));
  }
}

// The warning that counts the sequences left out as shorter or longer than LENGTH.
void warnleftout(const Parameters& parameters, std::size_t leftout, const char* why, std::size_t length) {
  if (leftout == 0) return;
  std::fprintf(stderr, "%s: %s: %zu %s %s than %zu bases left out\n", parameters.program.c_str(),
               inputname(parameters.fastapath).c_str(), leftout, leftout == 1 ? "sequence" : "sequences", why, length);
}

}  // namespace

void clusterfasta(const Parameters& parameters) {
  if (!(parameters.identity > 0.0 && parameters.identity <= 1.0)) {
    throw Error("identity must be above 0 and at most 1");
  }
  checkoutputtarget(parameters.ucpath, {parameters.fastapath});
  SequenceSet sequences = SequenceSet::load(parameters.fasta ? parameters.fasta->open()
                                                             : openinput(parameters.fastapath));
  warnleftout(parameters, sequences.tooshort(), "shorter", kMinimumLength);
  warnleftout(parameters, sequences.toolong(), "longer", kMaximumLength);
  UcWriter uc(parameters.ucpath,
              parameters.order == ClusteringOrder::abundance ? EqualSign::whole : EqualSign::overlap);
  Clusterer(sequences, parameters, uc).run();
  uc.commit();
}

}  // namespace circlepack::cluster
