#include "circlepack/sequencetable.h"

#include <absl/hash/hash.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "circlepack/base/error.h"
#include "circlepack/base/nucleotides.h"
#include "circlepack/base/numbers.h"
#include "circlepack/base/packedbases.h"
#include "circlepack/base/textscan.h"
#include "circlepack/formats/abundance.h"

namespace circlepack {

namespace {

// Copies SEQUENCE to DATA with its bases a, c, g and t in upper case.
void copyuppercase(std::string_view sequence, unsigned char* data) {
  constexpr char a = kCodeLetters[kA], c = kCodeLetters[kC], g = kCodeLetters[kG], t = kCodeLetters[kT];
  constexpr char lowera = lowercase(a), lowerc = lowercase(c), lowerg = lowercase(g), lowert = lowercase(t);
  for (std::size_t at = 0; at < sequence.size(); ++at) {
    char byte = sequence[at];
    bool lowerbase = byte == lowera || byte == lowerc || byte == lowerg || byte == lowert;
    data[at] = static_cast<unsigned char>(lowerbase ? byte - lowera + a : byte);
  }
}

}  // namespace

std::uint64_t SequenceTable::hash(std::string_view label) {
  return absl::Hash<absl::string_view>{}(absl::string_view(label.data(), label.size()));
}

const SequenceTable::Entry* SequenceTable::makeentry(std::string_view label, std::string_view sequence, bool spaced,
                                                     std::int32_t abundance, std::uint64_t order, Arena& arena) {
  // The bases are the words of a spaced sequence, read where they stand.
  auto forbases = [&](auto visit) {
    if (spaced) {
      forwords(sequence, visit);
    } else {
      visit(sequence);
    }
  };
  std::size_t length = 0;
  bool bases = true;
  forbases([&](std::string_view word) {
    length += word.size();
    bases = bases && isbases(word, false);
  });
  const bool packed = bases && length <= kLongestPacked;
  std::size_t datasize = packed ? packedsize(length) : length;
  unsigned char* room = arena.room(sizeof(Entry) + label.size() + datasize);
  Entry* entry = new (room)
      Entry{hash(label), order, length, abundance, static_cast<std::uint32_t>(label.size()), packed};
  std::memcpy(room + sizeof(Entry), label.data(), label.size());
  unsigned char* data = room + sizeof(Entry) + label.size();
  std::size_t at = 0;
  forbases([&](std::string_view word) {
    if (packed) {
      packbases(word, data, at);
    } else {
      copyuppercase(word, data + at);
    }
    at += word.size();
  });
  return entry;
}

void SequenceTable::put(std::size_t part, const Entry* entry) {
  auto& entries = entries_.part(part);
  auto [held, inserted] = entries.insert(entry);
  if (inserted || (*held)->order > entry->order) return;
  // The label again, later in the file: this entry replaces the earlier one.
  entries.erase(held);
  entries.insert(entry);
}

const SequenceTable::Entry* SequenceTable::find(const Key& key) const {
  const auto& entries = entries_.part(partof(key.hash));
  auto found = entries.find(key);
  return found == entries.end() ? nullptr : *found;
}

void SequenceTable::prefetchentry(const Key& key) const { entries_.prefetchentry<1>(partof(key.hash), key.hash); }

std::string_view SequenceTable::sequence(const Entry& entry, std::string& scratch) {
  if (!entry.packed) return {reinterpret_cast<const char*>(entry.data()), entry.length};
  std::size_t bytes = packedsize(entry.length);
  scratch.resize(4 * bytes);
  unpackbases(entry.data(), bytes, scratch.data());
  return std::string_view(scratch).substr(0, entry.length);
}

// What each thread that loads the FASTA file holds of its own.
struct FastaLoader::Worker {
  Arena arena;                                                  // the entries of its chunks
  std::vector<std::vector<const SequenceTable::Entry*>> parts;  // the kept entries of a chunk, by part of the table
  std::vector<std::size_t> busy;     // parts being filled by another thread when this one came
  std::size_t withoutabundance = 0;  // headers of its chunks that carry no abundance
  std::size_t annotated = 0;         // records of its chunks with a "tax=" annotation
  std::vector<std::size_t> matched;  // the places in the sample table of its records
  // The numbers after the underscores of each of its chunks, by where the chunk begins.
  std::vector<std::pair<std::uint64_t, UnderscoreNumbers>> numbers;
};

namespace {

// A chunk at least this large tells how many entries the whole file holds.
constexpr std::size_t kEstimatingChunk = std::size_t{64} << 10;

// What a chunk's headers tell beside the entries: how many carry no
// abundance, and (when NUMBERS is set) the numbers after their underscores.
struct HeaderTally {
  std::size_t& withoutabundance;
  UnderscoreNumbers* numbers;
};

// The sample table that every record of the file must match (when there is
// one), and the places in it of the sequences matched so far.
struct SampleMatch {
  const SampleTable* samples;
  std::vector<std::size_t>& matched;
};

// An Error unless the record LABEL, of ABUNDANCE, at LINE of PATH has its
// counts in the table of MATCH and they add up to its abundance.
void matchsamples(const SampleMatch& match, std::string_view label, std::int32_t abundance, const std::string& path,
                  std::size_t line) {
  const SampleTable& samples = *match.samples;
  const SampleTable::Sequence* sequence = samples.find(label);
  if (sequence == nullptr) {
    if (abundance == 0) return;  // no read, so no count in any sample
    throw fileerror(samples.path(),
                    "has no rows for " + quotedinput(label) + ", the record at " + path + ":" + std::to_string(line));
  }
  if (std::int64_t total = static_cast<std::int64_t>(sequence->total); total != abundance) {
    throw lineerror(samples.path(), sequence->line,
                    "the counts of " + quotedinput(label) + " add up to " + std::to_string(total) +
                        ", but its abundance at " + path + ":" + std::to_string(line) + " is " +
                        std::to_string(abundance));
  }
  match.matched.push_back(samples.index(*sequence));
}

// What the file's records must match of their lineages: the taxonomy table,
// whose rows they name are noted in NAMED, or (without one) the lineages of
// their "tax=" annotations, counted in ANNOTATED.
struct LineageMatch {
  const TaxonomyTable* taxonomy;
  std::atomic<bool>* named;
  std::size_t& annotated;
};

// Notes the row that the record LABEL at LINE of PATH names, or checks its
// annotation: an Error when its lineage is not well formed.
void matchlineage(const LineageMatch& match, std::string_view label, const std::string& path, std::size_t line) {
  if (match.taxonomy != nullptr) {
    const TaxonomyTable::Row* row = match.taxonomy->find(label);
    if (row == nullptr) return;
    std::atomic<bool>& named = match.named[match.taxonomy->index(*row)];
    if (!named.load(std::memory_order_relaxed)) named.store(true, std::memory_order_relaxed);
    return;
  }
  std::optional<std::string_view> value = taxannotation(label);
  if (!value) return;
  if (ReadAssigned read = assignedlineage(*value); !read.problem.empty()) {
    throw lineerror(path, line, "the lineage of " + quotedinput(label) + ": " + read.problem);
  }
  ++match.annotated;
}

// Calls KEEP(entry) for each entry of the chunk TEXT that the count limit
// keeps, its abundance read by RULE, made in ARENA, and tallies the headers
// in TALLY: reading, checking and packing the entries is the bulk of the work.
template <typename Keep>
void parsefasta(const FastaReader& file, std::string_view text, std::size_t firstline, std::uint64_t offset,
                std::int32_t countlimit, AbundanceRule rule, Arena& arena, const HeaderTally& tally,
                const SampleMatch& match, const LineageMatch& lineages, Keep keep) {
  const std::string& path = file.path();
  FastaReader fasta(path, text, firstline, file.format());
  FastaRecord record;
  // Entries are numbered by where the chunk begins in the file and their place
  // in it: a chunk holds fewer entries than bytes, so the numbers follow file order.
  for (std::uint64_t order = offset; fasta.next(record); ++order) {
    HeaderAbundance read = readabundance(record.header, rule);
    std::int32_t abundance = entryabundance(read, record.header, path, record.line);
    if (!read.carried) ++tally.withoutabundance;
    if (tally.numbers) tally.numbers->add(record.header, read);
    if (match.samples) matchsamples(match, record.header.substr(1), abundance, path, record.line);
    matchlineage(lineages, record.header.substr(1), path, record.line);
    if (!kept(abundance, countlimit)) continue;
    if (record.sequence.empty()) {  // only blank lines, if any
      throw lineerror(path, record.line, "entry " + quotedinput(record.header) + " has no sequence");
    }
    std::string_view label = record.header.substr(1);                // the header token without its ">" or "@"
    if (label.size() > std::numeric_limits<std::uint32_t>::max()) {  // an entry holds its size in 32 bits
      throw lineerror(path, record.line, "header token is longer than 4 GB");
    }
    keep(SequenceTable::makeentry(label, record.sequence, record.spaced, abundance, order, arena));
  }
}

}  // namespace

FastaLoader::FastaLoader(const FastaReader& fasta, std::int32_t countlimit, AbundanceChoice abundance,
                         SequenceTable& sequences, std::size_t workers, const SampleTable* samples,
                         const TaxonomyTable* taxonomy)
    : fasta_(fasta),
      countlimit_(countlimit),
      abundance_(abundance),
      sequences_(sequences),
      samples_(samples),
      taxonomy_(taxonomy),
      named_(taxonomy ? std::make_unique<std::atomic<bool>[]>(taxonomy->rows().size()) : nullptr),
      workers_(std::max<std::size_t>(workers, 1)),
      locks_(sequences.parts()) {}

FastaLoader::~FastaLoader() = default;

FastaLoader::Nothing FastaLoader::operator()(std::string_view text, std::size_t firstline, std::uint64_t offset,
                                             std::size_t number) {
  // Each thread files the kept entries of its chunk part by part of the table;
  // the entries' numbers keep the last entry under a label, whichever thread
  // comes first.
  Worker& worker = workers_[number];
  worker.parts.resize(sequences_.parts());
  std::size_t count = 0;
  UnderscoreNumbers* numbers = nullptr;
  if (abundance_.doubtsunderscores()) {
    numbers = &worker.numbers.emplace_back(offset, UnderscoreNumbers{}).second;
  }
  parsefasta(fasta_, text, firstline, offset, countlimit_, abundance_.rule, worker.arena,
             {worker.withoutabundance, numbers}, {samples_, worker.matched},
             {taxonomy_, named_.get(), worker.annotated}, [&](const SequenceTable::Entry* entry) {
               worker.parts[sequences_.partof(entry->hash)].push_back(entry);
               ++count;
             });
  // A part that grows rehashes what it holds: so it makes room at once for
  // what the whole file will bring, as a chunk of some size tells.
  std::size_t expected = text.size() < kEstimatingChunk
                             ? 0
                             : static_cast<std::size_t>(static_cast<double>(fasta_.chunkedsize()) /
                                                        static_cast<double>(text.size()) * static_cast<double>(count) /
                                                        static_cast<double>(sequences_.parts()) * 1.2);
  file(worker, number, expected);
  return {};
}

// Files the kept entries of WORKER's chunk in their parts of the table, each
// part under its lock, making room for EXPECTED entries in a part that is
// still empty.
void FastaLoader::file(Worker& worker, std::size_t number, std::size_t expected) {
  auto haswork = [&](std::size_t part) { return !worker.parts[part].empty(); };
  locks_.fill(number, worker.busy, haswork, [&](std::size_t part) {
    std::vector<const SequenceTable::Entry*>& entries = worker.parts[part];
    sequences_.reserve(part, expected);
    // A chunk brings a part only a few entries: their places are asked for
    // all at once, and their waits for memory overlap.
    for (const SequenceTable::Entry* entry : entries) sequences_.prefetch(SequenceTable::Key{{}, entry->hash});
    for (const SequenceTable::Entry* entry : entries) sequences_.put(part, entry);
    entries.clear();
  });
}

void FastaLoader::finish() {
  for (Worker& worker : workers_) sequences_.adopt(std::move(worker.arena));
}

void FastaLoader::checksamples() const {
  if (samples_ == nullptr) return;
  std::vector<bool> matched(samples_->sequences().size());
  for (const Worker& worker : workers_) {
    for (std::size_t at : worker.matched) matched[at] = true;
  }
  auto unmatched = std::find(matched.begin(), matched.end(), false);
  if (unmatched == matched.end()) return;
  const SampleTable::Sequence& sequence = samples_->sequences()[static_cast<std::size_t>(unmatched - matched.begin())];
  throw lineerror(samples_->path(), sequence.line,
                  "label " + quotedinput(sequence.label) + " is no record of " + fasta_.path());
}

void FastaLoader::checktaxonomy() const {
  if (taxonomy_ == nullptr) return;
  const std::vector<TaxonomyTable::Row>& rows = taxonomy_->rows();
  std::size_t unnamed = 0;
  const TaxonomyTable::Row* first = nullptr;
  for (std::size_t at = 0; at < rows.size(); ++at) {
    if (named_[at].load(std::memory_order_relaxed)) continue;
    if (unnamed++ == 0) first = &rows[at];
  }
  if (unnamed == rows.size()) {
    throw lineerror(taxonomy_->path(), first->line,
                    "no row names a record of " + fasta_.path() +
                        " (the first at this line; labels are matched up to their first \";\")");
  }
  if (unnamed > 0) {
    warn(lineerror(taxonomy_->path(), first->line,
                   counted(unnamed, "row") + " naming no record of " + fasta_.path() +
                       " left out (the first at this line)")
             .what());
  }
}

std::size_t FastaLoader::annotated() const {
  std::size_t count = 0;
  for (const Worker& worker : workers_) count += worker.annotated;
  return count;
}

std::size_t FastaLoader::withoutabundance() const {
  std::size_t count = 0;
  for (const Worker& worker : workers_) count += worker.withoutabundance;
  return count;
}

UnderscoreNumbers FastaLoader::underscorenumbers() const {
  std::vector<const std::pair<std::uint64_t, UnderscoreNumbers>*> chunks;
  for (const Worker& worker : workers_) {
    for (const auto& chunk : worker.numbers) chunks.push_back(&chunk);
  }
  std::sort(chunks.begin(), chunks.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  UnderscoreNumbers numbers;
  for (const auto* chunk : chunks) numbers.append(chunk->second);
  return numbers;
}

}  // namespace circlepack
