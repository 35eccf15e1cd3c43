#include "circlepack/classify.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "circlepack/base/cores.h"
#include "circlepack/base/error.h"
#include "circlepack/base/inorder.h"
#include "circlepack/base/numbers.h"
#include "circlepack/formats/fastareader.h"
#include "circlepack/io/outputfile.h"
#include "circlepack/io/outputpaths.h"

namespace circlepack::classify {

namespace {

// The queries are read in windows of about this many bytes (so that a
// large file is not held whole), classified on
// threads in batches of kBatch, and written in order.
constexpr std::size_t kWindowBytes = std::size_t{1} << 20;
constexpr std::size_t kBatch = 32;

struct Query {
  std::string label;  // the whole header line but its marker
  std::string sequence;
  std::size_t line = 0;
};

// A batch classified: its rows, and what the summary counts.
struct Batch {
  TextBuffer rows;
  std::uint64_t classified = 0;
  std::uint64_t wordless = 0;
  std::size_t firstwordless = 0;  // the line of the first without a word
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
  OutputFile output(parameters.output);
  Summary summary;
  std::size_t firstwordless = 0;
  FastaReader reader(parameters.queries);
  FastaRecord record;
  std::vector<Query> window;
  for (bool more = true; more;) {
    window.clear();
    std::size_t bytes = 0;
    while (bytes < kWindowBytes && (more = reader.next(record))) {
      window.push_back({std::string(record.headerline.substr(1)), std::string(record.sequence), record.line});
      bytes += record.headerline.size() + record.sequence.size();
    }
    const std::uint64_t first = summary.queries;
    const std::size_t batches = (window.size() + kBatch - 1) / kBatch;
    makeonthreads<Batch>(
        batches, threads,
        [&](std::size_t index, Batch& batch) {
          std::unique_ptr<Classifier> classifier = classifiers.take();
          Assignment assignment;
          batch.rows.clear();
          batch.classified = batch.wordless = 0;
          for (std::size_t at = index * kBatch; at < std::min(window.size(), (index + 1) * kBatch); ++at) {
            const Query& query = window[at];
            classifier->classify(query.sequence, first + at, assignment);
            if (assignment.outcome == Outcome::kClassified) ++batch.classified;
            if (assignment.outcome == Outcome::kNoWord && batch.wordless++ == 0) batch.firstwordless = query.line;
            writerow(batch.rows, query.label, assignment, reference, parameters.cutoff);
          }
          classifiers.giveback(std::move(classifier));
        },
        [&](Batch& batch) {
          output.write(batch.rows);
          summary.classified += batch.classified;
          if (batch.wordless > 0 && summary.wordless == 0) firstwordless = batch.firstwordless;
          summary.wordless += batch.wordless;
        });
    summary.queries += window.size();
  }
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
