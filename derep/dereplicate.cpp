// The dereplication's run: the inputs are read one after the other, each in
// chunks on all threads, which file their reads' keys in the table of
// distinct sequences; then the distinct sequences are ranked and written, in
// slices made on all threads, and the UC table after them.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "circlepack/base/cores.h"
#include "circlepack/base/error.h"
#include "circlepack/base/inorder.h"
#include "circlepack/base/numbers.h"
#include "circlepack/base/partlocks.h"
#include "circlepack/base/textscan.h"
#include "circlepack/base/workers.h"
#include "circlepack/derep.h"
#include "circlepack/derep/samples.h"
#include "circlepack/derep/sequencekey.h"
#include "circlepack/derep/uniquetable.h"
#include "circlepack/formats/abundance.h"
#include "circlepack/formats/fastareader.h"
#include "circlepack/formats/sampletable.h"
#include "circlepack/formats/ucwriter.h"
#include "circlepack/io/bytesource.h"
#include "circlepack/io/chunkparse.h"
#include "circlepack/io/outputfile.h"
#include "circlepack/io/outputpaths.h"
#include "circlepack/program/program.h"
#include "circlepack/program/progress.h"

namespace circlepack::derep {

namespace {

// A read's order is its input's number in the high bits, then its place in
// the input: where its chunk begins, and the line of its header in the chunk
// (from 0: a chunk holds fewer lines than bytes). So orders follow the inputs,
// and the order of a read tells its line once the chunks' lines are counted.
constexpr unsigned kInputShift = 44;

// The output is made in slices of about this many bytes, each by a thread of
// its own: enough that handing one over costs little.
constexpr std::size_t kSliceBytes = std::size_t{256} << 10;

// A read as the UC table names it.
struct UcRead {
  const char* label;
  std::uint32_t unique;  // its distinct sequence's number
  std::uint32_t labelsize : 31;
  std::uint32_t reversed : 1;
  std::string_view labeltext() const { return {label, labelsize}; }
};

// What a chunk leaves for the UC table: its reads in order, and their labels
// (in a vector, which keeps them where they are when it moves); and where it
// begins in the input, and the lines it holds, counted as they were read.
struct ChunkReads {
  std::vector<char> labels;
  std::vector<UcRead> reads;
  std::uint64_t offset = 0;
  std::size_t lines = 0;
};

// A read of a chunk whose key waits to be filed, held in the worker's keys.
struct PendingRead {
  std::uint64_t hash;
  std::uint64_t order;
  std::uint64_t abundance;
  std::uint64_t length;
  std::size_t keystart;
  std::size_t keysize;
  std::size_t read;  // its place among the chunk's UC reads
  // Its sample's number; of a record of a sample table, the place of its
  // sequence in the table instead.
  std::uint32_t sample;
  bool packed;
  bool reversed;
};

// What an input tells of its reads' samples.
struct InputSamples {
  std::uint32_t sample = 0;  // the number of the sample of the reads that name none
  // With --sizein, the sample table beside the input, whose counts its
  // records' samples are; and the numbers of the table's samples.
  const SampleTable* table = nullptr;
  std::vector<std::uint32_t> numbers;
};

// The samples of the reads, as the inputs give them.
struct RunSamples {
  std::vector<std::string> inputsamples;  // of each input (see inputsamples)
  std::vector<std::string> tables;        // the sample table beside each input, or ""
  SampleNames names;
  std::vector<SampleCounter> counters;  // of each worker
};

// What every thread adds to.
struct Counts {
  std::atomic<std::uint64_t> reads = 0;
  std::atomic<std::uint64_t> bytes = 0;  // of the chunks read
  // The distinct sequences whose abundance went beyond kMostAbundance, each
  // noted by the thread whose read took it there.
  std::mutex overmutex;
  std::vector<const Unique*> overabundant;
  std::mutex filteredmutex;
  FilterCounts filtered;  // with a filter: the reads by its outcome
};

// The first line of TEXT that is not blank, without its line end.
std::string firstnonblankline(std::string_view text) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    if (std::any_of(line.begin(), line.end(), [](char c) { return !isspacechar(c); })) {
      if (line.ends_with('\r')) line.remove_suffix(1);
      return std::string(line);
    }
    start = end + 1;
  }
  return {};
}

// What a thread keeps from chunk to chunk, of any input, as it reads.
struct Worker {
  explicit Worker(bool bothstrands) : keys(bothstrands) {}
  KeyMaker keys;
  std::string keybytes;  // of the pending reads, one after the other
  std::vector<PendingRead> pending;
  // The pending reads of each part of the table: made at the first chunk,
  // so that a worker whose thread did not start takes no room.
  std::vector<std::vector<std::size_t>> parts;
  std::vector<std::size_t> busy;
  std::string sample;  // the name of the sample a header named last, and its number
  std::uint32_t samplenumber = 0;
  std::string bases, scores;  // of the read the filter takes: joined, and decoded
};

// Reads the chunks of one input (as the PARSE of a ChunkParsing) and files
// their reads in the table.
class InputReader {
 public:
  InputReader(const Parameters& parameters, const FastaReader& file, std::uint64_t input, UniqueTable& table,
              PartLocks& locks, std::vector<Arena>& arenas, std::vector<Worker>& workers, Counts& counts,
              const InputSamples& samples, SampleNames& names, std::vector<SampleCounter>& counters)
      : parameters_(parameters),
        file_(file),
        path_(file.path()),
        input_(input),
        table_(table),
        locks_(locks),
        arenas_(arenas),
        counts_(counts),
        samples_(samples),
        names_(names),
        counters_(counters),
        records_(samples.table ? samples.table->sequences().size() : 0),
        workers_(workers) {}

  ChunkReads operator()(std::string_view text, std::size_t firstline, std::uint64_t offset, std::size_t number);
  // Once every chunk is parsed: the input's first header line, whole, and
  // the reads without bases left out.
  const std::string& firstheader() const { return firstheader_; }
  std::uint64_t empty() const { return empty_; }
  // Once every chunk is parsed: an Error when a sequence of the input's
  // sample table is the label of no record, or of more than one.
  void checktable() const;

 private:
  std::uint64_t abundance(const FastaRecord& record) const;
  // The number of the sample of RECORD, which names none or SAMPLE.
  std::uint32_t samplenumber(Worker& worker, const FastaRecord& record);
  // The place in the sample table of the sequence of RECORD, whose abundance is ABUNDANCE.
  std::uint32_t tablesequence(const FastaRecord& record, std::uint64_t abundance) const;
  // Whether the filter keeps RECORD, whose KEY is made of its bases whole
  // (so that a byte that is no base is an error wherever it stands); KEY is
  // then made again of what the filter leaves. Counted in COUNTS.
  bool passesfilter(Worker& worker, const FastaRecord& record, SequenceKey& key, FilterCounts& counts) const;
  void file(Worker& worker, std::size_t number, ChunkReads& reads);

  const Parameters& parameters_;
  const FastaReader& file_;  // the input, whose format its chunks have
  const std::string& path_;
  std::uint64_t input_;
  UniqueTable& table_;
  PartLocks& locks_;
  std::vector<Arena>& arenas_;
  Counts& counts_;
  const InputSamples& samples_;
  SampleNames& names_;
  std::vector<SampleCounter>& counters_;
  std::vector<std::atomic<std::uint32_t>> records_;  // of each sequence of the sample table
  std::vector<Worker>& workers_;
  std::atomic<std::uint64_t> empty_ = 0;  // reads without bases, left out
  std::string firstheader_;               // taken from the chunk at the input's start
};

std::uint64_t InputReader::abundance(const FastaRecord& record) const {
  if (!parameters_.sizein) return 1;
  const std::int32_t abundance = entryabundance(readabundance(record.header, AbundanceRule::kUnderscore), record.header,
                                                path_, record.line);
  if (abundance < 1) {
    throw lineerror(path_, record.line,
                    quotedinput(record.header) +
                        " carries no abundance above 0, which --sizein reads from each header");
  }
  return static_cast<std::uint64_t>(abundance);
}

std::uint32_t InputReader::samplenumber(Worker& worker, const FastaRecord& record) {
  std::optional<std::string_view> sample = headersample(record.header);
  if (!sample) return samples_.sample;
  if (*sample != worker.sample || worker.sample.empty()) {
    checksamplename(*sample, path_, record.line);
    worker.sample = *sample;
    worker.samplenumber = names_.number(*sample);
  }
  return worker.samplenumber;
}

std::uint32_t InputReader::tablesequence(const FastaRecord& record, std::uint64_t abundance) const {
  const SampleTable& table = *samples_.table;
  const std::string_view label = record.header.substr(1);
  const SampleTable::Sequence* found = table.find(label);
  if (found == nullptr) {
    throw lineerror(path_, record.line, quotedinput(label) + " has no rows in the sample table " + table.path());
  }
  const SampleTable::Sequence& sequence = *found;
  if (sequence.total != abundance) {
    throw lineerror(table.path(), sequence.line,
                    "the counts of " + quotedinput(label) + " add up to " + std::to_string(sequence.total) +
                        ", but its record in " + path_ + " (line " + std::to_string(record.line) +
                        ") has the abundance " + std::to_string(abundance));
  }
  return static_cast<std::uint32_t>(table.index(sequence));
}

bool InputReader::passesfilter(Worker& worker, const FastaRecord& record, SequenceKey& key,
                               FilterCounts& counts) const {
  if (file_.format() != SequenceFormat::kFastq) {
    throw UsageError(path_ + " is FASTA, whose reads have no qualities: the --fastq_ options filter FASTQ reads");
  }
  std::string_view bases = record.sequence;
  if (record.spaced) {
    worker.bases.clear();
    forwords(record.sequence, [&](std::string_view word) { worker.bases.append(word); });
    bases = worker.bases;
  }
  decodequality(parameters_.encoding, record.quality, worker.scores, path_, record.line, record.header);
  std::string_view scores = worker.scores;
  const std::size_t length = bases.size();
  if (filterread(*parameters_.filter, bases, scores, counts) != FilterOutcome::kKept) return false;
  std::size_t nobase = 0;
  if (bases.size() != length) worker.keys.make(bases, false, key, nobase);
  return true;
}

void InputReader::checktable() const {
  if (!samples_.table) return;
  const std::vector<SampleTable::Sequence>& sequences = samples_.table->sequences();
  for (std::size_t place = 0; place < sequences.size(); ++place) {
    const std::uint32_t records = records_[place].load(std::memory_order_relaxed);
    if (records == 1) continue;
    throw lineerror(samples_.table->path(), sequences[place].line,
                    quotedinput(sequences[place].label) +
                        (records == 0 ? " is the label of no record of " + path_
                                      : " is the label of " + std::to_string(records) + " records of " + path_));
  }
}

ChunkReads InputReader::operator()(std::string_view text, std::size_t firstline, std::uint64_t offset,
                                   std::size_t number) {
  if (offset == 0) firstheader_ = firstnonblankline(text);
  Worker& worker = workers_[number];
  worker.parts.resize(table_.parts());
  worker.keybytes.clear();
  worker.pending.clear();
  const bool uc = !parameters_.ucpath.empty();
  ChunkReads reads;
  std::uint64_t count = 0;
  std::uint64_t empty = 0;
  FilterCounts filtered;
  FastaReader fasta(path_, text, firstline, file_.format());
  FastaRecord record;
  SequenceKey key;
  reads.offset = offset;
  while (fasta.next(record)) {
    ++count;
    std::uint64_t order = (input_ << kInputShift) + offset + (record.line - firstline);
    const std::uint64_t readabundance = abundance(record);
    std::uint32_t sample = 0;
    if (samples_.table) {
      // The record's place among the sequences is that of its rows in the table.
      sample = tablesequence(record, readabundance);
      order = (input_ << kInputShift) + samples_.table->sequences()[sample].line;
    } else {
      sample = samplenumber(worker, record);
    }
    std::size_t nobase = 0;
    if (!worker.keys.make(record.sequence, record.spaced, key, nobase)) {
      // The line of the byte: the record's, and those it spans up to the byte.
      const char* at = record.sequence.data() + nobase;
      std::size_t line = record.line +
                         countlines({record.header.data(), static_cast<std::size_t>(at - record.header.data())});
      throw lineerror(path_, line,
                      "the sequence of " + quotedinput(record.header) + " holds " + quotedinput({at, 1}) +
                          ", which is no nucleotide code");
    }
    if (parameters_.filter && !passesfilter(worker, record, key, filtered)) continue;
    if (key.length == 0) {
      ++empty;
      continue;
    }
    PendingRead pending{
        UniqueTable::hash(key), order,  readabundance, key.length,  worker.keybytes.size(), key.bytes.size(),
        reads.reads.size(),     sample, key.packed,    key.reversed};
    worker.keybytes.append(key.bytes);
    worker.pending.push_back(pending);
    if (uc) {
      std::string_view label = record.header.substr(1);
      if (label.size() > std::numeric_limits<std::int32_t>::max()) {
        throw lineerror(path_, record.line, "header token is longer than 2 GB, which the UC table cannot hold");
      }
      reads.reads.push_back({nullptr, 0, static_cast<std::uint32_t>(label.size()), key.reversed});
      reads.labels.insert(reads.labels.end(), label.begin(), label.end());
    }
  }
  reads.lines = fasta.linenumber() + 1 - firstline;
  // Counted once the chunk is parsed whole: a chunk that fails is parsed again.
  if (samples_.table) {
    for (const PendingRead& pending : worker.pending) records_[pending.sample].fetch_add(1, std::memory_order_relaxed);
  }
  file(worker, number, reads);
  // What the UC table needs of the chunk is kept to the end: in no more room
  // than it takes. The labels stand where they will stay only now.
  reads.reads.shrink_to_fit();
  reads.labels.shrink_to_fit();
  std::size_t labelat = 0;
  for (UcRead& read : reads.reads) {
    read.label = reads.labels.data() + labelat;
    labelat += read.labelsize;
  }
  counts_.reads += count;
  empty_ += empty;
  if (parameters_.filter) {
    std::lock_guard lock(counts_.filteredmutex);
    counts_.filtered.add(filtered);
  }
  counts_.bytes += text.size();
  return reads;
}

// Files the pending reads of WORKER's chunk, part by part of the table: the
// reads of a part are asked for all at once, so that their waits for memory
// overlap.
void InputReader::file(Worker& worker, std::size_t number, ChunkReads& reads) {
  for (std::vector<std::size_t>& part : worker.parts) part.clear();
  for (std::size_t at = 0; at < worker.pending.size(); ++at) {
    worker.parts[table_.partof(worker.pending[at].hash)].push_back(at);
  }
  auto haswork = [&](std::size_t part) { return !worker.parts[part].empty(); };
  SampleCounter& counter = counters_[number];
  locks_.fill(number, worker.busy, haswork, [&](std::size_t part) {
    for (std::size_t at : worker.parts[part]) table_.prefetch(part, worker.pending[at].hash);
    for (std::size_t at : worker.parts[part]) table_.prefetchunique(part, worker.pending[at].hash);
    for (std::size_t at : worker.parts[part]) {
      const PendingRead& pending = worker.pending[at];
      SequenceKey key{std::string_view(worker.keybytes).substr(pending.keystart, pending.keysize), pending.length,
                      pending.packed, pending.reversed};
      Unique* unique = table_.file(part, {key, pending.hash, pending.order, pending.abundance}, arenas_[number]);
      if (!reads.reads.empty()) reads.reads[pending.read].unique = unique->number;
      if (samples_.table) {
        const SampleTable& sampletable = *samples_.table;
        for (const SampleTable::Count& count : sampletable.counts(sampletable.sequences()[pending.sample])) {
          counter.add(*unique, samples_.numbers[count.sample], count.count);
        }
      } else {
        counter.add(*unique, pending.sample, pending.abundance);
      }
      if (unique->abundance > kMostAbundance && unique->abundance - pending.abundance <= kMostAbundance) {
        std::lock_guard lock(counts_.overmutex);
        counts_.overabundant.push_back(unique);
      }
    }
  });
  counter.compact();
}

// A distinct sequence in the order of the output, with what ranks it and what
// sizes its record beside it: so that ranking and sizing run over one array,
// where reading the sequences where they lie would wait for memory at nearly
// every step.
struct Ranked {
  std::uint64_t abundance;
  std::uint64_t first;
  std::uint64_t length;
  Unique* unique;
};

// The distinct sequences, most abundant first, ties in order of first
// appearance: sorted in shares, one a thread of WORKERS, each its own range of
// the order. Each share gathers the sequences of its parts of the table;
// splitters taken from a sample of them cut the order into as many buckets of
// about the same size; each share's sequences move to their buckets, laid out
// one after the other, and each bucket is sorted. Each step starts once the
// one before is done; its shares are tasks, so that with fewer threads
// started a thread does several.
std::vector<Ranked> ranked(const UniqueTable& table, std::size_t workers) {
  auto before = [](const Ranked& a, const Ranked& b) {
    if (a.abundance != b.abundance) return a.abundance > b.abundance;
    return a.first < b.first;
  };
  constexpr std::size_t kSamples = 64;  // of each share
  const std::size_t shares = std::max<std::size_t>(1, std::min(workers, table.parts()));
  std::vector<std::vector<Ranked>> gathered(shares);
  runtasks(shares, shares, [&](std::size_t share) {
    for (std::size_t part = share; part < table.parts(); part += shares) {
      table.foreachunique(part, [&](Unique* unique) {
        gathered[share].push_back({unique->abundance, unique->first, unique->length, unique});
      });
    }
  });
  std::vector<Ranked> sample;
  for (const std::vector<Ranked>& own : gathered) {
    for (std::size_t at = 0; at < kSamples && at < own.size(); ++at) {
      sample.push_back(own[at * own.size() / std::min(kSamples, own.size())]);
    }
  }
  std::sort(sample.begin(), sample.end(), before);
  std::vector<Ranked> splitters;
  for (std::size_t bucket = 1; bucket < shares && !sample.empty(); ++bucket) {
    splitters.push_back(sample[bucket * sample.size() / shares]);
  }
  auto bucketof = [&](const Ranked& unique) {
    return static_cast<std::size_t>(std::upper_bound(splitters.begin(), splitters.end(), unique, before) -
                                    splitters.begin());
  };
  std::vector<std::vector<std::size_t>> places(shares, std::vector<std::size_t>(shares + 1));  // by share, bucket
  runtasks(shares, shares, [&](std::size_t share) {
    for (const Ranked& unique : gathered[share]) ++places[share][bucketof(unique)];
  });
  // Each bucket holds the sequences of share 0, then share 1, ...
  std::vector<std::size_t> starts(shares + 1);  // of the buckets
  std::size_t place = 0;
  for (std::size_t bucket = 0; bucket < shares; ++bucket) {
    starts[bucket] = place;
    for (std::vector<std::size_t>& counts : places) place += std::exchange(counts[bucket], place);
  }
  starts[shares] = place;
  std::vector<Ranked> sorted(place);
  runtasks(shares, shares, [&](std::size_t share) {
    for (const Ranked& unique : gathered[share]) sorted[places[share][bucketof(unique)]++] = unique;
  });
  runtasks(shares, shares, [&](std::size_t share) {
    auto bucket = sorted.begin() + static_cast<std::ptrdiff_t>(starts[share]);
    std::sort(bucket, sorted.begin() + static_cast<std::ptrdiff_t>(starts[share + 1]), before);
  });
  return sorted;
}

class FastaWriter {
 public:
  FastaWriter(const Parameters& parameters, const std::vector<Ranked>& uniques, std::size_t written)
      : parameters_(parameters), uniques_(uniques), written_(written) {}

  // The bytes of the record of the unique of RANK (from 0).
  std::size_t recordsize(std::size_t rank) const {
    const Ranked& unique = uniques_[rank];
    return 1 + parameters_.prefix.size() + Decimal(static_cast<std::int64_t>(rank) + 1).size() +
           (parameters_.sizeout ? 6 : 1) + Decimal(static_cast<std::int64_t>(unique.abundance)).size() + 1 +
           static_cast<std::size_t>(unique.length) + 1;
  }

  // The label of the unique of RANK: the prefix, the rank from 1, the abundance.
  void writelabel(TextSink& out, std::size_t rank) const {
    out.write(parameters_.prefix);
    out.writenumber(static_cast<std::int64_t>(rank) + 1);
    out.write(parameters_.sizeout ? ";size=" : "_");
    out.writenumber(static_cast<std::int64_t>(uniques_[rank].abundance));
  }

  void writerecord(TextSink& out, std::size_t rank, std::string& scratch) const {
    const Unique& unique = *uniques_[rank].unique;
    out.put('>');
    writelabel(out, rank);
    out.put('\n');
    writebases(out, unique.bytes(), unique.length, unique.packed, unique.reversed, scratch);
    out.put('\n');
  }

  // Writes the records to OUT in slices made on WORKERS threads.
  void write(OutputFile& out, std::size_t workers) const {
    std::vector<std::size_t> starts;  // of the slices
    std::uint64_t total = 0;
    std::size_t slicebytes = kSliceBytes;
    for (std::size_t rank = 0; rank < written_; ++rank) {
      if (slicebytes >= kSliceBytes) {
        starts.push_back(rank);
        slicebytes = 0;
      }
      std::size_t size = recordsize(rank);
      slicebytes += size;
      total += size;
    }
    out.preallocate(total);
    starts.push_back(written_);
    makeonthreads<TextBuffer>(
        starts.size() - 1, workers,
        [&](std::size_t slice, TextBuffer& text) {
          text.clear();
          std::string scratch;
          for (std::size_t rank = starts[slice]; rank < starts[slice + 1]; ++rank) writerecord(text, rank, scratch);
        },
        [&](TextBuffer& text) { out.write(text); });
  }

 private:
  const Parameters& parameters_;
  const std::vector<Ranked>& uniques_;
  std::size_t written_;
};

// The sample table: the rows of each of the WRITTEN first UNIQUES (of numbers
// below NUMBERS), in the order of their first reads, their samples in byte
// order, made in slices on WORKERS threads. The rows are the runs that the
// counters of SAMPLES left, each counter's sorted in place by the sequences'
// places and the samples' ranks, and the runs that the sequences count at
// the end; a slice takes each counter's runs of its places, and merges those
// of one sample. No other copy of the runs is made.
void writesampletable(OutputFile& out, const FastaWriter& labels, const std::vector<Ranked>& uniques,
                      std::size_t written, std::size_t numbers, RunSamples& samples, std::size_t workers) {
  // The ranks in the order of first reads: sorted in shares on the threads,
  // then the shares merged.
  std::vector<std::uint32_t> byfirst(written);
  for (std::size_t rank = 0; rank < written; ++rank) byfirst[rank] = static_cast<std::uint32_t>(rank);
  auto earlier = [&](std::uint32_t a, std::uint32_t b) { return uniques[a].first < uniques[b].first; };
  const std::size_t shares = std::clamp<std::size_t>(written >> 14, 1, workers);
  auto share = [&](std::size_t at) { return byfirst.begin() + static_cast<std::ptrdiff_t>(at * written / shares); };
  runtasks(shares, workers, [&](std::size_t at) { std::sort(share(at), share(at + 1), earlier); });
  for (std::size_t width = 1; width < shares; width *= 2) {
    for (std::size_t at = 0; at + width < shares; at += 2 * width) {
      std::inplace_merge(share(at), share(at + width), share(std::min(shares, at + 2 * width)), earlier);
    }
  }
  std::size_t runs = 0;
  for (SampleCounter& counter : samples.counters) runs += counter.runs().size();
  constexpr std::uint32_t kUnwritten = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> places(runs > 0 ? numbers : 0, kUnwritten);  // of each sequence by its number
  for (std::size_t place = 0; runs > 0 && place < written; ++place) {
    places[uniques[byfirst[place]].unique->number] = static_cast<std::uint32_t>(place);
  }
  const std::vector<std::string>& names = samples.names.names();
  const std::vector<std::uint32_t> ranks = byteorderranks(names);
  std::vector<std::uint32_t> bynamerank(names.size());
  for (std::uint32_t number = 0; number < names.size(); ++number) bynamerank[ranks[number]] = number;
  // Each run of a counter now tells its sequence's place and its sample's rank.
  auto before = [](const SampleRun& a, const SampleRun& b) {
    return a.unique != b.unique ? a.unique < b.unique : a.sample < b.sample;
  };
  std::vector<SampleCounter>& counters = samples.counters;
  runtasks(counters.size(), workers, [&](std::size_t at) {
    for (SampleRun& run : counters[at].runs()) run = {places[run.unique], ranks[run.sample], run.count};
    std::sort(counters[at].runs().begin(), counters[at].runs().end(), before);
  });
  std::vector<std::uint32_t>().swap(places);
  writesampleheader(out);
  // Slices of about 2,000 rows (some 50 kB, within a text buffer's first
  // room): the slices in flight take little memory.
  const std::size_t sliceplaces = std::max<std::size_t>(16, 2000 * written / std::max<std::size_t>(1, written + runs));
  makeonthreads<TextBuffer>(
      (written + sliceplaces - 1) / sliceplaces, workers,
      [&](std::size_t slice, TextBuffer& text) {
        text.clear();
        const std::size_t first = slice * sliceplaces;
        const std::size_t end = std::min(written, first + sliceplaces);
        std::vector<const SampleRun*> next;  // in each counter's runs
        for (SampleCounter& counter : counters) {
          const SampleRun key{static_cast<std::uint32_t>(first), 0, 0};
          next.push_back(
              std::lower_bound(counter.runs().data(), counter.runs().data() + counter.runs().size(), key, before));
        }
        std::vector<SampleRun> own;  // the runs of one place
        TextBuffer label;
        for (std::size_t place = first; place < end; ++place) {
          own.clear();
          for (std::size_t at = 0; at < counters.size(); ++at) {
            const SampleRun* last = counters[at].runs().data() + counters[at].runs().size();
            for (; next[at] != last && next[at]->unique == place; ++next[at]) own.push_back(*next[at]);
          }
          const Unique& unique = *uniques[byfirst[place]].unique;
          if (unique.samplecount > 0) own.push_back({0, ranks[unique.sample], unique.samplecount});
          std::sort(own.begin(), own.end(), [](const SampleRun& a, const SampleRun& b) { return a.sample < b.sample; });
          label.clear();
          labels.writelabel(label, byfirst[place]);
          for (auto run = own.begin(); run != own.end();) {
            std::uint64_t count = 0;
            auto after = run;
            for (; after != own.end() && after->sample == run->sample; ++after) count += after->count;
            writesamplerow(text, label.text(), names[bynamerank[run->sample]], count);
            run = after;
          }
        }
      },
      [&](TextBuffer& text) { out.write(text); });
}

// The UC table: for each distinct sequence in rank order, an S record for its
// first read and an H record for each other, in the order read; then a C
// record for each, with its abundance. Made in slices on WORKERS threads.
void writeuc(OutputFile& out, const UniqueTable& table, const std::vector<Ranked>& uniques,
             const std::vector<std::vector<ChunkReads>>& inputs, std::size_t workers) {
  constexpr std::size_t kSliceRecords = 8192;  // about 400 kB of the table
  // The rank of each distinct sequence by its number: an array small enough
  // to stay in the cache, where the sequences themselves lie all over memory.
  std::vector<std::uint32_t> ranks(table.numbers());
  for (std::size_t rank = 0; rank < uniques.size(); ++rank) {
    ranks[uniques[rank].unique->number] = static_cast<std::uint32_t>(rank);
  }
  // A counting sort of the reads by the rank of their sequence: the reads of
  // rank R end at ends[R], where those of the next begin.
  std::vector<std::size_t> ends(uniques.size() + 1);
  for (const auto& chunks : inputs) {
    for (const ChunkReads& chunk : chunks) {
      for (const UcRead& read : chunk.reads) ++ends[ranks[read.unique] + 1];
    }
  }
  for (std::size_t rank = 1; rank < ends.size(); ++rank) ends[rank] += ends[rank - 1];
  std::vector<const UcRead*> sorted(ends.back());
  for (const auto& chunks : inputs) {
    for (const ChunkReads& chunk : chunks) {
      for (const UcRead& read : chunk.reads) sorted[ends[ranks[read.unique]]++] = &read;
    }
  }
  ends.pop_back();
  auto start = [&](std::size_t rank) { return rank == 0 ? 0 : ends[rank - 1]; };
  // The slices: of the S and H records, ranks with about kSliceRecords reads
  // together; then of the C records, kSliceRecords ranks each.
  std::vector<std::size_t> firstranks;
  for (std::size_t rank = 0, records = kSliceRecords; rank < uniques.size(); ++rank) {
    if (records >= kSliceRecords) {
      firstranks.push_back(rank);
      records = 0;
    }
    records += ends[rank] - start(rank);
  }
  const std::size_t hitslices = firstranks.size();
  for (std::size_t rank = 0; rank < uniques.size(); rank += kSliceRecords) firstranks.push_back(rank);
  auto lastrank = [&](std::size_t slice) {
    return slice + 1 == hitslices || slice + 1 == firstranks.size() ? uniques.size() : firstranks[slice + 1];
  };
  // The reads and their labels lie all over memory: each is asked for a few
  // records ahead (the read at READ, the label of the one at LABEL), so that
  // the waits for memory overlap.
  constexpr std::size_t kAhead = 16;
  auto fetch = [&](std::size_t read, std::size_t label) {
    if (read < sorted.size()) __builtin_prefetch(sorted[read]);
    if (label < sorted.size()) __builtin_prefetch(sorted[label]->label);
  };
  makeonthreads<TextBuffer>(
      firstranks.size(), workers,
      [&](std::size_t slice, TextBuffer& text) {
        text.clear();
        for (std::size_t rank = firstranks[slice]; rank < lastrank(slice); ++rank) {
          const UcRead& first = *sorted[start(rank)];
          if (slice >= hitslices) {
            if (rank + kAhead < uniques.size()) fetch(start(rank + kAhead), start(rank + kAhead / 2));
            writeucsummary(text, 'C', rank, uniques[rank].abundance, first.labeltext());
            continue;
          }
          fetch(start(rank) + kAhead, start(rank) + kAhead / 2);
          writeucsummary(text, 'S', rank, uniques[rank].length, first.labeltext());
          for (std::size_t at = start(rank) + 1; at < ends[rank]; ++at) {
            fetch(at + kAhead, at + kAhead / 2);
            const char strand = sorted[at]->reversed == first.reversed ? '+' : '-';
            writeuchit(text, rank, uniques[rank].length, "100.0", strand, "*", sorted[at]->labeltext(),
                       first.labeltext());
          }
        }
      },
      [&](TextBuffer& text) { out.write(text); });
}

// Whether the header lines A and B name the two reads of one pair: the same
// name with "/1" and "/2" at its end, or the same name with a comment that
// begins "1:" and "2:" (as sequencers write them), in either order.
bool pairedreads(std::string_view a, std::string_view b) {
  auto name = [](std::string_view header) { return header.substr(0, firstspace(header)); };
  auto comment = [&](std::string_view header) {
    std::string_view rest = header.substr(name(header).size());
    while (!rest.empty() && isspacechar(rest[0])) rest.remove_prefix(1);
    return rest;
  };
  auto ends = [](std::string_view first, std::string_view second, std::string_view one, std::string_view two) {
    return (first.starts_with(one) && second.starts_with(two)) || (first.starts_with(two) && second.starts_with(one));
  };
  std::string_view namea = name(a), nameb = name(b);
  if (namea == nameb) return ends(comment(a), comment(b), "1:", "2:");
  if (namea.size() != nameb.size() || namea.size() < 3) return false;
  std::size_t stem = namea.size() - 2;
  return namea.substr(0, stem) == nameb.substr(0, stem) && ends(namea.substr(stem), nameb.substr(stem), "/1", "/2");
}

// Warns when two inputs, whose first header lines are FIRSTHEADERS, look
// like the two files of read pairs: pooled, each read would count apart.
void warnofpairs(const Parameters& parameters, const std::vector<std::string>& firstheaders) {
  for (std::size_t a = 0; a < firstheaders.size(); ++a) {
    for (std::size_t b = a + 1; b < firstheaders.size(); ++b) {
      if (firstheaders[a].empty() || !pairedreads(firstheaders[a], firstheaders[b])) continue;
      std::fprintf(stderr, "%s: %s and %s look like the two reads of pairs (%s and %s): merge the pairs first\n",
                   parameters.program.c_str(), inputname(parameters.inputs[a]).c_str(),
                   inputname(parameters.inputs[b]).c_str(), quotedinput(firstheaders[a]).c_str(),
                   quotedinput(firstheaders[b]).c_str());
      return;
    }
  }
}

// "N kept, M left out (what each rule left out)", of a run with a filter.
std::string filtered(const Summary& summary) {
  const std::uint64_t kept = summary.filtered[FilterOutcome::kKept];
  std::string text = std::to_string(kept) + " kept";
  if (kept < summary.reads) {
    text += ", " + std::to_string(summary.reads - kept) + " left out (" + summary.filtered.described() + ")";
  }
  return text;
}

void summarize(const Parameters& parameters, const Summary& summary) {
  std::string line = parameters.program + ": ";
  if (summary.reads == 0) {
    line += "no reads in the input: " + parameters.output + " is empty";
  } else {
    line += counted(summary.reads, "read") + ", ";
    if (parameters.filter) line += filtered(summary) + ", ";
    line += counted(summary.distinct, "distinct sequence") + ", " + counted(summary.singletons, "singleton") + "; " +
            std::to_string(summary.written) + " written to " + parameters.output;
    if (summary.written < summary.distinct) {
      line += " (" + std::to_string(summary.distinct - summary.written) + " seen fewer than " +
              counted(parameters.minuniquesize, "time") + " left out)";
    }
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

// When the abundance of a distinct sequence of OVERABUNDANT went beyond
// kMostAbundance, which no circlepack program would read back: an Error
// naming the first read of the one first in the inputs (at PATHS, whose
// chunks READS tell where their lines begin).
void checkabundances(const std::vector<const Unique*>& overabundant, const std::vector<std::string>& paths,
                     const std::vector<std::string>& tables, const std::vector<std::vector<ChunkReads>>& reads) {
  if (overabundant.empty()) return;
  auto earlier = [](const Unique* a, const Unique* b) { return a->first < b->first; };
  const std::uint64_t first = (*std::min_element(overabundant.begin(), overabundant.end(), earlier))->first;
  const std::size_t input = first >> kInputShift;
  const std::uint64_t place = first & ((std::uint64_t{1} << kInputShift) - 1);
  const std::string message = "the distinct sequence first read here has an abundance above " +
                              std::to_string(kMostAbundance) + ", the most that its label can carry";
  // A record of a sample table is read where its rows begin.
  if (!tables[input].empty()) throw lineerror(tables[input], place, message);
  std::size_t line = 1;  // of the chunk that holds the read
  const ChunkReads* chunk = nullptr;
  for (const ChunkReads& next : reads[input]) {
    if (next.offset > place) break;
    if (chunk) line += chunk->lines;
    chunk = &next;
  }
  line += place - chunk->offset;
  throw lineerror(paths[input], line, message);
}

// The samples of the reads of INPUT: its sample, or, with a sample table
// beside it, TABLE read.
InputSamples samplesof(RunSamples& samples, std::size_t input, std::optional<SampleTable>& table) {
  InputSamples own;
  if (samples.tables[input].empty()) {
    own.sample = samples.names.number(samples.inputsamples[input]);
    return own;
  }
  own.table = &table.emplace(samples.tables[input]);
  for (const std::string& name : table->samples()) own.numbers.push_back(samples.names.number(name));
  return own;
}

// An input as the threads read it: opened when the first thread comes to
// it, and closed once its chunks are all taken and parsed.
struct OpenInput {
  OpenInput(const Parameters& parameters, std::size_t input, UniqueTable& table, PartLocks& locks,
            std::vector<Arena>& arenas, std::vector<Worker>& workers, Counts& counts, RunSamples& samples)
      : fasta(parameters.inputs[input]),
        inputsamples(samplesof(samples, input, sampletable)),
        reader(parameters, fasta, input, table, locks, arenas, workers, counts, inputsamples, samples.names,
               samples.counters),
        parsing(fasta, parameters.chunksize, std::ref(reader)) {}

  FastaReader fasta;
  std::optional<SampleTable> sampletable;
  InputSamples inputsamples;
  InputReader reader;
  ChunkParsing<ChunkReads, FastaReader, std::reference_wrapper<InputReader>> parsing;
  std::size_t inside = 0;  // the threads reading it
};

// What reading an input left.
struct ReadInput {
  std::vector<ChunkReads> reads;  // of each chunk, for the UC table
  std::string firstheader;
  std::uint64_t empty = 0;  // reads without bases, left out
  std::exception_ptr error;
  bool read = false;
};

// Reads the inputs in order, each opened when the first thread comes to it
// and read in chunks on all WORKERS threads, filing their reads in TABLE and
// their samples in SAMPLES; returns what the UC table needs of each chunk. A
// thread that finds no chunk left of an input goes on with the next, so that
// the threads do not wait for each other at the end of each input; an input
// is closed once no thread reads it and its chunks are all taken, so that no
// more inputs are open at once than there are threads. The first error in
// the inputs is the one thrown (no input after it is opened); an Error when
// the abundance of a distinct sequence goes beyond kMostAbundance.
std::vector<std::vector<ChunkReads>> readinputs(const Parameters& parameters, std::size_t workers, UniqueTable& table,
                                                Counts& counts, RunSamples& samples) {
  const std::size_t inputs = parameters.inputs.size();
  PartLocks locks(table.parts());
  Workers threads(workers);
  std::vector<Arena> arenas(threads.count());
  std::vector<Worker> states(threads.count(), Worker(parameters.bothstrands));
  samples.counters.resize(threads.count());
  Progress progress(parameters.program, "reading");
  std::mutex mutex;
  std::vector<std::unique_ptr<OpenInput>> open(inputs);
  std::vector<ReadInput> done(inputs);
  std::size_t failed = inputs;  // the first input that failed
  std::condition_variable opened;
  std::size_t opento = 0;  // the inputs below are opened, or failed to open
  auto over = [&](std::size_t input) { return input > failed || done[input].read || done[input].error; };
  // The caller's thread opens each input, the buffers of an input then coming
  // from its heap (every other thread's heap holds only what that thread
  // keeps), and the lock is not held while it does. It opens inputs ahead of
  // INPUT, the one it reads, until those open hold chunks enough for every
  // thread twice (an input whose size is not known counts as enough), and
  // no more than there are threads.
  const std::uint64_t aheadbytes = 2 * std::uint64_t{threads.count()} * parameters.chunksize;
  auto openahead = [&](std::size_t input) {
    std::unique_lock lock(mutex);
    for (;;) {
      std::uint64_t bytes = 0;
      std::size_t count = 0;
      for (std::size_t at = input; at < opento; ++at) {
        if (!open[at]) continue;
        const std::uint64_t size = open[at]->fasta.chunkedsize();
        bytes += size == 0 ? aheadbytes : size;
        ++count;
      }
      if (opento == inputs || opento > failed ||
          (opento > input && (bytes >= aheadbytes || count >= threads.count()))) {
        return;
      }
      const std::size_t next = opento;
      lock.unlock();
      std::unique_ptr<OpenInput> made;
      std::exception_ptr error;
      try {
        made = std::make_unique<OpenInput>(parameters, next, table, locks, arenas, states, counts, samples);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      if (error) {
        done[next].error = error;
        failed = std::min(failed, next);
      }
      open[next] = std::move(made);
      opento = next + 1;
      opened.notify_all();
    }
  };
  // The input INPUT for a thread to read, once it is open; none when it is
  // read already, cannot be opened or an input before it failed.
  auto enter = [&](std::size_t input) -> OpenInput* {
    std::unique_lock lock(mutex);
    opened.wait(lock, [&] { return over(input) || open[input]; });
    if (over(input)) return nullptr;
    ++open[input]->inside;
    return open[input].get();
  };
  // A thread that found no chunk left of INPUT leaves it: the last one to
  // leave takes what the input left and closes it.
  auto leave = [&](std::size_t input, std::size_t worker) {
    std::lock_guard lock(mutex);
    if (--open[input]->inside > 0) return;
    OpenInput& own = *open[input];
    done[input].read = true;
    try {
      done[input].reads = own.parsing.results(worker);
      own.reader.checktable();
      done[input].firstheader = own.reader.firstheader();
      done[input].empty = own.reader.empty();
    } catch (...) {
      done[input].error = std::current_exception();
      failed = std::min(failed, input);
      opened.notify_all();
    }
    open[input].reset();
  };
  // Thread 0 shows the progress: of the bytes where the one input's size is
  // known, else of the reads.
  threads.run([&](std::size_t worker) {
    TextChunk chunk;
    for (std::size_t input = 0; input < inputs; ++input) {
      if (worker == 0) openahead(input);
      if (OpenInput* own = enter(input)) {
        const std::uint64_t total = inputs == 1 ? own->fasta.chunkedsize() : 0;
        while (own->parsing.parsenext(chunk, worker)) {
          if (worker != 0) continue;
          openahead(input);
          if (total > 0) {
            progress.percent(counts.bytes, total);
          } else {
            progress.count(counts.reads, "reads");
          }
        }
        leave(input, worker);
      }
    }
  });
  progress.finish();
  std::vector<std::vector<ChunkReads>> reads;
  std::vector<std::string> firstheaders;
  std::vector<std::string> paths;
  for (std::size_t input = 0; input < inputs; ++input) {
    if (done[input].error) std::rethrow_exception(done[input].error);
    paths.push_back(inputname(parameters.inputs[input]));
    if (done[input].empty > 0) {
      std::fprintf(stderr, "%s: %s: %s without bases left out\n", parameters.program.c_str(), paths.back().c_str(),
                   counted(done[input].empty, "read").c_str());
    }
    reads.push_back(std::move(done[input].reads));
    firstheaders.push_back(std::move(done[input].firstheader));
  }
  warnofpairs(parameters, firstheaders);
  for (Arena& arena : arenas) table.adopt(std::move(arena));
  checkabundances(counts.overabundant, paths, samples.tables, reads);
  return reads;
}

// The sample table beside the input at PATH, read with --sizein; "" when
// there is none.
std::string besidetable(const std::string& path) {
  if (path == "-") return "";
  std::string table = sampletablepath(path);
  struct stat info {};
  return ::stat(table.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? table : "";
}

// Whether the output at PATH has a sample table beside it: a regular file
// has (or a file not there yet); a terminal, a pipe or /dev/stdout has none.
bool writestable(const std::string& path) {
  struct stat info {};
  return ::stat(finaltarget(path).c_str(), &info) != 0 || S_ISREG(info.st_mode);
}

}  // namespace

void checkprefix(const std::string& prefix) {
  // An underscore would be taken for the one before the abundance, ";" and "="
  // for an annotation (";size=N" is an abundance), ">" for a header's start,
  // and white space would end the label.
  auto refused = [](char c) { return isspacechar(c) || std::string_view("_;=>").find(c) != std::string_view::npos; };
  auto found = std::find_if(prefix.begin(), prefix.end(), refused);
  if (found == prefix.end()) return;
  throw Error("the label prefix " + quotedinput(prefix) + " holds " + quotedinput({&*found, 1}) +
              ", which readers of the labels would not take for part of a name: a prefix holds no \"_\", \";\", \"=\", "
              "\">\" or white space");
}

Summary dereplicate(const Parameters& parameters) {
  checkprefix(parameters.prefix);
  const std::size_t workers = parameters.threads == 0 ? availablecores() : parameters.threads;
  // Every input is checked, and every output, before any output is touched;
  // each input is opened only when it is read, so that any number of them
  // stay within the limit of open files.
  for (const std::string& path : parameters.inputs) checkreadable(path);
  RunSamples samples;
  std::vector<std::string> readpaths = parameters.inputs;  // the inputs and their sample tables
  std::vector<bool> tabled;
  for (const std::string& path : parameters.inputs) {
    samples.tables.push_back(parameters.sizein ? besidetable(path) : "");
    tabled.push_back(!samples.tables.back().empty());
    if (tabled.back()) readpaths.push_back(samples.tables.back());
  }
  samples.inputsamples = inputsamples(parameters.inputs, tabled, parameters.samplespath);
  std::vector<std::string> outputs = {parameters.output};
  const std::string sampletable = sampletablepath(parameters.output);
  if (writestable(parameters.output)) outputs.push_back(sampletable);
  if (!parameters.ucpath.empty()) outputs.push_back(parameters.ucpath);
  for (std::size_t output = 0; output < outputs.size(); ++output) {
    checkoutputisnoinput(outputs[output], readpaths);
    for (std::size_t other = 0; other < output; ++other) checkoutputsdiffer(outputs[other], outputs[output]);
  }
  OutputFile fasta(parameters.output);
  std::optional<OutputFile> table;
  if (writestable(parameters.output)) table.emplace(sampletable);
  std::optional<OutputFile> uc;
  if (!parameters.ucpath.empty()) uc.emplace(parameters.ucpath);

  UniqueTable uniquetable(4 * workers);  // parts enough that the threads filling them seldom wait
  Counts counts;
  std::vector<std::vector<ChunkReads>> reads = readinputs(parameters, workers, uniquetable, counts, samples);
  std::vector<Ranked> uniques = ranked(uniquetable, workers);
  Summary summary;
  summary.reads = counts.reads;
  summary.filtered = counts.filtered;
  summary.distinct = uniques.size();
  for (std::size_t rank = 0; rank < uniques.size(); ++rank) {
    if (uniques[rank].abundance == 1) ++summary.singletons;
    if (uniques[rank].abundance >= parameters.minuniquesize) summary.written = rank + 1;
  }
  const FastaWriter writer(parameters, uniques, summary.written);
  // The sample table is made while the FASTA file is written, which one
  // thread copies to the file system. Where the samples' runs take more room
  // than a slice of the FASTA file, the FASTA file is made on two threads
  // meanwhile, so that few of its slices wait in memory beside the runs.
  std::size_t runs = 0;
  for (SampleCounter& counter : samples.counters) runs += counter.runs().size();
  const std::size_t fastathreads = runs * sizeof(SampleRun) <= kSliceBytes ? workers
                                                                           : std::min<std::size_t>(workers, 2);
  // Each is closed (synced to the disk) as soon as it is written, the one
  // while the other is still made. On one thread the sample table is written
  // first; where both fail, its error is told.
  runtasks(2, std::min<std::size_t>(workers, 2), [&](std::size_t task) {
    if (task == 1) {
      writer.write(fasta, fastathreads);
      fasta.close();
      return;
    }
    if (table) {
      writesampletable(*table, writer, uniques, summary.written, uniquetable.numbers(), samples, workers);
      table->close();
    }
    for (SampleCounter& counter : samples.counters) std::vector<SampleRun>().swap(counter.runs());
  });
  if (uc) {
    writeuc(*uc, uniquetable, uniques, reads, workers);
    uc->close();
  }
  // The outputs are written out whole before any is put in place.
  fasta.commit();
  if (table) table->commit();
  if (uc) uc->commit();
  summarize(parameters, summary);
  return summary;
}

}  // namespace circlepack::derep
