#include "circlepack/mergepairs.h"

#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

#include "circlepack/base/cores.h"
#include "circlepack/base/error.h"
#include "circlepack/base/inorder.h"
#include "circlepack/formats/fastareader.h"
#include "circlepack/io/outputfile.h"
#include "circlepack/io/outputpaths.h"

namespace circlepack {

namespace {

// A read as its file gave it, its quality not yet decoded.
struct ReadRecord {
  std::string header;  // "@label"
  std::string comment;
  std::string bases;
  std::string quality;
  std::string scores;  // decoded
  std::size_t line = 0;
};

// A run of pairs read, merged and filtered by one thread.
struct Batch {
  std::vector<ReadRecord> forward, reverse;
  std::size_t count = 0;
  std::vector<MergedPair> merged;
  std::vector<std::string_view> keptbases, keptscores;  // of merged[i] once filtered
  std::vector<bool> kept;
  MergeSummary summary;
};

// The label of a read's header ("@label" less its "@").
std::string_view labelof(const ReadRecord& read) { return std::string_view(read.header).substr(1); }

// A read's name without the pair suffix "/1" or "/2".
std::string_view pairname(std::string_view label, char mate) {
  if (label.size() >= 2 && label[label.size() - 2] == '/' && label.back() == mate) label.remove_suffix(2);
  return label;
}

// The two files of a sample, read pair by pair.
class PairReader {
 public:
  explicit PairReader(const PairFiles& files)
      : files_(files), forward_(files.forward), reverse_(files.reverse) {}

  // Reads up to COUNT pairs into BATCH.
  void read(Batch& batch, std::size_t count) {
    if (batch.forward.size() < count) {
      batch.forward.resize(count);
      batch.reverse.resize(count);
    }
    batch.count = 0;
    while (batch.count < count && !ended_) {
      bool first = next(forward_, batch.forward[batch.count]);
      bool second = next(reverse_, batch.reverse[batch.count]);
      if (first != second) {
        const std::string& shorter = first ? files_.reverse : files_.forward;
        const std::string& longer = first ? files_.forward : files_.reverse;
        const ReadRecord& more = first ? batch.forward[batch.count] : batch.reverse[batch.count];
        throw lineerror(longer, more.line,
                        "record " + std::to_string(records_ + 1) + " " + quotedinput(more.header) +
                            " has no mate: " + shorter + " ends after " + std::to_string(records_) + " records");
      }
      if (!first) {
        ended_ = true;
        break;
      }
      ++records_;
      ++batch.count;
    }
  }
  bool ended() const { return ended_; }

 private:
  static bool next(FastaReader& reader, ReadRecord& read) {
    FastaRecord record;
    if (!reader.next(record)) return false;
    if (reader.format() != SequenceFormat::kFastq) {
      throw fileerror(reader.path(), "is no FASTQ file (its first record does not begin with \"@\")");
    }
    read.header.assign(record.header);
    read.comment.assign(record.comment);
    read.bases.assign(record.sequence);
    read.quality.assign(record.quality);
    read.line = record.line;
    return true;
  }

  const PairFiles& files_;
  FastaReader forward_, reverse_;
  std::uint64_t records_ = 0;
  bool ended_ = false;
};

// The FASTQ record of a read: HEADER (without "@"), BASES and SCORES as Phred+33.
void writefastq(TextSink& out, std::string_view header, std::string_view bases, std::string_view scores) {
  out.put('@');
  out.write(header);
  out.put('\n');
  out.write(bases);
  out.write("\n+\n");
  char* room = out.room(scores.size() + 1);
  for (std::size_t at = 0; at < scores.size(); ++at) room[at] = static_cast<char>(scores[at] + 33);
  room[scores.size()] = '\n';
  out.advance(scores.size() + 1);
}

void writenotmerged(TextSink& out, const ReadRecord& read) {
  std::string header(labelof(read));
  if (!read.comment.empty()) header += " " + read.comment;
  writefastq(out, header, read.bases, read.scores);
}

// The run's outputs, opened together and put in place together.
struct Outputs {
  std::unique_ptr<OutputFile> fastq, fasta, forward, reverse;

  explicit Outputs(const MergeParameters& parameters) {
    std::vector<std::string> inputs;
    for (const PairFiles& files : parameters.files) inputs.insert(inputs.end(), {files.forward, files.reverse});
    std::vector<const std::string*> paths;
    for (const std::string* path :
         {&parameters.fastqout, &parameters.fastaout, &parameters.notmergedforward, &parameters.notmergedreverse}) {
      if (path->empty()) continue;
      checkoutputisnoinput(*path, inputs);
      for (const std::string* other : paths) checkoutputsdiffer(*other, *path);
      paths.push_back(path);
    }
    auto open = [](const std::string& path) { return path.empty() ? nullptr : std::make_unique<OutputFile>(path); };
    fastq = open(parameters.fastqout);
    fasta = open(parameters.fastaout);
    forward = open(parameters.notmergedforward);
    reverse = open(parameters.notmergedreverse);
  }
  void commit() {
    for (auto* file : {&fastq, &fasta, &forward, &reverse}) {
      if (*file) (*file)->close();
    }
    for (auto* file : {&fastq, &fasta, &forward, &reverse}) {
      if (*file) (*file)->commit();
    }
  }
};

void checkdifferentfiles(const PairFiles& files) {
  struct stat forward {}, reverse {};
  if (files.forward == files.reverse ||
      (stat(files.forward.c_str(), &forward) == 0 && stat(files.reverse.c_str(), &reverse) == 0 &&
       forward.st_dev == reverse.st_dev && forward.st_ino == reverse.st_ino)) {
    throw fileerror(files.reverse, "is the file of R1 too (" + files.forward + "); give each read's own file");
  }
}

// Decodes the qualities of the batch's reads and checks that their names pair.
void checkbatch(const MergeParameters& parameters, const PairFiles& files, Batch& batch) {
  for (std::size_t at = 0; at < batch.count; ++at) {
    ReadRecord& forward = batch.forward[at];
    ReadRecord& reverse = batch.reverse[at];
    decodequality(parameters.encoding, forward.quality, forward.scores, files.forward, forward.line, forward.header);
    decodequality(parameters.encoding, reverse.quality, reverse.scores, files.reverse, reverse.line, reverse.header);
    if (pairname(labelof(forward), '1') != pairname(labelof(reverse), '2')) {
      throw lineerror(files.reverse, reverse.line,
                      "record " + quotedinput(reverse.header) + " does not pair with " + quotedinput(forward.header) +
                          " at line " + std::to_string(forward.line) + " of " + files.forward);
    }
  }
}

void mergebatch(const MergeParameters& parameters, PairMerger& merger, Batch& batch) {
  if (batch.merged.size() < batch.count) batch.merged.resize(batch.count);
  batch.keptbases.assign(batch.count, {});
  batch.keptscores.assign(batch.count, {});
  batch.kept.assign(batch.count, false);
  batch.summary = MergeSummary{};
  batch.summary.pairs = batch.count;
  for (std::size_t at = 0; at < batch.count; ++at) {
    const ReadRecord& forward = batch.forward[at];
    const ReadRecord& reverse = batch.reverse[at];
    MergedPair& merged = batch.merged[at];
    MergeOutcome outcome = merger.merge({forward.bases, forward.scores}, {reverse.bases, reverse.scores}, merged);
    ++batch.summary.outcomes[static_cast<std::size_t>(outcome)];
    if (outcome != MergeOutcome::kMerged) continue;
    std::string_view bases = merged.bases, scores = merged.scores;
    if (filterread(parameters.filter, bases, scores, batch.summary.filtered) != FilterOutcome::kKept) continue;
    batch.keptbases[at] = bases;
    batch.keptscores[at] = scores;
    batch.kept[at] = true;
    ++batch.summary.merged;
  }
}

std::string percent(std::uint64_t part, std::uint64_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / whole);
  return text;
}

void summarize(const MergeParameters& parameters, const MergeSummary& summary) {
  std::uint64_t refused = summary.pairs - summary.merged;
  std::string line = parameters.program + ": " + std::to_string(summary.pairs) + " pairs, " +
                     std::to_string(summary.merged) + " merged (" + percent(summary.merged, summary.pairs) + "), " +
                     std::to_string(refused) + " not merged";
  std::string reasons;
  for (std::size_t outcome = 1; outcome < kMergeOutcomes; ++outcome) {
    if (summary.outcomes[outcome] == 0) continue;
    reasons += (reasons.empty() ? "" : ", ") + std::to_string(summary.outcomes[outcome]) + " " +
               describe(static_cast<MergeOutcome>(outcome));
  }
  std::string filtered = summary.filtered.described();
  if (!filtered.empty()) reasons += (reasons.empty() ? "merged but " : ", merged but ") + filtered;
  if (!reasons.empty()) line += " (" + reasons + ")";
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

std::string mergedheader(std::string_view label, std::string_view sample) {
  std::string header(label);
  if (!sample.empty()) {
    if (header.empty() || header.back() != ';') header += ';';
    header.append("sample=").append(sample).append(";");
  }
  return header;
}

MergeSummary mergepairs(const MergeParameters& parameters) {
  for (const PairFiles& files : parameters.files) checkdifferentfiles(files);
  Outputs outputs(parameters);
  MergeSummary summary;
  const std::size_t threads = parameters.threads == 0 ? availablecores() : parameters.threads;
  std::uint64_t ticker = 0;
  std::string header;
  for (const PairFiles& files : parameters.files) {
    PairReader reader(files);
    // Batches are read in order, one thread at a time, then merged at once.
    std::mutex reading;
    std::condition_variable turn;
    std::size_t nextbatch = 0;
    bool stopped = false;
    std::vector<std::unique_ptr<PairMerger>> mergers;
    std::mutex mergerslock;
    makeonthreadsuntil<Batch>(
        threads,
        [&](std::size_t index, Batch& batch) {
          {
            std::unique_lock lock(reading);
            turn.wait(lock, [&] { return nextbatch == index || stopped; });
            if (stopped || reader.ended()) {
              stopped = true;
              turn.notify_all();
              return false;
            }
            try {
              reader.read(batch, parameters.batch);
            } catch (...) {
              stopped = true;
              turn.notify_all();
              throw;
            }
            ++nextbatch;
            turn.notify_all();
            if (batch.count == 0) return false;
          }
          checkbatch(parameters, files, batch);
          std::unique_ptr<PairMerger> merger;
          {
            std::lock_guard lock(mergerslock);
            if (!mergers.empty()) {
              merger = std::move(mergers.back());
              mergers.pop_back();
            }
          }
          if (!merger) merger = std::make_unique<PairMerger>(parameters.rules);
          mergebatch(parameters, *merger, batch);
          std::lock_guard lock(mergerslock);
          mergers.push_back(std::move(merger));
          return true;
        },
        [&](Batch& batch) {
          for (std::size_t at = 0; at < batch.count; ++at) {
            if (!batch.kept[at]) {
              if (outputs.forward) writenotmerged(*outputs.forward, batch.forward[at]);
              if (outputs.reverse) writenotmerged(*outputs.reverse, batch.reverse[at]);
              continue;
            }
            ++ticker;
            header = mergedheader(parameters.relabel.empty() ? labelof(batch.forward[at])
                                                              : parameters.relabel + std::to_string(ticker),
                                  files.sample);
            if (outputs.fastq) writefastq(*outputs.fastq, header, batch.keptbases[at], batch.keptscores[at]);
            if (outputs.fasta) {
              outputs.fasta->put('>');
              outputs.fasta->write(header);
              outputs.fasta->put('\n');
              outputs.fasta->write(batch.keptbases[at]);
              outputs.fasta->put('\n');
            }
          }
          summary.pairs += batch.summary.pairs;
          summary.merged += batch.summary.merged;
          for (std::size_t at = 0; at < kMergeOutcomes; ++at) summary.outcomes[at] += batch.summary.outcomes[at];
          summary.filtered.add(batch.summary.filtered);
        });
  }
  outputs.commit();
  summarize(parameters, summary);
  return summary;
}

}  // namespace circlepack
