#include "circlepack/classify.h"

#include <cstdio>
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

// The queries are read in windows of about this many bytes, classified on
// threads in batches of kBatch, and written in order.
constexpr std::size_t kWindowBytes = std::size_t{32} << 20;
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
  std::optional<Classifier> classifier;
  Assignment assignment;
};

}  // namespace

Summary classifyfile(const Parameters& parameters) {
  std::vector<std::string> inputs{parameters.queries, parameters.reference.fasta};
  if (!parameters.reference.table.empty()) inputs.push_back(parameters.reference.table);
  checkoutputisnoinput(parameters.output, inputs);
  const Reference reference = loadreference(parameters.reference);
  const unsigned threads = parameters.threads == 0 ? availablecores() : parameters.threads;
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
          if (!batch.classifier) batch.classifier.emplace(reference, parameters.bothstrands, parameters.seed);
          batch.rows.clear();
          batch.classified = batch.wordless = 0;
          for (std::size_t at = index * kBatch; at < std::min(window.size(), (index + 1) * kBatch); ++at) {
            const Query& query = window[at];
            batch.classifier->classify(query.sequence, first + at, batch.assignment);
            if (batch.assignment.outcome == Outcome::kClassified) ++batch.classified;
            if (batch.assignment.outcome == Outcome::kNoWord && batch.wordless++ == 0) batch.firstwordless = query.line;
            writerow(batch.rows, query.label, batch.assignment, reference, parameters.cutoff);
          }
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
