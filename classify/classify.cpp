#include "circlepack/classify.h"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "circlepack/base/cores.h"
#include "circlepack/base/error.h"
#include "circlepack/base/inorder.h"
#include "circlepack/base/numbers.h"
#include "circlepack/base/workers.h"
#include "circlepack/formats/fastareader.h"
#include "circlepack/io/outputfile.h"
#include "circlepack/io/outputpaths.h"

namespace circlepack::classify {

namespace {

// The queries are classified on threads in batches of kBatch, and the
// batches' rows written in order.
constexpr std::size_t kBatch = 8;

struct Query {
  std::string label;  // the whole header line but its marker
  std::string sequence;
  std::size_t line = 0;
};

// A batch classified: its rows, and what the summary counts.
struct Batch {
  TextBuffer rows;
  std::size_t count = 0;
  std::uint64_t classified = 0;
  std::uint64_t wordless = 0;
  std::size_t firstwordless = 0;  // the line of the first without a word
};

// The queries' file read batch by batch, every batch but the last of kBatch
// queries. For several threads that classify them, a thread of its own reads
// ahead into a few places, from which each batch is taken by its number: so
// the room that a run takes is a few batches, however large the file, and no
// classifying thread waits on another for its turn at the file. (With one
// thread, or when the system starts none, each batch is read when taken.)
class QueryReader {
 public:
  QueryReader(const std::string& path, std::size_t places, bool ahead) : reader_(path, kFileBuffer), places_(places) {
    if (ahead) thread_ = trystartthread([this] { readahead(); });
  }
  ~QueryReader() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    freed_.notify_one();
  }
  QueryReader(const QueryReader&) = delete;
  QueryReader& operator=(const QueryReader&) = delete;

  // The queries of batch INDEX, once read (none after the last); an Error
  // that the reading met is thrown for the batch that it stopped.
  std::span<const Query> take(std::size_t index) {
    Place& place = places_[index % places_.size()];
    if (!thread_.joinable()) {
      place.count = readbatch(place.queries);
      return {place.queries.data(), place.count};
    }
    std::unique_lock lock(mutex_);
    place.filled.wait(lock, [&] { return place.batch == index || (ended_ && index >= read_); });
    if (place.batch != index) {
      if (error_) std::rethrow_exception(error_);
      return {};
    }
    return {place.queries.data(), place.count};
  }
  // Frees the place of batch INDEX, taken, for a batch to come. A batch past
  // the last was never in its place, which may hold an earlier batch still
  // to be taken: that one stays.
  void giveback(std::size_t index) {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      Place& place = places_[index % places_.size()];
      if (place.batch != index) return;
      place.batch = kFree;
    }
    freed_.notify_one();
  }
  const std::string& path() const { return reader_.path(); }

 private:
  static constexpr std::size_t kFree = SIZE_MAX;
  struct Place {
    std::vector<Query> queries;  // the first COUNT (the room of the others kept for later batches)
    std::size_t count = 0;
    std::size_t batch = kFree;       // the batch it holds
    std::condition_variable filled;  // for the thread that takes it
  };

  std::size_t readbatch(std::vector<Query>& queries) {
    queries.resize(kBatch);
    std::size_t count = 0;
    while (count < kBatch && reader_.next(record_)) {
      Query& query = queries[count++];
      query.label.assign(record_.headerline.substr(1));
      query.sequence.assign(record_.sequence);
      query.line = record_.line;
    }
    return count;
  }

  // The reading thread's: batch after batch, each into its place once that
  // is free (the place of a free one is touched by no other thread).
  void readahead() {
    try {
      for (;;) {
        Place& place = places_[read_ % places_.size()];
        {
          std::unique_lock lock(mutex_);
          freed_.wait(lock, [&] { return place.batch == kFree || stopped_; });
          if (stopped_) return;
        }
        place.count = readbatch(place.queries);
        {
          std::lock_guard lock(mutex_);
          if (place.count > 0) place.batch = read_++;
          ended_ = place.count < kBatch;
        }
        if (place.count < kBatch) return wakeall();
        place.filled.notify_all();
      }
    } catch (...) {
      {
        std::lock_guard lock(mutex_);
        error_ = std::current_exception();
        ended_ = true;
      }
      wakeall();
    }
  }
  // Once the reading has ended: every thread that waits for a batch.
  void wakeall() {
    for (Place& place : places_) place.filled.notify_all();
  }

  FastaReader reader_;
  FastaRecord record_;
  std::vector<Place> places_;
  std::mutex mutex_;
  std::condition_variable freed_;  // for the reading thread
  std::size_t read_ = 0;           // batches
  bool ended_ = false;             // at the end of the file, or stopped by an error
  bool stopped_ = false;           // by the reader's owner
  std::exception_ptr error_;
  std::jthread thread_;  // last: joined first, while the rest is there
};

// The classifiers of a run, one for each thread that classifies at once
// (each holds the room its classifications work in), lent out in turn.
class Classifiers {
 public:
  Classifiers(const Reference& reference, const Parameters& parameters)
      : reference_(reference), parameters_(parameters) {}
  std::unique_ptr<Classifier> take() {
    std::lock_guard lock(mutex_);
    if (free_.empty()) return std::make_unique<Classifier>(reference_, parameters_.bothstrands, parameters_.seed);
    std::unique_ptr<Classifier> classifier = std::move(free_.back());
    free_.pop_back();
    return classifier;
  }
  void giveback(std::unique_ptr<Classifier> classifier) {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(classifier));
  }

 private:
  const Reference& reference_;
  const Parameters& parameters_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Classifier>> free_;
};

}  // namespace

Summary classifyfile(const Parameters& parameters) {
  std::vector<std::string> inputs{parameters.queries, parameters.reference.fasta};
  if (!parameters.reference.table.empty()) inputs.push_back(parameters.reference.table);
  checkoutputisnoinput(parameters.output, inputs);
  const unsigned threads = parameters.threads == 0 ? availablecores() : parameters.threads;
  const Reference reference = loadreference(parameters.reference, threads);
  Classifiers classifiers(reference, parameters);
  OutputFile output(parameters.output, kFileBuffer);
  Summary summary;
  std::size_t firstwordless = 0;
  // A batch for each thread, and a few read ahead.
  QueryReader reader(parameters.queries, threads == 1 ? 1 : threads + 4, threads > 1);
  // One thread alone both classifies and writes each batch.
  makeonthreadsuntil<Batch>(
      threads == 1 ? 0 : threads,
      [&](std::size_t index, Batch& batch) {
        std::span<const Query> queries = reader.take(index);
        std::unique_ptr<Classifier> classifier = classifiers.take();
        Assignment assignment;
        batch.rows.clear();
        batch.count = queries.size();
        batch.classified = batch.wordless = 0;
        for (std::size_t at = 0; at < queries.size(); ++at) {
          const Query& query = queries[at];
          classifier->classify(query.sequence, index * kBatch + at, assignment);
          if (assignment.outcome == Outcome::kClassified) ++batch.classified;
          if (assignment.outcome == Outcome::kNoWord && batch.wordless++ == 0) batch.firstwordless = query.line;
          writerow(batch.rows, query.label, assignment, reference, parameters.cutoff);
        }
        classifiers.giveback(std::move(classifier));
        reader.giveback(index);
        return !queries.empty();
      },
      [&](Batch& batch) {
        output.write(batch.rows);
        summary.queries += batch.count;
        summary.classified += batch.classified;
        if (batch.wordless > 0 && summary.wordless == 0) firstwordless = batch.firstwordless;
        summary.wordless += batch.wordless;
      });
  output.commit();
  if (summary.wordless > 0) {
    warn(lineerror(reader.path(), firstwordless,
                   counted(summary.wordless, "sequence") +
                       " shorter than a word (8 bases) not classified (the first at this line)")
             .what());
  }
  std::fprintf(stderr, "%s: %s, %s classified; the table written to %s\n", parameters.program.c_str(),
               counted(summary.queries, "sequence").c_str(), std::to_string(summary.classified).c_str(),
               parameters.output.c_str());
  return summary;
}

}  // namespace circlepack::classify
