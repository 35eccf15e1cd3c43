// The greedy clustering. Sequences are taken in clustering order; one thread
// at a time settles them in that order, each joining a centroid or becoming
// one, while every thread works ahead on the sequences of a window past it:
// ranking a sequence's candidates among the centroids indexed, counting the
// words it shares with the centroids made since, and aligning candidates.
// A sequence is settled once the alignments done decide it with respect to
// every centroid made before it, so the outcome is the one of taking the
// sequences one by one, whatever the number of threads.
//
// The rules the threads keep:
//
// The mutex guards the clusterer's state: the window (walks_) and the
// counters settled_, ranked_, refreshed_, made_; the queue of alignments;
// the index's bookkeeping (indexed_, indexing_ and the rest);
// settling_, settleagain_, stopping_, waiting_ and idle_. A thread takes a
// task under it, does the task's long work with it released, and takes it
// again to leave the result. What is read or written outside it is safe
// because one thread alone may touch it at the time:
// - a walk that is owned: its ranking thread alone reads and writes its
//   words, steps and known (no task is made for a walk before it is ready);
// - the index while a thread brings it up to date: no rank reads it then
//   (see the index below);
// - the centroids' sequences and words (centroids_, centroidwords_): sized
//   for every sequence from the start and written once, under the mutex,
//   before made_ counts them; a task reads only those below the made_ it
//   read under the mutex. A centroid's words are freed once no task can
//   read them again (see forgettable() below);
// - the UC table, clustersizes_ and a thread's unwritten records: the
//   settling thread's (one at a time, settling_), which writes its records
//   before it leaves settling, so the table keeps clustering order;
// - a thread's scratch space, and what never changes while the threads run
//   (the sequences, the clustering order).
// offers_ and readers_ alone are atomics. wake() adds offers under the
// mutex, and a waiting thread takes one while spinning outside it, or asleep
// on wakeup_ under it; an offer only sends a thread to look for work again.
// A rank counts itself in readers_ as it is claimed, under the mutex, and out
// once it has read the index, outside it: seen at 0 under the mutex, no rank
// reads the index and none can start. The rank that brings it to 0 takes the
// mutex to offer the index's update to a thread.
//
// A Step (a candidate of one strand of a walk) moves
//   unknown -> queued        queueneeded: a walk made ready or refreshed puts
//                            the alignments it may need in the queue;
//   queued -> aligning       claimstep: a thread takes the queued alignment
//                            (and the next one of the strand's walk with it,
//                            when no thread waits for work);
//   queued -> unknown        claimstep: the walk no longer needs it (a
//                            candidate before it accepted, or too many before it);
//   unknown, queued -> aligning
//                            settlehead: the settling thread aligns what the
//                            first sequence not settled waits for itself;
//   aligning -> rejected or accepted
//                            record, under the mutex, by the thread that
//                            aligned it, unless the walk went stale or the
//                            candidate fell out of its first ones meanwhile;
//   aligning -> unknown      record: the second of two taken together, left
//                            undone as the first accepted and one accept ends
//                            the walk;
//   unknown -> rejected or accepted
//                            walkahead: the ranking thread, while it owns the walk.
// A queued entry that outlives its step's state is skipped when taken.
//
// A Walk (a slot of the window) moves
//   empty -> owned           claim: a thread takes the next sequence to rank,
//                            while it lies within a window of settled_;
//   owned -> ready           rank, when its candidates and first alignments
//                            are in (any thread may then work on it, under
//                            the mutex or with a task);
//   ready -> empty           settlehead, when the sequence is settled.
// Position p lives in walks_[p % size]; the slot is taken again only for
// p + size, after p was settled.
//
// The index of the centroids' words is held once. Ranks read it, counted in
// readers_ from the claim to the end of the look-up. While centroids made
// wait to be indexed (indexed_ below made_) no rank is claimed, and once no
// rank reads the index they are added (indexing_): one thread makes room for
// them, then each thread that comes takes a part of their words (a single
// part, the same thread at once), so that the ranks wait for the time of a
// part rather than of every word; a rank counts
// the centroids made while it ran word by word, as refreshes bring a walk's
// candidates up to the centroids made since it was ranked. (Two copies, one
// read while the other took the new centroids, held every centroid's words
// twice: at 250,000 amplicons, more memory than vsearch's whole run.)
//
// The words of a centroid are read by the index's update, which adds those
// from indexed_ on, and by the counts of a rank or a refresh, which count from
// the walk's known on (a rank's from indexed_ as it was claimed). A rank or a
// refresh records where its count starts (countsfrom) under the mutex as it
// is made, and clears it once back under the mutex; the known of a ready
// walk only grows, and a walk becomes ready counted up to its rank's end. So
// no count reads, or can start reading, below the least of indexed_, the
// counts recorded and the known of the ready walks: an index update, as it
// is claimed, frees the words of the centroids below that (forgotten_ up to
// it), outside the mutex, while it alone touches them.
//
// A slot is stale for a task of position p when the slot no longer holds
// p's walk ready: p was settled while the task ran (the slot is empty, or
// owned or ready for p + size). stale() tells; an alignment or a refresh
// done for a stale walk is dropped, and so is a queued alignment of one.
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <queue>
#include <string>
#include <vector>

#include "circlepack/base/cores.h"
#include "circlepack/base/error.h"
#include "circlepack/base/workers.h"
#include "circlepack/cluster/alignment.h"
#include "circlepack/cluster/centroids.h"
#include "circlepack/cluster/clusterfasta.h"
#include "circlepack/cluster/kmers.h"
#include "circlepack/cluster/sequences.h"
#include "circlepack/formats/ucwriter.h"
#include "circlepack/io/inputfile.h"
#include "circlepack/program/progress.h"

namespace circlepack::cluster {

namespace {

// Rejects per strand of a sequence unless told otherwise: vsearch's output at
// its defaults is the one of --maxrejects 8 for -cluster_fast, and of 32 for
// -cluster_size.
constexpr std::size_t kMaximumRejects = 8;
constexpr std::size_t kMaximumRejectsBySize = 32;
// What a limit of 0 (none) on the accepts or the rejects stands for: more than
// there can be centroids, and small enough to add up.
constexpr std::size_t kUnlimited = std::numeric_limits<std::uint32_t>::max();
// Sequences past the one being settled that the threads may work on, per
// thread: enough that a thread seldom waits for the window to move, while
// the further ahead a sequence is ranked, the more centroids are made before
// it is settled, each counted against it once more, and the more of its
// alignments one of them makes useless (measured on 50,000 real amplicons at
// 15 threads: 8 beat 4 and 16).
constexpr std::size_t kWindowPerThread = 8;
// Sequences past the one being settled, per thread, whose candidates are
// brought up to the centroids made, so that the alignments that these call
// for are queued before the settling thread gets there and has to do them
// itself (measured at 7 threads: 2 beat 0 and 1).
constexpr std::size_t kRefreshPerThread = 2;
// Alignments a sequence's ranking is followed by in the same thread before its
// other candidates are queued for any thread (measured: of 42,043 generated
// reads, 39,068 joined their first candidate, 1,340 the second, 441 the
// third, 32 a later one).
constexpr std::size_t kFirstAlignments = 3;
// Centroids made and not yet indexed up to which ranks are still claimed;
// then the index waits for the ranks that read it to end, and no other starts.
constexpr std::uint32_t kIndexLag = 64;
// Centroids made since the first sequence not settled was brought up to date
// up to which the settling thread counts their words against it without
// letting go of the mutex: about a microsecond of work, where letting it go
// and taking it back costs the settling thread, which the others wait for,
// more (the last centroid made is often the only one).
constexpr std::uint32_t kFewNewCentroids = 4;
// Pauses a thread that found nothing to do waits for new work before it
// sleeps, about fifty microseconds: the settling thread usually makes some by
// then, and waking a sleeping thread costs more.
constexpr int kIdleSpins = 2000;

// A candidate of a sequence and what its alignment found, once done.
struct Step {
  Candidate candidate;
  // queued: waiting for a thread; aligning: a thread is at it.
  enum State : std::uint8_t { kUnknown, kQueued, kAligning, kRejected, kAccepted } state = kUnknown;
  Alignment alignment;  // when accepted
};

// Of two accepted steps, whether STEP's centroid is the one to join: the more
// alike, of two as alike the older.
bool joinsbefore(const Step& step, const Step& other) {
  double identity = step.alignment.identity(), best = other.alignment.identity();
  return identity > best || (identity == best && step.candidate.centroid < other.candidate.centroid);
}

// A limit on accepts or rejects as the clusterer counts them: 0 is none, and
// so is one beyond what there can be.
std::size_t limit(std::size_t given) { return given == 0 || given > kUnlimited ? kUnlimited : given; }

enum Orientation : std::size_t { kPlus, kMinus };

// A sequence of the window. Each strand (the sequence as it is, and its
// reverse complement when both are walked) has candidates and rejects of its
// own: the best among the first KNOWN centroids, in candidate order.
struct Walk {
  // owned: its ranking thread alone works on it; ready: any thread may.
  enum Phase : std::uint8_t { kEmpty, kOwned, kReady } phase = kEmpty;
  std::size_t position = 0;  // in clustering order
  std::array<std::vector<Word>, 2> words;
  std::array<std::vector<Step>, 2> steps;
  std::uint32_t known = 0;
};

// Whether the slot WALK no longer holds the walk of the sequence at POSITION
// for any thread to work on: that sequence was settled (the slot is empty,
// or taken by a sequence a window later), so a task taken for it is dropped.
bool stale(const Walk& walk, std::size_t position) { return walk.position != position || walk.phase != Walk::kReady; }

// An alignment of a walk's candidate, for any thread; the earliest position
// first, and of one walk the strand's walk order.
struct StepTask {
  std::size_t position;
  Orientation strand;
  std::size_t rank;  // the step's place when queued
  std::uint32_t centroid;

  bool operator>(const StepTask& other) const {
    if (position != other.position) return position > other.position;
    if (strand != other.strand) return strand > other.strand;
    return rank > other.rank;
  }
};

// A task's second centroid when it aligns one alone.
constexpr std::uint32_t kNoSecond = std::numeric_limits<std::uint32_t>::max();

// A piece of work that a thread took.
struct Task {
  // index: making room in the index for new centroids; indexpart: adding a
  // part of their words.
  enum Kind : std::uint8_t { kNone, kIndex, kIndexPart, kRank, kRefresh, kAlign } kind = kNone;
  std::size_t position = 0;
  Orientation strand = kPlus;
  std::uint32_t centroid = 0;
  // An alignment's: the next candidate of the strand's walk, aligned beside
  // it, or kNoSecond.
  std::uint32_t second = kNoSecond;
  std::uint32_t from = 0;  // the centroids [from, to) it counts words against or indexes
  std::uint32_t to = 0;
  std::size_t part = 0;          // of an indexpart
  std::uint32_t forgetfrom = 0;  // an index's: the centroids [forgetfrom, forgetto) whose words it frees
  std::uint32_t forgetto = 0;
};

// The step a sequence joins by, and on which strand.
struct Match {
  const Step* step = nullptr;
  Orientation strand = kPlus;
};

enum class Verdict { kOpen, kJoins, kFounds };

// The words of one sequence as a set of bits, to count the words that many
// others share with it at one look-up each.
class WordSet {
 public:
  explicit WordSet(const std::vector<Word>& words) : words_(words) {
    for (Word word : words_) bits_[word / 64] |= std::uint64_t{1} << (word % 64);
  }
  ~WordSet() {
    for (Word word : words_) bits_[word / 64] = 0;
  }
  WordSet(const WordSet&) = delete;
  WordSet& operator=(const WordSet&) = delete;

  std::uint32_t shared(const std::vector<Word>& words) const {
    std::uint32_t count = 0;
    for (Word word : words) count += static_cast<std::uint32_t>((bits_[word / 64] >> (word % 64)) & 1);
    return count;
  }

 private:
  // Each thread's own, left clear between sets.
  static thread_local std::array<std::uint64_t, kWordCount / 64> bits_;
  const std::vector<Word>& words_;
};

thread_local std::array<std::uint64_t, kWordCount / 64> WordSet::bits_{};

// A thread's countsfrom while it counts no new centroids.
constexpr std::uint32_t kNotCounting = std::numeric_limits<std::uint32_t>::max();

// A sequence settled, for the UC table.
struct Settled {
  std::uint32_t query = 0;
  std::uint32_t centroid = 0;
  bool founds = false;
  Orientation strand = kPlus;
  Alignment alignment;  // when it joins
};

// Each thread's own scratch space.
struct Scratch {
  Aligner aligner;
  Aligner secondaligner;  // with the first, two candidates of a walk at once
  std::vector<std::uint16_t> counts;
  std::vector<Candidate> candidates;
  std::vector<std::uint8_t> query;  // the base codes of a query and of a target, unpacked
  std::vector<std::uint8_t> target;
  std::vector<std::uint8_t> secondtarget;
  Alignment first;  // of two aligned together, the first's, kept while the second finishes
  std::vector<std::uint8_t> reversed;
  std::array<std::vector<Word>, 2> words;       // a walk's, counted against new centroids
  std::array<std::vector<Candidate>, 2> found;  // the new centroids that share enough of them
  std::vector<Settled> settled;                 // the settling thread's records not yet written
  std::size_t unwritten = 0;                    // their number
  std::vector<Word> dense;                      // words an index part found worth a bitmap
  // Under the mutex: the first centroid that this thread's count in progress
  // reads, or kNotCounting.
  std::uint32_t countsfrom = kNotCounting;
};

class Clusterer {
 public:
  Clusterer(const SequenceSet& sequences, const Parameters& parameters, UcWriter& uc)
      : sequences_(sequences),
        parameters_(parameters),
        uc_(uc),
        threads_(parameters.clustering.threads == 0 ? availablecores() : parameters.clustering.threads),
        accepts_(limit(parameters.clustering.maxaccepts)),
        rejects_(limit(parameters.clustering.maxrejects.value_or(
            parameters.clustering.order == ClusteringOrder::kAbundance ? kMaximumRejectsBySize : kMaximumRejects))) {}

  void run();
  // After the run: the clusters' centroids (sequence numbers) and sizes, in cluster order.
  std::vector<std::uint32_t> centroids() const { return {centroids_.begin(), centroids_.begin() + made_}; }
  const std::vector<std::uint64_t>& clustersizes() const { return clustersizes_; }

 private:
  std::size_t strands() const { return parameters_.clustering.bothstrands ? 2 : 1; }
  std::size_t candidatelimit() const { return accepts_ + rejects_; }
  // What a sequence adds to the size of the cluster it founds or joins.
  std::uint64_t weight(std::uint32_t sequence) const {
    return parameters_.sizein ? static_cast<std::uint64_t>(sequences_.abundance(sequence)) : 1;
  }
  Walk& slot(std::size_t position) { return walks_[position % walks_.size()]; }

  void work(unsigned worker);
  bool claim(Scratch& scratch, Task& task);
  bool claimstep(Task& task);
  Step* claimable(const StepTask& queued);
  void recordaligned(const Task& task, std::uint32_t centroid, const Alignment* alignment);
  bool refreshable();
  std::uint32_t forgettable() const;
  void perform(Scratch& scratch, std::unique_lock<SpinningMutex>& lock, const Task& task);
  void makeindexroom(Scratch& scratch, std::unique_lock<SpinningMutex>& lock, const Task& task);
  void addindexpart(Scratch& scratch, std::unique_lock<SpinningMutex>& lock, const Task& task);
  void addwords(Scratch& scratch, const Task& task, std::size_t part, std::size_t parts);
  void indexed(const Task& task);
  void rank(Scratch& scratch, std::unique_lock<SpinningMutex>& lock, const Task& task);
  void refresh(Scratch& scratch, std::unique_lock<SpinningMutex>& lock, const Task& task);
  void alignqueued(Scratch& scratch, std::unique_lock<SpinningMutex>& lock, const Task& task);
  void walkahead(Scratch& scratch, Walk& walk, std::size_t budget);
  void takewords(Scratch& scratch, const Walk& walk) const;
  void countnew(Scratch& scratch, std::uint32_t from, std::uint32_t to);
  void merge(Scratch& scratch, Walk& walk, std::uint32_t to);
  void takenew(Scratch& scratch, Walk& walk, std::uint32_t to);
  const Alignment& align(Scratch& scratch, std::uint32_t query, Orientation strand, std::uint32_t centroid);
  const Alignment& alignpair(Scratch& scratch, std::uint32_t query, Orientation strand, std::uint32_t centroid,
                             std::uint32_t next);
  const std::uint8_t* querycodes(Scratch& scratch, std::uint32_t query, Orientation strand) const;
  void record(Step& step, const Alignment& alignment) const;
  bool accepting(const Alignment& alignment) const { return alignment.identity() >= parameters_.clustering.identity; }
  Step* findstep(std::vector<Step>& steps, std::uint32_t centroid) const;
  std::size_t reachable(const std::vector<Step>& steps) const;
  Step* findneeded(std::vector<Step>& steps, std::uint32_t centroid) const;
  void queueneeded(Walk& walk);
  Verdict strandverdict(const std::vector<Step>& steps, const Step*& accepted) const;
  Verdict verdict(const Walk& walk, Match& match) const;
  void settle(Scratch& scratch, std::unique_lock<SpinningMutex>& lock);
  bool settlehead(Scratch& scratch, std::unique_lock<SpinningMutex>& lock);
  void writesettled(Scratch& scratch);
  void waitforwork(std::unique_lock<SpinningMutex>& lock);
  bool takeoffer();
  void wake(std::size_t count);

  const SequenceSet& sequences_;
  const Parameters& parameters_;
  UcWriter& uc_;
  unsigned threads_;     // asked for, then those that the system started
  std::size_t accepts_;  // per strand at most, kUnlimited for no limit
  std::size_t rejects_;
  std::vector<Scratch> scratch_;
  std::vector<std::uint32_t> order_;
  Progress* progress_ = nullptr;
  std::size_t writtensettled_ = 0;  // the settling thread's: records written

  // Under the mutex, but for what the comments say.
  SpinningMutex mutex_;
  std::condition_variable_any wakeup_;  // for threads that found nothing to do
  std::size_t waiting_ = 0;             // threads waiting for work
  std::size_t idle_ = 0;                // of them, those asleep on WAKEUP
  // Pieces of new work offered to the threads waiting, at most one each;
  // changed under the mutex, taken by waiting threads outside it.
  std::atomic<std::size_t> offers_ = 0;
  bool stopping_ = false;      // a thread failed
  std::vector<Walk> walks_;    // the window: position p in walks_[p % size]
  std::size_t settled_ = 0;    // sequences settled, the window's start
  std::size_t ranked_ = 0;     // sequences taken to rank
  std::size_t refreshed_ = 0;  // sequences whose candidates were brought up to date
  bool settling_ = false;      // a thread is settling
  bool settleagain_ = false;   // something changed while it was: it looks again
  std::priority_queue<StepTask, std::vector<StepTask>, std::greater<>> queue_;
  // The centroids made: the sequence, words (plus strand) and size of each.
  // The first two are sized for every sequence from the start and written
  // before MADE counts them, so threads read them outside the mutex.
  std::vector<std::uint32_t> centroids_;
  std::vector<std::vector<Word>> centroidwords_;
  std::vector<std::uint64_t> clustersizes_;  // the settling thread's alone
  std::uint32_t made_ = 0;
  std::uint32_t forgotten_ = 0;  // the centroids whose words are freed, or given to an index update to free
  // The index of the centroids' words, holding the first INDEXED of them;
  // READERS ranks read it, and while none does it is brought up to date
  // (INDEXING), to INDEXTO: one thread makes room for the new centroids,
  // then the threads take the parts of their words (PARTS, of which GIVEN
  // were taken and DONE are done; none given before the room is made), and
  // the last one done makes the lists that became dense bitmaps (DENSE).
  WordIndex index_;
  std::uint32_t indexed_ = 0;
  std::atomic<std::size_t> readers_ = 0;
  bool indexing_ = false;
  std::uint32_t indexto_ = 0;
  std::size_t parts_ = 0;
  std::size_t partsgiven_ = 0;
  std::size_t partsdone_ = 0;
  std::vector<Word> dense_;
};

void Clusterer::run() {
  order_ = sequences_.clusteringorder(parameters_.clustering.order);
  centroids_.resize(order_.size());
  centroidwords_.resize(order_.size());
  // What the threads share is laid out for those the system started.
  Workers workers(threads_);
  threads_ = static_cast<unsigned>(workers.count());
  scratch_.resize(threads_);
  walks_.resize(threads_ == 1 ? 1 : threads_ * kWindowPerThread);
  Progress progress(parameters_.program, "clustering", parameters_.progress);
  progress_ = &progress;
  workers.run([this](std::size_t worker) { work(static_cast<unsigned>(worker)); });
  progress.finish();
  for (std::size_t cluster = 0; cluster < made_; ++cluster) {
    uc_.cluster(cluster, clustersizes_[cluster], sequences_.label(centroids_[cluster]));
  }
}

// Each thread takes the most urgent work there is, does it and settles what
// it allows, until every sequence is settled.
void Clusterer::work(unsigned worker) {
  Scratch& scratch = scratch_[worker];
  std::unique_lock lock(mutex_);
  try {
    while (!stopping_ && settled_ < order_.size()) {
      Task task;
      if (!claim(scratch, task)) {
        waitforwork(lock);
        continue;
      }
      perform(scratch, lock, task);
      settle(scratch, lock);
    }
  } catch (...) {
    if (!lock.owns_lock()) lock.lock();
    stopping_ = true;
    wakeup_.notify_all();
    throw;
  }
}

// Takes the most urgent work (under the mutex): bringing a copy of the index
// up to date, then the alignments queued and the refreshes, the earliest
// sequence first, then ranking the next sequence while the window has room.
bool Clusterer::claim(Scratch& scratch, Task& task) {
  if (!indexing_ && indexed_ < made_ && readers_ == 0) {
    indexing_ = true;
    indexto_ = made_;
    parts_ = partsgiven_ = partsdone_ = 0;
    task = Task{.kind = Task::kIndex, .from = indexed_, .to = made_, .forgetfrom = forgotten_};
    forgotten_ = task.forgetto = std::max(forgotten_, forgettable());
    return true;
  }
  if (partsgiven_ < parts_) {
    task = Task{.kind = Task::kIndexPart, .from = indexed_, .to = indexto_, .part = partsgiven_++};
    return true;
  }
  bool refreshing = refreshable();
  if (!queue_.empty() && (!refreshing || queue_.top().position <= refreshed_) && claimstep(task)) return true;
  if (refreshing) {
    Walk& walk = slot(refreshed_);
    takewords(scratch, walk);
    task = Task{.kind = Task::kRefresh, .position = refreshed_++, .from = walk.known, .to = made_};
    scratch.countsfrom = task.from;
    return true;
  }
  if (!indexing_ && made_ - indexed_ < kIndexLag && ranked_ < order_.size() && ranked_ < settled_ + walks_.size()) {
    Walk& walk = slot(ranked_);
    walk.phase = Walk::kOwned;
    walk.position = ranked_;
    ++readers_;
    task = Task{.kind = Task::kRank, .position = ranked_++, .from = indexed_, .to = made_};
    scratch.countsfrom = task.from;
    return true;
  }
  return false;
}

// The first queued alignment still needed, if any, and when no thread waits
// for work, the next one of the same strand's walk with it: two alignments
// for one taking of the mutex, filled together.
bool Clusterer::claimstep(Task& task) {
  while (!queue_.empty()) {
    StepTask queued = queue_.top();
    queue_.pop();
    Step* step = claimable(queued);
    if (step == nullptr) continue;
    step->state = Step::kAligning;
    task = Task{
        .kind = Task::kAlign, .position = queued.position, .strand = queued.strand, .centroid = queued.centroid};
    if (waiting_ > 0 || queue_.empty()) return true;
    StepTask next = queue_.top();
    if (next.position != queued.position || next.strand != queued.strand) return true;
    // Taken along only if the walk needs it should the first reject: else
    // it would mostly be done for nothing, as the rejects run out.
    step->state = Step::kRejected;
    bool needed = findneeded(slot(queued.position).steps[queued.strand], next.centroid) != nullptr;
    step->state = Step::kAligning;
    if (!needed) return true;
    queue_.pop();
    Step* second = claimable(next);
    if (second == nullptr) return true;
    second->state = Step::kAligning;
    task.second = next.centroid;
    return true;
  }
  return false;
}

// The step of a queued alignment, if it is still queued and needed; one no
// longer needed goes back to unknown.
Step* Clusterer::claimable(const StepTask& queued) {
  Walk& walk = slot(queued.position);
  if (stale(walk, queued.position)) return nullptr;
  std::vector<Step>& steps = walk.steps[queued.strand];
  Step* step = findstep(steps, queued.centroid);
  if (step == nullptr || step->state != Step::kQueued) return nullptr;
  if (findneeded(steps, queued.centroid) == nullptr) {
    step->state = Step::kUnknown;
    return nullptr;
  }
  return step;
}

// Whether the next sequence to refresh is near enough to being settled, and ranked.
bool Clusterer::refreshable() {
  refreshed_ = std::max(refreshed_, settled_ + 1);
  return refreshed_ < ranked_ && refreshed_ <= settled_ + threads_ * kRefreshPerThread &&
         slot(refreshed_).phase == Walk::kReady;
}

// The centroids below which no count reads words, nor can start to (under
// the mutex; see the words of a centroid above).
std::uint32_t Clusterer::forgettable() const {
  std::uint32_t bound = indexed_;
  for (const Scratch& thread : scratch_) bound = std::min(bound, thread.countsfrom);
  for (const Walk& walk : walks_) {
    if (walk.phase == Walk::kReady) bound = std::min(bound, walk.known);
  }
  return bound;
}

// Does the task, outside the mutex but for what it reads and leaves in the window.
void Clusterer::perform(Scratch& scratch, std::unique_lock<SpinningMutex>& lock, const Task& task) {
  switch (task.kind) {
    case Task::kIndex: makeindexroom(scratch, lock, task); break;
    case Task::kIndexPart: addindexpart(scratch, lock, task); break;
    case Task::kRank: rank(scratch, lock, task); break;
    case Task::kRefresh: refresh(scratch, lock, task); break;
    case Task::kAlign: alignqueued(scratch, lock, task); break;
    case Task::kNone: break;
  }
}

// Of new centroids, a part of their words for each thread, but a centroid's
// at least: below that, the part would cost less than taking it. The words
// that no count can read any more are freed first. A single part the thread
// adds at once, and ends the update, without taking the mutex between.
void Clusterer::makeindexroom(Scratch& scratch, std::unique_lock<SpinningMutex>& lock, const Task& task) {
  lock.unlock();
  for (std::uint32_t centroid = task.forgetfrom; centroid < task.forgetto; ++centroid) {
    std::vector<Word>().swap(centroidwords_[centroid]);
  }
  for (std::uint32_t centroid = task.from; centroid < task.to; ++centroid) {
    index_.makeroom(centroid, sequences_.length(centroids_[centroid]));
  }
  const std::size_t parts = std::min<std::size_t>(threads_, task.to - task.from);
  if (parts == 1) {
    addwords(scratch, task, 0, 1);
    index_.makedense(scratch.dense);
    lock.lock();
    indexed(task);
    return;
  }
  lock.lock();
  parts_ = parts;
  wake(parts_ - 1);  // the thread goes on with a part itself
}

void Clusterer::addindexpart(Scratch& scratch, std::unique_lock<SpinningMutex>& lock, const Task& task) {
  lock.unlock();
  addwords(scratch, task, task.part, parts_);
  lock.lock();
  dense_.insert(dense_.end(), scratch.dense.begin(), scratch.dense.end());
  if (++partsdone_ < parts_) return;
  lock.unlock();
  index_.makedense(dense_);
  dense_.clear();
  lock.lock();
  indexed(task);
}

// Part PART of PARTS of the new centroids' words, into the index (outside the
// mutex); the lists that it found worth a bitmap into the scratch's DENSE.
void Clusterer::addwords(Scratch& scratch, const Task& task, std::size_t part, std::size_t parts) {
  scratch.dense.clear();
  for (std::uint32_t centroid = task.from; centroid < task.to; ++centroid) {
    index_.addpart(centroid, centroidwords_[centroid], part, parts, scratch.dense);
  }
}

// The index's update is done (under the mutex).
void Clusterer::indexed(const Task& task) {
  indexed_ = task.to;
  indexing_ = false;
  wake(threads_);  // for the ranks it held up
}

// A sequence's words and best candidates among the centroids made when it was
// taken, then its first alignments.
void Clusterer::rank(Scratch& scratch, std::unique_lock<SpinningMutex>& lock, const Task& task) {
  lock.unlock();
  Walk& walk = slot(task.position);
  std::uint32_t query = order_[task.position];
  for (std::size_t strand = kPlus; strand < strands(); ++strand) {
    const std::uint8_t* codes = sequences_.codes(query, scratch.query);
    if (strand == kMinus) {
      reversecomplement(codes, sequences_.length(query), scratch.reversed);
      codes = scratch.reversed.data();
    }
    distinctwords(codes, sequences_.length(query), walk.words[strand], parameters_.clustering.masking);
    index_.rank(walk.words[strand], candidatelimit(), scratch.counts, scratch.candidates);
    walk.steps[strand].clear();
    for (const Candidate& candidate : scratch.candidates) walk.steps[strand].push_back({candidate, Step::kUnknown, {}});
  }
  if (readers_.fetch_sub(1) == 1) {
    lock.lock();
    if (indexed_ < made_) wake(1);  // for the index
    lock.unlock();
  }
  walk.known = task.from;
  takewords(scratch, walk);
  countnew(scratch, task.from, task.to);
  merge(scratch, walk, task.to);
  walkahead(scratch, walk, threads_ == 1 ? strands() * candidatelimit() : kFirstAlignments);
  lock.lock();
  scratch.countsfrom = kNotCounting;
  walk.phase = Walk::kReady;
  queueneeded(walk);
  wake(1);  // for its refresh
}

// Brings a walk's candidates up to the centroids made now (its words were
// copied when the task was taken).
void Clusterer::refresh(Scratch& scratch, std::unique_lock<SpinningMutex>& lock, const Task& task) {
  lock.unlock();
  writesettled(scratch);
  countnew(scratch, task.from, task.to);
  lock.lock();
  scratch.countsfrom = kNotCounting;
  Walk& walk = slot(task.position);
  if (stale(walk, task.position)) return;
  takenew(scratch, walk, task.to);
}

// Takes the centroids counted (up to TO) into the walk's candidates (under
// the mutex) and queues the alignments they call for.
void Clusterer::takenew(Scratch& scratch, Walk& walk, std::uint32_t to) {
  merge(scratch, walk, to);
  queueneeded(walk);
}

void Clusterer::alignqueued(Scratch& scratch, std::unique_lock<SpinningMutex>& lock, const Task& task) {
  lock.unlock();
  writesettled(scratch);
  std::uint32_t query = order_[task.position];
  if (task.second == kNoSecond) {
    const Alignment& alignment = align(scratch, query, task.strand, task.centroid);
    lock.lock();
    recordaligned(task, task.centroid, &alignment);
    return;
  }
  scratch.first = alignpair(scratch, query, task.strand, task.centroid, task.second);
  // With one accept allowed, the walk ends at the first if it accepts: the
  // second is not needed.
  if (accepts_ == 1 && accepting(scratch.first)) {
    lock.lock();
    recordaligned(task, task.centroid, &scratch.first);
    recordaligned(task, task.second, nullptr);
    return;
  }
  const Alignment& second = scratch.secondaligner.finish(scratch.aligner);
  lock.lock();
  recordaligned(task, task.centroid, &scratch.first);
  recordaligned(task, task.second, &second);
}

// The alignment of CENTROID's step of the task's walk, or none (the step is
// unknown again: NULL), unless the walk went stale or no longer waits for it
// (under the mutex).
void Clusterer::recordaligned(const Task& task, std::uint32_t centroid, const Alignment* alignment) {
  Walk& walk = slot(task.position);
  if (stale(walk, task.position)) return;
  Step* step = findstep(walk.steps[task.strand], centroid);
  if (step == nullptr || step->state != Step::kAligning) return;
  if (alignment) {
    record(*step, *alignment);
  } else {
    step->state = Step::kUnknown;
  }
}

// Follows the walk of each strand, as its ranking thread alone does, until the
// accepts run out, the rejects do or the candidates do, aligning at most
// BUDGET candidates.
void Clusterer::walkahead(Scratch& scratch, Walk& walk, std::size_t budget) {
  std::uint32_t query = order_[walk.position];
  for (std::size_t strand = kPlus; strand < strands(); ++strand) {
    std::size_t accepts = 0, rejects = 0;
    std::vector<Step>& steps = walk.steps[strand];
    for (std::size_t at = 0; at < steps.size(); ++at) {
      Step& step = steps[at];
      // The next candidate's alignment started beside this one's, when a
      // rejection would not end the walk and their first bands fill together;
      // finished unless this one ends the walk.
      bool paired = false;
      if (step.state == Step::kUnknown) {
        if (budget == 0) return;
        --budget;
        paired = budget > 0 && at + 1 < steps.size() && steps[at + 1].state == Step::kUnknown &&
                 rejects + 1 < rejects_ &&
                 scratch.aligner.pairs(sequences_.length(query), step.candidate.length, steps[at + 1].candidate.length,
                                       parameters_.clustering.identity);
        if (paired) {
          record(step, alignpair(scratch, query, static_cast<Orientation>(strand), step.candidate.centroid,
                                 steps[at + 1].candidate.centroid));
        } else {
          record(step, align(scratch, query, static_cast<Orientation>(strand), step.candidate.centroid));
        }
      }
      if (step.state == Step::kAccepted ? ++accepts == accepts_ : ++rejects == rejects_) break;
      if (paired) {
        --budget;
        record(steps[at + 1], scratch.secondaligner.finish(scratch.aligner));
      }
    }
  }
}

void Clusterer::takewords(Scratch& scratch, const Walk& walk) const {
  for (std::size_t strand = kPlus; strand < strands(); ++strand) scratch.words[strand] = walk.words[strand];
}

// The centroids [FROM, TO) that share enough words with each strand's words
// (taken by takewords), into the scratch's FOUND.
void Clusterer::countnew(Scratch& scratch, std::uint32_t from, std::uint32_t to) {
  for (std::size_t strand = kPlus; strand < strands(); ++strand) {
    std::vector<Candidate>& found = scratch.found[strand];
    found.clear();
    if (from == to) continue;
    const WordSet words(scratch.words[strand]);
    std::uint32_t minimum = minimumshared(scratch.words[strand].size());
    for (std::uint32_t centroid = from; centroid < to; ++centroid) {
      std::uint32_t shared = words.shared(centroidwords_[centroid]);
      if (shared >= minimum) found.push_back({centroid, shared, sequences_.length(centroids_[centroid])});
    }
  }
}

// Takes the centroids counted by countnew (up to TO) into the walk's
// candidates, but those it knows already.
void Clusterer::merge(Scratch& scratch, Walk& walk, std::uint32_t to) {
  if (to <= walk.known) return;
  for (std::size_t strand = kPlus; strand < strands(); ++strand) {
    std::vector<Step>& steps = walk.steps[strand];
    bool added = false;
    for (const Candidate& candidate : scratch.found[strand]) {
      if (candidate.centroid < walk.known) continue;
      steps.push_back({candidate, Step::kUnknown, {}});
      added = true;
    }
    if (!added) continue;
    // No two steps rank alike (each is a centroid of its own), so a sort
    // that keeps no order of equals will do, and it needs no room of its own:
    // this runs under the mutex.
    auto order = [](const Step& left, const Step& right) { return ranksbefore(left.candidate, right.candidate); };
    std::sort(steps.begin(), steps.end(), order);
    if (steps.size() > candidatelimit()) steps.resize(candidatelimit());
  }
  walk.known = to;
}

// The base codes of QUERY on STRAND, in the scratch space.
const std::uint8_t* Clusterer::querycodes(Scratch& scratch, std::uint32_t query, Orientation strand) const {
  const std::uint8_t* codes = sequences_.codes(query, scratch.query);
  if (strand == kMinus) {
    reversecomplement(codes, sequences_.length(query), scratch.reversed);
    codes = scratch.reversed.data();
  }
  return codes;
}

const Alignment& Clusterer::align(Scratch& scratch, std::uint32_t query, Orientation strand, std::uint32_t centroid) {
  std::uint32_t target = centroids_[centroid];
  return scratch.aligner.align(querycodes(scratch, query, strand), sequences_.length(query),
                               sequences_.codes(target, scratch.target), sequences_.length(target),
                               parameters_.clustering.identity);
}

// The alignment of CENTROID's, and NEXT's started in the second aligner.
const Alignment& Clusterer::alignpair(Scratch& scratch, std::uint32_t query, Orientation strand, std::uint32_t centroid,
                                      std::uint32_t next) {
  std::uint32_t target = centroids_[centroid], secondtarget = centroids_[next];
  cluster::alignpair(scratch.aligner, scratch.secondaligner, querycodes(scratch, query, strand),
                     sequences_.length(query), sequences_.codes(target, scratch.target), sequences_.length(target),
                     sequences_.codes(secondtarget, scratch.secondtarget), sequences_.length(secondtarget),
                     parameters_.clustering.identity);
  return scratch.aligner.result();
}

void Clusterer::record(Step& step, const Alignment& alignment) const {
  step.state = accepting(alignment) ? Step::kAccepted : Step::kRejected;
  if (step.state == Step::kAccepted) step.alignment = alignment;
}

Step* Clusterer::findstep(std::vector<Step>& steps, std::uint32_t centroid) const {
  auto found = std::find_if(steps.begin(), steps.end(),
                            [&](const Step& step) { return step.candidate.centroid == centroid; });
  return found == steps.end() ? nullptr : &*found;
}

// The number of first steps that the walk may still come to, whatever the
// alignments not done yet find: a step is come to while fewer candidates
// before it were accepted than the accepts allow, and fewer rejected than the
// rejects allow, which takes at most both limits less one before it.
std::size_t Clusterer::reachable(const std::vector<Step>& steps) const {
  std::size_t accepts = 0, rejects = 0, at = 0;
  for (; at < steps.size() && at + 2 <= accepts_ + rejects_; ++at) {
    if (steps[at].state == Step::kAccepted && ++accepts == accepts_) return at + 1;
    if (steps[at].state == Step::kRejected && ++rejects == rejects_) return at + 1;
  }
  return at;
}

// The step of CENTROID, if the walk may still need its alignment.
Step* Clusterer::findneeded(std::vector<Step>& steps, std::uint32_t centroid) const {
  const std::size_t end = reachable(steps);
  for (std::size_t at = 0; at < end; ++at) {
    if (steps[at].candidate.centroid == centroid) return &steps[at];
  }
  return nullptr;
}

// Queues the alignments that the walk may need and no thread does.
void Clusterer::queueneeded(Walk& walk) {
  for (std::size_t strand = kPlus; strand < strands(); ++strand) {
    std::vector<Step>& steps = walk.steps[strand];
    const std::size_t end = reachable(steps);
    for (std::size_t at = 0; at < end; ++at) {
      if (steps[at].state != Step::kUnknown) continue;
      steps[at].state = Step::kQueued;
      queue_.push({walk.position, static_cast<Orientation>(strand), at, steps[at].candidate.centroid});
      wake(1);
    }
  }
}

// Whether the alignments done decide a strand's walk: the accepts, the
// rejects or the candidates run out with every step before known. A walk
// that accepted any joins the best of them (see joinsbefore), into ACCEPTED.
Verdict Clusterer::strandverdict(const std::vector<Step>& steps, const Step*& accepted) const {
  std::size_t accepts = 0, rejects = 0;
  for (const Step& step : steps) {
    if (step.state == Step::kAccepted) {
      if (accepted == nullptr || joinsbefore(step, *accepted)) accepted = &step;
      if (++accepts == accepts_) break;
    } else if (step.state != Step::kRejected) {
      return Verdict::kOpen;
    } else if (++rejects == rejects_) {
      break;
    }
  }
  return accepted == nullptr ? Verdict::kFounds : Verdict::kJoins;
}

// A sequence whose two strands each find a match joins the best of the two
// (see joinsbefore; the plus strand's when it is the same centroid).
Verdict Clusterer::verdict(const Walk& walk, Match& match) const {
  Verdict verdict = Verdict::kFounds;
  for (std::size_t strand = kPlus; strand < strands(); ++strand) {
    const Step* accepted = nullptr;
    Verdict found = strandverdict(walk.steps[strand], accepted);
    if (found == Verdict::kOpen) verdict = Verdict::kOpen;
    if (found != Verdict::kJoins || verdict == Verdict::kOpen) continue;
    verdict = Verdict::kJoins;
    if (match.step != nullptr && !joinsbefore(*accepted, *match.step)) continue;
    match = {accepted, static_cast<Orientation>(strand)};
  }
  return verdict;
}

// Settles the sequences in order for as long as they can be, one thread at a
// time: a thread that finds another at it leaves it a word to look again.
// The records are written outside the mutex, several at once.
void Clusterer::settle(Scratch& scratch, std::unique_lock<SpinningMutex>& lock) {
  if (settling_) {
    settleagain_ = true;
    return;
  }
  settling_ = true;
  do {
    settleagain_ = false;
    while (!stopping_ && settled_ < order_.size() && settlehead(scratch, lock)) {
    }
    if (scratch.unwritten > 0) {
      lock.unlock();
      writesettled(scratch);
      lock.lock();
    }
  } while (settleagain_ && !stopping_);
  settling_ = false;
}

// Takes the first sequence not settled one step further: its candidates up
// to the centroids made, an alignment it waits for and no thread does, or its
// verdict. False when it waits for another thread.
bool Clusterer::settlehead(Scratch& scratch, std::unique_lock<SpinningMutex>& lock) {
  Walk& walk = slot(settled_);
  if (walk.phase != Walk::kReady) return false;
  if (walk.known < made_) {
    const Task task{.kind = Task::kRefresh, .position = settled_, .from = walk.known, .to = made_};
    takewords(scratch, walk);
    if (made_ - walk.known <= kFewNewCentroids) {
      countnew(scratch, task.from, task.to);
      takenew(scratch, walk, task.to);
      return true;
    }
    scratch.countsfrom = task.from;
    refresh(scratch, lock, task);
    return true;
  }
  Match match;
  Verdict decided = verdict(walk, match);
  if (decided == Verdict::kOpen) {
    for (std::size_t strand = kPlus; strand < strands(); ++strand) {
      for (Step& step : walk.steps[strand]) {
        if (step.state != Step::kQueued && step.state != Step::kUnknown) continue;
        if (findneeded(walk.steps[strand], step.candidate.centroid) == nullptr) break;
        step.state = Step::kAligning;
        alignqueued(scratch, lock,
                    Task{.kind = Task::kAlign,
                         .position = settled_,
                         .strand = static_cast<Orientation>(strand),
                         .centroid = step.candidate.centroid});
        return true;
      }
    }
    return false;
  }
  if (scratch.settled.size() == scratch.unwritten) scratch.settled.emplace_back();
  Settled& settled = scratch.settled[scratch.unwritten++];
  settled.query = order_[settled_];
  settled.founds = decided == Verdict::kFounds;
  if (settled.founds) {
    settled.centroid = made_;
    centroids_[made_] = settled.query;
    centroidwords_[made_] = std::move(walk.words[kPlus]);
    clustersizes_.push_back(weight(settled.query));
    ++made_;
  } else {
    settled.centroid = match.step->candidate.centroid;
    settled.strand = match.strand;
    settled.alignment = match.step->alignment;
    clustersizes_[settled.centroid] += weight(settled.query);
  }
  walk.phase = Walk::kEmpty;
  ++settled_;
  wake(settled_ == order_.size() ? threads_ : 1);
  return true;
}

// The records of the sequences settled since last time (outside the mutex:
// the settling thread's alone). The settling thread writes them while its
// refreshes and alignments run outside the mutex, which costs no taking of
// its own; any other thread has none.
void Clusterer::writesettled(Scratch& scratch) {
  if (scratch.unwritten == 0) return;
  for (std::size_t at = 0; at < scratch.unwritten; ++at) {
    const Settled& settled = scratch.settled[at];
    std::uint32_t query = settled.query;
    if (settled.founds) {
      uc_.centroid(settled.centroid, sequences_.length(query), sequences_.label(query));
    } else {
      const Alignment& alignment = settled.alignment;
      uc_.member(settled.centroid, sequences_.length(query),
                 {.identity = alignment.identity(),
                  .cigar = alignment.cigar,
                  .identical = alignment.identical,
                  .reversed = settled.strand == kMinus},
                 sequences_.label(query), sequences_.label(centroids_[settled.centroid]));
    }
  }
  writtensettled_ += scratch.unwritten;
  scratch.unwritten = 0;
  progress_->percent(writtensettled_, order_.size());
}

// Waits (with the mutex) until another thread offers new work, first trying
// for a while, then asleep.
void Clusterer::waitforwork(std::unique_lock<SpinningMutex>& lock) {
  ++waiting_;
  lock.unlock();
  bool offered = false;
  for (int tries = 0; tries < kIdleSpins && !offered; ++tries) {
    spinpause();
    offered = takeoffer();
  }
  lock.lock();
  if (!offered) {
    ++idle_;
    wakeup_.wait(lock, [this] { return stopping_ || settled_ == order_.size() || takeoffer(); });
    --idle_;
  }
  --waiting_;
}

bool Clusterer::takeoffer() {
  std::size_t offers = offers_.load(std::memory_order_relaxed);
  while (offers > 0) {
    if (offers_.compare_exchange_weak(offers, offers - 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

// Offers new work to up to COUNT of the threads waiting for it, waking those asleep.
void Clusterer::wake(std::size_t count) {
  std::size_t offers = offers_.load(std::memory_order_relaxed);
  if (offers >= waiting_) return;
  offers_.fetch_add(std::min(count, waiting_ - offers), std::memory_order_relaxed);
  if (idle_ == 0) return;
  if (count >= idle_) {
    wakeup_.notify_all();
  } else {
    for (std::size_t woken = 0; woken < count; ++woken) wakeup_.notify_one();
  }
}

// The warning that counts the sequences left out as shorter or longer than LENGTH.
void warnleftout(const Parameters& parameters, std::size_t leftout, const char* why, std::size_t length) {
  if (leftout == 0) return;
  std::fprintf(stderr, "%s: %s: %zu %s %s than %zu %s left out\n", parameters.program.c_str(),
               inputname(parameters.fastapath).c_str(), leftout, leftout == 1 ? "sequence" : "sequences", why, length,
               length == 1 ? "base" : "bases");
}

}  // namespace

std::vector<std::uint64_t> clusterfasta(const Parameters& parameters) {
  const ClusteringChoice& choice = parameters.clustering;
  if (!(choice.identity > 0.0 && choice.identity <= 1.0)) throw Error("identity must be above 0 and at most 1");
  const AbundanceChoice& abundance = parameters.abundance;
  UnderscoreNumbers numbers;
  const bool tally = parameters.tellsidentifiers && abundance.doubtsunderscores();
  SequenceSet sequences = SequenceSet::load(parameters.fasta ? parameters.fasta->open()
                                                             : openinput(parameters.fastapath),
                                            {.minimumlength = choice.minimumlength,
                                             .maximumlength = choice.maximumlength,
                                             .keepletters = parameters.centroids != nullptr,
                                             .abundance = abundance.rule},
                                            tally ? &numbers : nullptr);
  if (numbers.lookslikeidentifiers()) {
    std::fprintf(stderr, "%s: %s\n", parameters.program.c_str(),
                 identifierwarning(inputname(parameters.fastapath), numbers, "-abundance").c_str());
  }
  warnleftout(parameters, sequences.tooshort(), "shorter", choice.minimumlength);
  warnleftout(parameters, sequences.toolong(), "longer", choice.maximumlength);
  std::optional<OutputFile> own;
  OutputFile& table = parameters.table ? *parameters.table : own.emplace(parameters.ucpath, kUcBufferSize);
  UcWriter uc(table, choice.order == ClusteringOrder::kAbundance ? EqualSign::kWhole : EqualSign::kOverlap);
  Clusterer clusterer(sequences, parameters, uc);
  clusterer.run();
  if (parameters.centroids) {
    writecentroids(*parameters.centroids, sequences, clusterer.centroids(), clusterer.clustersizes(), parameters);
    parameters.centroids->close();
  }
  if (own) {
    own->commit();
  } else {
    table.close();
  }
  return clusterer.clustersizes();
}

}  // namespace circlepack::cluster
