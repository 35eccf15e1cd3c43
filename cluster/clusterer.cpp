// The greedy clustering. Sequences are taken in clustering order, in batches:
// every sequence of a batch is searched at once, on all threads, against the
// centroids known when the batch began; then the batch is resolved in order on
// one thread, adding what the centroids made earlier in the same batch change.
// The outcome is the one of taking the sequences one by one, whatever the
// number of threads.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "circlepack/cluster.h"
#include "circlepack/cluster/alignment.h"
#include "circlepack/cluster/kmers.h"
#include "circlepack/cluster/sequences.h"
#include "circlepack/cluster/ucwriter.h"
#include "circlepack/cluster/workers.h"
#include "circlepack/error.h"

namespace circlepack::cluster {

namespace {

constexpr std::size_t kMaximumAccepts = 1;
constexpr std::size_t kMaximumRejects = 32;
constexpr std::size_t kCandidateLimit = kMaximumAccepts + kMaximumRejects;
constexpr std::size_t kLargestBatch = 8192;

// "PROGRAM: clustering N%" on standard error, rewritten in place, only when
// standard error is a terminal.
class Progress {
 public:
  Progress(const std::string& program, std::size_t total)
      : program_(program), total_(total), shown_(::isatty(2) == 1) {}
  void update(std::size_t done) {
    if (!shown_ || total_ == 0) return;
    int percent = static_cast<int>(done * 100 / total_);
    if (percent == percent_) return;
    percent_ = percent;
    std::fprintf(stderr, "\r%s: clustering %d%%", program_.c_str(), percent);
    if (done == total_) std::fputc('\n', stderr);
    std::fflush(stderr);
  }

 private:
  const std::string& program_;
  std::size_t total_;
  bool shown_;
  int percent_ = -1;
};

// What a sequence found among the centroids known at the start of its batch.
struct Search {
  std::vector<Word> words;
  std::vector<Candidate> examined;  // in order; the last one is accepted when ACCEPTED
  bool accepted = false;
  Alignment alignment;              // with the accepted centroid
};

// Each thread's own scratch space.
struct Scratch {
  Aligner aligner;
  std::vector<std::uint32_t> counts;
  std::vector<Candidate> candidates;
};

class Clusterer {
 public:
  Clusterer(const SequenceSet& sequences, const Parameters& parameters, UcWriter& uc)
      : sequences_(sequences), parameters_(parameters), uc_(uc), pool_(threadcount(parameters)),
        scratch_(pool_.threads()) {}

  void run();

 private:
  static unsigned threadcount(const Parameters& parameters) {
    return parameters.threads == 0 ? availablecores() : parameters.threads;
  }
  bool accepts(const Alignment& alignment) const { return alignment.identity() >= parameters_.identity; }
  const Alignment& align(Scratch& scratch, std::uint32_t query, std::uint32_t centroid) {
    std::uint32_t target = centroids_[centroid];
    try {
      return scratch.aligner.align(sequences_.codes(query), sequences_.length(query), sequences_.codes(target),
                                   sequences_.length(target));
    } catch (const Error& error) {
      throw fileerror(parameters_.fastapath, std::string(error.what()) + ": " + std::string(sequences_.label(query)) +
                                                 " and " + std::string(sequences_.label(target)));
    }
  }
  void search(Scratch& scratch, std::uint32_t query, Search& result);
  void resolve(std::uint32_t query, Search& search, std::size_t batchstart);
  void join(std::uint32_t query, std::uint32_t centroid, const Alignment& alignment);
  void found(std::uint32_t query, Search& search);
  std::size_t nextbatchsize(std::size_t size, std::size_t newcentroids) const;

  const SequenceSet& sequences_;
  const Parameters& parameters_;
  UcWriter& uc_;
  WorkerPool pool_;
  std::vector<Scratch> scratch_;
  WordIndex index_;
  std::vector<std::uint32_t> centroids_;     // sequence of each centroid
  std::vector<std::uint64_t> clustersizes_;
  std::vector<std::vector<Word>> newwords_;  // words of the centroids made in this batch
};

void Clusterer::search(Scratch& scratch, std::uint32_t query, Search& result) {
  distinctwords(sequences_.codes(query), sequences_.length(query), result.words);
  index_.rank(result.words, kCandidateLimit, scratch.counts, scratch.candidates);
  result.examined.clear();
  result.accepted = false;
  for (const Candidate& candidate : scratch.candidates) {
    result.examined.push_back(candidate);
    const Alignment& alignment = align(scratch, query, candidate.centroid);
    if (accepts(alignment)) {
      result.accepted = true;
      result.alignment = alignment;
      return;
    }
    if (result.examined.size() == kMaximumRejects) return;
  }
}

// Walks the candidates of the batch search merged, in candidate order, with the
// centroids made earlier in this batch, as if they had been known all along.
void Clusterer::resolve(std::uint32_t query, Search& search, std::size_t batchstart) {
  Scratch& scratch = scratch_[0];
  std::vector<Candidate>& fresh = scratch.candidates;
  fresh.clear();
  std::uint32_t minimum = minimumshared(search.words.size());
  for (std::size_t made = 0; made < newwords_.size(); ++made) {
    std::uint32_t shared = sharedwords(search.words, newwords_[made]);
    if (shared >= minimum) fresh.push_back({static_cast<std::uint32_t>(batchstart + made), shared});
  }
  keepbest(fresh, kCandidateLimit);

  std::size_t rejects = 0;
  auto old = search.examined.begin();
  auto made = fresh.begin();
  while (rejects < kMaximumRejects && (old != search.examined.end() || made != fresh.end())) {
    if (made == fresh.end() || (old != search.examined.end() && ranksbefore(*old, *made))) {
      bool last = old + 1 == search.examined.end();
      if (last && search.accepted) return join(query, old->centroid, search.alignment);
      ++old;
    } else {
      const Alignment& alignment = align(scratch, query, made->centroid);
      if (accepts(alignment)) return join(query, made->centroid, alignment);
      ++made;
    }
    ++rejects;
  }
  search.accepted = false;
  found(query, search);
}

void Clusterer::join(std::uint32_t query, std::uint32_t centroid, const Alignment& alignment) {
  ++clustersizes_[centroid];
  uc_.member(centroid, sequences_.length(query), alignment, sequences_.label(query),
             sequences_.label(centroids_[centroid]));
}

// A sequence that joined no cluster is the centroid of a new one.
void Clusterer::found(std::uint32_t query, Search& search) {
  std::uint32_t centroid = static_cast<std::uint32_t>(centroids_.size());
  centroids_.push_back(query);
  clustersizes_.push_back(1);
  newwords_.push_back(std::move(search.words));
  uc_.centroid(centroid, sequences_.length(query), sequences_.label(query));
}

// Batches grow while few of their sequences become centroids (little to
// resolve on one thread) and shrink when many do.
std::size_t Clusterer::nextbatchsize(std::size_t size, std::size_t newcentroids) const {
  std::size_t smallest = pool_.threads() * std::size_t{4};
  if (newcentroids * 32 > size) return std::max(smallest, size / 2);
  return std::min(kLargestBatch, std::max(smallest, size * 2));
}

void Clusterer::run() {
  std::vector<std::uint32_t> order = sequences_.clusteringorder();
  Progress progress(parameters_.program, order.size());
  std::vector<Search> searches;
  std::size_t batchsize = pool_.threads() == 1 ? 1 : pool_.threads() * std::size_t{4};
  for (std::size_t start = 0; start < order.size();) {
    std::size_t count = std::min(batchsize, order.size() - start);
    if (searches.size() < count) searches.resize(count);
    pool_.run(count, [&](unsigned worker, std::size_t item) {
      search(scratch_[worker], order[start + item], searches[item]);
    });
    std::size_t batchstart = centroids_.size();
    newwords_.clear();
    for (std::size_t item = 0; item < count; ++item) {
      Search& result = searches[item];
      std::uint32_t query = order[start + item];
      if (newwords_.empty() && result.accepted) {
        join(query, result.examined.back().centroid, result.alignment);
      } else if (newwords_.empty()) {
        found(query, result);
      } else {
        resolve(query, result, batchstart);
      }
    }
    for (std::size_t made = 0; made < newwords_.size(); ++made) {
      index_.add(static_cast<std::uint32_t>(batchstart + made), newwords_[made]);
    }
    start += count;
    progress.update(start);
    if (pool_.threads() > 1) batchsize = nextbatchsize(count, newwords_.size());
  }
  for (std::size_t cluster = 0; cluster < centroids_.size(); ++cluster) {
    uc_.cluster(cluster, clustersizes_[cluster], sequences_.label(centroids_[cluster]));
  }
}

void warnleftout(const Parameters& parameters, std::size_t leftout) {
  if (leftout == 0) return;
  std::fprintf(stderr, "%s: %s: %zu %s shorter than %zu bases left out\n", parameters.program.c_str(),
               parameters.fastapath.c_str(), leftout, leftout == 1 ? "sequence" : "sequences", kMinimumLength);
}

}  // namespace

unsigned availablecores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : count;
}

void clusterfasta(const Parameters& parameters) {
  if (!(parameters.identity > 0.0 && parameters.identity <= 1.0)) {
    throw Error("identity must be above 0 and at most 1");
  }
  SequenceSet sequences = SequenceSet::load(parameters.fastapath);
  warnleftout(parameters, sequences.leftout());
  UcWriter uc(parameters.ucpath);
  Clusterer(sequences, parameters, uc).run();
  uc.commit();
}

}  // namespace circlepack::cluster
