#include "circlepack/mergepairs.h"

#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "circlepack/base/cores.h"
#include "circlepack/base/error.h"
#include "circlepack/base/inorder.h"
#include "circlepack/base/textscan.h"
#include "circlepack/formats/fastareader.h"
#include "circlepack/io/linereader.h"
#include "circlepack/io/outputfile.h"
#include "circlepack/io/outputpaths.h"

namespace circlepack {

namespace {

// The buffers of the inputs and the outputs: small, so that a run takes
// little memory; larger ones make it no faster.
constexpr std::size_t kInputBuffer = std::size_t{256} << 10;
constexpr std::size_t kOutputBuffer = std::size_t{256} << 10;

// A read as its file gave it, its quality not yet decoded: views of the text
// of its run, or of its own copies when the read's lines are wrapped.
struct ReadRecord {
  std::string_view header;  // "@label"
  std::string_view comment;
  std::string_view bases;
  std::string_view quality;
  std::string joinedbases, joinedquality;
  std::string scores;  // decoded
  std::size_t line = 0;
};

// The text of a run of whole FASTQ records of a file, cut where they end.
struct RecordRun {
  std::string text;
  std::size_t firstline = 1;         // of the text
  std::size_t count = 0;             // records
  std::vector<std::size_t> headers;  // where each record's header line begins in the text
  std::vector<std::size_t> lines;    // and its line
};

// A run of pairs read, merged and filtered by one thread.
struct Batch {
  RecordRun forwardrun, reverserun;
  std::uint64_t firstrecord = 0;  // the number of the records before the run's first
  std::size_t count = 0;          // pairs
  std::vector<ReadRecord> forward, reverse;
  MergedPair merged;  // of the pair being merged
  MergeSummary summary;
  // The batch's records as the outputs take them (see formatbatch).
  TextBuffer fastq, fasta, forwardout, reverseout;
  std::vector<std::size_t> fastqends, fastaends;  // where each merged read's text ends
};

// The label of a read's header ("@label" less its "@").
std::string_view labelof(const ReadRecord& read) { return read.header.substr(1); }

// A read's name without the pair suffix "/1" or "/2".
std::string_view pairname(std::string_view label, char mate) {
  if (label.size() >= 2 && label[label.size() - 2] == '/' && label.back() == mate) label.remove_suffix(2);
  return label;
}

std::size_t nonspacecount(std::string_view line) {
  if (firstspace(line) == line.size()) return line.size();
  std::size_t count = 0;
  for (char c : line) count += !isspacechar(c);
  return count;
}

// Cuts a FASTQ file into runs of whole records, line by line, on one thread:
// a record's lines are its header, its sequence lines up to the "+" line and
// quality lines until they hold as many characters as it has bases, as the
// FASTQ reader reads them. The runs are then parsed on any thread by the
// FASTQ reader over their text, which finds any fault and names its line;
// cutting stops at a record that breaks these rules, for that parser to tell.
class RecordCutter {
 public:
  explicit RecordCutter(const std::string& path) : input_(path, kInputBuffer) {}

  // Cuts up to COUNT more records into RUN.
  void cut(RecordRun& run, std::size_t count) {
    run.text.clear();
    run.headers.clear();
    run.lines.clear();
    run.count = 0;
    run.firstline = input_.linenumber() + 1;
    std::string_view line;
    while (run.count < count && !ended_) {
      if (!input_.readline(line)) {
        ended_ = true;
        break;
      }
      if (firstspace(line) == 0 && nonspacecount(line) == 0) {  // a blank line
        if (holding_) {
          take(line);
        } else {
          run.firstline = input_.linenumber() + 1;
        }
        continue;
      }
      if (!started_ && line[0] != '@') {
        throw fileerror(input_.path(), "is no FASTQ file (its first record does not begin with \"@\")");
      }
      started_ = true;
      take(line);
      run.headers.push_back(static_cast<std::size_t>(line.data() - input_.held().data()));
      run.lines.push_back(input_.linenumber());
      ++run.count;
      if (line[0] != '@' || !record()) ended_ = true;  // a fault, for the parser to report
    }
    if (holding_) {
      run.text.assign(input_.held());
      if (run.text.back() != '\n') run.text.push_back('\n');
      input_.release();
      holding_ = false;
    }
  }

 private:
  // Takes LINE into the run: the lines of a run stand one after the other in
  // the reader, which holds them from the first (and moves them as one).
  void take(std::string_view line) {
    const char* first = holding_ ? input_.held().data() : line.data();
    const char* end = line.data() + line.size() + (input_.linefeed() ? 1 : 0);
    input_.hold(std::string_view(first, static_cast<std::size_t>(end - first)));
    holding_ = true;
  }
  // The rest of a record after its header; false when it breaks the rules.
  bool record() {
    std::string_view line;
    std::size_t bases = 0;
    for (;;) {
      if (!input_.readline(line)) return false;
      take(line);
      if (!line.empty() && line[0] == '+') break;
      if (!line.empty() && line[0] == '@') return false;
      bases += nonspacecount(line);
    }
    std::size_t quality = 0;
    while (quality < bases) {
      if (!input_.readline(line)) return false;
      take(line);
      quality += nonspacecount(line);
    }
    return quality == bases;
  }

  LineReader input_;
  bool holding_ = false;
  bool started_ = false;
  bool ended_ = false;
};

// Turns taken in index order by threads that wait for them: each index
// waits on its own of a few conditions, so that the end of one turn wakes
// only the thread of the next.
class TurnOrder {
 public:
  // Waits for INDEX's turn; false when the turns have ended.
  bool wait(std::size_t index) {
    std::unique_lock lock(mutex_);
    turns_[index % turns_.size()].wait(lock, [&] { return next_ == index || ended_; });
    return !ended_;
  }
  void pass() {
    std::lock_guard lock(mutex_);
    ++next_;
    turns_[next_ % turns_.size()].notify_all();
  }
  void end() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    for (std::condition_variable& turn : turns_) turn.notify_all();
  }

 private:
  std::mutex mutex_;
  std::array<std::condition_variable, 64> turns_;
  std::size_t next_ = 0;
  bool ended_ = false;
};

// The two files of a sample, cut pair by pair: batch after batch, each file
// on one thread at a time, the two files at once.
class PairReader {
 public:
  PairReader(const PairFiles& files, std::size_t batchsize)
      : forward_(files.forward), reverse_(files.reverse), batchsize_(batchsize) {}

  // Cuts the pairs of batch INDEX into BATCH, once the batches before it
  // are cut; false after the last batch.
  bool read(std::size_t index, Batch& batch) {
    if (!cut(forwardturn_, index, forward_, batch.forwardrun) ||
        !cut(reverseturn_, index, reverse_, batch.reverserun)) {
      return false;
    }
    // Every batch before a short one is whole.
    batch.firstrecord = static_cast<std::uint64_t>(index) * batchsize_;
    batch.count = std::min(batch.forwardrun.count, batch.reverserun.count);
    if (batch.forwardrun.count < batchsize_ || batch.reverserun.count < batchsize_) {
      endall();
    } else {
      reverseturn_.pass();
    }
    return batch.forwardrun.count > 0 || batch.reverserun.count > 0;
  }

 private:
  bool cut(TurnOrder& turn, std::size_t index, RecordCutter& cutter, RecordRun& run) {
    if (!turn.wait(index)) return false;
    try {
      cutter.cut(run, batchsize_);
    } catch (...) {
      endall();
      throw;
    }
    if (&turn == &forwardturn_) turn.pass();
    return true;
  }
  void endall() {
    forwardturn_.end();
    reverseturn_.end();
  }

  RecordCutter forward_, reverse_;
  TurnOrder forwardturn_, reverseturn_;
  std::size_t batchsize_;
};

// Whether PIECE lies in TEXT.
bool intext(std::string_view piece, std::string_view text) {
  std::less_equal<const char*> before;
  return before(text.data(), piece.data()) && before(piece.data() + piece.size(), text.data() + text.size());
}

// Parses the records of RUN (of PATH) into READS.
void parserun(const std::string& path, const RecordRun& run, std::vector<ReadRecord>& reads) {
  if (reads.size() < run.count) reads.resize(run.count);
  FastaReader reader(path, run.text, run.firstline, SequenceFormat::kFastq);
  FastaRecord record;
  for (std::size_t at = 0; at < run.count && reader.next(record); ++at) {
    ReadRecord& read = reads[at];
    read.header = record.header;
    read.comment = record.comment;
    read.bases = record.sequence;
    if (record.spaced) {
      read.joinedbases.clear();
      forwords(record.sequence, [&](std::string_view word) { read.joinedbases.append(word); });
      read.bases = read.joinedbases;
    }
    // A quality of several lines is joined by the reader, which goes.
    read.quality = record.quality;
    if (!intext(record.quality, run.text)) read.quality = read.joinedquality.assign(record.quality);
    read.line = record.line;
  }
}

// The error of a run longer than its mate's: its first record without a mate.
[[noreturn]] void throwunpaired(const PairFiles& files, const Batch& batch) {
  const bool forwardlonger = batch.forwardrun.count > batch.reverserun.count;
  const RecordRun& longer = forwardlonger ? batch.forwardrun : batch.reverserun;
  std::size_t at = batch.count;
  std::string_view header = std::string_view(longer.text).substr(longer.headers[at]);
  header = header.substr(0, std::min(header.find('\n'), firstspace(header)));
  throw lineerror(forwardlonger ? files.forward : files.reverse, longer.lines[at],
                  "record " + std::to_string(batch.firstrecord + at + 1) + " " + quotedinput(header) +
                      " has no mate: " + (forwardlonger ? files.reverse : files.forward) + " ends after " +
                      std::to_string(batch.firstrecord + at) + " records");
}

// The end of a merged read's header after its label: ";sample=NAME;" when
// the sample has a name.
void writesample(TextSink& out, std::string_view label, std::string_view sample) {
  if (sample.empty()) return;
  if (label.empty() || label.back() != ';') out.put(';');
  out.write("sample=");
  out.write(sample);
  out.put(';');
}

// What follows a FASTQ record's header: BASES and SCORES as Phred+33.
void writefastqbody(TextSink& out, std::string_view bases, std::string_view scores) {
  out.put('\n');
  out.write(bases);
  out.write("\n+\n");
  char* room = out.room(scores.size() + 1);
  for (std::size_t at = 0; at < scores.size(); ++at) room[at] = static_cast<char>(scores[at] + 33);
  room[scores.size()] = '\n';
  out.advance(scores.size() + 1);
}

void writenotmerged(TextSink& out, const ReadRecord& read) {
  out.write(read.header);
  if (!read.comment.empty()) {
    out.put(' ');
    out.write(read.comment);
  }
  writefastqbody(out, read.bases, read.scores);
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
    auto open = [](const std::string& path) {
      return path.empty() ? nullptr : std::make_unique<OutputFile>(path, kOutputBuffer);
    };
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
  struct stat forward {
  }, reverse{};
  if (files.forward == files.reverse ||
      (stat(files.forward.c_str(), &forward) == 0 && stat(files.reverse.c_str(), &reverse) == 0 &&
       forward.st_dev == reverse.st_dev && forward.st_ino == reverse.st_ino)) {
    throw fileerror(files.reverse, "is the file of R1 too (" + files.forward + "); give each read's own file");
  }
}

// Decodes the qualities of the batch's reads and checks that their names pair.
void checkbatch(const MergeParameters& parameters, const PairFiles& files, Batch& batch) {
  parserun(files.forward, batch.forwardrun, batch.forward);
  parserun(files.reverse, batch.reverserun, batch.reverse);
  if (batch.forwardrun.count != batch.reverserun.count) throwunpaired(files, batch);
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

// Merges the batch's pairs and makes its records as the outputs take them,
// on the batch's thread: whole, or, when the merged reads are relabelled,
// all but the "@" or ">" and the label of each, which only the run's order
// tells.
void mergebatch(const MergeParameters& parameters, const PairFiles& files, PairMerger& merger, Batch& batch) {
  const bool relabel = !parameters.relabel.empty();
  for (TextBuffer* text : {&batch.fastq, &batch.fasta, &batch.forwardout, &batch.reverseout}) text->clear();
  batch.fastqends.clear();
  batch.fastaends.clear();
  batch.summary = MergeSummary{};
  batch.summary.pairs = batch.count;
  for (std::size_t at = 0; at < batch.count; ++at) {
    const ReadRecord& forward = batch.forward[at];
    const ReadRecord& reverse = batch.reverse[at];
    MergeOutcome outcome = merger.merge({forward.bases, forward.scores}, {reverse.bases, reverse.scores}, batch.merged);
    ++batch.summary.outcomes[static_cast<std::size_t>(outcome)];
    std::string_view bases = batch.merged.bases, scores = batch.merged.scores;
    if (outcome != MergeOutcome::kMerged ||
        filterread(parameters.filter, bases, scores, batch.summary.filtered) != FilterOutcome::kKept) {
      if (!parameters.notmergedforward.empty()) writenotmerged(batch.forwardout, forward);
      if (!parameters.notmergedreverse.empty()) writenotmerged(batch.reverseout, reverse);
      continue;
    }
    ++batch.summary.merged;
    std::string_view label = relabel ? std::string_view("1") : labelof(forward);
    if (!parameters.fastqout.empty()) {
      if (!relabel) {
        batch.fastq.put('@');
        batch.fastq.write(label);
      }
      writesample(batch.fastq, label, files.sample);
      writefastqbody(batch.fastq, bases, scores);
      batch.fastqends.push_back(batch.fastq.text().size());
    }
    if (!parameters.fastaout.empty()) {
      if (!relabel) {
        batch.fasta.put('>');
        batch.fasta.write(label);
      }
      writesample(batch.fasta, label, files.sample);
      batch.fasta.put('\n');
      batch.fasta.write(bases);
      batch.fasta.put('\n');
      batch.fastaends.push_back(batch.fasta.text().size());
    }
  }
}

// Writes TEXT to OUT, each of its records after "MARK PREFIX TICKER" when
// the merged reads are relabelled (ENDS telling where they end).
void writebatchtext(OutputFile& out, const TextBuffer& text, const std::vector<std::size_t>& ends, char mark,
                    const std::string& prefix, std::uint64_t ticker) {
  if (prefix.empty()) return out.write(text);
  std::size_t begin = 0;
  for (std::size_t end : ends) {
    out.put(mark);
    out.write(prefix);
    out.writenumber(static_cast<std::int64_t>(++ticker));
    out.write(text.text().substr(begin, end - begin));
    begin = end;
  }
}

std::string percent(std::uint64_t part, std::uint64_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%",
                whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole));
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

MergeSummary mergepairs(const MergeParameters& parameters) {
  for (const PairFiles& files : parameters.files) checkdifferentfiles(files);
  Outputs outputs(parameters);
  MergeSummary summary;
  const std::size_t threads = parameters.threads == 0 ? availablecores() : parameters.threads;
  std::uint64_t ticker = 0;
  for (const PairFiles& files : parameters.files) {
    PairReader reader(files, parameters.batch);
    std::vector<std::unique_ptr<PairMerger>> mergers;
    std::mutex mergerslock;
    // One thread alone both makes and takes each batch.
    makeonthreadsuntil<Batch>(
        threads == 1 ? 0 : threads,
        [&](std::size_t index, Batch& batch) {
          if (!reader.read(index, batch)) return false;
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
          mergebatch(parameters, files, *merger, batch);
          std::lock_guard lock(mergerslock);
          mergers.push_back(std::move(merger));
          return true;
        },
        [&](Batch& batch) {
          if (outputs.fastq)
            writebatchtext(*outputs.fastq, batch.fastq, batch.fastqends, '@', parameters.relabel, ticker);
          if (outputs.fasta)
            writebatchtext(*outputs.fasta, batch.fasta, batch.fastaends, '>', parameters.relabel, ticker);
          if (outputs.forward) outputs.forward->write(batch.forwardout);
          if (outputs.reverse) outputs.reverse->write(batch.reverseout);
          ticker += batch.summary.merged;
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
